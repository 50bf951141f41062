#pragma once
#include "codec/codec.h"
#include "image/io.hpp"

// Each format's functions, defined in codec/<format>.cpp or its folder:
// detection, the whole decoder and encoder, and for the formats that stream,
// the row decoder and encoder (codec/rows.h). The formats whose library is optional
// are compiled only where the build found it (IMAGE_HAVE_WEBP,
// IMAGE_HAVE_TIFF, IMAGE_HAVE_GIF, IMAGE_HAVE_HEIF for HEIC and AVIF,
// IMAGE_HAVE_JXL).
namespace img::codec {

#define IMAGE_CODEC_FUNCTIONS(Name)                                                                     \
    bool detect##Name(const std::uint8_t* data, std::size_t size);                                      \
    Decoded decode##Name(const std::uint8_t* data, std::size_t size);                                   \
    void encode##Name(const Image& image, const Metadata& metadata, const WriteOptions& options,         \
                      std::vector<std::uint8_t>& out);

#define IMAGE_CODEC_ROW_FUNCTIONS(Name)                                                                 \
    void decodeRows##Name(ByteSource& in, const DecodeOptions& options, RowSink& out);                  \
    void encodeRows##Name(RowSource& in, const Metadata& metadata, const WriteOptions& options,          \
                          ByteSink& out);

IMAGE_CODEC_FUNCTIONS(Bmp)
IMAGE_CODEC_FUNCTIONS(Png)
IMAGE_CODEC_FUNCTIONS(Webp)
IMAGE_CODEC_FUNCTIONS(Tiff)
IMAGE_CODEC_FUNCTIONS(Gif)
IMAGE_CODEC_FUNCTIONS(Heic)
IMAGE_CODEC_FUNCTIONS(Avif)
IMAGE_CODEC_FUNCTIONS(Jxl)

// JPEG and PNM stream: JPEG's whole decoder serves its tests, PNM has none.
bool detectJpeg(const std::uint8_t* data, std::size_t size);
Decoded decodeJpeg(const std::uint8_t* data, std::size_t size);
bool detectPnm(const std::uint8_t* data, std::size_t size);

// Written only.
void encodeSvg(const Image& image, const Metadata& metadata, const WriteOptions& options, std::vector<std::uint8_t>& out);

IMAGE_CODEC_ROW_FUNCTIONS(Bmp)
IMAGE_CODEC_ROW_FUNCTIONS(Png)
IMAGE_CODEC_ROW_FUNCTIONS(Jpeg)
IMAGE_CODEC_ROW_FUNCTIONS(Pnm)
IMAGE_CODEC_ROW_FUNCTIONS(Tiff)
// GIF decodes whole, from its bytes less the blocks it ignores.
void decodeRowsGif(ByteSource& in, const DecodeOptions& options, RowSink& out);
// WebP decodes whole too: where asked for the first frame alone, the others
// are counted (Frames::framesNotRead), not decoded.
void decodeRowsWebp(ByteSource& in, const DecodeOptions& options, RowSink& out);
// decodeGif, or where firstOnly its first frame alone, the others counted (Frames::framesNotRead).
Decoded decodeGifFrames(const std::uint8_t* data, std::size_t size, bool firstOnly);

#undef IMAGE_CODEC_FUNCTIONS
#undef IMAGE_CODEC_ROW_FUNCTIONS

}  // namespace img::codec
