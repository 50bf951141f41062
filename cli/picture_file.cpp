#include "cli/picture_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "bmp/bmp.h"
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

ImagePtr readPictureFile(const char* fileName) {
    InputFile file(fileName, "rb");
    ImagePtr picture;
    try {
        errno = 0;
        picture = readBmp(file.stream());
    } catch (const Error& e) {
        // A directory opens but cannot be read: say why rather than "ends early".
        if (std::ferror(file.stream()) && errno != 0)
            throw Error(std::string("cannot read ") + fileName + ": " + std::strerror(errno));
        throw Error(std::string(fileName) + ": " + e.what());
    }
    file.close();
    return picture;
}

}  // namespace img::cli
