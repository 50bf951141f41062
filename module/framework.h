#pragma once
// A small stand-in for the class framework the module registers with while
// it is loaded: enough for the entry function to run its steps.

namespace img::module {

using InstanceHandle = void*;

class LibraryLink;

// The module's registration record, kept in static storage by the module.
struct ExtensionModule {
    InstanceHandle instance = nullptr;  // null while not registered
    LibraryLink* links = nullptr;       // library-link objects made for it, newest first
    ExtensionModule* next = nullptr;    // the framework's chain of registered records
};

// Registers the record for this instance. Refuses (false) a null handle or
// a record that is registered already.
bool initializeExtensionModule(ExtensionModule& record, InstanceHandle instance);

// Unregisters the record, or every registered record when all is true, and
// releases their library-link objects. An unregistered record is left alone.
void terminateExtensionModule(ExtensionModule& record, bool all);

bool isRegistered(const ExtensionModule& record);

// Ties a record into the framework's lookups for as long as the record is
// registered; it chains itself onto the record and is released by the
// record's termination.
class LibraryLink {
public:
    LibraryLink(ExtensionModule& record, bool system);
    ~LibraryLink();
    LibraryLink(const LibraryLink&) = delete;
    LibraryLink& operator=(const LibraryLink&) = delete;

    ExtensionModule& record() const { return record_; }
    bool system() const { return system_; }

private:
    friend void terminateExtensionModule(ExtensionModule&, bool);
    ExtensionModule& record_;
    bool system_;
    LibraryLink* next_;
};

}  // namespace img::module
