#pragma once
#include <cstdio>

#include "image/image.h"

namespace img::cli {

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

// Opens a picture file in binary mode, reads it and closes it again. A file
// that is not a picture gives the reader's message after the file's name.
ImagePtr readPictureFile(const char* fileName);

}  // namespace img::cli
