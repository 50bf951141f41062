#pragma once
// Reading and writing pictures and the data files the operations take.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/export.h"
#include "image/geometry.hpp"
#include "image/picture.hpp"

namespace img {

// Reads one BMP picture from an open stream positioned at its first byte.
// Throws img::Error naming what is wrong with a file it cannot decode.
IMG_API ImagePtr readBmp(std::FILE* stream);

// Writes the picture as a 24-bit uncompressed bottom-up BMP. Throws
// img::Error when the stream reports a write error.
IMG_API void writeBmp(const Image& image, std::FILE* stream);

// Pictures of any built-in format (formats() names them), told by
// their first bytes. Failures throw img::InputError (img::OutputError when
// writing), or img::OutOfMemory.
//
// From an open stream at the picture's first byte: the reader's message as
// it is, or "cannot read <name>: <reason>" when the stream fails.
IMG_API ImagePtr readPicture(std::FILE* stream, const std::string& name);
// From a file: "cannot open <path>: <reason>", or the reader's message
// after "<path>: ".
IMG_API ImagePtr readPicture(const char* path);
// From the bytes of a whole file in memory.
IMG_API ImagePtr readPicture(const void* data, std::size_t size);
// To a file in the format of its extension, replacing an existing one only
// by a complete new file.
IMG_API void writePicture(const Image& image, const char* path);
// The bytes of a file in the named format ("bmp").
IMG_API std::vector<std::uint8_t> encodePicture(const Image& image, const char* format);

// Reads a correspondences file (text) for morph: a count, then per
// correspondence four numbers for a line of the current picture and four for
// the matching line of the destination picture, each group p1.x p1.y p2.x
// p2.y. Numbers are read in single precision and widened. Throws img::Error
// naming the file, and the correspondence where it is one, for a file that
// cannot be opened, a negative count, one beyond maxCorrespondenceCount or
// one the file is too short to hold, and a missing, malformed or infinite
// number; the results are then left untouched.
IMG_API void readCorrespondences(const char* path, std::int32_t& lineCount, std::vector<LineSegment>& sourceLines,
                                 std::vector<LineSegment>& destinationLines);

// The library's version at run time, "MAJOR.MINOR.PATCH" (image/version.h
// has it at compile time).
IMG_API const char* version();
// The picture formats built in, space-separated: "bmp ...".
IMG_API const char* formats();

}  // namespace img
