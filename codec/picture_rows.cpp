/*
 * Carries pictures between whole images and the row interface. A decoder drives a sink with begin,
 * then place and row, then end, after which release gives up the picture; an encoder pulls rows
 * from a source, either in blocks or gathered whole. The whole-format adapters run a decoder or
 * encoder on memory and pass its result on through the same calls. A source that exposes its
 * picture is read in place instead of copied.
 */
#include "codec/picture_rows.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_io.h"

namespace img::codec {

namespace {

constexpr std::uint64_t bandBytes = 4 << 20;

}  // namespace

void ImageSink::begin(const PictureHeader& header) {
    header_ = header;
    bands_.clear();
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(header.width > 0 ? header.width : 0) * sizeof(Pixel);
    // Up to 4 MiB is allocated at once even when unmeasured: 1000 x 1000 pixels of 4 bytes make
    // 4,000,000 bytes, under 4,194,304. A width or height of zero or less also ends here, so
    // rowBytes is never 0 in the division below.
    if (!header.unmeasured || rowBytes * static_cast<std::uint64_t>(header.height > 0 ? header.height : 0) <= bandBytes) {
        image_ = std::make_unique<Image>(Image::uninitialized(header.width, header.height));
        return;
    }
    checkedPixelCount(header.width, header.height);
    image_.reset();
    received_ = 0;
    // A row longer than a band still gets a band of its own. At 4000 x 3000, a row is 16,000
    // bytes, so a band holds 262 rows and the picture needs 12 bands.
    bandRows_ = static_cast<std::int32_t>(std::max<std::uint64_t>(1, bandBytes / rowBytes));
    bands_.resize(static_cast<std::size_t>((header.height + bandRows_ - 1) / bandRows_));
}

Pixel* ImageSink::place(std::int32_t y) {
    const auto width = static_cast<std::size_t>(header_.width);
    if (image_) return image_->pixels + static_cast<std::size_t>(y) * width;
    auto& band = bands_[static_cast<std::size_t>(y / bandRows_)];
    // Allocated when its first row is placed, so bands no row has reached cost no pixel memory.
    if (!band) band = std::make_unique_for_overwrite<Pixel[]>(static_cast<std::size_t>(bandRows_) * width);
    return band.get() + static_cast<std::size_t>(y % bandRows_) * width;
}

void ImageSink::row(std::int32_t y, const Pixel* pixels) {
    Pixel* target = place(y);
    // A decoder that wrote into its place needs no copy. If join ran since it asked for that
    // place, the pointer still lies in a band and the row is copied into the picture.
    if (pixels != target) std::memcpy(target, pixels, static_cast<std::size_t>(header_.width) * sizeof(Pixel));
    // Once an eighth of the rows are in, the input has shown it is no
    // header alone: the picture is made and the rows go there directly.
    if (!image_ && ++received_ * 8 >= header_.height) join();
}

void ImageSink::join() {
    image_ = std::make_unique<Image>(Image::uninitialized(header_.width, header_.height));
    const auto width = static_cast<std::size_t>(header_.width);
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        if (!bands_[b]) continue;
        const std::size_t first = b * static_cast<std::size_t>(bandRows_);
        // The last band may be partly used: with 262 rows a band and height 3000, band 11 starts
        // at row 2882 and copies 118.
        const std::size_t rows = std::min<std::size_t>(bandRows_, static_cast<std::size_t>(header_.height) - first);
        std::memcpy(image_->pixels + first * width, bands_[b].get(), rows * width * sizeof(Pixel));
    }
    // The bands stay until end(): a decoder may hold places in them for rows
    // it has yet to hand on.
}

void ImageSink::end() {
    if (!image_) join();
    bands_.clear();
}

bool ImageSink::take(ImagePtr& picture) {
    bands_.clear();
    // Replaces whatever begin allocated; returning true tells sendPicture to send no rows.
    image_ = std::move(picture);
    return true;
}

// With a picture of its own, the source must outlive this object, which only points to it.
// Otherwise bottomUp changes just the order of asking: own_ is stored top first either way.
WholePicture::WholePicture(RowSource& in, bool bottomUp) : view_(in.picture()) {
    if (view_) return;
    own_ = Image::uninitialized(in.width(), in.height());
    const auto width = static_cast<std::size_t>(own_.width);
    for (std::int32_t k = 0; k < own_.height; ++k) {
        const std::int32_t y = bottomUp ? own_.height - 1 - k : k;
        std::memcpy(own_.pixels + static_cast<std::size_t>(y) * width, in.row(y), width * sizeof(Pixel));
    }
}

SourceBlocks::SourceBlocks(RowSource& in, std::size_t rowsPerBlock)
    : in_(in), inPlace_(in.picture() != nullptr), rows_(rowsPerBlock) {
    if (!inPlace_) copies_.resize(rowsPerBlock * static_cast<std::size_t>(in.width()));
}

// The count may not exceed rowsPerBlock. The next call overwrites the returned pointers and any
// copies. Bottom up with height 10, first 4 and count 3, it yields rows 5, 4, 3.
const Pixel* const* SourceBlocks::take(std::int32_t first, std::int32_t count, bool bottomUp) {
    const auto width = static_cast<std::size_t>(in_.width());
    for (std::int32_t k = 0; k < count; ++k) {
        const Pixel* row = in_.row(bottomUp ? in_.height() - 1 - (first + k) : first + k);
        if (!inPlace_) {
            Pixel* copy = copies_.data() + static_cast<std::size_t>(k) * width;
            std::memcpy(copy, row, width * sizeof(Pixel));
            row = copy;
        }
        rows_[static_cast<std::size_t>(k)] = row;
    }
    return rows_.data();
}

void sendPicture(Decoded decoded, RowSink& out) {
    PictureHeader header;
    header.format = decoded.format;
    header.width = decoded.image->width;
    header.height = decoded.image->height;
    header.whole = true;
    header.metadata = std::move(decoded.metadata);
    // The frames after the first ride in the metadata, past the row seam.
    if (decoded.frames.frameCount() > 1) {
        header.metadata.frames = static_cast<int>(decoded.frames.frameCount());
        header.metadata.animation = std::make_shared<Frames>(std::move(decoded.frames));
    }
    out.begin(header);
    if (!out.take(decoded.image)) {
        const Image& image = *decoded.image;
        for (std::int32_t y = 0; y < image.height; ++y)
            out.row(y, image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width));
    }
    out.end();
}

Decoded withFrames(Decoded decoded) {
    if (const std::shared_ptr<Frames> animation = std::move(decoded.metadata.animation)) {
        // Moved out of the shared object, so another Metadata copy pointing to it no longer holds
        // the frames.
        decoded.frames = std::move(*animation);
        decoded.metadata.frames = static_cast<int>(decoded.frames.frameCount());
    }
    return decoded;
}

void decodeWholeWith(DecodeFunction decode, ByteSource& in, RowSink& out) {
    Decoded decoded;
    {
        // The scope frees the file's bytes before the picture is sent on.
        const std::vector<std::uint8_t> bytes = readAll(in);
        decoded = decode(bytes.data(), bytes.size());
    }
    sendPicture(std::move(decoded), out);
}

void encodeWholeWith(EncodeFunction encode, RowSource& in, const Metadata& metadata, const WriteOptions& options,
                     ByteSink& out) {
    std::vector<std::uint8_t> bytes;
    {
        const WholePicture picture(in);
        encode(picture.get(), metadata, options, bytes);
    }
    out.write(bytes.data(), bytes.size());
}

void withColours(RowSource& in, bool withPalette,
                 const std::function<void(RowSource& rows, const ColourSummary& colours)>& encode) {
    ColourSummary colours;
    if (in.colours(withPalette, colours)) return encode(in, colours);
    // The picture must live until encode returns, since rows only refers to it.
    const WholePicture picture(in);
    ImageSource rows(picture.get());
    encode(rows, summarizeColours(picture.get(), withPalette));
}

}  // namespace img::codec
