// img_detect_format names the registry's format of the first bytes, null for
// bytes no built-in format starts, and refuses null pointers.
#include <gtest/gtest.h>

#include <string>

#include "codec/registry.h"
#include "image/image.h"

// Runs a table of short byte strings through img_detect_format and compares the names it gives.
// Whether a name is due depends on the registry too: a format whose codec has no decodeRows in
// this build must give null. The argument checks come last, where null data is refused with a size
// of 4 but accepted with a size of 0.
TEST(CApi, DetectFormatNamesTheRegistrysFormat) {
    struct Case {
        std::string bytes;
        const char* name;  // null: none
        img::codec::Format format;
    };
    using F = img::codec::Format;
    const Case cases[] = {
        {std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), "bmp", F::Bmp},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "png", F::Png},
        {"\xff\xd8\xff\xe0", "jpeg", F::Jpeg},
        {std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16), "heic", F::Heic},
        {std::string("\0\0\0\x18" "ftypavif\0\0\0\0", 16), "avif", F::Avif},
        {"P6\n1 1\n255\n", "pnm", F::Pnm},
        {"not a picture at all", nullptr, F::Bmp},
        {"", nullptr, F::Bmp},
    };
    for (const Case& c : cases) {
        // Neither null nor a format's name, so a call that leaves the output unwritten fails in
        // both branches below.
        const char* name = "unset";
        ASSERT_EQ(img_detect_format(c.bytes.data(), c.bytes.size(), &name), IMG_OK) << c.bytes;
        const bool builtIn = c.name && img::codec::codecOf(c.format).decodeRows;
        if (builtIn) {
            ASSERT_NE(name, nullptr) << c.name;
            EXPECT_EQ(std::string(name), c.name);
        } else {
            EXPECT_EQ(name, nullptr) << c.bytes;
        }
    }
    const char* name = nullptr;
    EXPECT_EQ(img_detect_format(nullptr, 4, &name), IMG_ERROR_ARGUMENT);
    EXPECT_EQ(img_detect_format("BM", 2, nullptr), IMG_ERROR_ARGUMENT);
    EXPECT_EQ(img_detect_format(nullptr, 0, &name), IMG_OK);
    EXPECT_EQ(name, nullptr);
}
