#pragma once
// Reading and writing pictures and the data files the operations take.
#include <cstdint>
#include <cstdio>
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

}  // namespace img
