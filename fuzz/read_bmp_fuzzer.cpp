// The BMP reader on raw bytes, read both as a seekable file and as a pipe.
// Beyond "no crash, no leak, no huge allocation" it checks that the two
// readings agree and that a decoded picture survives the writer unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "image/error.hpp"
#include "image/io.hpp"

namespace {

struct Outcome {
    img::ImagePtr image;
    std::string error;
};

Outcome decode(std::FILE* stream) {
    Outcome outcome;
    try {
        outcome.image = img::readBmp(stream);
    } catch (const img::Error& e) {
        outcome.error = e.what();
        if (outcome.error.empty()) {
            std::fprintf(stderr, "reader failed without a message\n");
            std::abort();
        }
    }
    std::fclose(stream);
    return outcome;
}

bool sameColours(const img::Image& a, const img::Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixelCount != b.pixelCount) return false;
    for (std::int32_t i = 0; i < a.pixelCount; ++i) {
        const img::Pixel &p = a.pixels[i], &q = b.pixels[i];
        if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
    return true;
}

[[noreturn]] void fail(const char* what, const Outcome& file, const Outcome& pipe) {
    std::fprintf(stderr, "%s\n  as a file: %s\n  as a pipe: %s\n", what,
                 file.image ? "decoded" : file.error.c_str(), pipe.image ? "decoded" : pipe.error.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A compressed picture may legitimately be huge for its bytes; its size
    // would only measure the machine's memory.
    if (img::fuzz::claimsRunLength(data, size) && img::fuzz::claimedPixels(data, size) > (1 << 18)) return -1;

    const Outcome file = decode(img::fuzz::openFileStream(data, size));
    const Outcome pipe = decode(img::fuzz::openPipeStream(data, size));
    if (!file.image != !pipe.image) fail("file and pipe readings disagree", file, pipe);
    if (!file.image) return 0;
    if (!sameColours(*file.image, *pipe.image)) fail("file and pipe readings give other pixels", file, pipe);
    const img::Image& image = *file.image;
    if (image.pixelCount != 0 && !image.pixels) fail("picture with sizes but no pixels", file, pipe);

    // The writer's form of the picture reads back to the same colours.
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&bytes, &length);
    img::writeBmp(image, out);
    std::fclose(out);
    const Outcome again = decode(img::fuzz::openFileStream(reinterpret_cast<std::uint8_t*>(bytes), length));
    std::free(bytes);
    if (!again.image || !sameColours(image, *again.image)) fail("the written picture reads back otherwise", again, pipe);
    return 0;
}
