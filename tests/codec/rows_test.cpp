// The row seam: every format's rows through a byte source that knows no
// length and gives a few bytes at a time (as a pipe does) match the whole
// picture read from memory; encoders give the same bytes whether they see a
// whole picture or a stream of rows; a cut stream is a typed error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/picture_rows.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "core/parallel.h"
#include "codec/codec_checks.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::codec;
using namespace img::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Like a pipe: no length known, and reads give 1 to 7 bytes, or a larger
// piece now and then, whatever was asked.
class DribbleSource : public ByteSource {
public:
    explicit DribbleSource(const Bytes& bytes) : bytes_(bytes) {}
    std::size_t read(void* data, std::size_t size) override {
        const std::size_t piece = ++calls_ % 5 == 0 ? 70001 : 1 + calls_ % 7;
        const std::size_t n = std::min({size, piece, bytes_.size() - position_});
        std::memcpy(data, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }

private:
    const Bytes& bytes_;
    std::size_t position_ = 0;
    std::size_t calls_ = 0;
};

// Keeps copies of the rows, checking that they come once each, in the
// order the header promises, between begin() and end(). Offers no place
// and takes no picture, so every decoder hands over its rows one by one.
class RecordingSink : public RowSink {
public:
    void begin(const PictureHeader& h) override {
        EXPECT_FALSE(begun);
        begun = true;
        header = h;
        image = Image(h.width, h.height);
    }
    void row(std::int32_t y, const Pixel* pixels) override {
        ASSERT_TRUE(begun && !ended);
        const std::int32_t expected = header.bottomUp ? header.height - 1 - rows : rows;
        ASSERT_EQ(y, expected) << "rows out of storage order";
        std::memcpy(&image.at(0, y), pixels, static_cast<std::size_t>(image.width) * sizeof(Pixel));
        ++rows;
    }
    void end() override {
        EXPECT_EQ(rows, header.height);
        ended = true;
    }

    PictureHeader header;
    Image image;
    std::int32_t rows = 0;
    bool begun = false, ended = false;
};

// The rows of a picture one at a time, each valid only until the next:
// copied into one buffer that is scribbled over after each call. Tells its
// colours only when told to.
class StreamSource : public RowSource {
public:
    StreamSource(const Image& image, bool tellColours) : image_(image), tell_(tellColours), row_(image.width) {}
    std::int32_t width() const override { return image_.width; }
    std::int32_t height() const override { return image_.height; }
    const Pixel* row(std::int32_t y) override {
        asked.push_back(y);
        std::copy_n(&image_.at(0, y), image_.width, row_.data());
        return row_.data();
    }
    bool colours(bool withPalette, ColourSummary& out) override {
        if (tell_) out = summarizeColours(image_, withPalette);
        return tell_;
    }
    std::vector<std::int32_t> asked;

private:
    const Image& image_;
    bool tell_;
    std::vector<Pixel> row_;
};

struct Case {
    Format format;
    std::int32_t width, height;  // no multiple of a block, strip or MCU
    bool streams;                // rows arrive before the whole is decoded
    bool lossless;
    bool alpha;
};

// BMP and PNM pictures span blocks of 4 MiB with a short last one, PNG's
// filtered rows three compressed pieces of 1 MiB, the last short; TIFF's
// strips are 6 rows of 1204 bytes here, 203 rows leave 5; JPEG's MCUs are
// 8 or 16 rows.
const Case cases[] = {
    {Format::Bmp, 1000, 2801, true, true, false},  {Format::Pnm, 1000, 2801, true, true, true},
    {Format::Pnm, 301, 203, true, true, false},    {Format::Png, 600, 1001, true, true, true},
    {Format::Jpeg, 301, 203, true, false, false},  {Format::Tiff, 301, 203, true, true, true},
    {Format::Webp, 61, 37, false, false, true},    {Format::Gif, 61, 37, false, false, false},
};

bool built(Format format) { return codecOf(format).decodeRows && codecOf(format).encodeRows; }

Image pictureFor(const Case& c) { return randomImage(c.width, c.height, 7 + c.width, c.alpha); }

Image streamed(const Bytes& file, PictureHeader* header = nullptr) {
    DribbleSource source(file);
    RecordingSink sink;
    decodeRows(source, {}, sink);
    EXPECT_TRUE(sink.ended);
    if (header) *header = sink.header;
    return std::move(sink.image);
}

}  // namespace

TEST(Rows, StreamedRowsMatchTheWholePictureOnEveryThreadCount) {
    int tried = 0;
    for (const Case& c : cases) {
        if (!built(c.format)) continue;
        ++tried;
        const std::string what = codecOf(c.format).name + std::string(" ") + std::to_string(c.width) + " x " +
                                 std::to_string(c.height);
        const Image picture = pictureFor(c);
        const Bytes file = encodePicture(picture, c.format, {}, {});
        const Decoded whole = readPicture(file.data(), file.size());
        PictureHeader header;
        EXPECT_EQ(pixelDifference(*whole.image, streamed(file, &header)), "") << what;
        EXPECT_EQ(header.format, c.format) << what;
        EXPECT_EQ(header.whole, !c.streams) << what;
        EXPECT_EQ(header.bottomUp, c.format == Format::Bmp) << what;
        // Kept whole from a source of unknown length too (in bands while
        // the rows come, for the larger pictures).
        {
            DribbleSource source(file);
            ImageSink sink;
            decodeRows(source, {}, sink);
            EXPECT_EQ(pixelDifference(*whole.image, *sink.release()), "") << what << " from a pipe";
        }
        if (c.lossless) {
            EXPECT_EQ(pixelDifference(picture, *whole.image), "") << what;
        }
        EXPECT_TRUE(fastMatchesReference([&] { return streamed(file); })) << what;
    }
    // BMP and PNM are always built, PNG and JPEG on every native build.
    EXPECT_GE(tried, 2 + (built(Format::Png) ? 1 : 0) + (built(Format::Jpeg) ? 1 : 0));
}

// The row's encode shape is the truth: an encoder that streams (told the
// colours where it needs them) has sent bytes of its file before it asks for
// the last row; one that needs the whole picture has sent none.
TEST(Rows, EncodersStreamAsTheirRowSays) {
    // The bytes sent so far, counted where the encoder writes them: some
    // encoders write on another thread than the one that asks for rows.
    class CountingSink : public VectorSink {
    public:
        using VectorSink::VectorSink;
        void write(const void* data, std::size_t size) override {
            VectorSink::write(data, size);
            sent += size;
        }
        std::atomic<std::size_t> sent{0};
    };
    class LastRowWatch : public StreamSource {
    public:
        LastRowWatch(const Image& image, const CountingSink& out, bool lastFirst)
            : StreamSource(image, true), out_(out), last_(lastFirst ? 0 : image.height - 1) {}
        const Pixel* row(std::int32_t y) override {
            if (y == last_) sentBefore = out_.sent.load();
            return StreamSource::row(y);
        }
        std::size_t sentBefore = 0;

    private:
        const CountingSink& out_;
        std::int32_t last_;
    };
    for (const Case& c : cases) {
        if (!built(c.format)) continue;
        const Codec& codec = codecOf(c.format);
        const Image picture = pictureFor(c);
        Bytes out;
        CountingSink sink(out);
        LastRowWatch rows(picture, sink, codec.bottomUp);
        encodeRows(c.format, rows, {}, {}, sink);
        EXPECT_EQ(rows.sentBefore > 0, codec.needs != Needs::Picture) << codec.name << ": " << rows.sentBefore;
    }
}

TEST(Rows, EncodersGiveTheSameBytesFromAStreamOfRows) {
    for (const Case& c : cases) {
        if (!built(c.format)) continue;
        const std::string what = codecOf(c.format).name;
        const Image picture = pictureFor(c);
        const Bytes whole = encodePicture(picture, c.format, {}, {});
        // Told the colours, an encoder that needs them asks for each row as
        // it writes; without, it gathers them first. The bytes are the same.
        for (const bool tell : {true, false}) {
            const auto encode = [&] {
                StreamSource rows(picture, tell);
                Bytes out;
                VectorSink sink(out);
                encodeRows(c.format, rows, {}, {}, sink);
                std::vector<std::int32_t> order(static_cast<std::size_t>(c.height));
                for (std::int32_t k = 0; k < c.height; ++k) order[k] = codecOf(c.format).bottomUp ? c.height - 1 - k : k;
                EXPECT_EQ(rows.asked, order) << what << ": each row once, in storage order";
                return out;
            };
            for (const int threads : {1, 3, 8}) {
                const ExecutionScope scope({ExecutionPath::Fast, threads});
                EXPECT_EQ(encode(), whole) << what << (tell ? " told" : " not told") << ", " << threads << " threads";
            }
            const ExecutionScope reference({ExecutionPath::Reference, 1});
            EXPECT_EQ(encode(), whole) << what << " on the reference path";
        }
    }
}

// A BMP in a file that can seek goes top row first both ways: read from
// its last stored block back, written at each block's place; the bytes and
// pixels are those of the plain order, and the file stands at its end after.
TEST(Rows, BmpFilesThatSeekGoTopRowFirst) {
    const Case& c = cases[0];
    const Image picture = pictureFor(c);
    const Bytes whole = encodePicture(picture, Format::Bmp, {}, {});
    const auto fileOf = [](const Bytes& bytes) {
        std::FILE* f = std::tmpfile();
        EXPECT_NE(f, nullptr);
        if (!bytes.empty()) EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::rewind(f);
        return std::unique_ptr<std::FILE, int (*)(std::FILE*)>(f, std::fclose);
    };
    for (const ExecutionContext& settings : {ExecutionContext{ExecutionPath::Reference, 1},
                                              ExecutionContext{ExecutionPath::Fast, 3},
                                              ExecutionContext{ExecutionPath::Fast, 8}}) {
        const ExecutionScope scope(settings);
        const auto file = fileOf(whole);
        FileSource source(file.get());
        RecordingSink sink;
        decodeRows(source, {}, sink);
        EXPECT_FALSE(sink.header.bottomUp);
        EXPECT_EQ(pixelDifference(picture, sink.image), "");
        EXPECT_EQ(std::ftell(file.get()), static_cast<long>(whole.size()));

        const auto out = fileOf({});
        StreamSource rows(picture, false);
        FileSink target(out.get(), {}, true);
        encodeRows(Format::Bmp, rows, {}, {}, target);
        std::vector<std::int32_t> order(static_cast<std::size_t>(c.height));
        for (std::int32_t k = 0; k < c.height; ++k) order[k] = target.seekable() ? k : c.height - 1 - k;
        EXPECT_EQ(rows.asked, order);
        EXPECT_EQ(std::ftell(out.get()), static_cast<long>(whole.size()));
        std::rewind(out.get());
        EXPECT_EQ(readAll(*std::make_unique<FileSource>(out.get())), whole);
    }
}

TEST(Rows, ColoursTalliedRowByRowAreTheWholePicturesColours) {
    Image few(7, 5);  // three colours, one translucent: a palette
    for (std::int32_t i = 0; i < few.pixelCount; ++i)
        few.pixels[i] = i % 3 == 0 ? Pixel{1, 2, 3, 255} : i % 3 == 1 ? Pixel{9, 9, 9, 40} : Pixel{200, 0, 0, 255};
    Image gray(9, 4);  // four gray levels, opaque
    for (std::int32_t i = 0; i < gray.pixelCount; ++i) {
        const auto v = static_cast<std::uint8_t>(85 * (i % 4));
        gray.pixels[i] = Pixel{v, v, v, 255};
    }
    for (const Image* picture : {&few, &gray}) {
        for (const Image& image : {*picture, randomImage(picture->width, picture->height, 5, true)}) {
            const ColourSummary whole = summarizeColours(image, true);
            ColourTally tally(true);
            for (std::int32_t y = 0; y < image.height; ++y) tally.add(&image.at(0, y), image.width);
            const ColourSummary rows = tally.summary();
            EXPECT_EQ(rows.opaque, whole.opaque);
            EXPECT_EQ(rows.gray, whole.gray);
            EXPECT_EQ(std::vector<std::uint64_t>(rows.grayLevels, rows.grayLevels + 4),
                      std::vector<std::uint64_t>(whole.grayLevels, whole.grayLevels + 4));
            EXPECT_EQ(rows.palette, whole.palette);
        }
    }
    EXPECT_EQ(summarizeColours(few, true).palette.size(), 3u) << "the case has a palette";
    EXPECT_TRUE(summarizeColours(gray, true).gray) << "the case is gray";
}

TEST(Rows, ACutStreamIsATypedErrorNotBlackRows) {
    for (const Case& c : cases) {
        if (!built(c.format)) continue;
        const std::string what = codecOf(c.format).name;
        const Bytes file = encodePicture(pictureFor(c), c.format, {}, {});
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 3 / 5));
        DribbleSource source(cut);
        RecordingSink sink;
        try {
            decodeRows(source, {}, sink);
            ADD_FAILURE() << what << ": a cut file decoded";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.format(), c.format) << what;
            // A TIFF's directory follows its strips: cut, it lies past the end.
            EXPECT_EQ(e.kind(), Fault::Truncated) << what << ": " << e.what();
            EXPECT_STREQ(e.what(), e.detail().c_str());
        }
        EXPECT_FALSE(sink.ended) << what;
    }
}

TEST(Rows, ErrorsNameTheFileOnceAndKeepTheirKind) {
    const DecodeError error(Format::Png, Fault::Truncated, "damaged PNG: the file ends early");
    const DecodeError named = error.named("a.png");
    EXPECT_STREQ(named.what(), "a.png: damaged PNG: the file ends early");
    EXPECT_EQ(named.detail(), "damaged PNG: the file ends early");
    EXPECT_EQ(named.format(), Format::Png);
    EXPECT_EQ(named.kind(), Fault::Truncated);

    const struct {
        Bytes bytes;
        Fault kind;
        const char* message;
    } inputs[] = {
        {{}, Fault::Empty, "no picture: the input is empty"},
        {{'x', 'y', 'z'}, Fault::NotAPicture, "not a picture in a format this build reads ("},
        {{'P', '6', ' ', '2'}, Fault::Truncated, "the file ends early, in the height"},
    };
    for (const auto& input : inputs) {
        try {
            readPicture(input.bytes.data(), input.bytes.size());
            ADD_FAILURE() << input.message;
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.kind(), input.kind) << input.message;
            EXPECT_EQ(std::string(e.what()).rfind(input.message, 0), 0u) << e.what();
        }
    }
}

TEST(Rows, PeekingGivesTheFirstBytesBackAndKnowsTheLength) {
    Bytes bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    MemorySource memory(bytes.data(), bytes.size());
    PeekingSource source(memory);
    const std::uint8_t* head = nullptr;
    ASSERT_EQ(source.peek(head), detectBytes);
    EXPECT_EQ(head[15], 15);
    std::uint64_t left = 0;
    ASSERT_TRUE(source.remaining(left));
    EXPECT_EQ(left, 40u);
    std::uint8_t some[5];
    EXPECT_EQ(readFully(source, some, 5), 5u);
    EXPECT_EQ(some[4], 4);
    EXPECT_EQ(readAll(source), Bytes(bytes.begin() + 5, bytes.end()));

    DribbleSource pipe(bytes);
    PeekingSource unsized(pipe);
    EXPECT_EQ(unsized.peek(head), detectBytes) << "a peek gathers the bytes a pipe gives in pieces";
    EXPECT_FALSE(unsized.remaining(left));
    EXPECT_EQ(readAll(unsized), bytes);
}

TEST(Rows, WriteOptionsHaveOneCheck) {
    for (const int quality : {0, 101, -5}) {
        try {
            WriteOptions::checked(quality, false);
            ADD_FAILURE() << quality;
        } catch (const OutputError& e) {
            EXPECT_EQ(std::string(e.what()), "quality " + std::to_string(quality) + " out of range (1..100)");
        }
    }
    // The encoders get it too, whoever calls them.
    EXPECT_THROW(encodePicture(Image(2, 2), Format::Jpeg, {}, {{.quality = 0}}), OutputError);
}
