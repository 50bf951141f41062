#pragma once
#include "core/pipeline.h"
#include "image/picture.hpp"

namespace img {

// -composite as it takes its files: image's alpha from the bottom mask, then
// the top picture with its own mask laid over it. Errors name the file.
void compositeFiles(Image& image, const char* bottomMask, const char* topImage, const char* topMask);
// The same in a streamed chain: the three files are read as rows alongside
// the chain's, each on a thread of its own.
pipeline::StagePtr compositeFilesStage(const char* bottomMask, const char* topImage, const char* topMask);

}  // namespace img
