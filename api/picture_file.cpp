// Pictures to and from streams, files and memory: the one place where the
// front ends and the option table's file inputs meet the picture formats.
#include "api/picture_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/error.hpp"
#include "image/io.hpp"
#include "image/operations.hpp"

namespace img {

namespace api {

InputFile::InputFile(const char* fileName, const char* mode) : name_(fileName) {
    errno = 0;
    stream_ = std::fopen(fileName, mode);
    if (!stream_)
        throw InputError(std::string("cannot open ") + fileName + ": " + std::strerror(errno ? errno : ENOENT));
}

void InputFile::close() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

namespace {

// Reads a mask picture file and sets image's alpha from it.
void applyMaskFile(Image& image, const char* maskFileName) {
    const ImagePtr mask = readPicture(maskFileName);
    try {
        alphaFromMask(image, *mask);
    } catch (const Error& e) {
        throw InputError(std::string(maskFileName) + ": " + e.what());
    }
}

}  // namespace

void compositeFiles(Image& image, const char* bottomMask, const char* topImage, const char* topMask) {
    applyMaskFile(image, bottomMask);
    const ImagePtr top = readPicture(topImage);
    applyMaskFile(*top, topMask);
    composite(image, *top, image);
}

ImagePtr morphFiles(const Image& image, const char* destinationImage, const char* correspondences, double t) {
    const ImagePtr destination = readPicture(destinationImage);
    std::int32_t lineCount = 0;
    std::vector<LineSegment> sourceLines, destinationLines;
    readCorrespondences(correspondences, lineCount, sourceLines, destinationLines);
    return morph(image, *destination, lineCount, sourceLines.data(), destinationLines.data(), t);
}

}  // namespace api

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TemporaryFile = std::unique_ptr<std::FILE, FileCloser>;

TemporaryFile temporaryFile() {
    TemporaryFile file(std::tmpfile());
    if (!file) throw Error(std::string("cannot make a temporary file: ") + std::strerror(errno ? errno : EIO));
    return file;
}

// Reads from the stream, putting name before the reader's message when
// prefix is set; a stream's read error is told as one.
ImagePtr readNamed(std::FILE* stream, const std::string& name, bool prefix) {
    try {
        errno = 0;
        return readBmp(stream);
    } catch (const OutOfMemory&) {
        throw;
    } catch (const Error& e) {
        // A read error (a directory, a closed descriptor) looks like an early
        // end to the reader: say why instead.
        if (std::ferror(stream) && errno != 0)
            throw InputError("cannot read " + name + ": " + std::strerror(errno));
        throw InputError(prefix ? name + ": " + e.what() : std::string(e.what()));
    }
}

// The format a file name's extension names; only BMP is built in so far.
void requireBmpName(const std::string& name, const char* what) {
    if (name != "bmp") throw UnsupportedFormat(std::string("unsupported picture format ") + what + name);
}

std::string extensionOf(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return "";
    std::string extension(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

}  // namespace

ImagePtr readPicture(std::FILE* stream, const std::string& name) { return readNamed(stream, name, false); }

ImagePtr readPicture(const char* path) {
    api::InputFile file(path, "rb");
    ImagePtr picture = readNamed(file.stream(), path, true);
    file.close();
    return picture;
}

ImagePtr readPicture(const void* data, std::size_t size) {
    const TemporaryFile file = temporaryFile();
    if (size > 0 && std::fwrite(data, 1, size, file.get()) != size)
        throw Error(std::string("cannot buffer the picture: ") + std::strerror(errno ? errno : EIO));
    std::rewind(file.get());
    return readNamed(file.get(), "the picture in memory", false);
}

std::vector<std::uint8_t> encodePicture(const Image& image, const char* format) {
    requireBmpName(format, "");
    const TemporaryFile file = temporaryFile();
    errno = 0;
    writeBmp(image, file.get());
    const long size = std::ftell(file.get());
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    std::rewind(file.get());
    if (std::fflush(file.get()) != 0 || size < 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw OutputError(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
    return bytes;
}

void writePicture(const Image& image, const char* path) {
    requireBmpName(extensionOf(path), "of ");
    // Into a file beside the target, renamed over it once complete.
    const std::string temporary = std::string(path) + ".partial";
    errno = 0;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) throw OutputError("cannot write " + std::string(path) + ": " + std::strerror(errno ? errno : EIO));
    try {
        writeBmp(image, file);
        if (std::fflush(file) != 0 || std::ferror(file)) throw OutputError("");
    } catch (const Error&) {
        const int why = errno ? errno : EIO;
        std::fclose(file);
        std::remove(temporary.c_str());
        throw OutputError("cannot write " + std::string(path) + ": " + std::strerror(why));
    }
    const bool closed = std::fclose(file) == 0;
#ifdef _WIN32
    if (closed) std::remove(path);
#endif
    if (!closed || std::rename(temporary.c_str(), path) != 0) {
        const int why = errno ? errno : EIO;
        std::remove(temporary.c_str());
        throw OutputError("cannot write " + std::string(path) + ": " + std::strerror(why));
    }
}

}  // namespace img
