// The C API checks a write's quality as the tool does: 0 is the default,
// anything else outside 1..100 a bad argument with the tool's message.
#include <gtest/gtest.h>

#include <string>

#include "image/image.h"
#include "support/test_support.h"

TEST(CApi, WriteQualityHasTheToolsCheck) {
#if !IMAGE_HAVE_JPEG
    // GTEST_SKIP returns from the test, so nothing below runs in such a build.
    GTEST_SKIP() << "the check is shown on JPEG writes, which this build leaves out";
#endif
    const img::Image source = img::test::randomImage(5, 4, 3);
    img_image* image = nullptr;
    ASSERT_EQ(img_from_rgba(reinterpret_cast<const uint8_t*>(source.pixels), 5, 4, 20, &image), IMG_OK);
    // bytes is assigned only on success, so a failed call leaves its old content. The library's
    // buffer is released either way.
    const auto encode = [&](const img_write_options* options, std::string& bytes) {
        void* data = nullptr;
        std::size_t size = 0;
        const img_status status = img_write_memory(image, "jpeg", options, &data, &size);
        if (status == IMG_OK) bytes.assign(static_cast<const char*>(data), size);
        img_free(data);
        return status;
    };
    std::string none, zero, ninety, bytes;
    // No options, quality 0 and quality 90 must all give the same file, which pins the default at
    // 90.
    const img_write_options defaults{0, 0}, q90{90, 0};
    ASSERT_EQ(encode(nullptr, none), IMG_OK);
    ASSERT_EQ(encode(&defaults, zero), IMG_OK);
    ASSERT_EQ(encode(&q90, ninety), IMG_OK);
    EXPECT_EQ(zero, none);
    EXPECT_EQ(ninety, none);
    // The nearest values outside the range. 0 also lies below 1 but is not refused, as the second
    // encode above shows.
    for (const int quality : {-1, 101}) {
        const img_write_options bad{quality, 0};
        EXPECT_EQ(encode(&bad, bytes), IMG_ERROR_ARGUMENT) << quality;
        EXPECT_EQ(std::string(img_last_error_message()),
                  "quality " + std::to_string(quality) + " out of range (1..100)");
    }
    img_destroy(image);
}
