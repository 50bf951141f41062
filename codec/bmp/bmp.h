#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/io.hpp"  // readBmp and writeBmp on streams

// The BMP reader and writer where the codec layer needs more than a stream.
namespace img {

// Reads one BMP picture from bytes in memory.
ImagePtr readBmp(const std::uint8_t* data, std::size_t size);
// The file writeBmp writes, appended to out.
void writeBmp(const Image& image, std::vector<std::uint8_t>& out);

}  // namespace img
