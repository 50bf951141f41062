#pragma once
#include <cstddef>
#include <cstdint>

namespace img::codec {

// The orientation (1..8) an EXIF block records: the TIFF structure itself
// ("II*\0" or "MM\0*" first) or after JPEG's "Exif\0\0". 1 when the block
// has none or cannot be read.
int exifOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace img::codec
