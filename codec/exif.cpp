/*
 * Finds the orientation by walking the first directory of the block's TIFF structure. Reader pairs
 * the bytes with their byte order; its u16 and u32 check nothing, so a size test or has() must
 * come before them.
 */
#include "codec/exif.h"

#include <cstring>

namespace img::codec {

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    bool bigEndian;

    bool has(std::size_t offset, std::size_t length) const {
        // Subtracting after the first test avoids the overflow that offset + length could have.
        return offset <= size && length <= size - offset;
    }
    std::uint32_t u16(std::size_t at) const {
        return bigEndian ? (std::uint32_t{data[at]} << 8) | data[at + 1]
                         : (std::uint32_t{data[at + 1]} << 8) | data[at];
    }
    std::uint32_t u32(std::size_t at) const {
        return bigEndian ? (u16(at) << 16) | u16(at + 2) : (u16(at + 2) << 16) | u16(at);
    }
};

constexpr std::uint32_t orientationTag = 0x0112;
constexpr std::uint32_t typeShort = 3;
constexpr std::uint32_t typeLong = 4;

}  // namespace

int exifOrientation(const std::uint8_t* data, std::size_t size) {
    if (!data) return 1;
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        // Offsets in the block count from the TIFF header, so the prefix must go first.
        data += 6;
        size -= 6;
    }
    if (size < 8) return 1;
    Reader r{data, size, false};
    if (data[0] == 'I' && data[1] == 'I')
        r.bigEndian = false;
    else if (data[0] == 'M' && data[1] == 'M')
        r.bigEndian = true;
    else
        return 1;
    if (r.u16(2) != 42) return 1;

    const std::size_t ifd = r.u32(4);
    if (!r.has(ifd, 2)) return 1;
    const std::size_t count = r.u16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        // A two-byte count, then 12 bytes per entry: with the directory at 8, entry 1 is at 22.
        const std::size_t entry = ifd + 2 + 12 * i;
        if (!r.has(entry, 12)) break;  // a cut directory: the entries that are there still count
        if (r.u16(entry) != orientationTag) continue;
        const std::uint32_t type = r.u16(entry + 2);
        if (r.u32(entry + 4) != 1) return 1;
        // A value of at most four bytes sits in the entry itself, at its start.
        std::uint32_t value = 0;
        // A short fills the first two value bytes; read as a long, a big-endian 6 would become
        // 393216.
        if (type == typeShort)
            value = r.u16(entry + 8);
        else if (type == typeLong)
            value = r.u32(entry + 8);
        else
            return 1;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

}  // namespace img::codec
