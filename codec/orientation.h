#pragma once
#include "image/image.h"

namespace img::codec {

// The picture turned upright for an EXIF orientation: 1 as stored, 2 mirrored
// left to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored
// along the main diagonal, 6 turned a quarter clockwise, 7 mirrored along
// the other diagonal, 8 turned a quarter anticlockwise. Other values leave
// the picture as it is.
ImagePtr applyOrientation(ImagePtr image, int orientation);

}  // namespace img::codec
