// Pictures to and from streams, files and memory: the one place where the
// front ends and the option table's file inputs meet the picture formats.
#include "api/picture_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_error.h"
#include "codec/open_file.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/replace_file.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "image/operations.hpp"

namespace img {

namespace api {

InputFile::InputFile(const char* fileName, const char* mode) : name_(fileName) {
    errno = 0;
    stream_ = codec::openFile(fileName, mode);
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

// The names (or extensions) of every format the registry knows, built in or not.
std::string everyCodec(const char* const codec::Codec::*field) {
    std::string list;
    for (const codec::Codec* k = codec::codecsBegin(); k != codec::codecsEnd(); ++k)
        list += std::string(list.empty() ? "" : " ") + k->*field;
    return list;
}

codec::Format formatNamed(const std::string& name) {
    const codec::Codec* c = codec::findByName(name);
    if (!c) {
        std::string names;
        for (const codec::Codec* k = codec::codecsBegin(); k != codec::codecsEnd(); ++k)
            names += std::string(names.empty() ? "" : " ") + k->name;
        throw UnsupportedFormat("unknown picture format " + name + " (the formats: " + names +
                                ", or an extension's name: jpg tif ppm pgm pam ...)");
    }
    try {
        return codec::requireEncoder(*c).format;
    } catch (const codec::EncodeError& e) {
        throw UnsupportedFormat(e.what());
    }
}

codec::Format formatOfFile(const char* path) {
    const codec::Codec* c = codec::findByExtension(path);
#ifndef _WIN32
    // A device, FIFO or socket without a format's extension (/dev/null,
    // /dev/stdout) takes what standard output would: BMP.
    if (!c && codec::writtenInPlace(path)) return codec::Format::Bmp;
#endif
    if (!c)
        throw UnsupportedFormat(std::string(path) + ": the extension names no picture format (the extensions: " +
                                everyCodec(&codec::Codec::extensions) + ")");
    try {
        return codec::requireEncoder(*c).format;
    } catch (const codec::EncodeError& e) {
        throw UnsupportedFormat(e.named(path).what());
    }
}

codec::Metadata metadataOf(const PictureInfo& info) {
    codec::Metadata m;
    m.xResolution = info.xResolution;
    m.yResolution = info.yResolution;
    if (info.strip) return m;
    m.iccProfile = info.iccProfile;
    m.exif = info.exif;
    m.xmp = info.xmp;
    m.iptc = info.iptc;
    m.texts = info.texts;
    return m;
}

codec::WriteOptions optionsOf(const PictureInfo& info) {
    codec::WriteOptions options = codec::WriteOptions::checked(info.quality, info.lossless);
    if (!info.moreFrames.empty()) {
        options.frames = &info.moreFrames;
        options.delays = info.delays;
        options.loops = info.loops;
    }
    return options;
}

void tell(codec::Decoded& d, PictureInfo& info) {
    info.format = codec::codecOf(d.format).name;
    info.xResolution = d.metadata.xResolution;
    info.yResolution = d.metadata.yResolution;
    info.iccProfile = d.metadata.iccProfile;
    info.exif = d.metadata.exif;
    info.xmp = d.metadata.xmp;
    info.texts = d.metadata.texts;
    info.iptc = d.metadata.iptc;
    info.orientation = d.metadata.orientation;
    info.bitsPerSample = d.metadata.bitsPerSample;
    info.frames = d.metadata.frames;
    info.colourType = d.metadata.colourType;
    info.warnings = d.metadata.warnings;
    info.moreFrames = std::move(d.frames.rest);
    info.delays = std::move(d.frames.delays);
    info.loops = d.frames.loops;
}

// Reads from the stream, putting name before the decoder's message when
// prefix is set, and before the reader's warnings unless a chain tells them
// itself; a stream's read error is told as one.
ImagePtr readNamed(std::FILE* stream, const std::string& name, bool prefix, PictureInfo* info,
                   const ReadHint& next = {}, bool nameWarnings = true) {
    try {
        codec::Decoded d = codec::readPicture(stream, next, name);
        if (info) {
            tell(d, *info);
            if (nameWarnings)
                for (std::string& warning : info->warnings) warning = name + ": " + warning;
        }
        return std::move(d.image);
    } catch (const codec::DecodeError& e) {
        if (prefix) throw e.named(name);
        throw;
    }
}

ImagePtr readFile(const char* path, PictureInfo* info, const ReadHint& next = {}, bool nameWarnings = true) {
    api::InputFile file(path, "rb");
    ImagePtr picture = readNamed(file.stream(), path, true, info, next, nameWarnings);
    file.close();
    return picture;
}

// Runs a write to the file at path, telling an encoder's failure as the
// file's; the file layer's own failures name the file already.
template <class Write>
void writingFile(const char* path, Write write) {
    try {
        write();
    } catch (const codec::EncodeError& e) {
        throw e.named(path);
    } catch (const OutputError&) {
        throw;
    } catch (const OutOfMemory&) {
        throw;
    } catch (const Error& e) {
        throw OutputError(e.what());
    }
}

void writeAs(const Image& image, const char* path, codec::Format format, const PictureInfo& info) {
    writingFile(path, [&] { codec::writePicture(image, format, metadataOf(info), optionsOf(info), std::string(path)); });
}

// The same file under two spellings of its path gives one name.
std::string canonicalPath(const char* path) {
    std::error_code error;
    // The path is UTF-8 (on Windows a plain string would be the ANSI code page).
    const std::u8string name(reinterpret_cast<const char8_t*>(path));
    const std::u8string canonical = std::filesystem::weakly_canonical(name, error).u8string();
    return error ? std::string(path) : std::string(canonical.begin(), canonical.end());
}

}  // namespace

namespace api {

void ChainOutputs::add(const Image& image, const char* path, const PictureInfo& info) {
    const codec::Format format = formatOfFile(path);
    std::unique_ptr<codec::StagedFile> file;
    writingFile(path, [&] { file = codec::stagePicture(image, format, metadataFor(info), optionsOf(info), path); });
    outputs_.push_back({canonicalPath(path), std::move(file)});
}

void ChainOutputs::add(const char* path, const std::function<void(codec::Format, std::FILE*)>& write) {
    const codec::Format format = formatOfFile(path);
    std::unique_ptr<codec::StagedFile> file;
    writingFile(path, [&] {
        file = std::make_unique<codec::StagedFile>(path, [&](std::FILE* stream) { write(format, stream); });
    });
    outputs_.push_back({canonicalPath(path), std::move(file)});
}

codec::Format formatForOutput(const std::string& name) { return formatNamed(name); }

void tellRead(codec::Decoded& decoded, PictureInfo& info) { tell(decoded, info); }
codec::Metadata metadataFor(const PictureInfo& info) {
    codec::Metadata m = metadataOf(info);
    m.colourType = info.colourType;
    return m;
}

void writeChainPicture(const Image& image, std::FILE* stream, const PictureInfo& info) {
    codec::writePicture(image, formatNamed(info.format), metadataFor(info), optionsOf(info), stream);
}

std::vector<std::uint8_t> encodeChainPicture(const Image& image, const PictureInfo& info) {
    return codec::encodePicture(image, formatNamed(info.format), metadataFor(info), optionsOf(info));
}
codec::WriteOptions writeOptionsFor(const PictureInfo& info) { return optionsOf(info); }

ImagePtr ChainOutputs::read(const char* path, PictureInfo& info, const ReadHint& next) const {
    const std::string canonical = canonicalPath(path);
    for (auto o = outputs_.rbegin(); o != outputs_.rend(); ++o) {
        if (o->canonical != canonical) continue;
        errno = 0;
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(o->file->openContent(), std::fclose);
        if (!stream) throw InputError(std::string("cannot open ") + path + ": " + std::strerror(errno ? errno : ENOENT));
        return readNamed(stream.get(), path, true, &info, next, false);
    }
    return nullptr;
}

ImagePtr readChainFile(const char* path, PictureInfo& info, const ReadHint& next) {
    return readFile(path, &info, next, false);
}

ImagePtr readChainStream(std::FILE* stream, const std::string& name, PictureInfo& info, const ReadHint& next) {
    return readNamed(stream, name, false, &info, next, false);
}

ImagePtr readChainBytes(const void* data, std::size_t size, PictureInfo& info, const ReadHint& next) {
    codec::Decoded d = codec::readPicture(static_cast<const std::uint8_t*>(data), size, next);
    tell(d, info);
    return std::move(d.image);
}

void ChainOutputs::commit() {
    for (const Output& o : outputs_) writingFile(o.file->path().c_str(), [&] { o.file->commit(); });
    outputs_.clear();
}

}  // namespace api

void removeTemporariesOnSignals() {
#ifndef _WIN32
    codec::removeTemporariesOnSignals();
#endif
}

ImagePtr readPicture(std::FILE* stream, const std::string& name) { return readNamed(stream, name, false, nullptr); }

ImagePtr readPicture(std::FILE* stream, const std::string& name, PictureInfo& info) {
    return readNamed(stream, name, false, &info);
}

ImagePtr readPicture(std::FILE* stream, const std::string& name, PictureInfo& info, const ReadHint& next) {
    return readNamed(stream, name, false, &info, next);
}

ImagePtr readPicture(const char* path) { return readFile(path, nullptr); }

ImagePtr readPicture(const char* path, PictureInfo& info, const ReadHint& next) { return readFile(path, &info, next); }

ImagePtr readPicture(const char* path, PictureInfo& info) { return readFile(path, &info); }

ImagePtr readPicture(const void* data, std::size_t size) {
    return codec::readPicture(static_cast<const std::uint8_t*>(data), size).image;
}

ImagePtr readPicture(const void* data, std::size_t size, PictureInfo& info) {
    codec::Decoded d = codec::readPicture(static_cast<const std::uint8_t*>(data), size);
    tell(d, info);
    return std::move(d.image);
}

std::vector<std::uint8_t> encodePicture(const Image& image, const char* format) {
    return encodePicture(image, format, PictureInfo{});
}

std::vector<std::uint8_t> encodePicture(const Image& image, const char* format, const PictureInfo& info) {
    return codec::encodePicture(image, formatNamed(format), metadataOf(info), optionsOf(info));
}

void writePicture(const Image& image, std::FILE* stream, const PictureInfo& info) {
    codec::writePicture(image, formatNamed(info.format), metadataOf(info), optionsOf(info), stream);
}

void writePicture(const Image& image, const char* path) { writeAs(image, path, formatOfFile(path), PictureInfo{}); }

void writePicture(const Image& image, const char* path, const PictureInfo& info) {
    writeAs(image, path, formatOfFile(path), info);
}

void checkPictureFileName(const char* path) { formatOfFile(path); }

namespace api {

bool fileHoldsFrames(const char* path) { return codec::holdsFrames(formatOfFile(path)); }

}  // namespace api

bool holdsFrames(const std::string& format) { return codec::holdsFrames(formatNamed(format)); }

void checkFormatName(const char* format) { formatNamed(format); }

}  // namespace img
