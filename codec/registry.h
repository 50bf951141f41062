#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec.h"

// The table of formats: one row per format, also for those whose library
// this build lacks (their functions are null), so that their names and
// extensions are still known.
namespace img::codec {

// Bytes that detection looks at.
constexpr std::size_t detectBytes = 16;

const Codec* codecsBegin();
const Codec* codecsEnd();

const Codec& codecOf(Format format);
// The format whose file starts with these bytes, or null.
const Codec* detectFormat(const std::uint8_t* data, std::size_t size);
// By the name -format takes, the format's own ("jpeg") or one of its
// extensions' ("jpg", "ppm"), in any case; or null.
const Codec* findByName(std::string_view name);
// By a file name's extension, in any case ("a.JPG"), or null.
const Codec* findByExtension(std::string_view fileName);
// The names of the formats this build reads and writes, space-separated.
std::string builtInFormats();

// The row's rules, by format: whether it holds several frames or pages,
// takes -quality, is written lossless at quality 100; its name as the
// documents spell it ("JPEG XL").
bool holdsFrames(Format format);
bool takesQuality(Format format);
bool losslessAtFullQuality(Format format);
std::string documentName(Format format);

// Throws img::Error when the build has no decoder (or encoder) for the format.
const Codec& requireDecoder(const Codec& codec);
const Codec& requireEncoder(const Codec& codec);

}  // namespace img::codec
