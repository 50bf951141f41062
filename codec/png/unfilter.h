#pragma once
#include <cstddef>
#include <cstdint>

// Undoing PNG's row filters in place: row holds one filtered row (its
// filter byte first, then n bytes), above the row before it unfiltered
// (all zeros for the first row), bpp the bytes of a pixel. False for a
// filter type PNG does not have.
namespace img::codec {

bool unfilterRow(std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp);
// count rows, stride bytes apart from first, the first with above before
// it: the same bytes as unfilterRow on each in turn.
bool unfilterRows(std::uint8_t* first, std::size_t stride, std::int32_t count, const std::uint8_t* above,
                  std::size_t n, std::size_t bpp);

}  // namespace img::codec
