#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "image/picture.hpp"

namespace img {

// What an operation makes of each component value 0..255, for operations
// whose output component depends on that one input byte alone. Always
// filled from the operation's own formula, so it cannot drift from it.
using ByteTable = std::array<std::uint8_t, 256>;

template <typename Formula>
ByteTable byteTable(Formula formula) {
    ByteTable table;
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = formula(static_cast<std::uint8_t>(c));
    return table;
}

// Calls body on disjoint runs of pixels that together cover the picture, on
// several threads.
void forEachPixelRun(Image& image, const std::function<void(Pixel* run, std::int64_t count)>& body);

// Passes r, g and b of every pixel through colour, and alpha through alpha
// unless that is null (alpha then stays).
void applyComponentTables(Image& image, const ByteTable& colour, const ByteTable* alpha);

}  // namespace img
