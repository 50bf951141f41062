// The C API's thread count, over the one scheduler's.
#include <string>

#include "api/c_boundary.h"
#include "core/parallel.h"

using namespace img::capi;

extern "C" {

img_status img_set_thread_count(int count) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        if (count < 0) throw ArgumentError("thread count " + std::to_string(count) + " is negative");
        img::setThreadCount(count);
    });
}

int img_thread_count(void) { return img::threadCount(); }

}  // extern "C"
