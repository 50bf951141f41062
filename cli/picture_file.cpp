#include "cli/picture_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "codec/read.h"
#include "image/error.h"

namespace img::cli {

InputFile::InputFile(const char* fileName, const char* mode) : name_(fileName) {
    errno = 0;
    stream_ = std::fopen(fileName, mode);
    if (!stream_)
        throw Error(std::string("cannot open ") + fileName + ": " + std::strerror(errno ? errno : ENOENT));
}

void InputFile::close() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

codec::Decoded readPicture(std::FILE* stream, const std::string& name, bool nameReaderErrors) {
    try {
        errno = 0;
        return codec::readPicture(stream);
    } catch (const Error& e) {
        // A read error (a directory, a closed descriptor) looks like an early
        // end to the reader: say why instead.
        if (std::ferror(stream) && errno != 0) throw Error("cannot read " + name + ": " + std::strerror(errno));
        if (nameReaderErrors) throw Error(name + ": " + e.what());
        throw;
    }
}

ImagePtr readPictureFile(const char* fileName) {
    InputFile file(fileName, "rb");
    codec::Decoded picture = readPicture(file.stream(), fileName, true);
    file.close();
    return std::move(picture.image);
}

}  // namespace img::cli
