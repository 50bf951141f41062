// -composite's files: the masks and the top picture, read whole for a
// picture in memory or as rows beside a streamed chain's.
#include "compose/composite_files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/open_file.h"
#include "codec/picture_rows.h"
#include "codec/read.h"
#include "compose/composite.h"
#include "core/parallel.h"
#include "core/pixel_algebra.h"
#include "image/error.hpp"
#include "image/operations.hpp"

namespace img {

namespace {

// A check of the chain's, told as a file's: "<mask>: <what is wrong>".
template <class Check>
void namedCheck(const std::string& path, Check check) {
    try {
        check();
    } catch (const Error& e) {
        throw InputError(codec::fileMessage(path, e.what()));
    }
}

// Reads a mask picture file and sets image's alpha from it.
void applyMaskFile(Image& image, const char* maskFileName) {
    const ImagePtr mask = codec::readPicture(maskFileName).image;
    namedCheck(maskFileName, [&] { alphaFromMask(image, *mask); });
}

}  // namespace

void compositeFiles(Image& image, const char* bottomMask, const char* topImage, const char* topMask) {
    applyMaskFile(image, bottomMask);
    const ImagePtr top = codec::readPicture(topImage).image;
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
// own, whose failure (named as codec::readPicture names it) is the one told.
class FileRows {
public:
    explicit FileRows(std::string path) : path_(std::move(path)) {
        reader_ = std::make_unique<Background>([this] {
            try {
                codec::InputFile file(path_.c_str(), "rb");
                codec::FileSource source(file.stream(), path_);
                QueuedRows sink(rows_);
                codec::asFile(path_, [&] { codec::decodeRows(source, {}, sink); });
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

}  // namespace img
