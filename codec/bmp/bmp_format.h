#pragma once
#include <cstdint>

// Little-endian field helpers and row sizes shared by the reader and the writer.
namespace img {

// The stored length of a row of `width` pixels of `bits` bits each: whole
// 32-bit words. 64-bit so that no header can make it wrap.
inline std::uint64_t storedRowBytes(std::int64_t width, std::uint32_t bits) {
    if (width <= 0) return 0;
    return (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
}

// 3 x width rounded up to a multiple of 4: the rows the writer produces.
inline std::uint64_t bmpRowBytes(std::int64_t width) { return storedRowBytes(width, 24); }

struct ByteWriter {
    std::uint8_t* p;
    void uint16(std::uint32_t v) {
        *p++ = static_cast<std::uint8_t>(v);
        *p++ = static_cast<std::uint8_t>(v >> 8);
    }
    void uint32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) *p++ = static_cast<std::uint8_t>(v >> (8 * k));
    }
    void int32(std::int32_t v) { uint32(static_cast<std::uint32_t>(v)); }
};

inline std::uint16_t readUint16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readUint32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t readInt32(const std::uint8_t* p) { return static_cast<std::int32_t>(readUint32(p)); }

}  // namespace img
