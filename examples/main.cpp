// Uses the installed library: reads a BMP, makes it gray with the library's
// luminance, writes it; then, when the module is installed, loads it with
// dlopen and asks Trace for the edge map of the same picture.
//
//   image_example in.bmp gray.bmp [edges.bmp [threshold]]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bmp/bmp.h"
#include "image/error.h"
#include "image/image.h"
#include "image/pixel.h"

#ifdef IMAGE_MODULE_PATH
#include <dlfcn.h>

#include "module/trace.h"
#endif

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const char* path, const char* mode) {
    File file(std::fopen(path, mode));
    if (!file) throw img::Error(std::string("cannot open ") + path);
    return file;
}

void makeGray(img::Image& picture) {
    for (std::int32_t i = 0; i < picture.pixelCount; ++i) {
        img::Pixel& p = picture.pixels[i];
        p.r = p.g = p.b = img::luminance(p);
    }
}

#ifdef IMAGE_MODULE_PATH
// Trace takes UTF-16 paths; this example passes ASCII paths only.
std::u16string utf16(const char* ascii) {
    std::u16string out;
    for (const char* c = ascii; *c; ++c) out += static_cast<char16_t>(static_cast<unsigned char>(*c));
    return out;
}

// Calls Trace through the pointer dlsym gave, whatever 16-bit unit type the
// header spells its path parameter with.
template <class Result, class Path, class Threshold>
Result callTrace(Result (*trace)(Path, Path, Threshold), const std::u16string& in, const std::u16string& out,
                 int threshold) {
    return trace(reinterpret_cast<Path>(in.c_str()), reinterpret_cast<Path>(out.c_str()), threshold);
}

int traceWithModule(const char* input, const char* output, int threshold) {
    void* module = dlopen(IMAGE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "image_example: cannot load the module: %s\n", dlerror());
        return 1;
    }
    auto trace = reinterpret_cast<decltype(&Trace)>(dlsym(module, "Trace"));
    if (!trace) {
        std::fprintf(stderr, "image_example: the module has no Trace: %s\n", dlerror());
        dlclose(module);
        return 1;
    }
    const auto result = callTrace(trace, utf16(input), utf16(output), threshold);
    dlclose(module);  // runs the module's unload hook
    std::printf("Trace returned %d\n", static_cast<int>(result));
    return result == 999 ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: image_example in.bmp gray.bmp [edges.bmp [threshold]]\n");
        return 2;
    }
    try {
        img::ImagePtr picture = img::readBmp(openFile(argv[1], "rb").get());
        makeGray(*picture);
        File out = openFile(argv[2], "wb");
        img::writeBmp(*picture, out.get());
        if (std::fclose(out.release()) != 0) throw img::Error(std::string("cannot write ") + argv[2]);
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
