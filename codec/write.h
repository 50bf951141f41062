#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/replace_file.h"

// Writing a picture in a named format. Each throws img::Error, also when the
// build lacks the format's library.
namespace img::codec {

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
