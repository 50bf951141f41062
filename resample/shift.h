#pragma once

#include "image/image.h"

namespace img {

// Moves the picture inside its own frame by (tx, ty), in place: positive tx
// to the right, positive ty down; the uncovered band becomes (0, 0, 0, 255).
// Whole offsets move pixels, alpha included. Fractional offsets resample
// under method 1 (3 x 3 hat taps) or 2 (9 x 9 cubic taps), keeping alpha;
// under any other method they are rounded to whole pixels.
void shift(Image& image, double tx, double ty);

}  // namespace img
