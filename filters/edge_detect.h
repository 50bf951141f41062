#pragma once
#include "image/image.h"

namespace img {

// Turns every pixel white (255) where the Sobel gradient magnitude exceeds
// the threshold, black (0) elsewhere; alpha is kept. The verdict picture is
// shifted one pixel up and to the left against the input. Throws img::Error,
// the picture untouched, when the two gradient copies cannot be allocated.
void edgeDetect(Image& image, int threshold);

}  // namespace img
