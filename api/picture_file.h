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

// The operations whose values name files, as -composite and -morph take
// them: image's alpha from the bottom mask, then the top picture with its
// own mask laid over it; the morph toward the destination picture along the
// correspondences file's line pairs. Errors name the file.
void compositeFiles(Image& image, const char* bottomMask, const char* topImage, const char* topMask);
ImagePtr morphFiles(const Image& image, const char* destinationImage, const char* correspondences, double t);

}  // namespace img::api
