// Reading from a pipe that cannot seek (BMP included, whose first bytes go
// back to its streaming reader), and the atomic replacement of a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codec/byte_io.h"
#include "codec/picture_rows.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::codec;
using namespace img::test;

namespace {

// The bytes through a real pipe, written a few at a time by another thread.
Decoded readThroughPipe(const std::vector<std::uint8_t>& bytes) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // A pipe holds a limited amount, so writing everything before reading could block for good.
    // Pieces of 5 bytes also make the reader meet data that arrives in parts.
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += 5)
            if (write(fds[1], bytes.data() + at, std::min<std::size_t>(5, bytes.size() - at)) < 0) break;
        // Closing the write end is what gives the reader its end of file.
        close(fds[1]);
    });
    std::FILE* in = fdopen(fds[0], "rb");
    // Cleans up on a throw from readPicture as well, since destroying a thread that was not joined
    // ends the program. The join comes before fclose because a write to a pipe with no reader
    // raises SIGPIPE.
    struct Done {
        std::FILE* in;
        std::thread& writer;
        ~Done() {
            writer.join();
            std::fclose(in);
        }
    } done{in, writer};
    return readPicture(in);
}

std::vector<Pixel> pixelsOf(const Image& image) { return {image.pixels, image.pixels + image.pixelCount}; }

}  // namespace

TEST(ReadPicture, PipeFileAndMemoryAgreeForEveryFormat) {
    const Image image = randomImage(37, 11, 8, true);
    Image opaque = image;
    for (std::int32_t i = 0; i < opaque.pixelCount; ++i) opaque.pixels[i].a = 255;
    const std::string dir = makeTempDir();
    int formats = 0;
    for (const Codec* c = codecsBegin(); c != codecsEnd(); ++c) {
        // Only codecs that both write and read rows can make the round trip.
        if (!c->encodeRows || !c->decodeRows) continue;
        ++formats;
        const std::vector<std::uint8_t> bytes = encodePicture(image, c->format, {}, {});
        const std::string path = dir + "/picture";
        writeFile(path, std::string(bytes.begin(), bytes.end()));
        // The decoding from memory is the yardstick for the other two, so a lossy format can be
        // held to exact equality as well.
        const Decoded fromMemory = readPicture(bytes.data(), bytes.size());
        const Decoded fromFile = readPicture(path);
        const Decoded fromPipe = readThroughPipe(bytes);
        EXPECT_EQ(fromMemory.format, c->format) << c->name;
        EXPECT_EQ(pixelsOf(*fromFile.image), pixelsOf(*fromMemory.image)) << c->name;
        EXPECT_EQ(pixelsOf(*fromPipe.image), pixelsOf(*fromMemory.image)) << c->name;
        // The lossless formats give the picture back; BMP drops alpha.
        if (c->format == Format::Png || c->format == Format::Pnm) {
            EXPECT_EQ(pixelsOf(*fromMemory.image), pixelsOf(image)) << c->name;
        }
        if (c->format == Format::Bmp) {
            EXPECT_EQ(pixelsOf(*fromMemory.image), pixelsOf(opaque));
        }
    }
    // Keeps the test from passing on a loop that skipped everything.
    EXPECT_GE(formats, 2);
    std::filesystem::remove_all(dir);
}

TEST(ReadPicture, UnknownAndEmptyInput) {
    const std::string text = "just text";
    EXPECT_THROW(readPicture(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), Error);
    try {
        // With no bytes the writer closes its end at once, so the first read meets the end of
        // file.
        readThroughPipe({});
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "no picture: the input is empty");
    }
}

TEST(WritePicture, ReplacesAFileWholeKeepingItsModeAndFollowingALink) {
    const std::string dir = makeTempDir();
    const std::string target = dir + "/target.pnm", link = dir + "/link.pnm";
    writeFile(target, "old");
    chmod(target.c_str(), 0640);
    std::filesystem::create_symlink(target, link);
    const Image image = randomImage(4, 3, 2);
    writePicture(image, Format::Pnm, {}, {}, link);
    // Replacing the file at the link's own path would have turned the link into a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(pixelsOf(*readPicture(target).image), pixelsOf(image));

    // A picture the encoder refuses (no pixels in a PNG) leaves the file as it was, and no temporary file.
    const std::string before = readFile(target);
    EXPECT_THROW(writePicture(Image(0, 2), Format::Png, {}, {}, target), Error);
    EXPECT_EQ(readFile(target), before);
    // The two entries are the target and the link; a temporary file left behind would make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    std::filesystem::remove_all(dir);
}

// Rows that come top first go to their places in a file written from where
// it stands (after bytes already there); a file opened to append takes them
// in storage order, since its writes land at its end wherever it is moved.
TEST(WritePicture, BmpRowsAtTheirPlacesOnlyWhereTheFileIsWrittenInPlace) {
    const Image image = randomImage(37, 11, 4);
    const std::vector<std::uint8_t> whole = encodePicture(image, Format::Bmp, {}, {});
    const std::string path = makeTempDir() + "/out.bmp";
    for (const char* mode : {"r+b", "ab"}) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("abc", f);
        std::fclose(f);
        f = std::fopen(path.c_str(), mode);
        ASSERT_NE(f, nullptr);
        std::fseek(f, 3, SEEK_SET);
        // A stream of rows, not a picture: asked for in the order the file takes them.
        struct Rows : RowSource {
            const Image& image;
            explicit Rows(const Image& i) : image(i) {}
            std::int32_t width() const override { return image.width; }
            std::int32_t height() const override { return image.height; }
            const Pixel* row(std::int32_t y) override { return &image.at(0, y); }
        } rows(image);
        FileSink sink(f, {}, true);
        EXPECT_EQ(sink.seekable(), std::string(mode) == "r+b");
        encodeRows(Format::Bmp, rows, {}, {}, sink);
        std::fclose(f);
        EXPECT_EQ(readFile(path), "abc" + std::string(whole.begin(), whole.end())) << mode;
    }
}
