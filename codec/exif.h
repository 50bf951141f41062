#pragma once
#include <cstddef>
#include <cstdint>

namespace img::codec {

// The Orientation tag (1..8) of an EXIF block: a TIFF header and its first
// directory, with or without the "Exif\0\0" prefix that JPEG's APP1 carries,
// either byte order. 1 where the tag is absent, out of range or the block is
// unreadable: the data is hostile, so every read is bounds-checked.
int exifOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace img::codec
