// The format a picture's first bytes start, by the codec registry.
#include "api/c_boundary.h"
#include "codec/registry.h"

using namespace img;
using namespace img::capi;

extern "C" {

img_status img_detect_format(const void* data, size_t size, const char** name) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        requirePointer(name, "name pointer");
        *name = nullptr;
        if (size > 0) requirePointer(data, "data");
        const codec::Codec* codec = codec::detectFormat(static_cast<const std::uint8_t*>(data), size);
        if (codec) *name = codec->name;
    });
}

}  // extern "C"
