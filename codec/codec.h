#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/io.hpp"
#include "image/picture.hpp"

// One small interface per picture format. A format is one file or one folder
// under codec/ (BMP is codec/bmp/), holding its decoder and encoder, plus one
// row of the registry in codec/registry.cpp.
namespace img::codec {

enum class Format { Bmp, Png, Jpeg, Webp, Tiff, Gif, Pnm, Heic, Avif, Jxl, Svg };

struct Frames;

// What passes from a picture file to the next one written, where both
// formats carry it.
struct Metadata {
    // Pixels per metre; 0 where the file does not say.
    double xResolution = 0.0;
    double yResolution = 0.0;
    std::vector<std::uint8_t> iccProfile;
    // The blocks as codec/metadata.h describes them; empty where absent.
    std::vector<std::uint8_t> exif;
    std::vector<std::uint8_t> xmp;
    std::vector<std::uint8_t> iptc;
    // Text chunks and comments, keyword and UTF-8 text: PNG's tEXt, zTXt
    // and iTXt (but XMP), JPEG's comments as "Comment".
    std::vector<std::pair<std::string, std::string>> texts;

    // Told by the reader about the file, never written: its orientation
    // (1..8, already applied to the pixels), the bits of one sample, its
    // frames, and what was dropped on the way in.
    int orientation = 1;
    int bitsPerSample = 8;
    int frames = 1;
    // Where only the headers were read (ReadHint::factsOnly): the picture's
    // size, upright, and whether the file's colour type holds alpha; the
    // picture handed on is then a stand-in of 1 x 1.
    bool headersOnly = false;
    std::int32_t fileWidth = 0;
    std::int32_t fileHeight = 0;
    bool fileAlpha = false;
    std::vector<std::string> warnings;
    // The file's colour type, where the decoder tells it (told by readers);
    // a chain's writes pass it on, and PNM then writes that form instead of
    // the one its colours would pick.
    ColourType colourType;
    // The frames after the first, on their way from a decoder through the
    // row seam to the reader, which moves them into Decoded::frames; null for
    // one picture.
    std::shared_ptr<Frames> animation;
};

// The frames of an animation (GIF, WebP) or the pages of a TIFF after the
// first, which is Decoded::image. Each frame is whole, as it is shown: drawn
// on the canvas over what the frames before it left there.
struct Frames {
    std::vector<Image> rest;
    // Of every frame, the first too, in milliseconds; empty for pages.
    std::vector<std::int32_t> delays;
    // Times the animation plays: 0 for ever.
    std::int32_t loops = 0;
    // Frames counted in the file but not decoded (ReadHint::firstFrameOnly).
    std::size_t unread = 0;
    std::size_t count() const { return rest.size() + unread + 1; }
};

struct Decoded {
    ImagePtr image;
    Format format = Format::Bmp;
    Metadata metadata;
    Frames frames;
};

// The format option record for every write. Every front end builds it
// through checked(), the one validation.
struct WriteOptions {
    int quality = 90;       // 1..100, for the formats whose row takes it (Codec::quality)
    bool lossless = false;  // lossless at any quality, where the format's row allows
    int bmpDepth = 24;      // BMP: 24, or 1, 4 or 8 with a colour table
    // The frames after the picture, for the formats that hold several
    // (Codec::holdsFrames); null or empty for one picture. The others ignore them.
    const std::vector<Image>* frames = nullptr;
    std::vector<std::int32_t> delays = {};  // of every frame, in milliseconds
    std::int32_t loops = 0;            // 0: for ever
    // Hears what the file leaves out that it was given (a profile too large
    // for the format); may be unset.
    std::function<void(const std::string& message)> warn = {};

    // Throws img::OutputError "quality <q> out of range (1..100)".
    static WriteOptions checked(int quality, bool lossless);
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
