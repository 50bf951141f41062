#pragma once
#include <string>

#include "codec/codec.h"

// The formats a write names, by the registry's names and extensions: -format's
// word, an output file's extension. Both throw img::UnsupportedFormat naming
// what is wrong, or where this build has no encoder for the format.
namespace img::codec {

// By the format's name or an extension's ("png", "jpg").
Format formatNamed(const std::string& name);
// By the extension of the file written; a device without one (/dev/null,
// /dev/stdout) takes BMP, as standard output does.
Format formatOfFile(const char* path);
// Whether the file's format holds several frames or pages (GIF, WebP,
// TIFF); throws as writing there would.
bool fileHoldsFrames(const char* path);

}  // namespace img::codec
