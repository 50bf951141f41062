#include "codec/write.h"

#include <cerrno>
#include <cstring>

#include "codec/bmp/bmp.h"
#include "codec/metadata.h"
#include "codec/registry.h"
#include "codec/replace_file.h"
#include "image/error.hpp"

namespace img::codec {

std::vector<std::uint8_t> encodePicture(const Image& image, Format format, const Metadata& metadata,
                                        const WriteOptions& options) {
    std::vector<std::uint8_t> out;
    requireEncoder(codecOf(format)).encode(image, metadataForWriting(metadata, image.width, image.height), options, out);
    return out;
}

void writePicture(const Image& image, Format format, const Metadata& metadata, const WriteOptions& options,
                  std::FILE* stream) {
    // A BMP goes out row block by row block, with no copy of the file.
    if (format == Format::Bmp) return writeBmp(image, stream);
    const std::vector<std::uint8_t> bytes = encodePicture(image, format, metadata, options);
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() || std::ferror(stream))
        throw Error(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
}

std::unique_ptr<StagedFile> stagePicture(const Image& image, Format format, const Metadata& metadata,
                                         const WriteOptions& options, const std::string& path) {
    // Encoded before the temporary file is made: a picture the encoder
    // refuses leaves no trace.
    if (format == Format::Bmp)
        return std::make_unique<StagedFile>(path, [&](std::FILE* stream) { writeBmp(image, stream); });
    const std::vector<std::uint8_t> bytes = encodePicture(image, format, metadata, options);
    return std::make_unique<StagedFile>(path, [&](std::FILE* stream) {
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
            throw Error("cannot write " + path + ": " + std::strerror(errno ? errno : EIO));
    });
}

void writePicture(const Image& image, Format format, const Metadata& metadata, const WriteOptions& options,
                  const std::string& path) {
    stagePicture(image, format, metadata, options, path)->commit();
}

}  // namespace img::codec
