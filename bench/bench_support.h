#pragma once
#include "image/image.h"

namespace img::bench {

// A 24-megapixel photo-like picture: the bundled sample enlarged with
// nearest-neighbour steps plus a little deterministic texture. Made once.
const Image& bigPicture();

}  // namespace img::bench
