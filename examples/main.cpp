// Uses the installed library: reads a BMP, makes it gray with the library's
// luminance, writes it; then, when the module is installed, loads it with
// dlopen and asks Trace for the edge map of the same picture.
//
//   image_example in.bmp gray.bmp [edges.bmp [threshold]]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <image/image.hpp>

#ifdef IMAGE_MODULE_PATH
#include <dlfcn.h>

#include <image-module/trace.h>
#endif

namespace {

void makeGray(img::Image& picture) {
    for (std::int32_t i = 0; i < picture.pixelCount; ++i) {
        img::Pixel& p = picture.pixels[i];
        // The right side is computed in full before r, g and b are overwritten. Pure red gives 76
        // * 255 >> 8 = 75; alpha stays.
        p.r = p.g = p.b = static_cast<std::uint8_t>((76 * p.r + 150 * p.g + 29 * p.b) >> 8);
    }
}

#ifdef IMAGE_MODULE_PATH
// Trace takes UTF-16 paths; the command line gives UTF-8 (assumed valid).
std::u16string utf16(const char* utf8) {
    std::u16string out;
    for (const auto* c = reinterpret_cast<const unsigned char*>(utf8); *c;) {
        // The lead byte tells how many continuation bytes follow, and the mask below drops its
        // length bits. For C3 A9, extra is 1, C3 leaves 3, and 3 << 6 | 0x29 gives 0xE9.
        const int extra = *c >= 0xF0 ? 3 : *c >= 0xE0 ? 2 : *c >= 0xC0 ? 1 : 0;
        char32_t code = *c++ & (0x7F >> extra);
        // Stopping at a byte that is no continuation also keeps a cut-off sequence from running
        // past the terminating zero.
        for (int i = 0; i < extra && (*c & 0xC0) == 0x80; ++i) code = code << 6 | (*c++ & 0x3F);
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, which splits into
        // 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

// Returns the process exit code: 0 only if Trace reports TRACE_DONE.
int traceWithModule(const char* input, const char* output, int threshold) {
    void* module = dlopen(IMAGE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "image_example: cannot load the module: %s\n", dlerror());
        return 1;
    }
    auto trace = reinterpret_cast<TraceFunction>(dlsym(module, "Trace"));
    if (!trace) {
        std::fprintf(stderr, "image_example: the module has no Trace: %s\n", dlerror());
        dlclose(module);
        return 1;
    }
    // The temporary strings live until the end of this statement, so both pointers hold for the
    // whole call.
    const std::int32_t result = trace(utf16(input).c_str(), utf16(output).c_str(), threshold);
    dlclose(module);  // runs the module's unload hook
    std::printf("Trace returned %d\n", static_cast<int>(result));
    return result == TRACE_DONE ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: image_example in.bmp gray.bmp [edges.bmp [threshold]]\n");
        return 2;
    }
    try {
        img::ImagePtr picture = img::readPicture(argv[1]);
        makeGray(*picture);
        img::writePicture(*picture, argv[2]);
        std::printf("%s: %d x %d, written gray to %s\n", argv[1], picture->width, picture->height, argv[2]);
    } catch (const img::Error& e) {
        std::fprintf(stderr, "image_example: %s\n", e.what());
        return 1;
    }
    if (argc < 4) return 0;
#ifdef IMAGE_MODULE_PATH
    return traceWithModule(argv[1], argv[3], argc > 4 ? std::atoi(argv[4]) : 100);
#else
    std::fprintf(stderr, "image_example: the module is not installed; no edge map\n");
    return 1;
#endif
}
