#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/value_range.h"
#include "image/io.hpp"
#include "image/picture.hpp"
#include "image/picture_info.hpp"

// One small interface per picture format. A format is one file or one folder
// under codec/ (BMP is codec/bmp/), holding its decoder and encoder, plus one
// row of the registry in codec/registry.cpp.
namespace img::codec {

enum class Format { Bmp, Png, Jpeg, Webp, Tiff, Gif, Pnm, Heic, Avif, Jxl, Svg };

// The frames after the first (image/picture_info.hpp).
using Frames = PictureFrames;

// What passes from a picture file to the next one written, where both
// formats carry it, and what its reader tells of it: the API's own record
// (image/picture_info.hpp), and the frames on their way from a decoder to
// its reader.
struct Metadata : PictureMetadata, FileFacts {
    // The frames after the first, on their way from a decoder through the
    // row seam to the reader, which moves them into Decoded::frames; null for
    // one picture.
    std::shared_ptr<Frames> animation;
};

struct Decoded {
    ImagePtr image;
    Format format = Format::Bmp;
    Metadata metadata;
    Frames frames;
};

// The qualities a write takes; checked() refuses the others.
inline constexpr ValueRange qualities{1, 100};

// The format option record for every write: the API's settings (quality
// and lossless where the format's row takes them, Codec::quality) and the
// frames to write after the picture. Every front end builds it through
// checked(), the one validation.
struct WriteOptions : WriteSettings {
    // The frames after the picture, with their delays and loops, for the
    // formats that hold several (Codec::holdsFrames); null for one picture.
    // The others ignore them.
    const Frames* frames = nullptr;

    // Throws img::OutputError "quality <q> out of range (1..100)".
    static WriteOptions checked(const WriteSettings& settings);
    static WriteOptions checked(int quality, bool lossless);
    // The further frames, none where there are none.
    const std::vector<Image>& moreFrames() const { return frames ? frames->moreFrames : none().moreFrames; }
    const std::vector<std::int32_t>& delays() const { return frames ? frames->delays : none().delays; }
    std::int32_t loops() const { return frames ? frames->loops : 0; }

private:
    static const Frames& none() {
        static const Frames empty;
        return empty;
    }
};

// A format's whole decoder sees the whole file in memory; its whole encoder
// appends the whole file to out. Both throw img::Error naming what is wrong;
// a decoder checks the declared size against the picture limits before it
// allocates. The row functions (codec/rows.h) are what callers use: a
// format that cannot stream runs its whole functions behind them.
using DecodeFunction = Decoded (*)(const std::uint8_t* data, std::size_t size);
using EncodeFunction = void (*)(const Image& image, const Metadata& metadata, const WriteOptions& options,
                                std::vector<std::uint8_t>& out);
// True when the first bytes (as many as there are, up to 16) start a file of
// the format.
using DetectFunction = bool (*)(const std::uint8_t* data, std::size_t size);

class ByteSource;
class ByteSink;
class RowSink;
class RowSource;
struct DecodeOptions;
using RowDecodeFunction = void (*)(ByteSource& in, const DecodeOptions& options, RowSink& out);
using RowEncodeFunction = void (*)(RowSource& in, const Metadata& metadata, const WriteOptions& options,
                                   ByteSink& out);

// The encode shape: what an encoder needs before it writes its first byte.
enum class Needs {
    Rows,     // nothing: it takes each row as it writes (BMP)
    Colours,  // the picture's colours (RowSource::colours), which pick the
              // file's form; with them it streams, without it gathers the rows
    Picture,  // every row at once (WebP, GIF, and those that encode whole)
};

// How a format's writes take -quality.
enum class Quality {
    None,       // not at all: every write is lossless (or, for SVG, not of pixels)
    Lossy,      // 1..100, never lossless (JPEG)
    Lossless,   // 1..100, lossless where asked (WriteOptions::lossless) or at 100
};

// A format's row of the registry (codec/registry.cpp): everything the rest
// of the library needs to know of it.
struct Codec {
    Format format;
    const char* name;        // as -format takes it: "bmp", "png", "jpeg", ...
    const char* extensions;  // space-separated, lower case, with the dot: ".jpg .jpeg"
    const char* documentName;  // as the documents spell it: "JPEG XL"
    DetectFunction detect = nullptr;
    RowDecodeFunction decodeRows = nullptr;  // null where the format's library is not built in
    RowEncodeFunction encodeRows = nullptr;  // null where the format's library is not built in
    bool bottomUp = false;   // the encoder asks for the bottom row first, unless its sink can seek
    Needs needs = Needs::Picture;
    bool holdsFrames = false;  // several frames or pages (WriteOptions::frames)
    Quality quality = Quality::None;

    bool takesQuality() const { return quality != Quality::None; }
    // Whether a write with these options is lossless by the quality rule.
    bool writesLossless(const WriteOptions& options) const {
        return quality != Quality::Lossy && (quality == Quality::None || options.lossless || options.quality == 100);
    }
};

}  // namespace img::codec
