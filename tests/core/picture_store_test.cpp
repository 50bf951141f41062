// The store of a picture held whole: in memory within the budget, else in a
// temporary file read back a window at a time; and the writers that wait
// for every row, which need no temporary file for a picture that fits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/picture_store.h"
#include "image/error.hpp"
#include "image/image.hpp"
#include "support/test_support.h"

namespace img::test {
namespace {

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* dir = std::getenv("TMPDIR")) tmpdir_ = dir;
    }
    void TearDown() override {
        setMemoryBudget(0);
        if (tmpdir_.empty()) unsetEnvironment("TMPDIR");
        else setEnvironment("TMPDIR", tmpdir_.c_str());
        unsetEnvironment("IMAGE_MEMORY");
    }

private:
    std::string tmpdir_;
};

// Every row back as it went in, top down, bottom up and at random, from
// memory and from the file; the file's window holds far fewer rows.
TEST_F(Store, GivesBackEveryRowFromMemoryOrItsFile) {
    const Image picture = randomImage(700, 3001, 4, true);
    for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{1}}) {
        setMemoryBudget(budget);
        PictureStore store(picture.width, picture.height);
        EXPECT_EQ(store.inMemory(), budget == 0);
        for (std::int32_t y = 0; y < picture.height; y += 7)
            store.put(picture.pixels + static_cast<std::size_t>(y) * picture.width, std::min(7, picture.height - y));
        if (!store.inMemory()) EXPECT_LT(store.windowRows(), picture.height / 2);
        const auto same = [&](std::int32_t y, const Pixel* row) {
            return std::memcmp(row, picture.pixels + static_cast<std::size_t>(y) * picture.width,
                               sizeof(Pixel) * picture.width) == 0;
        };
        for (std::int32_t y = 0; y < picture.height; ++y) ASSERT_TRUE(same(y, store.row(y))) << y << " " << budget;
        for (std::int32_t y = picture.height - 1; y >= 0; --y)
            ASSERT_TRUE(same(y, store.row(y, true))) << y << " " << budget;
        for (const std::int32_t y : {3000, 0, 1500, 2999, 1}) ASSERT_TRUE(same(y, store.row(y))) << y;
    }
}

// The stores share one budget: a picture that fits in what is left stays in
// memory, the next goes to a file, and one released gives its room back.
// IMAGE_MEMORY outranks what the program sets.
TEST_F(Store, StoresShareTheBudget) {
    setMemoryBudget(4 * 100 * 100 + 4 * 100 * 50);
    {
        PictureStore a(100, 100), b(100, 50), c(100, 1);
        EXPECT_TRUE(a.inMemory());
        EXPECT_TRUE(b.inMemory());
        EXPECT_FALSE(c.inMemory());
    }
    PictureStore d(100, 150);
    EXPECT_TRUE(d.inMemory());
    ASSERT_TRUE(setEnvironment("IMAGE_MEMORY", "1"));
    EXPECT_EQ(memoryBudget(), 1);
    EXPECT_FALSE(PictureStore(10, 10).inMemory());
    for (const char* bad : {"", "12k", "-5", "99999999999999999999"}) EXPECT_EQ(memoryBytesOf(bad), -1) << bad;
}

#ifndef _WIN32
// Without a usable TMPDIR a picture that fits in memory is written all the
// same, through the writers that wait for every row (the form from the
// colours, BMP's bottom row first), as the whole picture writes it; one
// that must go to a file fails with the reason, and nothing is written. PNM
// of the colour type its source declares waits for nothing.
TEST_F(Store, APictureThatFitsNeedsNoTemporaryFile) {
    const Image picture = randomImage(2000, 1500, 9);
    const std::vector<std::uint8_t> ppm = encodePicture(picture, "pnm");
    Image blurred = picture;
    blur(blurred, 3);
    ASSERT_TRUE(setEnvironment("TMPDIR", "/nonexistent/folder"));
    std::vector<std::string> formats = {"pnm", "bmp"};
#if IMAGE_HAVE_PNG
    formats.push_back("png");
#endif
#if IMAGE_HAVE_JPEG
    formats.push_back("jpeg");
#endif
    for (const std::string& format : formats)
        for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{1}}) {
            setMemoryBudget(budget);
            const char* words[] = {"-blur", "3", "-format", format.c_str()};
            std::vector<std::uint8_t> bytes;
            ChainEndpoints endpoints;
            endpoints.inputData = ppm.data();
            endpoints.inputSize = ppm.size();
            endpoints.outputBytes = &bytes;
            if (budget == 0 || format == "pnm") {
                runChain(4, words, endpoints);
                EXPECT_EQ(bytes, encodePicture(blurred, format.c_str())) << format << ", budget " << budget;
                continue;
            }
            try {
                runChain(4, words, endpoints);
                ADD_FAILURE() << format << ": no file, yet written";
            } catch (const OutputError& e) {
                EXPECT_NE(std::string(e.what()).find("temporary file (TMPDIR): No such file or directory"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_TRUE(bytes.empty()) << format;
        }
}
#endif

}  // namespace
}  // namespace img::test
