#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/replace_file.h"
#include "codec/rows.h"

// Writing a picture in a named format. Failures throw img::codec::EncodeError
// (codec/codec_error.h), also when the build lacks the format's library, or
// img::OutputError from the sink itself.
//
// What streams is the row's encode shape (codecOf(format).needs): BMP takes
// its rows as it writes them, bottom row first. PNM, PNG, JPEG and TIFF (its
// first page) pick their file's form from the picture's colours and stream
// once the source tells them (RowSource::colours); otherwise they gather the
// rows first. The others encode the whole picture.
namespace img::codec {

// Checks the options (WriteOptions::checked) and writes the file to out.
void encodeRows(Format format, RowSource& in, const Metadata& metadata, const WriteOptions& options, ByteSink& out);

// The whole picture, through encodeRows.
std::vector<std::uint8_t> encodePicture(const Image& image, Format format, const Metadata& metadata,
                                        const WriteOptions& options);
// To an open stream; "cannot write the picture: <reason>" when it fails.
void writePicture(const Image& image, Format format, const Metadata& metadata, const WriteOptions& options,
                  std::FILE* stream);
// Replaces the file only by a complete new one (codec/replace_file.h): a
// failure leaves it as it was.
void writePicture(const Image& image, Format format, const Metadata& metadata, const WriteOptions& options,
                  const std::string& path);
// Writes the new file beside the old one, to be put in place by commit().
std::unique_ptr<StagedFile> stagePicture(const Image& image, Format format, const Metadata& metadata,
                                         const WriteOptions& options, const std::string& path);

}  // namespace img::codec
