/*
 * Holds the table of formats and answers lookups in it by format, first bytes, name or file
 * extension. Macros fill in each row's functions according to the libraries the build has, and a
 * null function marks what it can't do. Lookups scan from the top and return the first match, as a
 * pointer or reference into the static table that stays valid while the program runs. They also
 * find rows without functions by name or extension, so requireDecoder or requireEncoder has to
 * come before a row's functions are called.
 */
#include "codec/registry.h"

#include <algorithm>
#include <cctype>

#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/picture_rows.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

// The functions of a row: a format that streams (codec/formats.h), or one
// that decodes and encodes whole, behind the row functions. A format whose
// library this build lacks keeps its row with none.
#define IMAGE_STREAMS(Name) .detect = detect##Name, .decodeRows = decodeRows##Name, .encodeRows = encodeRows##Name
// The whole-picture functions are template arguments, so each format gets plain row functions of
// its own: Heic gives decodeWhole<decodeHeic> and encodeWhole<encodeHeic>. Designated initializers
// must follow the order of Codec's members, which is why these macros stand between documentName
// and the rules in a row.
#define IMAGE_WHOLE(Name) \
    .detect = detect##Name, .decodeRows = decodeWhole<decode##Name>, .encodeRows = encodeWhole<encode##Name>
#define IMAGE_ABSENT .detect = nullptr

#if IMAGE_HAVE_PNG
#define IMAGE_PNG IMAGE_STREAMS(Png)
#else
#define IMAGE_PNG IMAGE_ABSENT
#endif
#if IMAGE_HAVE_JPEG
#define IMAGE_JPEG IMAGE_STREAMS(Jpeg)
#else
#define IMAGE_JPEG IMAGE_ABSENT
#endif
#if IMAGE_HAVE_WEBP
// A mixed row: decoding has a row function of its own, while encoding goes through the whole
// picture. GIF does the same.
#define IMAGE_WEBP .detect = detectWebp, .decodeRows = decodeRowsWebp, .encodeRows = encodeWhole<encodeWebp>
#else
#define IMAGE_WEBP IMAGE_ABSENT
#endif
#if IMAGE_HAVE_TIFF
#define IMAGE_TIFF IMAGE_STREAMS(Tiff)
#else
#define IMAGE_TIFF IMAGE_ABSENT
#endif
#if IMAGE_HAVE_GIF
#define IMAGE_GIF .detect = detectGif, .decodeRows = decodeRowsGif, .encodeRows = encodeWhole<encodeGif>
#else
#define IMAGE_GIF IMAGE_ABSENT
#endif
#if IMAGE_HAVE_HEIF
// One library serves both formats, so HEIC and AVIF are present or absent together.
#define IMAGE_HEIC IMAGE_WHOLE(Heic)
#define IMAGE_AVIF IMAGE_WHOLE(Avif)
#else
#define IMAGE_HEIC IMAGE_ABSENT
#define IMAGE_AVIF IMAGE_ABSENT
#endif
#if IMAGE_HAVE_JXL
#define IMAGE_JXL IMAGE_WHOLE(Jxl)
#else
#define IMAGE_JXL IMAGE_ABSENT
#endif

// Detection tries the rows in this order. TIFF streams its first page once
// it knows the colours, as PNG does; the pages after it are whole already.
const Codec table[] = {
    {.format = Format::Bmp, .name = "bmp", .extensions = ".bmp", .documentName = "BMP", IMAGE_STREAMS(Bmp),
     .bottomUp = true, .needs = Needs::Rows},
    {.format = Format::Png, .name = "png", .extensions = ".png", .documentName = "PNG", IMAGE_PNG,
     .needs = Needs::Colours},
    {.format = Format::Jpeg, .name = "jpeg", .extensions = ".jpg .jpeg", .documentName = "JPEG", IMAGE_JPEG,
     .needs = Needs::Colours, .quality = Quality::Lossy},
    {.format = Format::Webp, .name = "webp", .extensions = ".webp", .documentName = "WebP", IMAGE_WEBP,
     .needs = Needs::Picture, .holdsFrames = true, .quality = Quality::Lossless},
    {.format = Format::Tiff, .name = "tiff", .extensions = ".tif .tiff", .documentName = "TIFF", IMAGE_TIFF,
     .needs = Needs::Colours, .holdsFrames = true},
    {.format = Format::Gif, .name = "gif", .extensions = ".gif", .documentName = "GIF", IMAGE_GIF,
     .needs = Needs::Picture, .holdsFrames = true},
    // "heif" is an extension's name of HEIC, not a format of its own.
    {.format = Format::Heic, .name = "heic", .extensions = ".heic .heif", .documentName = "HEIC", IMAGE_HEIC,
     .needs = Needs::Picture, .quality = Quality::Lossless},
    {.format = Format::Avif, .name = "avif", .extensions = ".avif", .documentName = "AVIF", IMAGE_AVIF,
     .needs = Needs::Picture, .quality = Quality::Lossless},
    {.format = Format::Jxl, .name = "jxl", .extensions = ".jxl", .documentName = "JPEG XL", IMAGE_JXL,
     .needs = Needs::Picture, .quality = Quality::Lossless},
    {.format = Format::Pnm, .name = "pnm", .extensions = ".pnm .ppm .pgm .pam", .documentName = "PNM",
     IMAGE_STREAMS(Pnm), .needs = Needs::Colours},
    // Written only: no detection, no decoder.
    {.format = Format::Svg, .name = "svg", .extensions = ".svg", .documentName = "SVG",
     .encodeRows = encodeWhole<encodeSvg>, .needs = Needs::Picture},
};

#undef IMAGE_STREAMS
#undef IMAGE_WHOLE
#undef IMAGE_ABSENT
#undef IMAGE_PNG
#undef IMAGE_JPEG
#undef IMAGE_WEBP
#undef IMAGE_TIFF
#undef IMAGE_GIF
#undef IMAGE_HEIC
#undef IMAGE_AVIF
#undef IMAGE_JXL

// The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Matches whole words only, in a list separated by single spaces, and minds case, so callers lower
// the word first. For ".jpeg" in ".jpg .jpeg", the space at 4 gives ".jpg", no match; five
// characters are dropped and the rest, ".jpeg", matches. ".jp" matches nothing.
bool listed(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        if (list.substr(0, space) == word) return true;
        // After the last word there is no space; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

const Codec* codecsBegin() { return std::begin(table); }
const Codec* codecsEnd() { return std::end(table); }

// Throws rather than returning null, so every Format value needs a row in the table.
const Codec& codecOf(Format format) {
    for (const Codec& c : table)
        if (c.format == format) return c;
    throw Error("unknown picture format");
}

const Codec* detectFormat(const std::uint8_t* data, std::size_t size) {
    // Only an upper limit: a shorter input keeps its own size, which the detectors have to
    // respect.
    size = std::min(size, detectBytes);
    for (const Codec& c : table)
        if (c.detect && c.detect(data, size)) return &c;
    return nullptr;
}

// "JPG" is lowered to "jpg", is no format's name, and is then found as ".jpg" in the JPEG row. An
// empty name becomes ".", which no list holds, so it gives null.
const Codec* findByName(std::string_view name) {
    const std::string wanted = lower(name);
    for (const Codec& c : table)
        if (wanted == c.name || listed(c.extensions, "." + wanted)) return &c;
    return nullptr;
}

const Codec* findByExtension(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    // Directories go first, so that the dot in "a.png/b" isn't taken for the start of an
    // extension. Both kinds of slash count on every platform.
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    // A leading dot makes a hidden file's name, not an extension: ".png" gives null, and so does
    // "dir/.png".
    if (dot == std::string_view::npos || dot == 0) return nullptr;
    const std::string extension = lower(fileName.substr(dot));
    for (const Codec& c : table)
        if (listed(c.extensions, extension)) return &c;
    return nullptr;
}

// A format needs both functions to be named, so SVG, which is only written, is left out.
// decodeRows puts this list in its message for unknown input.
std::string builtInFormats() {
    std::string names;
    for (const Codec& c : table)
        if (c.decodeRows && c.encodeRows) {
            if (!names.empty()) names += ' ';
            names += c.name;
        }
    return names;
}

bool holdsFrames(Format format) { return codecOf(format).holdsFrames; }
bool takesQuality(Format format) { return codecOf(format).takesQuality(); }
// True for the WebP, HEIC, AVIF and JPEG XL rows, false for JPEG, whose row says Lossy.
bool losslessAtFullQuality(Format format) { return codecOf(format).quality == Quality::Lossless; }
std::string documentName(Format format) { return codecOf(format).documentName; }

// Gives the same row back, so the check can stand inside a larger expression.
const Codec& requireDecoder(const Codec& codec) {
    if (!codec.decodeRows)
        throw DecodeError(codec.format, Fault::NoLibrary,
                          std::string("this build reads no ") + codec.name + " pictures (its library was not found)");
    return codec;
}

// Every row with its library built in has an encoder, SVG included, so this throws only for the
// rows filled by IMAGE_ABSENT.
const Codec& requireEncoder(const Codec& codec) {
    if (!codec.encodeRows)
        throw EncodeError(codec.format, Fault::NoLibrary,
                          std::string("this build writes no ") + codec.name + " pictures (its library was not found)");
    return codec;
}

}  // namespace img::codec
