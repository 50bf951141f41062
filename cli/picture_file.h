#pragma once
#include <cstdio>
#include <string>

#include "codec/codec.h"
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

// Reads a picture of any format from an open stream. A stream that reports a read error
// gives "cannot read <name>: <reason>"; the reader's own messages pass
// unchanged, or after "<name>: " when nameReaderErrors is set.
codec::Decoded readPicture(std::FILE* stream, const std::string& name, bool nameReaderErrors);

// The format -format names, and the one an -o file name's extension gives.
// Both throw img::Error for a format that is unknown or that this build
// cannot write.
const codec::Codec& outputFormatNamed(const char* name);
const codec::Codec& outputFormatOfFile(const char* fileName);
// -quality takes 1..100.
void checkQuality(int quality);

// Opens a picture file in binary mode, reads it and closes it again. A file
// that is not a picture gives the reader's message after the file's name.
ImagePtr readPictureFile(const char* fileName);

}  // namespace img::cli
