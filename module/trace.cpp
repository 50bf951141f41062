// The module: its one export, Trace, and the load and unload hooks that run
// the entry function. Everything else in the shared library is hidden.
#define IMAGE_MODULE_BUILD
#include "module/trace.h"

#include <dlfcn.h>

#include <atomic>

#include "module/module_entry.h"
#include "module/trace_edge_map.h"
#include "module/utf16.h"

namespace {

using namespace img::module;

ExtensionModule moduleRecord;
std::atomic<bool> loaded{false};

InstanceHandle thisInstance() {
    Dl_info info;
    if (dladdr(&moduleRecord, &info) && info.dli_fbase) return info.dli_fbase;
    return &moduleRecord;
}

std::int32_t moduleEntry(InstanceHandle instance, std::uint32_t reason, void* reserved) {
    return runModuleEntry(standardFramework, moduleRecord, instance, reason, reserved);
}

// A refused load cannot stop the mapping here, so Trace stays out of service.
__attribute__((constructor)) void onLoad() { loaded = moduleEntry(thisInstance(), reasonLoad, nullptr) != 0; }

__attribute__((destructor)) void onUnload() {
    loaded = false;
    moduleEntry(thisInstance(), reasonUnload, nullptr);
}

}  // namespace

extern "C" std::int32_t Trace(const char16_t* inputPath, const char16_t* outputPath, std::int32_t threshold) {
    // Nothing may cross the C boundary: every failure is the answer 0.
    try {
        if (!loaded || !inputPath || !outputPath) return 0;
        traceEdgeMap(utf16ToUtf8(inputPath), utf16ToUtf8(outputPath), threshold);
        return TRACE_DONE;
    } catch (...) {
        return 0;
    }
}
