// The picture readers on raw bytes, every format: read from memory, as a
// seekable file and as a pipe handing out a few bytes at a time. Beyond "no
// crash, no leak, no huge allocation" it checks that the three readings
// agree and that a decoded picture survives each writer (exactly where the
// format is lossless).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "fuzz/fuzz_support.h"
#include "image/error.hpp"

namespace {

struct Outcome {
    img::ImagePtr image;
    img::codec::Format format = img::codec::Format::Bmp;
    std::string error;
};

template <typename Read>
Outcome decode(Read&& read) {
    Outcome outcome;
    try {
        img::codec::Decoded d = read();
        outcome.image = std::move(d.image);
        outcome.format = d.format;
    } catch (const img::Error& e) {
        outcome.error = e.what();
        if (outcome.error.empty()) {
            std::fprintf(stderr, "reader failed without a message\n");
            std::abort();
        }
    }
    return outcome;
}

Outcome decodeStream(std::FILE* stream) {
    Outcome outcome = decode([&] { return img::codec::readPicture(stream); });
    std::fclose(stream);
    return outcome;
}

bool samePixels(const img::Image& a, const img::Image& b, bool alpha) {
    if (a.width != b.width || a.height != b.height || a.pixelCount != b.pixelCount) return false;
    for (std::int32_t i = 0; i < a.pixelCount; ++i) {
        const img::Pixel &p = a.pixels[i], &q = b.pixels[i];
        if (p.r != q.r || p.g != q.g || p.b != q.b || (alpha && p.a != q.a)) return false;
    }
    return true;
}

[[noreturn]] void fail(const char* what, const Outcome& a, const Outcome& b) {
    std::fprintf(stderr, "%s\n  one: %s\n  other: %s\n", what, a.image ? "decoded" : a.error.c_str(),
                 b.image ? "decoded" : b.error.c_str());
    std::abort();
}

void agree(const Outcome& a, const Outcome& b) {
    if (!a.image != !b.image) fail("readings disagree", a, b);
    if (a.image && (a.format != b.format || !samePixels(*a.image, *b.image, true)))
        fail("readings give other pixels", a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A compressed picture may legitimately be huge for its bytes; its size
    // would only measure the machine's memory.
    if (img::fuzz::claimsRunLength(data, size) && img::fuzz::claimedPixels(data, size) > (1 << 18)) return -1;

    const Outcome memory = decode([&] { return img::codec::readPicture(data, size); });
    const Outcome file = decodeStream(img::fuzz::openFileStream(data, size));
    const Outcome pipe = decodeStream(img::fuzz::openPipeStream(data, size));
    agree(memory, file);
    agree(memory, pipe);
    if (!memory.image) return 0;
    const img::Image& image = *memory.image;
    if (image.pixelCount != 0 && !image.pixels) fail("picture with sizes but no pixels", memory, pipe);

    // Every writer's form reads back: the same colours from BMP, the same
    // pixels from PNG and PNM.
    for (const img::codec::Codec* c = img::codec::codecsBegin(); c != img::codec::codecsEnd(); ++c) {
        if (!c->encodeRows || !c->decodeRows) continue;
        // The HEVC and AV1 encoders take tens of milliseconds a picture: the
        // fuzzer's time goes to the readers.
        if (c->format == img::codec::Format::Heic || c->format == img::codec::Format::Avif) continue;
        std::vector<std::uint8_t> bytes;
        try {
            bytes = img::codec::encodePicture(image, c->format, {}, {});
        } catch (const img::Error&) {
            // Formats that cannot hold a picture without pixels, or sides
            // beyond their limits (WebP's 16383 is the smallest).
            if (image.pixelCount != 0 && image.width <= 16383 && image.height <= 16383) fail(c->name, memory, memory);
            continue;
        }
        const Outcome again = decode([&] { return img::codec::readPicture(bytes.data(), bytes.size()); });
        if (!again.image) fail("a written picture does not read back", again, memory);
        const bool exact = c->format == img::codec::Format::Png || c->format == img::codec::Format::Pnm;
        if ((exact || c->format == img::codec::Format::Bmp) && !samePixels(image, *again.image, exact))
            fail("a written picture reads back otherwise", again, memory);
    }
    return 0;
}
