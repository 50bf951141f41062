#pragma once
#include <cstdint>

#include "core/pipeline.h"
#include "core/value_range.h"
#include "image/picture.hpp"

namespace img {

// The 2 x 2 reduction of a pyramid, exact in integers: output pixel (x, y)
// is the mean of the source pixels (2x, 2y) .. (2x + 1, 2y + 1) that lie in
// the picture (four, two at an odd edge, one at an odd corner), so a side
// of n becomes ceil(n / 2). Alpha is the rounded mean of the alphas; each
// colour the mean weighted by alpha, rounded to nearest (halves up), 0 where
// every alpha of the block is 0. Opaque blocks give (sum + n / 2) / n.
//
// One output row of width ceil(width / 2) from source rows top and bottom
// (null at an odd bottom edge).
void halveRow(const Pixel* top, const Pixel* bottom, std::int32_t width, Pixel* out);

// The counts -halve takes, which its row checks.
inline constexpr ValueRange halveCounts{0, 31, "-halve {value}: the count must be {min}..{max}"};

// The picture halved times times (within halveCounts), as -halve gives it;
// sampling method 0.
ImagePtr halve(const Image& image, std::int32_t times);

// The same as a stage of a streamed chain: two rows in, one row out.
pipeline::StagePtr halveStage(std::int32_t times);

}  // namespace img
