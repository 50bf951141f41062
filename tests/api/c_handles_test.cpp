// A destroyed handle, used again or destroyed again, is refused as a bad
// argument, also once its slot holds a new image; a value that was never
// a handle likewise. None of it reads freed memory (the sanitizer builds
// would say).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/image.h"

namespace {

const std::string destroyed = "a destroyed or unknown image handle";

}  // namespace

TEST(CApi, DestroyedHandlesAreRefusedNotRead) {
    img_image* first = nullptr;
    ASSERT_EQ(img_new(3, 2, &first), IMG_OK);
    img_destroy(first);
    EXPECT_EQ(img_width(first), 0);
    EXPECT_EQ(img_last_error(), IMG_ERROR_ARGUMENT);
    EXPECT_EQ(std::string(img_last_error_message()), destroyed);
    EXPECT_EQ(img_negate(first), IMG_ERROR_ARGUMENT);
    EXPECT_EQ(img_pixels(first), nullptr);
    img_image* copy = nullptr;
    EXPECT_EQ(img_copy(first, &copy), IMG_ERROR_ARGUMENT);
    EXPECT_EQ(copy, nullptr);
    const char* words[] = {"-negate"};
    EXPECT_EQ(img_apply(&first, 1, words), IMG_ERROR_ARGUMENT);

    // Destroyed twice: nothing happens, and the last error says why.
    img_destroy(first);
    EXPECT_EQ(std::string(img_last_error_message()), "img_destroy: " + destroyed);

    // The slot taken again by a new image: the old handle still names none,
    // and destroying it leaves the new one alone.
    img_image* second = nullptr;
    ASSERT_EQ(img_new(5, 4, &second), IMG_OK);
    EXPECT_NE(second, first);
    img_destroy(first);
    EXPECT_EQ(img_width(second), 5);
    EXPECT_EQ(img_width(first), 0);
    img_destroy(second);

    // Values that no handle ever had.
    for (const std::uintptr_t bits : {std::uintptr_t{1}, std::uintptr_t{0xdeadbeef}, ~std::uintptr_t{0}}) {
        img_image* never = reinterpret_cast<img_image*>(bits);
        EXPECT_EQ(img_height(never), 0) << bits;
        EXPECT_EQ(std::string(img_last_error_message()), destroyed);
        img_destroy(never);
    }
}
