#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/rows.h"

// Whole pictures on either side of the row seam: the sink that fills an
// Image, the source that reads one, and the adapters that run a format's
// whole decoder or encoder behind the row functions.
namespace img::codec {

// Keeps the rows it is given as a picture. A large unmeasured picture's
// first rows are kept in bands as they come, and the picture is made once
// an eighth of them are in: the memory taken follows the rows that arrive.
class ImageSink : public RowSink {
public:
    void begin(const PictureHeader& header) override;
    void row(std::int32_t y, const Pixel* pixels) override;
    void end() override;
    Pixel* place(std::int32_t y) override;
    bool take(ImagePtr& picture) override;
    void warn(const std::string& warning) override { header_.metadata.warnings.push_back(warning); }

    const PictureHeader& header() const { return header_; }
    ImagePtr release() { return std::move(image_); }

private:
    PictureHeader header_;
    ImagePtr image_;
    // Rows of an unmeasured picture, a band at a time until they are all in.
    void join();
    std::vector<std::unique_ptr<Pixel[]>> bands_;
    std::int32_t bandRows_ = 0;
    std::int32_t received_ = 0;
};

// The rows of a picture, in any order.
class ImageSource : public RowSource {
public:
    explicit ImageSource(const Image& image) : image_(image) {}
    std::int32_t width() const override { return image_.width > 0 ? image_.width : 0; }
    std::int32_t height() const override { return image_.height > 0 ? image_.height : 0; }
    const Pixel* row(std::int32_t y) override {
        return image_.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width);
    }
    const Image* picture() override { return &image_; }

private:
    const Image& image_;
};

// The whole picture of a source: its own where it holds one, else its rows
// gathered (asked for top first, or bottom first).
class WholePicture {
public:
    explicit WholePicture(RowSource& in, bool bottomUp = false);
    const Image& get() const { return view_ ? *view_ : own_; }

private:
    const Image* view_ = nullptr;
    Image own_;
};

// Takes blocks of rows from a source, for encoders that convert a block on
// several threads: pointers into a whole picture, or copies of a stream's
// rows (each of which stays valid only until the next is asked for).
class SourceBlocks {
public:
    SourceBlocks(RowSource& in, std::size_t rowsPerBlock);
    // Block rows [first, first + count) in storage order: picture rows first,
    // first + 1, ... from the top, or from the bottom.
    const Pixel* const* take(std::int32_t first, std::int32_t count, bool bottomUp);

private:
    RowSource& in_;
    bool inPlace_;
    std::vector<Pixel> copies_;
    std::vector<const Pixel*> rows_;
};

// Hands a decoded picture on as a whole: begin, the picture (or its rows,
// top first), end.
void sendPicture(Decoded decoded, RowSink& out);

// The picture with the frames its metadata carried through the row seam
// moved into Decoded::frames (the readers' form).
Decoded withFrames(Decoded decoded);

// Runs a format's whole decoder on everything the source holds.
void decodeWholeWith(DecodeFunction decode, ByteSource& in, RowSink& out);
template <DecodeFunction decode>
void decodeWhole(ByteSource& in, const DecodeOptions&, RowSink& out) {
    decodeWholeWith(decode, in, out);
}

// Runs a format's whole encoder on the source's picture and writes the file.
void encodeWholeWith(EncodeFunction encode, RowSource& in, const Metadata& metadata, const WriteOptions& options,
                     ByteSink& out);
template <EncodeFunction encode>
void encodeWhole(RowSource& in, const Metadata& metadata, const WriteOptions& options, ByteSink& out) {
    encodeWholeWith(encode, in, metadata, options, out);
}

// Runs encode with the source's colours: on the source itself where it
// tells them, else on its rows gathered into a picture first. (The row
// pipeline tells them, from the rows it keeps in a temporary file.)
void withColours(RowSource& in, bool withPalette,
                 const std::function<void(RowSource& rows, const ColourSummary& colours)>& encode);

}  // namespace img::codec
