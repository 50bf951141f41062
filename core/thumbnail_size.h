#pragma once
#include <cstdint>

// The size of a thumbnail, and the rule by which a reader decodes at a
// smaller scale for one: shared by the thumbnail operations and the JPEG
// reader, which sits below them.
namespace img {

// The largest size within boxWidth x boxHeight with the picture's aspect
// ratio; a box side of 0 leaves that side free. Throws img::Error for a
// negative side, for a box of 0 x 0 and for a picture without pixels.
struct ThumbnailSize {
    std::int32_t width, height;
};
ThumbnailSize thumbnailSize(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t boxWidth,
                            std::int32_t boxHeight);

// The scale 1/d at which a JPEG reader may decode an upright W x H picture
// whose next step is a thumbnail within boxWidth x boxHeight: the largest d
// of 8, 4 and 2 for which the decoded size ceil(W / d) x ceil(H / d) is at
// least twice the thumbnail's size on both axes and gives the same thumbnail
// size; 1 where none does, and for a box thumbnailSize refuses (its error is
// the thumbnail's to tell).
int thumbnailDecodeScale(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t boxWidth,
                         std::int32_t boxHeight);

}  // namespace img
