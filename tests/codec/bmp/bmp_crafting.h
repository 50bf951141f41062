#pragma once
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>

#include "codec/bmp/bmp.h"
#include "image/io.hpp"
#include "image/picture.hpp"

// Hand-made BMP files for the reader's tests.
namespace img::test {

inline std::string le16(std::uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
inline std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// Colour table entries b, g, r, 0 for each colour given.
inline std::string paletteOf(std::initializer_list<Pixel> colours) {
    std::string table;
    for (const Pixel& p : colours) table += {static_cast<char>(p.b), static_cast<char>(p.g), static_cast<char>(p.r), 0};
    return table;
}

// The fields of a file header and a Windows information header (40 bytes
// of fields, then zeros up to headerSize), followed by `tables` (masks,
// colour table, gap) and `pixels`.
struct CraftedBmp {
    std::string signature = "BM";
    std::uint32_t dataOffset = 54;
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::string tables = {};
    std::string pixels = {};
};

inline std::string craft(const CraftedBmp& c) {
    std::string info = le32(c.headerSize) + le32(static_cast<std::uint32_t>(c.width)) +
                       le32(static_cast<std::uint32_t>(c.height)) + le16(c.planes) + le16(c.bits) +
                       le32(c.compression) + le32(static_cast<std::uint32_t>(c.pixels.size())) + le32(2835) +
                       le32(2835) + le32(c.colorsUsed) + le32(0);
    if (c.headerSize > info.size()) info.resize(c.headerSize, '\0');
    const std::string body = info + c.tables + c.pixels;
    return c.signature + le32(static_cast<std::uint32_t>(14 + body.size())) + le32(0) + le32(c.dataOffset) + body;
}

// Decodes through a real pipe, so the reader meets a stream it cannot seek.
inline ImagePtr decodeThroughPipe(const std::string& bytes) {
    int fds[2];
#ifdef _WIN32
    if (_pipe(fds, 65536, _O_BINARY) != 0) throw std::runtime_error("pipe");
#else
    // The reader may stop early; the writer must then see an error, not a signal.
    signal(SIGPIPE, SIG_IGN);
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
#endif
    std::thread writer([&bytes, fd = fds[1]] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    std::FILE* f = fdopen(fds[0], "rb");
    struct Cleanup {
        std::FILE* f;
        std::thread& writer;
        ~Cleanup() {
            std::fclose(f);
            writer.join();
        }
    } cleanup{f, writer};
    return readBmp(f);
}

}  // namespace img::test
