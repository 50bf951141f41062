/*
 * Encodes small pictures as 24-bit BMPs and checks the bytes one by one: header fields at their
 * fixed offsets, row padding and row order. Larger pictures then go through encodeBmp and back
 * through decodeBmp, where everything but alpha has to survive. The last test writes to a stream
 * that cannot take the data and expects an Error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/bmp/bmp_format.h"
#include "codec/bmp/bmp.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(WriteBmp, OnePixelFile) {
    Image image(1, 1);
    image.pixels[0] = Pixel{10, 20, 30, 99};
    const std::string bytes = encodeBmp(image);
    // 54 header bytes plus one row: 3 bytes of colour padded to 4. A shorter result stops the test
    // here, before the reads below run past its end.
    ASSERT_EQ(bytes.size(), 58u);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(p[0], 'B');
    EXPECT_EQ(p[1], 'M');
    EXPECT_EQ(readUint32(p + 2), 58u);
    EXPECT_EQ(readUint32(p + 10), 54u);
    EXPECT_EQ(readUint32(p + 14), 40u);
    EXPECT_EQ(readInt32(p + 18), 1);
    EXPECT_EQ(readInt32(p + 22), 1);
    EXPECT_EQ(readUint16(p + 26), 1);
    EXPECT_EQ(readUint16(p + 28), 24);
    EXPECT_EQ(readUint32(p + 30), 0u);
    EXPECT_EQ(readUint32(p + 34), 4u);
    EXPECT_EQ(readInt32(p + 38), 2925);
    EXPECT_EQ(readInt32(p + 42), 2925);
    EXPECT_EQ(readUint32(p + 46), 0u);
    EXPECT_EQ(readUint32(p + 50), 0u);
    // Stored as blue 30, green 20, red 10, then one zero of padding; alpha 99 is dropped. The
    // explicit length keeps that final zero in the expected string.
    EXPECT_EQ(bytes.substr(54), std::string("\x1e\x14\x0a\x00", 4));
}

TEST(WriteBmp, RowBytesAndPadding) {
    const struct {
        // Width 3 needs 9 bytes and gets 12, while width 4 fills 12 exactly. Width 0 leaves a file
        // of headers alone.
        int width;
        unsigned rowBytes;
    } cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(bmpRowBytes(c.width), c.rowBytes);
        const std::string bytes = encodeBmp(Image(c.width, 2));
        EXPECT_EQ(bytes.size(), 54 + 2 * c.rowBytes) << c.width;
    }
}

TEST(WriteBmp, BottomRowFirst) {
    Image image(1, 2);
    image.pixels[0] = Pixel{255, 0, 0, 255};  // top: red
    image.pixels[1] = Pixel{0, 0, 255, 255};  // bottom: blue
    const std::string bytes = encodeBmp(image);
    EXPECT_EQ(bytes.substr(54, 3), std::string("\xff\x00\x00", 3));
}

TEST(WriteBmp, RoundTripLosesOnlyAlpha) {
    const Image image = randomImage(7, 5, 3, true);
    const ImagePtr back = decodeBmp(encodeBmp(image));
    ASSERT_EQ(back->width, 7);
    ASSERT_EQ(back->height, 5);
    for (int i = 0; i < image.pixelCount; ++i) {
        Pixel expected = image.pixels[i];
        expected.a = 255;
        EXPECT_EQ(back->pixels[i], expected);
    }
}

// Large enough for several blocks of rows on both sides, with padded rows.
TEST(WriteBmp, RoundTripAcrossBlocks) {
    const Image image = randomImage(701, 1600, 5);
    const std::string bytes = encodeBmp(image);
    ASSERT_EQ(bytes.size(), 54 + 1600u * 2104u);
    const ImagePtr back = decodeBmp(bytes);
    ASSERT_EQ(back->pixelCount, image.pixelCount);
    // Compares alpha too, so it holds only for an opaque picture.
    EXPECT_EQ(std::memcmp(back->pixels, image.pixels, sizeof(Pixel) * image.pixelCount), 0);
    EXPECT_EQ(encodeBmp(*back), bytes);
}

TEST(WriteBmp, ReportsAStreamError) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // About 270,000 bytes, more than stdio usually buffers, so the failure surfaces during the
    // call and not first at fclose.
    EXPECT_THROW(writeBmp(randomImage(300, 300, 1), full), Error);
    std::fclose(full);
}
