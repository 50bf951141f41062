// The C API's functions of the geometry and colour options: each gives the
// bytes of its option word through img_apply, and refuses what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/test_support.h"

using namespace img::test;

namespace {

// The fixed seed makes every call give the same 9 by 6 picture, so two of them can be compared
// after different calls. 36 is the row length in bytes, 9 pixels of 4.
img_image* newPicture() {
    const img::Image source = img::test::randomImage(9, 6, 21, true);
    img_image* image = nullptr;
    EXPECT_EQ(img_from_rgba(reinterpret_cast<const uint8_t*>(source.pixels), 9, 6, 36, &image), IMG_OK);
    EXPECT_EQ(img_sampling(image, 2), IMG_OK);
    return image;
}

// The size is added because pixels alone do not tell shapes apart: 9 by 6 and 6 by 9 both have 216
// bytes.
std::string bytesOf(img_image* image) {
    return std::string(reinterpret_cast<const char*>(img_pixels(image)),
                       4 * static_cast<std::size_t>(img_width(image)) * img_height(image)) +
           std::to_string(img_width(image)) + "x" + std::to_string(img_height(image));
}

}  // namespace

TEST(CApi, GeometryAndColourFunctionsMatchTheirWords) {
    // One operation said twice, as option words and as a direct call. The values of the two must
    // agree, or the comparison means nothing.
    struct Case {
        std::vector<const char*> words;
        std::function<img_status(img_image*)> call;
    };
    // -rotate stands here twice, once with an angle that is no multiple of 90 and once with three
    // quarter turns.
    const std::vector<Case> cases = {
        {{"-scale", "1.5"}, [](img_image* i) { return img_scale(i, 1.5); }},
        {{"-cover", "4", "4"}, [](img_image* i) { return img_cover(i, 4, 4); }},
        {{"-pad", "12", "5", "1", "2", "3", "200"}, [](img_image* i) { return img_pad(i, 12, 5, 1, 2, 3, 200); }},
        {{"-rotate", "-20"}, [](img_image* i) { return img_rotate(i, -20); }},
        {{"-rotate", "270"}, [](img_image* i) { return img_rotate(i, 270); }},
        {{"-flip"}, [](img_image* i) { return img_flip(i); }},
        {{"-flop"}, [](img_image* i) { return img_flop(i); }},
        {{"-negate"}, [](img_image* i) { return img_negate(i); }},
        {{"-grayscale"}, [](img_image* i) { return img_grayscale(i); }},
    };
    for (const Case& c : cases) {
        // Each side works on a picture of its own, since the calls change the picture they are
        // given.
        img_image* called = newPicture();
        img_image* applied = newPicture();
        ASSERT_EQ(c.call(called), IMG_OK) << c.words[0];
        ASSERT_EQ(img_apply(&applied, static_cast<int>(c.words.size()), c.words.data()), IMG_OK) << c.words[0];
        EXPECT_EQ(bytesOf(called), bytesOf(applied)) << c.words[0];
        img_destroy(called);
        img_destroy(applied);
    }
    // Refused values leave the image as it was.
    img_image* image = newPicture();
    // Taken once and compared after all the refusals, so a change made by any of them would show.
    const std::string before = bytesOf(image);
    EXPECT_EQ(img_scale(image, 0), IMG_ERROR_OPERATION);
    EXPECT_EQ(img_cover(image, 0, 3), IMG_ERROR_OPERATION);
    EXPECT_EQ(img_pad(image, 3, -1, 0, 0, 0, 0), IMG_ERROR_OPERATION);
    // The method number is accepted when it is set; it is the rotation needing it that fails.
    // bytesOf does not include the method, so this call does not disturb the comparison with
    // before.
    EXPECT_EQ(img_sampling(image, 5), IMG_OK);
    EXPECT_EQ(img_rotate(image, 1), IMG_ERROR_OPERATION);
    EXPECT_EQ(bytesOf(image), before);
    EXPECT_EQ(img_flip(nullptr), IMG_ERROR_ARGUMENT);
    img_destroy(image);
}
