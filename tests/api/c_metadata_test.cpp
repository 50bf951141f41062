// The C API's metadata: the blocks a handle keeps from its file, set from
// C, written again, left out after -strip; and the facts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/metadata.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "image/image.h"
#include "support/metadata_blocks.h"
#include "support/test_support.h"

namespace img {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the block out, so the result does not depend on what later happens to the handle. A block
// that is not there must still give IMG_OK, with null data, and comes back as an empty vector.
Bytes block(const img_image* image, img_block kind) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(img_get_block(image, kind, &data, &size), IMG_OK);
    return data ? Bytes(data, data + size) : Bytes{};
}

// The caller destroys the handle. A failed read is reported here and gives whatever the call left
// in image.
img_image* read(const Bytes& file) {
    img_image* image = nullptr;
    EXPECT_EQ(img_read_memory(file.data(), file.size(), &image), IMG_OK) << img_last_error_message();
    return image;
}

// Encodes as PNG with default options and copies the bytes, so that the library's buffer can be
// freed here.
Bytes written(const img_image* image) {
    void* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(img_write_memory(image, "png", nullptr, &data, &size), IMG_OK) << img_last_error_message();
    Bytes bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    img_free(data);
    return bytes;
}

TEST(CMetadata, TheHandleKeepsItsFilesBlocksAndWritesThemAgain) {
    if (!codec::codecOf(codec::Format::Png).encodeRows) GTEST_SKIP() << "built without libpng";
    codec::Metadata m;
    m.exif = test::cameraExif(false, 5, 3);
    m.iccProfile = test::namedProfile("Test RGB", false);
    img_image* image = read(codec::encodePicture(test::randomImage(5, 3, 4), codec::Format::Png, m, {}));
    ASSERT_NE(image, nullptr);
    // The file holds what the encoder made of m.exif for a 5 by 3 picture, so the handle's block
    // is compared with that and not with m.exif itself.
    EXPECT_EQ(block(image, IMG_BLOCK_EXIF), codec::exifForWriting(m.exif, 5, 3));
    EXPECT_EQ(block(image, IMG_BLOCK_ICC), m.iccProfile);
    EXPECT_EQ(block(image, IMG_BLOCK_XMP), Bytes{});

    const std::string xmp = "<x:xmpmeta/>";
    EXPECT_EQ(img_set_block(image, IMG_BLOCK_XMP, xmp.data(), xmp.size()), IMG_OK);
    // Null data of size 0 removes the profile; the picture read back below has none.
    EXPECT_EQ(img_set_block(image, IMG_BLOCK_ICC, nullptr, 0), IMG_OK);
    // A TIFF header takes 8 bytes, the entry count 2 and three entries 36, so byte 46 begins the
    // offset of the next directory. The value 8 leads back to the first one.
    const Bytes looped = [&] {
        Bytes b = m.exif;
        b[8 + 2 + 36] = 8;  // IFD0 chained to itself
        return b;
    }();
    // The refused block must not cost the handle its old one: back still has EXIF data below.
    EXPECT_EQ(img_set_block(image, IMG_BLOCK_EXIF, looped.data(), looped.size()), IMG_ERROR_ARGUMENT);
    EXPECT_STREQ(img_last_error_message(), "not an EXIF block that can be kept: a directory is reached twice");

    img_image* copy = nullptr;
    // Writing from the copy shows that img_copy takes the blocks along, the changed ones included.
    ASSERT_EQ(img_copy(image, &copy), IMG_OK);
    img_image* back = read(written(copy));
    EXPECT_EQ(block(back, IMG_BLOCK_XMP), Bytes(xmp.begin(), xmp.end()));
    EXPECT_EQ(block(back, IMG_BLOCK_ICC), Bytes{});
    EXPECT_FALSE(block(back, IMG_BLOCK_EXIF).empty());

    char* facts = nullptr;
    ASSERT_EQ(img_info(back, 1, &facts), IMG_OK);
    // 12 is the length in bytes of the XMP text set above.
    EXPECT_NE(std::string(facts).find("\"xmp\": 12, \"iptc\": 0}"), std::string::npos) << facts;
    img_free(facts);

    const char* strip[] = {"-strip"};
    ASSERT_EQ(img_apply(&back, 1, strip), IMG_OK);
    // Written and read once more, so that a block left in the handle after -strip would show up in
    // the file.
    img_image* bare = read(written(back));
    for (const img_block kind : {IMG_BLOCK_EXIF, IMG_BLOCK_XMP, IMG_BLOCK_IPTC, IMG_BLOCK_ICC})
        EXPECT_EQ(block(bare, kind), Bytes{}) << kind;
    for (img_image* i : {image, copy, back, bare}) img_destroy(i);
}

}  // namespace
}  // namespace img
