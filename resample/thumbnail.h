#pragma once
#include <cstdint>
#include <vector>

#include "image/operations.hpp"

namespace img {

// The largest size within boxWidth x boxHeight with the picture's aspect
// ratio; a box side of 0 leaves that side free. Throws img::Error for a
// negative side, for a box of 0 x 0 and for a picture without pixels.
struct ThumbnailSize {
    std::int32_t width, height;
};
ThumbnailSize thumbnailSize(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t boxWidth,
                            std::int32_t boxHeight);

// thumbnail() itself is in image/operations.hpp.

// The scale 1/d at which a JPEG reader may decode an upright W x H picture
// whose next step is a thumbnail within boxWidth x boxHeight: the largest d
// of 8, 4 and 2 for which the decoded size ceil(W / d) x ceil(H / d) is at
// least twice the thumbnail's size on both axes and gives the same thumbnail
// size; 1 where none does, and for a box thumbnailSize refuses (its error is
// the thumbnail's to tell).
int thumbnailDecodeScale(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t boxWidth,
                         std::int32_t boxHeight);

// The fixed-point weights of one axis, shared by both paths: destination
// index d reads source pixels first[d] .. first[d] + count - 1 with weights
// weights[begin[d] .. begin[d + 1] - 1], which sum to exactly 2^14.
struct ThumbnailAxis {
    std::vector<std::int32_t> first;
    std::vector<std::size_t> begin;
    std::vector<std::int32_t> weights;
};
constexpr int thumbnailWeightBits = 14;
ThumbnailAxis thumbnailAxis(std::int32_t source, std::int32_t destination);

// A sum of 2^14 x 2^14 fixed-point products back to a byte: (v + 2^27) / 2^28
// rounded down, clamped to 0..255.
inline std::uint8_t thumbnailStore(std::int64_t v) {
    const std::int64_t rounded = (v + (std::int64_t{1} << 27)) >> 28;
    return static_cast<std::uint8_t>(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
}

// sin(pi * n / d) for d > 0 from additions, multiplications and divisions
// only, so that it gives the same bits wherever doubles are IEEE 754.
double sinPiRatio(std::int64_t n, std::int64_t d);

}  // namespace img
