#pragma once
#include <cstdio>
#include <string>

#include "image/picture.hpp"

namespace img::api {

// An input file that is open only as long as it is being read. Opening
// throws img::Error "cannot open <file name>: <reason>".
class InputFile {
public:
    InputFile(const char* fileName, const char* mode);
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const char* name() const { return name_; }
    void close();

private:
    const char* name_;
    std::FILE* stream_;
};

// Reads a picture from an open stream. A stream that reports a read error
// gives "cannot read <name>: <reason>"; the reader's own messages pass
// unchanged, or after "<name>: " when nameReaderErrors is set.
ImagePtr readPicture(std::FILE* stream, const std::string& name, bool nameReaderErrors);

// Opens a picture file in binary mode, reads it and closes it again. A file
// that is not a picture gives the reader's message after the file's name.
ImagePtr readPictureFile(const char* fileName);

// Reads a mask picture file and sets image's alpha from it (alphaFromMask);
// errors name the file.
void applyMaskFile(Image& image, const char* maskFileName);

}  // namespace img::api
