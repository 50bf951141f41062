#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/codec.h"
#include "image/io.hpp"

// Reading a picture of any built-in format, told by its first bytes (never
// by a name). Each throws img::Error with the decoder's reason; the caller
// puts the picture's name before it.
namespace img::codec {

// From an open stream at the picture's first byte: a file or a pipe. A BMP
// is read as it arrives; any other format is gathered whole first.
Decoded readPicture(std::FILE* stream);
// The same, knowing the picture's next step (a JPEG may decode smaller).
Decoded readPicture(std::FILE* stream, const ReadHint& next);
// From a file; "cannot open <path>: <reason>" when it cannot be opened.
Decoded readPicture(const std::string& path);
Decoded readPicture(const std::uint8_t* data, std::size_t size);

}  // namespace img::codec
