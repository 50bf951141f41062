// Pictures to and from streams, files and memory: the one place where the
// front ends and the option table's file inputs meet the picture formats.
#include "api/picture_file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/exif_edit.h"
#include "codec/xmp_edit.h"
#include "codec/open_file.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/replace_file.h"
#include "codec/picture_rows.h"
#include "codec/write.h"
#include "compose/composite.h"
#include "core/owned.h"
#include "core/parallel.h"
#include "core/pixel_algebra.h"
#include "tiles/pyramid.h"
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

// A check of the chain's, told as a file's: "<mask>: <what is wrong>".
template <class Check>
void namedCheck(const std::string& path, Check check) {
    try {
        check();
    } catch (const Error& e) {
        throw InputError(path + ": " + e.what());
    }
}

// Reads a mask picture file and sets image's alpha from it.
void applyMaskFile(Image& image, const char* maskFileName) {
    const ImagePtr mask = readPicture(maskFileName);
    namedCheck(maskFileName, [&] { alphaFromMask(image, *mask); });
}

}  // namespace

void compositeFiles(Image& image, const char* bottomMask, const char* topImage, const char* topMask) {
    applyMaskFile(image, bottomMask);
    const ImagePtr top = readPicture(topImage);
    applyMaskFile(*top, topMask);
    composite(image, *top, image);
}

namespace {

// Hands the rows of a picture file to a queue, top row first (the first
// frame of an animation); a reader that gives them bottom first is kept
// whole until its last row.
class QueuedRows : public codec::RowSink {
public:
    explicit QueuedRows(pipeline::RowQueue& rows) : rows_(rows) {}
    void begin(const codec::PictureHeader& header) override {
        direct_ = !header.bottomUp && header.width > 0;
        if (direct_) return rows_.begin(header.width, header.height);
        whole_.begin(header);
    }
    void row(std::int32_t y, const Pixel* pixels) override { direct_ ? rows_.push(pixels) : whole_.row(y, pixels); }
    Pixel* place(std::int32_t y) override { return direct_ ? nullptr : whole_.place(y); }
    void end() override {
        if (direct_) return rows_.end();
        whole_.end();
        const ImagePtr picture = whole_.release();
        rows_.begin(picture->width, picture->height);
        for (std::int32_t y = 0; y < picture->height; ++y)
            rows_.push(picture->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->width));
        rows_.end();
    }

private:
    pipeline::RowQueue& rows_;
    codec::ImageSink whole_;
    bool direct_ = true;
};

// One file's rows as the stage reads them: its reader on a thread of its
// own, whose failure (named as readPicture names it) is the one told.
class FileRows {
public:
    explicit FileRows(std::string path) : path_(std::move(path)) {
        reader_ = std::make_unique<Background>([this] {
            try {
                InputFile file(path_.c_str(), "rb");
                codec::FileSource source(file.stream(), path_);
                QueuedRows sink(rows_);
                try {
                    codec::decodeRows(source, {}, sink);
                } catch (const codec::DecodeError& e) {
                    throw e.named(path_);
                }
            } catch (const pipeline::Aborted&) {
                return;  // the stage stopped reading
            } catch (...) {
                rows_.abort();
                throw;
            }
        });
    }
    ~FileRows() {
        rows_.abort();
        reader_.reset();
    }
    FileRows(const FileRows&) = delete;
    FileRows& operator=(const FileRows&) = delete;

    pipeline::RowInput& open() {
        guard([&] { rows_.open(); });
        return rows_;
    }
    const Pixel* next() {
        const Pixel* row = nullptr;
        guard([&] { row = rows_.next(); });
        return row;
    }
    void finish() { guard([&] { rows_.finish(); }); }
    const std::string& path() const { return path_; }

private:
    // A queue aborted by its own reader tells the reader's failure.
    template <class Step>
    void guard(Step step) {
        try {
            step();
        } catch (const pipeline::Aborted&) {
            reader_->join();
            throw;
        }
    }

    std::string path_;
    pipeline::RowQueue rows_;
    std::unique_ptr<Background> reader_;
};

// A mask's pixels in the order of their index, whatever its width: the
// alpha of pixel i is 255 minus the blue of mask pixel i.
class MaskPixels {
public:
    explicit MaskPixels(FileRows& mask) : mask_(mask), width_(mask.open().width) {}
    // The next count pixels, one after the other; valid until the next call.
    const Pixel* take(std::int64_t count) {
        pixels_.resize(static_cast<std::size_t>(count));
        for (Pixel* to = pixels_.data(); count > 0;) {
            if (left_ == 0) {
                row_ = mask_.next();
                left_ = width_;
            }
            const std::int64_t n = std::min<std::int64_t>(count, left_);
            std::memcpy(to, row_ + (width_ - left_), static_cast<std::size_t>(n) * sizeof(Pixel));
            to += n;
            count -= n;
            left_ -= static_cast<std::int32_t>(n);
        }
        return pixels_.data();
    }

private:
    FileRows& mask_;
    std::int32_t width_;
    const Pixel* row_ = nullptr;
    std::int32_t left_ = 0;
    std::vector<Pixel> pixels_;
};

void alphaFrom(Pixel* pixels, const Pixel* mask, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) pixels[i].a = static_cast<std::uint8_t>(255 - mask[i].b);
}

// Bands of the chain's rows, each with its alpha from the bottom mask and
// the top picture's rows (with theirs) laid over it.
class CompositeStage : public pipeline::Stage {
public:
    CompositeStage(std::string bottomMask, std::string topImage, std::string topMask)
        : paths_{std::move(bottomMask), std::move(topImage), std::move(topMask)} {}

    void open() override {
        openUpstream();
        // In the order the whole picture meets them: the bottom mask, then the top picture and its mask.
        bottomMask_ = std::make_unique<FileRows>(paths_[0]);
        const pipeline::RowInput& mask = bottomMask_->open();
        namedCheck(paths_[0], [&] { checkMaskCovers(mask.width, mask.height, width, height); });
        top_ = std::make_unique<FileRows>(paths_[1]);
        const pipeline::RowInput& top = top_->open();
        topMask_ = std::make_unique<FileRows>(paths_[2]);
        const pipeline::RowInput& topMask = topMask_->open();
        namedCheck(paths_[2], [&] { checkMaskCovers(topMask.width, topMask.height, top.width, top.height); });
        bottomAlpha_ = std::make_unique<MaskPixels>(*bottomMask_);
        topAlpha_ = std::make_unique<MaskPixels>(*topMask_);
        topWidth_ = top.width;
        overlapWidth_ = std::min(width, top.width);
        overlapHeight_ = std::min(height, top.height);
        band_ = pipeline::bandRows(width, height);
        rows_.resize(static_cast<std::size_t>(band_) * static_cast<std::size_t>(width));
        topRows_.resize(static_cast<std::size_t>(band_) * static_cast<std::size_t>(topWidth_));
    }

    const Pixel* next() override {
        if (served_ == made_) {
            const std::int32_t first = made_, count = std::min(band_, height - made_);
            const auto w = static_cast<std::size_t>(width), tw = static_cast<std::size_t>(topWidth_);
            if (width == 0) {
                // Rows without pixels: nothing to lay over.
                for (std::int32_t k = 0; k < count; ++k) in_->next();
                bandStart_ = first;
                made_ += count;
                return rows_.data();
            }
            for (std::int32_t k = 0; k < count; ++k)
                std::memcpy(rows_.data() + k * w, in_->next(), w * sizeof(Pixel));
            const Pixel* mask = bottomAlpha_->take(std::int64_t{count} * width);
            const std::int32_t overlap = std::clamp(overlapHeight_ - first, 0, count);
            for (std::int32_t k = 0; k < overlap && tw > 0; ++k)
                std::memcpy(topRows_.data() + k * tw, top_->next(), tw * sizeof(Pixel));
            const Pixel* topMask = topAlpha_->take(std::int64_t{overlap} * topWidth_);
            parallelRows(count, width, 16384, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t k = begin; k < end; ++k) {
                    Pixel* under = rows_.data() + k * w;
                    alphaFrom(under, mask + k * w, width);
                    if (k >= overlap) continue;
                    Pixel* above = topRows_.data() + k * tw;
                    alphaFrom(above, topMask + k * tw, topWidth_);
                    for (std::int32_t x = 0; x < overlapWidth_; ++x) under[x] = img::over(under[x], above[x]);
                }
            });
            bandStart_ = first;
            made_ += count;
        }
        return rows_.data() + static_cast<std::size_t>(served_++ - bandStart_) * static_cast<std::size_t>(width);
    }

    // The files are read to their ends, as the whole picture reads them, so
    // that one that ends early fails here too.
    void finish() override {
        in_->finish();
        for (FileRows* file : {bottomMask_.get(), top_.get(), topMask_.get()})
            if (file) file->finish();
    }

private:
    std::string paths_[3];
    std::unique_ptr<FileRows> bottomMask_, top_, topMask_;
    std::unique_ptr<MaskPixels> bottomAlpha_, topAlpha_;
    std::int32_t topWidth_ = 0, overlapWidth_ = 0, overlapHeight_ = 0, band_ = 0, made_ = 0, served_ = 0;
    std::int32_t bandStart_ = 0;
    std::vector<Pixel> rows_, topRows_;
};

}  // namespace

pipeline::StagePtr compositeFilesStage(const char* bottomMask, const char* topImage, const char* topMask) {
    return std::make_unique<CompositeStage>(bottomMask, topImage, topMask);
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

// A name that ends in a separator, or an existing folder.
bool namesFolder(const char* path) {
    const std::string name(path);
#ifdef _WIN32
    if (!name.empty() && name.back() == '\\') return true;
#endif
    if (!name.empty() && name.back() == '/') return true;
    std::error_code error;
    return std::filesystem::is_directory(std::u8string(reinterpret_cast<const char8_t*>(path)), error);
}

codec::Format formatOfFile(const char* path) {
    if (namesFolder(path))
        throw UnsupportedFormat(std::string(path) + ": names a folder, not a picture file");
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
    const auto kept = [&](unsigned part) { return (info.stripParts & part) == 0; };
    if (kept(PictureInfo::StripIcc)) m.iccProfile = info.iccProfile;
    if (kept(PictureInfo::StripExif)) m.exif = info.exif;
    if (kept(PictureInfo::StripXmp)) m.xmp = info.xmp;
    if (kept(PictureInfo::StripIptc)) m.iptc = info.iptc;
    if (kept(PictureInfo::StripComments)) m.texts = info.texts;
    if (!kept(PictureInfo::StripGps)) {
        codec::removeExifGps(m.exif);
        codec::removeXmpLocation(m.xmp);
    }
    return m;
}

// A file's warnings lead with its name.
codec::WriteOptions optionsOf(const PictureInfo& info, const char* path = nullptr) {
    codec::WriteOptions options = codec::WriteOptions::checked(info.quality, info.lossless);
    if (info.warn && path)
        options.warn = [warn = info.warn, name = std::string(path)](const std::string& m) { warn(name + ": " + m); };
    else
        options.warn = info.warn;
    options.bmpDepth = info.bmpDepth;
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
    // The blocks move: a profile may be megabytes.
    info.iccProfile = std::move(d.metadata.iccProfile);
    info.exif = std::move(d.metadata.exif);
    info.xmp = std::move(d.metadata.xmp);
    info.texts = std::move(d.metadata.texts);
    info.iptc = std::move(d.metadata.iptc);
    info.orientation = d.metadata.orientation;
    info.bitsPerSample = d.metadata.bitsPerSample;
    info.headersOnly = d.metadata.headersOnly;
    info.fileWidth = d.metadata.fileWidth;
    info.fileHeight = d.metadata.fileHeight;
    info.fileAlpha = d.metadata.fileAlpha;
    info.frames = d.metadata.frames;
    info.colourType = d.metadata.colourType;
    info.warnings = d.metadata.warnings;
    info.moreFrames = std::move(d.frames.rest);
    info.framesNotRead = d.frames.unread;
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
    writingFile(path, [&] { codec::writePicture(image, format, metadataOf(info), optionsOf(info, path), std::string(path)); });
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
    writingFile(path, [&] { file = codec::stagePicture(image, format, metadataFor(info), optionsOf(info, path), path); });
    outputs_.push_back({canonicalPath(path), std::move(file), nullptr});
}

void ChainOutputs::add(const char* path, const std::function<void(codec::Format, std::FILE*)>& write) {
    const codec::Format format = formatOfFile(path);
    std::unique_ptr<codec::StagedFile> file;
    writingFile(path, [&] {
        file = std::make_unique<codec::StagedFile>(path, [&](std::FILE* stream) { write(format, stream); });
    });
    outputs_.push_back({canonicalPath(path), std::move(file), nullptr});
}

void ChainOutputs::add(std::unique_ptr<tiles::Pyramid> pyramid) { outputs_.push_back({"", nullptr, std::move(pyramid)}); }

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
codec::WriteOptions writeOptionsFor(const PictureInfo& info, const char* path) { return optionsOf(info, path); }

ImagePtr ChainOutputs::read(const char* path, PictureInfo& info, const ReadHint& next) const {
    const std::string canonical = canonicalPath(path);
    for (auto o = outputs_.rbegin(); o != outputs_.rend(); ++o) {
        if (!o->file || o->canonical != canonical) continue;
        errno = 0;
        const Owned<std::FILE, std::fclose> stream(o->file->openContent());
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
    for (const Output& o : outputs_) {
        if (o.pyramid) o.pyramid->commit();
        else writingFile(o.file->path().c_str(), [&] { o.file->commit(); });
    }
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
