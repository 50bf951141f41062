#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/image.h"

namespace img {

// Reads one BMP picture from an open stream positioned at its first byte.
// Throws img::Error naming what is wrong with a file it cannot decode.
ImagePtr readBmp(std::FILE* stream);
// The same, for a stream whose first count bytes were already taken (to
// tell its format, from a pipe that cannot seek back): they are read first.
ImagePtr readBmp(std::FILE* stream, const std::uint8_t* taken, std::size_t count);
// The same, from bytes in memory.
ImagePtr readBmp(const std::uint8_t* data, std::size_t size);

// Writes the picture as a 24-bit uncompressed bottom-up BMP. Throws
// img::Error when the stream reports a write error.
void writeBmp(const Image& image, std::FILE* stream);
// The same file appended to out.
void writeBmp(const Image& image, std::vector<std::uint8_t>& out);

}  // namespace img
