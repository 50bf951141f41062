// img_crop_copy: the bytes and metadata of img_apply's -crop on a copy, the
// source untouched, the same refusal; and every frame cropped as the chain
// crops them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image.h"
#include "support/test_support.h"

using namespace img::test;

namespace {

// Makes small random pictures through the C API, crops each once with img_crop_copy and once with
// img_copy followed by the -crop words, and compares the two results. Pixels are compared as
// strings that also carry the size, and the two-frame test compares encoded files as well. Each
// test owns the handles it makes and destroys them at its end. Refusals are checked by status, by
// message and by the output pointer staying null.
img_image* fromImage(const img::Image& source) {
    img_image* image = nullptr;
    EXPECT_EQ(img_from_rgba(reinterpret_cast<const uint8_t*>(source.pixels), source.width, source.height,
                            4 * static_cast<std::ptrdiff_t>(source.width), &image), IMG_OK);
    return image;
}

// The size is appended because two shapes can hold equally many bytes: 2 x 6 and 3 x 4 pixels are
// both 48. The length is computed as size_t and takes the rows to follow each other without gaps,
// 4 bytes a pixel.
std::string pixelsOf(img_image* image) {
    return std::string(reinterpret_cast<const char*>(img_pixels(image)),
                       4 * static_cast<std::size_t>(img_width(image)) * img_height(image)) +
           std::to_string(img_width(image)) + "x" + std::to_string(img_height(image));
}

std::string encoded(img_image* image, const char* format) {
    void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(img_write_memory(image, format, nullptr, &data, &size), IMG_OK) << img_last_error_message();
    // Copied by pointer and size, as an encoded file may hold zero bytes, and before img_free
    // releases the buffer.
    std::string bytes(static_cast<const char*>(data), size);
    img_free(data);
    return bytes;
}

}  // namespace

TEST(CApi, CropCopyIsTheCropOfACopy) {
    img_image* source = fromImage(randomImage(13, 9, 4, true));
    const uint8_t make[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(img_set_block(source, IMG_BLOCK_EXIF, make, sizeof make), IMG_OK) << img_last_error_message();
    // Any method but 0 will do here: the 0 expected of the crop below then shows that the source's
    // setting is not carried over.
    ASSERT_EQ(img_sampling(source, 2), IMG_OK);
    const std::string before = pixelsOf(source);
    const char* words[] = {"-crop", "3", "2", "7", "5"};

    img_image* cropped = nullptr;
    ASSERT_EQ(img_crop_copy(source, 3, 2, 7, 5, &cropped), IMG_OK) << img_last_error_message();
    img_image* applied = nullptr;
    ASSERT_EQ(img_copy(source, &applied), IMG_OK);
    ASSERT_EQ(img_apply(&applied, 5, words), IMG_OK);
    EXPECT_EQ(pixelsOf(cropped), pixelsOf(applied));
    EXPECT_EQ(img_sampling_method(cropped), 0);
    const uint8_t* exif = nullptr;
    size_t size = 0;
    ASSERT_EQ(img_get_block(cropped, IMG_BLOCK_EXIF, &exif, &size), IMG_OK);
    EXPECT_EQ(size, sizeof make) << "the metadata goes along";
    EXPECT_EQ(pixelsOf(source), before);

    // Refused as img_crop refuses it, with its message, and nothing made.
    img_image* outside = nullptr;
    // applied is 7 x 5 by now, so a 7 wide crop starting at x 1 would end at 8, one past its right
    // edge.
    EXPECT_EQ(img_crop(applied, 1, 0, 7, 5), IMG_ERROR_OPERATION);
    // Kept as a string at once, because the next refused call replaces the last error's text.
    const std::string message = img_last_error_message();
    // Only the width is at fault: 7 + 7 = 14 passes 13, while 4 + 5 = 9 just fits the height.
    EXPECT_EQ(img_crop_copy(source, 7, 4, 7, 5, &outside), IMG_ERROR_OPERATION);
    EXPECT_EQ(outside, nullptr);
    EXPECT_NE(std::string(img_last_error_message()).find("does not lie inside the 13 x 9 picture"), std::string::npos)
        << img_last_error_message();
    EXPECT_NE(message.find("does not lie inside the 7 x 5 picture"), std::string::npos) << message;
    EXPECT_EQ(img_crop_copy(nullptr, 0, 0, 1, 1, &outside), IMG_ERROR_ARGUMENT);
    img_destroy(source);
    img_destroy(cropped);
    img_destroy(applied);
}

TEST(CApi, CropCopyCropsEveryFrame) {
    const std::string folder = makeTempDir();
    const std::string second = folder + "/second.bmp";
    writeFile(second, encodeBmp(randomImage(13, 9, 8)));
    // Seeded with 7 where the added frame has 8, so the frames differ and a crop taken from the
    // wrong one would show.
    img_image* source = fromImage(randomImage(13, 9, 7));
    const char* add[] = {"-add", second.c_str()};
    ASSERT_EQ(img_apply(&source, 2, add), IMG_OK) << img_last_error_message();
    img_image* cropped = nullptr;
    ASSERT_EQ(img_crop_copy(source, 1, 1, 4, 3, &cropped), IMG_OK) << img_last_error_message();
    img_image* applied = nullptr;
    ASSERT_EQ(img_copy(source, &applied), IMG_OK);
    const char* crop[] = {"-crop", "1", "1", "4", "3"};
    ASSERT_EQ(img_apply(&applied, 5, crop), IMG_OK);
    // A PAM holds one frame; the frames show in the second frame's pixels.
    const char* second_frame[] = {"-frame", "1"};
    ASSERT_EQ(img_apply(&cropped, 2, second_frame), IMG_OK) << img_last_error_message();
    ASSERT_EQ(img_apply(&applied, 2, second_frame), IMG_OK);
    EXPECT_EQ(pixelsOf(cropped), pixelsOf(applied));
    EXPECT_EQ(img_width(cropped), 4);
    EXPECT_EQ(encoded(cropped, "bmp"), encoded(applied, "bmp"));
    img_destroy(source);
    img_destroy(cropped);
    img_destroy(applied);
}
