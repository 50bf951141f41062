/*
 * Moves pictures between files and the command line's current image, and turns failures into
 * img::Error messages that say which file or stream was involved. Both ways of loading a file open
 * an InputFile, pass its stream to the shared readPicture and close it once decoding is done.
 * Saving goes the other way: the file name's extension picks the codec, then the current image is
 * written with the metadata and options the Context holds.
 */
#include "cli/picture_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/options.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "image/error.h"

namespace img::cli {

InputFile::InputFile(const char* fileName, const char* mode) : name_(fileName) {
    // Cleared first because C does not oblige fopen to set errno; if it is still 0 after a
    // failure, ENOENT supplies the reason.
    errno = 0;
    stream_ = std::fopen(fileName, mode);
    if (!stream_)
        throw Error(std::string("cannot open ") + fileName + ": " + std::strerror(errno ? errno : ENOENT));
}

void InputFile::close() {
    // Clearing the pointer lets the destructor call this again after an explicit close without a
    // second fclose.
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

codec::Decoded readPicture(std::FILE* stream, const std::string& name, bool nameReaderErrors) {
    try {
        // A value left from earlier work would otherwise be reported below as the reason for this
        // read's failure.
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

namespace {

std::string formatList(bool extensions) {
    std::string list;
    for (const codec::Codec* c = codec::codecsBegin(); c != codec::codecsEnd(); ++c) {
        if (!list.empty()) list += ' ';
        list += extensions ? c->extensions : c->name;
    }
    return list;
}

}  // namespace

const codec::Codec& outputFormatNamed(const char* name) {
    const codec::Codec* codec = codec::findByName(name);
    if (!codec) throw Error(std::string("unknown picture format ") + name + " (the formats: " + formatList(false) + ")");
    return codec::requireEncoder(*codec);
}

const codec::Codec& outputFormatOfFile(const char* fileName) {
    const codec::Codec* codec = codec::findByExtension(fileName);
    if (!codec)
        throw Error(std::string(fileName) + ": the extension names no picture format (the extensions: " +
                    formatList(true) + ")");
    try {
        return codec::requireEncoder(*codec);
    } catch (const Error& e) {
        throw Error(std::string(fileName) + ": " + e.what());
    }
}

void checkQuality(int quality) {
    if (quality < 1 || quality > 100) throw Error("quality " + std::to_string(quality) + " out of range (1..100)");
}

void Context::load(const char* fileName) {
    InputFile file(fileName, "rb");
    codec::Decoded picture = readPicture(file.stream(), fileName, true);
    file.close();
    // Nothing is assigned until the whole read has succeeded, so a failed load leaves the previous
    // image, format and metadata in place.
    current_ = std::move(picture.image);
    format_ = picture.format;
    metadata_ = std::move(picture.metadata);
}

void Context::save(const char* fileName) {
    // Settled before image() is called, so an unusable extension fails without first reading
    // standard input.
    const codec::Codec& codec = outputFormatOfFile(fileName);
    try {
        codec::writePicture(image(), codec.format, metadata_, options_, std::string(fileName));
    } catch (const Error& e) {
        const std::string what = e.what();
        // The writer's own messages name the file already.
        if (what.find(fileName) != std::string::npos) throw;
        throw Error(std::string(fileName) + ": " + what);
    }
}

}  // namespace img::cli
