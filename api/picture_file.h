#pragma once
#include <cstdio>

#include "image/picture.hpp"

namespace img::api {

// An input file that is open only as long as it is being read. Opening
// throws img::InputError "cannot open <file name>: <reason>".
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

// Reads a mask picture file and sets image's alpha from it; errors name the
// file.
void applyMaskFile(Image& image, const char* maskFileName);

}  // namespace img::api
