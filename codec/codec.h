#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/picture.hpp"

// One small interface per picture format. A format is one file or one folder
// under codec/ (BMP is codec/bmp/), holding its decoder and encoder, plus one
// row of the registry in codec/registry.cpp.
namespace img::codec {

enum class Format { Bmp, Png, Jpeg, Webp, Tiff, Gif, Pnm };

// What passes from a picture file to the next one written, where both
// formats carry it.
struct Metadata {
    // Pixels per metre; 0 where the file does not say.
    double xResolution = 0.0;
    double yResolution = 0.0;
    std::vector<std::uint8_t> iccProfile;
};

struct Decoded {
    ImagePtr image;
    Format format = Format::Bmp;
    Metadata metadata;
};

// The format option record for every write.
struct WriteOptions {
    int quality = 90;       // 1..100, lossy formats only
    bool lossless = false;  // WebP: lossless (quality 100 means lossless too)
};

// A format's decoder sees the whole file in memory; its encoder appends the
// whole file to out. Both throw img::Error naming what is wrong; a decoder
// checks the declared size against the picture limits before it allocates.
using DecodeFunction = Decoded (*)(const std::uint8_t* data, std::size_t size);
using EncodeFunction = void (*)(const Image& image, const Metadata& metadata, const WriteOptions& options,
                                std::vector<std::uint8_t>& out);
// True when the first bytes (as many as there are, up to 16) start a file of
// the format.
using DetectFunction = bool (*)(const std::uint8_t* data, std::size_t size);

struct Codec {
    Format format;
    const char* name;        // as -format takes it: "bmp", "png", "jpeg", ...
    const char* extensions;  // space-separated, lower case, with the dot: ".jpg .jpeg"
    DetectFunction detect;
    DecodeFunction decode;   // null where the format's library is not built in
    EncodeFunction encode;   // null where the format's library is not built in
};

}  // namespace img::codec
