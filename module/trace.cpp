// The module: its one export, Trace, and the load and unload hooks that run
// the entry function. Everything else in the shared library is hidden.
#define IMAGE_MODULE_BUILD
#include "module/trace.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>

#include "module/module_entry.h"
#include "module/trace_edge_map.h"
#include "module/utf16.h"

namespace {

using namespace img::module;

ExtensionModule moduleRecord;
std::atomic<bool> loaded{false};

std::int32_t moduleEntry(InstanceHandle instance, std::uint32_t reason, void* reserved) {
    return runModuleEntry(standardFramework, moduleRecord, instance, reason, reserved);
}

#ifndef _WIN32
InstanceHandle thisInstance() {
    Dl_info info;
    if (dladdr(&moduleRecord, &info) && info.dli_fbase) return info.dli_fbase;
    return &moduleRecord;
}

// A refused load cannot stop the mapping here, so Trace stays out of service.
__attribute__((constructor)) void onLoad() { loaded = moduleEntry(thisInstance(), reasonLoad, nullptr) != 0; }

__attribute__((destructor)) void onUnload() {
    loaded = false;
    moduleEntry(thisInstance(), reasonUnload, nullptr);
}
#endif

}  // namespace

#ifdef _WIN32
// The DLL's entry point, called by the C runtime's start-up after its own initialisation
// on load and before its clean-up on unload. Answering 0 on load makes the loader refuse
// the DLL.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == reasonUnload) loaded = false;
    const std::int32_t answer = moduleEntry(instance, reason, reserved);
    if (reason == reasonLoad) loaded = answer != 0;
    return answer;
}
#endif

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
