#include "codec/registry.h"

#include <algorithm>
#include <cctype>

#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/picture_rows.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

// A format that streams: its row functions (codec/formats.h).
#define IMAGE_CODEC_ROW(Name, format, name, extensions, bottomUp, needs) \
    {Format::format, name, extensions, detect##Name, decodeRows##Name, encodeRows##Name, bottomUp, Needs::needs}
// A format that decodes and encodes whole, behind the row functions.
#define IMAGE_CODEC_WHOLE(Name, format, name, extensions) \
    {Format::format, name, extensions, detect##Name, decodeWhole<decode##Name>, encodeWhole<encode##Name>, false, Needs::Picture}
#define IMAGE_CODEC_ABSENT(format, name, extensions) \
    {Format::format, name, extensions, nullptr, nullptr, nullptr, false, Needs::Picture}

// Detection tries the rows in this order.
const Codec table[] = {
    IMAGE_CODEC_ROW(Bmp, Bmp, "bmp", ".bmp", true, Rows),
#if IMAGE_HAVE_PNG
    IMAGE_CODEC_ROW(Png, Png, "png", ".png", false, Colours),
#else
    IMAGE_CODEC_ABSENT(Png, "png", ".png"),
#endif
#if IMAGE_HAVE_JPEG
    IMAGE_CODEC_ROW(Jpeg, Jpeg, "jpeg", ".jpg .jpeg", false, Colours),
#else
    IMAGE_CODEC_ABSENT(Jpeg, "jpeg", ".jpg .jpeg"),
#endif
#if IMAGE_HAVE_WEBP
    {Format::Webp, "webp", ".webp", detectWebp, decodeRowsWebp, encodeWhole<encodeWebp>, false, Needs::Picture},
#else
    IMAGE_CODEC_ABSENT(Webp, "webp", ".webp"),
#endif
#if IMAGE_HAVE_TIFF
    IMAGE_CODEC_ROW(Tiff, Tiff, "tiff", ".tif .tiff", false, Colours),
#else
    IMAGE_CODEC_ABSENT(Tiff, "tiff", ".tif .tiff"),
#endif
#if IMAGE_HAVE_GIF
    {Format::Gif, "gif", ".gif", detectGif, decodeRowsGif, encodeWhole<encodeGif>, false, Needs::Picture},
#else
    IMAGE_CODEC_ABSENT(Gif, "gif", ".gif"),
#endif
#if IMAGE_HAVE_HEIF
    IMAGE_CODEC_WHOLE(Heic, Heic, "heic", ".heic .heif"),
    IMAGE_CODEC_WHOLE(Avif, Avif, "avif", ".avif"),
#else
    IMAGE_CODEC_ABSENT(Heic, "heic", ".heic .heif"),
    IMAGE_CODEC_ABSENT(Avif, "avif", ".avif"),
#endif
#if IMAGE_HAVE_JXL
    IMAGE_CODEC_WHOLE(Jxl, Jxl, "jxl", ".jxl"),
#else
    IMAGE_CODEC_ABSENT(Jxl, "jxl", ".jxl"),
#endif
    IMAGE_CODEC_ROW(Pnm, Pnm, "pnm", ".pnm .ppm .pgm .pam", false, Colours),
    // Written only: no detection, no decoder.
    {Format::Svg, "svg", ".svg", nullptr, nullptr, encodeWhole<encodeSvg>, false, Needs::Picture},
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool listed(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        if (list.substr(0, space) == word) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

const Codec* codecsBegin() { return std::begin(table); }
const Codec* codecsEnd() { return std::end(table); }

const Codec& codecOf(Format format) {
    for (const Codec& c : table)
        if (c.format == format) return c;
    throw Error("unknown picture format");
}

const Codec* detectFormat(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, detectBytes);
    for (const Codec& c : table)
        if (c.detect && c.detect(data, size)) return &c;
    return nullptr;
}

const Codec* findByName(std::string_view name) {
    const std::string wanted = lower(name);
    for (const Codec& c : table)
        if (wanted == c.name || listed(c.extensions, "." + wanted)) return &c;
    return nullptr;
}

const Codec* findByExtension(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return nullptr;
    const std::string extension = lower(fileName.substr(dot));
    for (const Codec& c : table)
        if (listed(c.extensions, extension)) return &c;
    return nullptr;
}

std::string builtInFormats() {
    std::string names;
    for (const Codec& c : table)
        if (c.decodeRows && c.encodeRows) {
            if (!names.empty()) names += ' ';
            names += c.name;
        }
    return names;
}

bool takesQuality(Format format) {
    return format == Format::Jpeg || losslessAtFullQuality(format);
}

bool losslessAtFullQuality(Format format) {
    return format == Format::Webp || format == Format::Heic || format == Format::Avif || format == Format::Jxl;
}

std::string documentName(Format format) {
    if (format == Format::Webp) return "WebP";
    if (format == Format::Jxl) return "JPEG XL";
    std::string upper = codecOf(format).name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

const Codec& requireDecoder(const Codec& codec) {
    if (!codec.decodeRows)
        throw DecodeError(codec.format, Fault::NoLibrary,
                          std::string("this build reads no ") + codec.name + " pictures (its library was not found)");
    return codec;
}

const Codec& requireEncoder(const Codec& codec) {
    if (!codec.encodeRows)
        throw EncodeError(codec.format, Fault::NoLibrary,
                          std::string("this build writes no ") + codec.name + " pictures (its library was not found)");
    return codec;
}

}  // namespace img::codec
