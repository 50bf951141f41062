/*
 * Feeds a fuzz target's bytes to the library as stdio streams, and reads from a picture's raw
 * headers, without decoding it, how large it says it is. claimedSizes picks a format by the
 * leading bytes and hands the data to that format's scanner; claimedPixels multiplies the two
 * sides it returns. The scanners index fixed offsets without checking them, since claimedSizes
 * tests the minimum length first, and check only the offsets they walk to. The results are claims
 * from the file, so callers use them to skip or budget an input, not as the decoded size.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <sys/types.h>

namespace img::fuzz {

namespace {

// Owned by the stream once fopencookie succeeds; pipeClose frees it, so fclose is what releases
// the bytes.
struct PipeCookie {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

// Hands out at most 7 bytes a call, so a reader meets short reads as on a real pipe: 20 bytes
// arrive as 7, 7 and 6. The next call returns 0, which stdio takes as end of file.
ssize_t pipeRead(void* cookie, char* buffer, std::size_t size) {
    auto* pipe = static_cast<PipeCookie*>(cookie);
    std::size_t n = pipe->bytes.size() - pipe->position;
    if (n > size) n = size;
    if (n > 7) n = 7;
    if (n) std::memcpy(buffer, pipe->bytes.data() + pipe->position, n);
    pipe->position += n;
    return static_cast<ssize_t>(n);
}

int pipeClose(void* cookie) {
    delete static_cast<PipeCookie*>(cookie);
    return 0;
}

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Copies the data, so the stream does not depend on the caller's buffer. No seek function is set,
// so seeking fails as it does on a pipe.
std::FILE* openPipeStream(const std::uint8_t* data, std::size_t size) {
    auto* cookie = new PipeCookie{std::vector<std::uint8_t>(data, data + size)};
    cookie_io_functions_t functions{};
    functions.read = pipeRead;
    functions.close = pipeClose;
    std::FILE* stream = fopencookie(cookie, "rb", functions);
    if (!stream) {
        // The close function runs only for a stream that was made, so the cookie is freed by hand
        // here.
        delete cookie;
        std::abort();
    }
    return stream;
}

std::FILE* openFileStream(const std::uint8_t* data, std::size_t size) {
    // tmpfile rather than fmemopen: it takes empty contents and behaves like
    // the files the tool really reads (fstat gives the size).
    std::FILE* stream = std::tmpfile();
    if (!stream) std::abort();
    if (size && std::fwrite(data, 1, size, stream) != size) std::abort();
    // Writing left the position at the end; without this the reader would see an empty file.
    std::rewind(stream);
    return stream;
}

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

using Sizes = std::optional<std::pair<std::int64_t, std::int64_t>>;

Sizes bmpSizes(const std::uint8_t* data, std::size_t size) {
    // 26 bytes reach the end of the height field in the longer of the two header layouts.
    if (size < 26) return std::nullopt;
    std::int64_t width, height;
    // A 12-byte header stores unsigned 16-bit sides; the others store signed 32-bit ones, where a
    // negative height marks rows stored top down.
    if (le32(data + 14) == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
    } else {
        width = static_cast<std::int32_t>(le32(data + 18));
        height = static_cast<std::int32_t>(le32(data + 22));
    }
    // The sides are already 64 bits wide, so negating even -2147483648 does not overflow.
    return std::pair{width < 0 ? -width : width, height < 0 ? -height : height};
}

// The largest frame a JPEG's frame headers claim.
Sizes jpegSizes(const std::uint8_t* data, std::size_t size) {
    Sizes largest;
    for (std::size_t at = 2; at + 9 <= size;) {
        if (data[at] != 0xff) return largest;
        const int marker = data[at + 1];
        // These markers carry no length field, so only their two bytes are skipped. A repeated
        // 0xff is padding and moves on by one, as the next byte may be the real marker code.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0xff) {
            at += marker == 0xff ? 1 : 2;
            continue;
        }
        // Frame headers are 0xc0 to 0xcf, except 0xc4, 0xc8 and 0xcc, which mean other things. The
        // height comes before the width.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            const std::int64_t h = be16(data + at + 5), w = be16(data + at + 7);
            if (!largest || w * h > largest->first * largest->second) largest = std::pair{w, h};
        }
        // The segment length counts its own two bytes but not the marker's, so each step advances
        // by at least 2 and the loop ends.
        at += 2 + be16(data + at + 2);
    }
    return largest;
}

// The numbers of a PNM header (after "Pn"), or of a PAM's WIDTH and HEIGHT lines.
Sizes pnmSizes(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 512));
    if (text[1] == '7') {
        auto value = [&](const char* key) -> std::int64_t {
            const std::size_t at = text.find(key);
            return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + std::strlen(key));
        };
        return std::pair{value("WIDTH"), value("HEIGHT")};
    }
    std::int64_t numbers[2] = {0, 0};
    std::size_t at = 2;
    for (std::int64_t& n : numbers) {
        while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '#')) {
            if (text[at] == '#')
                while (at < text.size() && text[at] != '\n') ++at;
            else
                ++at;
        }
        // Digits stop being taken once the number reaches 2^30, which keeps it far from overflow.
        // The result can still exceed 2^30, and claimedPixels then treats it as huge.
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && n < (1 << 30))
            n = n * 10 + (text[at++] - '0');
    }
    return std::pair{numbers[0], numbers[1]};
}

// TIFF: the first directory's width and height tags.
Sizes tiffSizes(const std::uint8_t* data, std::size_t size) {
    const bool little = data[0] == 'I';
    auto u16 = [&](std::size_t at) -> std::uint32_t { return little ? le16(data + at) : be16(data + at); };
    auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? le32(data + at) : be32(data + at); };
    const std::uint32_t ifd = u32(4);
    if (ifd > size || size - ifd < 2) return std::nullopt;
    std::int64_t w = 0, h = 0;
    const std::uint32_t count = u16(ifd);
    for (std::uint32_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= size; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        // A 16-bit value (type 3) sits in the first two bytes of the 4-byte field. Read as 32 bits
        // in a big-endian file, 100 would come out as 6553600.
        const std::uint32_t v = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
        // A tag given twice counts once, its first time, as libtiff reads it.
        if (u16(e) == 256 && !w) w = v;
        if (u16(e) == 257 && !h) h = v;
    }
    return std::pair{w, h};
}

// GIF: the screen, grown to the first frame's extent, as the reader grows it.
Sizes gifSizes(const std::uint8_t* data, std::size_t size) {
    std::int64_t w = le16(data + 6), h = le16(data + 8);
    std::size_t at = 13;
    // The global colour table holds 3 bytes for each of 2^(n+1) colours, n being the low three
    // bits: 7 gives 768 bytes.
    if (data[10] & 0x80) at += 3u << ((data[10] & 7) + 1);
    while (at < size) {
        if (data[at] == 0x2c) {
            if (at + 9 > size) break;
            // Offset plus width: a frame 5 wide at column 8 grows a 10-wide screen to 13.
            w = std::max<std::int64_t>(w, std::int64_t{le16(data + at + 1)} + le16(data + at + 5));
            h = std::max<std::int64_t>(h, std::int64_t{le16(data + at + 3)} + le16(data + at + 7));
            break;
        }
        if (data[at] != 0x21 || at + 2 >= size) break;
        at += 2;  // the extension's sub-blocks
        while (at < size && data[at] != 0) at += 1 + data[at];
        ++at;
    }
    return std::pair{w, h};
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> claimedSizes(const std::uint8_t* data, std::size_t size) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return bmpSizes(data, size);
    if (size >= 24 && data[0] == 0x89 && data[1] == 'P') return std::pair{std::int64_t{be32(data + 16)}, std::int64_t{be32(data + 20)}};
    if (size >= 4 && data[0] == 0xff && data[1] == 0xd8) return jpegSizes(data, size);
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return pnmSizes(data, size);
    if (size >= 13 && std::memcmp(data, "GIF", 3) == 0) return gifSizes(data, size);
    if (size >= 30 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        if (std::memcmp(data + 12, "VP8X", 4) == 0)
            return std::pair{std::int64_t{1 + (data[24] | (data[25] << 8) | (data[26] << 16))},
                             std::int64_t{1 + (data[27] | (data[28] << 8) | (data[29] << 16))}};
        if (std::memcmp(data + 12, "VP8L", 4) == 0) {
            // Two 14-bit fields, each one less than the side: a stored 639 means 640.
            const std::uint32_t bits = le32(data + 21);
            return std::pair{std::int64_t{1 + (bits & 0x3fff)}, std::int64_t{1 + ((bits >> 14) & 0x3fff)}};
        }
        // The upper two bits of each 16-bit field are a scaling hint, so they are masked off.
        return std::pair{std::int64_t{le16(data + 26) & 0x3fff}, std::int64_t{le16(data + 28) & 0x3fff}};
    }
    if (size >= 8 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0)) return tiffSizes(data, size);
    // Anything else is refused by detection: the BMP reader's view is as good as any.
    return bmpSizes(data, size);
}

// Returns at least 1, also for formats without animation, so a caller may divide by it.
std::int64_t claimedFrames(const std::uint8_t* data, std::size_t size) {
    std::int64_t frames = 0;
    if (size >= 13 && std::memcmp(data, "GIF", 3) == 0) {
        // Every image descriptor the block structure reaches, as the reader counts them.
        std::size_t at = 13;
        if (data[10] & 0x80) at += std::size_t{3} << ((data[10] & 7) + 1);
        const auto skipBlocks = [&] {
            while (at < size && data[at] != 0) at += std::size_t{data[at]} + 1;
            ++at;
        };
        while (at < size) {
            const std::uint8_t kind = data[at++];
            if (kind == 0x21) {
                ++at;
                skipBlocks();
            } else if (kind == 0x2C) {
                ++frames;
                if (at + 9 > size) break;
                const std::uint8_t flags = data[at + 8];
                at += 9;
                if (flags & 0x80) at += std::size_t{3} << ((flags & 7) + 1);
                // Steps over the code-size byte that stands before the image data's sub-blocks.
                ++at;
                skipBlocks();
            } else {
                break;
            }
        }
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        for (std::size_t at = 12; at + 8 <= size;) {
            if (std::memcmp(data + at, "ANMF", 4) == 0) ++frames;
            const std::size_t length = le32(data + at + 4);
            if (length > size) break;
            // Chunks are padded to an even length, and the padding byte is not part of the stored
            // length.
            at += 8 + length + (length & 1);
        }
    }
    return std::max<std::int64_t>(frames, 1);
}

// Returns 0 when no size can be read, so such an input passes any upper limit. With both sides at
// most 2^30 the product is at most 2^60, which fits.
std::int64_t claimedPixels(const std::uint8_t* data, std::size_t size) {
    const auto sizes = claimedSizes(data, size);
    if (!sizes) return 0;
    // Sides of 32 bits would overflow the product; any such claim is huge.
    if (sizes->first > (1 << 30) || sizes->second > (1 << 30)) return INT64_MAX;
    return sizes->first * sizes->second;
}

bool claimsRunLength(const std::uint8_t* data, std::size_t size) {
    // Every format but BMP's plain forms compresses.
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return true;
    // The 12-byte header has no compression field; in the others it ends at byte 34.
    if (size < 34 || le32(data + 14) == 12) return false;
    const std::uint32_t compression = le32(data + 30);
    return compression == 1 || compression == 2 || compression == 4;
}

// Created at the first call and the same for the rest of the process; mkdtemp picks a unique name,
// so parallel processes do not share one.
const std::string& scratchDirectory() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "image-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        // The exit handler cannot capture, so it reads the path from a static. That static is
        // constructed before the handler is registered, hence destroyed only after the handler has
        // run.
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return path;
}

}  // namespace img::fuzz
