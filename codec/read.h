#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/codec.h"
#include "codec/rows.h"
#include "image/io.hpp"

// Reading a picture of any built-in format, told by its first bytes (never
// by a name). Failures throw img::codec::DecodeError (codec/codec_error.h)
// with the decoder's reason, or img::InputError from the source itself; the
// caller puts the picture's name before a DecodeError's (named()).
//
// What streams: BMP (uncompressed; RLE is read whole), PNM and PAM (binary;
// the text forms too, parsed as they arrive), PNG (not interlaced), JPEG
// (baseline, sequential), TIFF (strips, pixel-interleaved, of the kinds
// unpacked here). Interlaced PNG, progressive JPEG, tiled, planar or
// otherwise coded TIFF, WebP, GIF, and any picture whose EXIF orientation
// turns it decode whole first (PictureHeader::whole).
namespace img::codec {

// Detects the format from the first bytes (given back to the decoder) and
// hands the picture's rows to out in the format's storage order.
void decodeRows(ByteSource& in, const DecodeOptions& options, RowSink& out);

// The whole picture, through decodeRows.
// From an open stream at the picture's first byte: a file or a pipe. name,
// where given, is in the message of a failed read ("cannot read <name>: ...").
Decoded readPicture(std::FILE* stream, const ReadHint& next = {}, const std::string& name = {});
// From a file: "cannot open <path>: <reason>" when it cannot be opened, and
// the decoder's message named by the file (DecodeError::named).
Decoded readPicture(const std::string& path, const ReadHint& next = {});
Decoded readPicture(const std::uint8_t* data, std::size_t size, const ReadHint& next = {});

}  // namespace img::codec
