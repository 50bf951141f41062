#pragma once
#include "codec/codec.h"
#include "image/io.hpp"

// Each format's three functions, defined in codec/<format>.cpp. The formats
// whose library is optional are compiled only where the build found it
// (IMAGE_HAVE_WEBP, IMAGE_HAVE_TIFF, IMAGE_HAVE_GIF, IMAGE_HAVE_HEIF for HEIC
// and AVIF, IMAGE_HAVE_JXL).
namespace img::codec {

#define IMAGE_CODEC_FUNCTIONS(Name)                                                                     \
    bool detect##Name(const std::uint8_t* data, std::size_t size);                                      \
    Decoded decode##Name(const std::uint8_t* data, std::size_t size);                                   \
    void encode##Name(const Image& image, const Metadata& metadata, const WriteOptions& options,         \
                      std::vector<std::uint8_t>& out);

IMAGE_CODEC_FUNCTIONS(Bmp)
IMAGE_CODEC_FUNCTIONS(Png)
IMAGE_CODEC_FUNCTIONS(Jpeg)
IMAGE_CODEC_FUNCTIONS(Pnm)
IMAGE_CODEC_FUNCTIONS(Webp)
IMAGE_CODEC_FUNCTIONS(Tiff)
IMAGE_CODEC_FUNCTIONS(Gif)
IMAGE_CODEC_FUNCTIONS(Heic)
IMAGE_CODEC_FUNCTIONS(Avif)
IMAGE_CODEC_FUNCTIONS(Jxl)

#undef IMAGE_CODEC_FUNCTIONS

// A JPEG whose next step is a thumbnail, decoded at the scale
// thumbnailDecodeScale gives (1 without a hint).
Decoded decodeJpegForThumbnail(const std::uint8_t* data, std::size_t size, const ReadHint& next);

}  // namespace img::codec
