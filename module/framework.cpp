/*
 * Keeps a chain of registration records threaded through the records themselves. Registering puts
 * a record at the head; terminating unhooks it and deletes the links hung on it. Each link adds
 * itself to its record on construction and takes itself off on destruction, which the teardown
 * loop relies on.
 */
#include "module/framework.h"

namespace img::module {

namespace {

ExtensionModule* registered = nullptr;

// Walks the addresses of the next pointers, so removing the head needs no special case. The delete
// loop ends because ~LibraryLink moves record.links on.
void terminateOne(ExtensionModule& record) {
    for (ExtensionModule** p = &registered; *p; p = &(*p)->next)
        if (*p == &record) {
            *p = record.next;
            break;
        }
    while (LibraryLink* link = record.links) delete link;
    record.instance = nullptr;
    record.next = nullptr;
}

}  // namespace

bool initializeExtensionModule(ExtensionModule& record, InstanceHandle instance) {
    // Adding the head record again would make its next point to itself, and walks of the chain
    // would not end.
    if (!instance || isRegistered(record)) return false;
    record.instance = instance;
    record.next = registered;
    registered = &record;
    return true;
}

void terminateExtensionModule(ExtensionModule& record, bool all) {
    if (all) {
        while (registered) terminateOne(*registered);
    } else if (isRegistered(record)) {
        terminateOne(record);
    }
}

bool isRegistered(const ExtensionModule& record) {
    for (const ExtensionModule* r = registered; r; r = r->next)
        if (r == &record) return true;
    return false;
}

LibraryLink::LibraryLink(ExtensionModule& record, bool system)
    : record_(record), system_(system), next_(record.links) {
    record.links = this;
}

LibraryLink::~LibraryLink() {
    for (LibraryLink** p = &record_.links; *p; p = &(*p)->next_)
        if (*p == this) {
            *p = next_;
            break;
        }
}

}  // namespace img::module
