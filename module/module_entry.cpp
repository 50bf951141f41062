#include "module/module_entry.h"

#include <new>

namespace img::module {

const Framework standardFramework = {
    initializeExtensionModule,
    terminateExtensionModule,
    [](ExtensionModule& record) -> LibraryLink* { return new (std::nothrow) LibraryLink(record, false); },
};

std::int32_t runModuleEntry(const Framework& framework, ExtensionModule& record, InstanceHandle instance,
                            std::uint32_t reason, void* /*reserved*/) {
    switch (reason) {
        case reasonLoad:
            if (!framework.initialize(record, instance)) return 0;
            // The framework owns the link from here; a refused allocation
            // only skips it, the load still succeeds.
            framework.makeLink(record);
            return 1;
        case reasonUnload:
            framework.terminate(record, false);
            return 1;
        default:
            return 1;
    }
}

}  // namespace img::module
