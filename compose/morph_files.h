#pragma once
#include "image/picture.hpp"

namespace img {

// -morph as it takes its files: the morph of image toward the destination
// picture along the correspondences file's line pairs. Errors name the file.
ImagePtr morphFiles(const Image& image, const char* destinationImage, const char* correspondences, double t);

}  // namespace img
