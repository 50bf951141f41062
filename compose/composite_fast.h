#pragma once
#include "image/picture.hpp"

namespace img {

// alphaFromMask and composite on several threads, for arguments already
// checked: every pixel depends on its own index alone.
Image& alphaFromMaskFast(Image& image, const Image& mask);
Image& compositeFast(const Image& bottom, const Image& top, Image& output);

}  // namespace img
