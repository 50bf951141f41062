#include "api/picture_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "image/error.hpp"
#include "image/io.hpp"
#include "image/operations.hpp"

namespace img::api {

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

ImagePtr readPicture(std::FILE* stream, const std::string& name, bool nameReaderErrors) {
    try {
        errno = 0;
        return readBmp(stream);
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
    ImagePtr picture = readPicture(file.stream(), fileName, true);
    file.close();
    return picture;
}

void applyMaskFile(Image& image, const char* maskFileName) {
    const ImagePtr mask = readPictureFile(maskFileName);
    try {
        alphaFromMask(image, *mask);
    } catch (const Error& e) {
        throw Error(std::string(maskFileName) + ": " + e.what());
    }
}

}  // namespace img::api
