#pragma once
#include <cstdio>

#include "image/image.h"

namespace img {

// Reads one BMP picture from an open stream positioned at its first byte.
// Throws img::Error naming what is wrong with a file it cannot decode.
ImagePtr readBmp(std::FILE* stream);

// Writes the picture as a 24-bit uncompressed bottom-up BMP. Throws
// img::Error when the stream reports a write error.
void writeBmp(const Image& image, std::FILE* stream);

}  // namespace img
