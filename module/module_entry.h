#pragma once
#include <cstdint>

#include "module/framework.h"

namespace img::module {

enum EntryReason : std::uint32_t {
    reasonUnload = 0,
    reasonLoad = 1,
};

// The framework calls the entry function makes; a test passes its own.
struct Framework {
    bool (*initialize)(ExtensionModule& record, InstanceHandle instance);
    void (*terminate)(ExtensionModule& record, bool all);
    // A new library-link object for the record, or null when the heap refuses.
    LibraryLink* (*makeLink)(ExtensionModule& record);
};

extern const Framework standardFramework;

// The module's entry function: on load registers the record (0 when the
// framework refuses, which refuses the load) and links it; on unload
// unregisters it; any other reason is ignored. Returns a truth value.
std::int32_t runModuleEntry(const Framework& framework, ExtensionModule& record, InstanceHandle instance,
                            std::uint32_t reason, void* reserved);

}  // namespace img::module
