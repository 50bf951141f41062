// img_from_rgba's stride: the rows it reads must lie in one buffer, so a
// stride that is negative, shorter than a row, or whose rows would span
// more bytes than an address can reach is refused before any is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

TEST(CApi, FromRgbaRefusesStridesNoBufferHolds) {
    const std::vector<std::uint8_t> buffer(64, 7);
    const std::string largest = std::to_string(PTRDIFF_MAX);
    struct Case {
        std::int32_t width, height;
        std::ptrdiff_t stride;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {1, 2, PTRDIFF_MAX, "stride " + largest + " for 2 rows: the rows span more bytes than any buffer holds"},
        {1, 3, PTRDIFF_MAX / 2, "stride " + std::to_string(PTRDIFF_MAX / 2) +
                                    " for 3 rows: the rows span more bytes than any buffer holds"},
        {1, 2, -4, "negative stride -4"},
        {0, 3, -1, "negative stride -1"},
        {3, 2, 11, "stride 11 below 4 * width (12)"},
        {3, 2, 12, ""},
        {3, 2, 20, ""},
        {2, 1, PTRDIFF_MAX, ""},  // one row: the stride is never stepped
    };
    for (const Case& c : cases) {
        img_image* image = nullptr;
        const img_status status = img_from_rgba(buffer.data(), c.width, c.height, c.stride, &image);
        if (c.message.empty()) {
            EXPECT_EQ(status, IMG_OK) << c.stride;
            EXPECT_EQ(img_height(image), c.height);
        } else {
            EXPECT_EQ(status, IMG_ERROR_ARGUMENT) << c.stride;
            EXPECT_EQ(std::string(img_last_error_message()), c.message);
            EXPECT_EQ(image, nullptr);
        }
        img_destroy(image);
    }
}
