#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "tiles/pyramid.h"

namespace img::tiles {

// The tiled, pyramidal TIFF of -tiles tiff (codec/tiff_pyramid.cpp): the
// picture as its first page, each level above as the next page (a reduced
// image), every page in tile x tile tiles, JPEG inside for the format jpeg
// and deflate for any other; the directories first, then the tiles, the
// smallest level's first. Throws where the build has no TIFF.
void checkTiffPyramid();
std::unique_ptr<Pyramid> makeTiffPyramid(const std::string& target, std::int32_t tile, const std::string& format,
                                         int quality);

}  // namespace img::tiles
