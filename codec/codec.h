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

// The format option record for every write: the API's settings and the
// frames to write after the picture. Every front end builds it through
// checked(), the one validation.
struct WriteOptions : WriteSettings {
    // The frames after the picture, with their delays and loops, for the
    // formats that hold several (GIF, WebP, TIFF); null for one picture. The
    // others ignore them.
    const Frames* frames = nullptr;

    // Throws img::OutputError "quality <q> out of range (1..100)".
    static WriteOptions checked(const WriteSettings& settings);
    static WriteOptions checked(int quality, bool lossless);
    // The further frames, none where there are none.
    const std::vector<Image>& moreFrames() const { return frames ? frames->moreFrames : none().moreFrames; }
    const std::vector<std::int32_t>& delays() const { return frames ? frames->delays : none().delays; }
    std::int32_t loops() const { return frames ? frames->loops : 0; }
    // WebP is written lossless where asked, and at quality 100.
    bool webpLossless() const { return lossless || quality == 100; }

private:
    static const Frames& none() {
        static const Frames empty;
        return empty;
    }
};

// True for the formats that hold several frames or pages.
inline bool holdsFrames(Format format) {
    return format == Format::Gif || format == Format::Webp || format == Format::Tiff;
}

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

// What an encoder needs before it writes its first byte.
enum class Needs {
    Rows,     // nothing: it takes each row as it writes (BMP)
    Colours,  // the picture's colours (RowSource::colours), which pick the
              // file's form; with them it streams, without it gathers the rows
    Picture,  // every row at once (WebP, GIF)
};

struct Codec {
    Format format;
    const char* name;        // as -format takes it: "bmp", "png", "jpeg", ...
    const char* extensions;  // space-separated, lower case, with the dot: ".jpg .jpeg"
    DetectFunction detect;
    RowDecodeFunction decodeRows;  // null where the format's library is not built in
    RowEncodeFunction encodeRows;  // null where the format's library is not built in
    bool bottomUp;           // the encoder asks for the bottom row first, unless its sink can seek
    Needs needs;
};

}  // namespace img::codec
