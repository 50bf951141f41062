#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/picture.hpp"

// The BMP reader and writer of their own, beside the codec's row functions:
// on open streams (the tests and benchmarks) and in memory.
namespace img {

// Reads one BMP picture from an open stream positioned at its first byte.
// Throws img::Error naming what is wrong with a file it cannot decode.
ImagePtr readBmp(std::FILE* stream);
// Reads one BMP picture from bytes in memory.
ImagePtr readBmp(const std::uint8_t* data, std::size_t size);

// Writes the picture as a 24-bit uncompressed bottom-up BMP. Throws
// img::Error when the stream reports a write error.
void writeBmp(const Image& image, std::FILE* stream);
// The file writeBmp writes, appended to out.
void writeBmp(const Image& image, std::vector<std::uint8_t>& out);

}  // namespace img
