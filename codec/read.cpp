#include "codec/read.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/bmp/bmp.h"
#include "codec/bmp/byte_source.h"
#include "codec/formats.h"
#include "codec/open_file.h"
#include "codec/registry.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

const Codec& formatOf(const std::uint8_t* data, std::size_t size) {
    if (size == 0) throw Error("no picture: the input is empty");
    const Codec* codec = detectFormat(data, size);
    if (!codec) throw Error("not a picture in a format this build reads (" + builtInFormats() + ")");
    return requireDecoder(*codec);
}

}  // namespace

Decoded readPicture(std::FILE* stream) { return readPicture(stream, ReadHint{}); }

Decoded readPicture(std::FILE* stream, const ReadHint& next) {
    std::uint8_t head[detectBytes];
    const std::size_t got = std::fread(head, 1, sizeof head, stream);
    const Codec& codec = formatOf(head, got);
    // The bytes taken to tell the format are handed back through the source.
    if (codec.format == Format::Bmp) return {readBmp(stream, head, got), Format::Bmp, {}};
    ByteSource source(stream, head, got);
    const std::vector<std::uint8_t> bytes = source.readRest();
    if (std::ferror(stream)) throw Error(std::string("read error: ") + std::strerror(errno ? errno : EIO));
    (void)next;
#if IMAGE_HAVE_JPEG
    if (codec.format == Format::Jpeg) return decodeJpegForThumbnail(bytes.data(), bytes.size(), next);
#endif
    return codec.decode(bytes.data(), bytes.size());
}

Decoded readPicture(const std::string& path) {
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), std::fclose);
    if (!file) throw Error("cannot open " + path + ": " + std::strerror(errno ? errno : ENOENT));
    return readPicture(file.get());
}

Decoded readPicture(const std::uint8_t* data, std::size_t size) { return readPicture(data, size, ReadHint{}); }

Decoded readPicture(const std::uint8_t* data, std::size_t size, const ReadHint& next) {
    const Codec& codec = formatOf(data, size);
#if IMAGE_HAVE_JPEG
    if (codec.format == Format::Jpeg) return decodeJpegForThumbnail(data, size, next);
#endif
    (void)next;
    return codec.decode(data, size);
}

}  // namespace img::codec
