// Pictures to and from streams, files and memory: the one place where the
// front ends meet the picture formats. A read fills the one PictureInfo and a
// write reads it (image/picture_info.hpp).
#include "api/picture_file.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_error.h"
#include "codec/exif_edit.h"
#include "codec/format_names.h"
#include "codec/open_file.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/replace_file.h"
#include "codec/write.h"
#include "codec/xmp_edit.h"
#include "core/owned.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "tiles/pyramid.h"

namespace img {

namespace {

// What a write carries of the picture's metadata: all of it, less what
// -strip leaves out (every block, or the parts it lists); the resolution
// always goes.
codec::Metadata metadataOf(const PictureInfo& info) {
    codec::Metadata m;
    // Copies just the metadata part of info, so the caller's record keeps its blocks whatever is
    // stripped below and can be written again.
    static_cast<PictureMetadata&>(m) = info;
    // With strip set every bit is on, so each test below drops its part; otherwise the listed bits
    // decide. With stripParts equal to StripExif, for example, the EXIF block goes and the ICC
    // profile stays.
    const unsigned stripped = info.strip ? ~0u : info.stripParts;
    const auto dropped = [&](unsigned part) { return (stripped & part) != 0; };
    if (dropped(PictureInfo::StripIcc)) m.iccProfile = {};
    if (dropped(PictureInfo::StripExif)) m.exif = {};
    if (dropped(PictureInfo::StripXmp)) m.xmp = {};
    if (dropped(PictureInfo::StripIptc)) m.iptc = {};
    if (dropped(PictureInfo::StripComments)) m.texts = {};
    // Location is cut out of the EXIF and XMP blocks, not dropped with them. This comes after the
    // whole-block drops, so a block already emptied is simply handed on empty.
    if (dropped(PictureInfo::StripGps)) {
        codec::removeExifGps(m.exif);
        codec::removeXmpLocation(m.xmp);
    }
    return m;
}

// The reader's warnings, each after the name of what it read.
void nameWarnings(PictureInfo& info, const std::string& name) {
    // Changes the warnings in place, so it must run once per read: a second call would put the
    // name in front twice.
    for (std::string& warning : info.warnings) warning = codec::fileMessage(name, warning);
}

// Runs a write to the file at path, telling an encoder's failure as the
// file's; the file layer's own failures name the file already.
template <class Write>
void writingFile(const char* path, Write write) {
    // The conversion to OutputError sits inside asFile, so a failure is already of the output type
    // when it reaches the wrapper that knows the path.
    codec::asFile(path, [&] {
        codec::typedFailures<OutputError>(write, [](const Error& e) { throw OutputError(e.what()); });
    });
}

// The same file under two spellings of its path gives one name.
std::string canonicalPath(const char* path) {
    // Passing an error code keeps the lookup from throwing. Where it fails, the path is used as
    // given, and two spellings of one file then count as different.
    std::error_code error;
    // The path is UTF-8 (on Windows a plain string would be the ANSI code page).
    const std::u8string name(reinterpret_cast<const char8_t*>(path));
    // The weak form accepts a path whose last parts do not exist yet, as with an output written
    // for the first time.
    const std::u8string canonical = std::filesystem::weakly_canonical(name, error).u8string();
    return error ? std::string(path) : std::string(canonical.begin(), canonical.end());
}

}  // namespace

namespace api {

// The picture itself stays in decoded, so a caller moves it out after this call. Members of info
// outside the parts assigned here keep their values.
void tellRead(codec::Decoded& decoded, PictureInfo& info) {
    info.format = codec::codecOf(decoded.format).name;
    // Each part of the record moves whole: a profile may be megabytes.
    static_cast<PictureMetadata&>(info) = std::move(static_cast<PictureMetadata&>(decoded.metadata));
    static_cast<FileFacts&>(info) = std::move(static_cast<FileFacts&>(decoded.metadata));
    static_cast<PictureFrames&>(info) = std::move(decoded.frames);
}

codec::Metadata metadataFor(const PictureInfo& info) {
    codec::Metadata m = metadataOf(info);
    m.colourType = info.colourType;
    return m;
}

// A file's warnings lead with its name.
codec::WriteOptions writeOptionsFor(const PictureInfo& info, const char* path) {
    codec::WriteOptions options = codec::WriteOptions::checked(info);
    // The callback holds its own copies of the sink and the path, so it does not depend on the
    // path pointer staying valid.
    if (info.warn && path)
        options.warn = [warn = info.warn, name = std::string(path)](const std::string& m) { warn(codec::fileMessage(name, m)); };
    // Frames are passed by pointer, not copied: info must outlive the options returned.
    if (!info.moreFrames.empty()) options.frames = &info;
    return options;
}

void ChainOutputs::add(const Image& image, const char* path, const PictureInfo& info) {
    const codec::Format format = codec::formatOfFile(path);
    std::unique_ptr<codec::StagedFile> file;
    writingFile(path, [&] { file = codec::stagePicture(image, format, metadataFor(info), writeOptionsFor(info, path), path); });
    // Reached only when staging did not throw, so a failed write leaves no entry for read() or
    // commit() to find.
    outputs_.push_back({canonicalPath(path), std::move(file), nullptr});
}

void ChainOutputs::add(const char* path, const std::function<void(codec::Format, std::FILE*)>& write) {
    const codec::Format format = codec::formatOfFile(path);
    std::unique_ptr<codec::StagedFile> file;
    writingFile(path, [&] {
        file = std::make_unique<codec::StagedFile>(path, [&](std::FILE* stream) { write(format, stream); });
    });
    outputs_.push_back({canonicalPath(path), std::move(file), nullptr});
}

// A pyramid has no single file to read back: its null file makes read() pass over it, and commit()
// tells it apart by the pyramid pointer.
void ChainOutputs::add(std::unique_ptr<tiles::Pyramid> pyramid) { outputs_.push_back({"", nullptr, std::move(pyramid)}); }

// No path is given to the options, so the write's warnings reach the sink without a file name.
void writeChainPicture(const Image& image, std::FILE* stream, const PictureInfo& info) {
    codec::writePicture(image, codec::formatNamed(info.format), metadataFor(info), writeOptionsFor(info), stream);
}

std::vector<std::uint8_t> encodeChainPicture(const Image& image, const PictureInfo& info) {
    return codec::encodePicture(image, codec::formatNamed(info.format), metadataFor(info), writeOptionsFor(info));
}

ImagePtr ChainOutputs::read(const char* path, PictureInfo& info, const ReadHint& next) const {
    const std::string canonical = canonicalPath(path);
    // Searched from the newest back, since a chain may write one path twice: after -o a.png, -o
    // b.png, -o a.png, reading a.png gives the third output's picture.
    for (auto o = outputs_.rbegin(); o != outputs_.rend(); ++o) {
        if (!o->file || o->canonical != canonical) continue;
        // Cleared so that an error number left by some earlier call cannot pass for the reason
        // this open failed.
        errno = 0;
        // The owner closes the stream on every way out, also when the decoder throws.
        const Owned<std::FILE, std::fclose> stream(o->file->openContent());
        if (!stream) codec::cannotOpen(path);
        ImagePtr picture;
        codec::asFile(path, [&] { picture = readChainStream(stream.get(), path, info, next); });
        return picture;
    }
    // Null tells the caller that the chain has not written this path, and readInputFile then reads
    // the file on disk.
    return nullptr;
}

ImagePtr readChainFile(const char* path, PictureInfo& info, const ReadHint& next) {
    codec::Decoded d = codec::readPicture(path, next);
    tellRead(d, info);
    // A member of a local is not moved implicitly on return, hence the explicit move.
    return std::move(d.image);
}

ImagePtr readChainStream(std::FILE* stream, const std::string& name, PictureInfo& info, const ReadHint& next) {
    codec::Decoded d = codec::readPicture(stream, next, name);
    tellRead(d, info);
    return std::move(d.image);
}

ImagePtr readChainBytes(const void* data, std::size_t size, PictureInfo& info, const ReadHint& next) {
    codec::Decoded d = codec::readPicture(static_cast<const std::uint8_t*>(data), size, next);
    tellRead(d, info);
    return std::move(d.image);
}

void ChainOutputs::commit() {
    for (const Output& o : outputs_) {
        // Each add() sets either file or pyramid, so the other branch may use file unchecked.
        // Going in list order, the later of two outputs to one path is the one that remains.
        if (o.pyramid) o.pyramid->commit();
        else writingFile(o.file->path().c_str(), [&] { o.file->commit(); });
    }
    // Emptied once all are in place, so a second commit() has nothing to do.
    outputs_.clear();
}

}  // namespace api

void removeTemporariesOnSignals() {
#ifndef _WIN32
    codec::removeTemporariesOnSignals();
#endif
}

// With no info to fill, the metadata, further frames and warnings of the read are discarded with
// the decoded record.
ImagePtr readPicture(std::FILE* stream, const std::string& name) {
    return codec::readPicture(stream, ReadHint{}, name).image;
}

ImagePtr readPicture(std::FILE* stream, const std::string& name, PictureInfo& info, const ReadHint& next) {
    ImagePtr picture = api::readChainStream(stream, name, info, next);
    // Outside a chain nobody else adds the name, so the warnings get it here, after tellRead has
    // filled info.
    nameWarnings(info, name);
    return picture;
}

ImagePtr readPicture(const char* path) { return codec::readPicture(path).image; }

ImagePtr readPicture(const char* path, PictureInfo& info, const ReadHint& next) {
    ImagePtr picture = api::readChainFile(path, info, next);
    nameWarnings(info, path);
    return picture;
}

ImagePtr readPicture(const void* data, std::size_t size) {
    return codec::readPicture(static_cast<const std::uint8_t*>(data), size).image;
}

// Bytes in memory have no name, so the warnings stay in info as the reader worded them.
ImagePtr readPicture(const void* data, std::size_t size, PictureInfo& info) {
    return api::readChainBytes(data, size, info, ReadHint{});
}

// The format argument picks the codec; info.format is not consulted.
std::vector<std::uint8_t> encodePicture(const Image& image, const char* format, const PictureInfo& info) {
    return codec::encodePicture(image, codec::formatNamed(format), metadataOf(info), api::writeOptionsFor(info));
}

void writePicture(const Image& image, std::FILE* stream, const PictureInfo& info) {
    // Uses metadataOf, not metadataFor, so info's colour type is not passed on to the encoder.
    codec::writePicture(image, codec::formatNamed(info.format), metadataOf(info), api::writeOptionsFor(info), stream);
}

void writePicture(const Image& image, const char* path, const PictureInfo& info) {
    // The extension decides the format, whatever info.format says, and is looked up before the
    // write begins.
    const codec::Format format = codec::formatOfFile(path);
    writingFile(path, [&] {
        codec::writePicture(image, format, metadataOf(info), api::writeOptionsFor(info, path), std::string(path));
    });
}

// The format found is dropped: the lookup is made for its failure on a name it cannot place.
void checkPictureFileName(const char* path) { codec::formatOfFile(path); }

bool holdsFrames(const std::string& format) { return codec::holdsFrames(codec::formatNamed(format)); }

void checkFormatName(const char* format) { codec::formatNamed(format); }

}  // namespace img
