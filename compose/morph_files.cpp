/*
 * Loads the destination picture, then the line pairs, and morphs the picture already in memory
 * toward that destination.
 */
#include "compose/morph_files.h"

#include <cstdint>
#include <vector>

#include "codec/read.h"
#include "image/geometry.hpp"
#include "image/io.hpp"
#include "image/operations.hpp"

namespace img {

ImagePtr morphFiles(const Image& image, const char* destinationImage, const char* correspondences, double t) {
    const ImagePtr destination = codec::readPicture(destinationImage).image;
    std::int32_t lineCount = 0;
    std::vector<LineSegment> sourceLines, destinationLines;
    // Leaves both vectors with lineCount entries, the length morph reads through the bare
    // pointers.
    readCorrespondences(correspondences, lineCount, sourceLines, destinationLines);
    return morph(image, *destination, lineCount, sourceLines.data(), destinationLines.data(), t);
}

}  // namespace img
