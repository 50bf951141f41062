#pragma once
#include <cstdint>

#include "cli/correspondences.h"
#include "image/image.h"

namespace img {

// Field morphing by line pairs (Beier and Neely, 1992). The weight of a line
// for a pixel at distance d from it is (length^p / (a + d))^b. a barely above
// zero makes pixels on a line follow it exactly; b = 2 lets a line's
// influence fall off quickly, so a pixel follows its nearest lines; p = 0.5
// makes longer lines count more, but less than in proportion.
inline constexpr double morphA = 0.01;
inline constexpr double morphB = 2.0;
inline constexpr double morphP = 0.5;

// Interpolates each line pair at t, warps source from sourceLines and
// destination from destinationLines onto the interpolated lines, and
// cross-dissolves the two with lerp at t. Both pictures are read by
// morphSample (cli/morph_sample.h) under source's sampling method, each in its
// own coordinates and with its border extended, so no black from outside
// enters the blend. The result has source's size; with no lines it is a
// plain cross-dissolve. Throws img::UnknownSamplingMethod for a method other
// than 0, 1 and 2.
ImagePtr morph(const Image& source, const Image& destination, std::int32_t lineCount,
               const LineSegment* sourceLines, const LineSegment* destinationLines, double t);

}  // namespace img
