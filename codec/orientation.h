#pragma once
#include "image/picture.hpp"

namespace img::codec {

// Turns a picture stored with EXIF orientation 1..8 upright, as browsers show
// it: 2 mirrors left-right, 3 turns half round, 4 mirrors top-bottom, 5
// transposes, 6 turns a quarter clockwise, 7 transverses, 8 turns a quarter
// anticlockwise. 5..8 swap width and height. Any other value leaves the
// picture as it is.
ImagePtr applyOrientation(ImagePtr image, int orientation);

}  // namespace img::codec
