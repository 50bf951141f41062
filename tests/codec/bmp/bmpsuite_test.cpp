/*
 * Runs the BMP reader over the picture files of the bmpsuite folders. Files in g must decode to
 * the same colours as their namesakes in expected, which go through the same reader; files in q, b
 * and x may decode or be refused, but a refusal must come as an Error with a message. Both tests
 * take their names from a sorted folder listing and fail if it is empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/bmp/bmp.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

std::vector<std::string> suiteFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("bmpsuite/" + folder)))
        if (entry.path().extension() == ".bmp") names.push_back(entry.path().filename().string());
    // The order of a directory listing is unspecified; sorting makes the runs and their output
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a file through a real file stream, as the tool's callers do.
ImagePtr readFileBmp(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // This is not an img::Error, so a missing file ends the test instead of counting as a
    // rejection.
    if (!f) throw std::runtime_error("cannot open " + path);
    // Closes the stream on both ways out, since readBmp may throw.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    return readBmp(f);
}

}  // namespace

TEST(BmpSuite, GoodFilesDecodeToTheExpectedPixels) {
    const std::vector<std::string> names = suiteFiles("g");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ImagePtr got, want;
        try {
            got = readFileBmp(dataPath("bmpsuite/g/" + name));
        } catch (const Error& e) {
            ADD_FAILURE() << "rejected: " << e.what();
            continue;
        }
        // Read outside the try block: an expected picture that cannot be decoded fails the test as
        // a whole.
        want = readFileBmp(dataPath("bmpsuite/expected/" + name));
        ASSERT_EQ(got->width, want->width);
        ASSERT_EQ(got->height, want->height);
        int wrong = 0;
        for (std::int32_t i = 0; i < want->pixelCount; ++i) {
            const Pixel a = got->pixels[i], b = want->pixels[i];
            if (a.r != b.r || a.g != b.g || a.b != b.b) {
                // Every wrong pixel is counted, but only the first three are printed. The index
                // becomes column and row: 130 in a picture 127 wide is 3,1.
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel " << i % want->width << "," << i / want->width << ": got " << int(a.r) << ","
                                  << int(a.g) << "," << int(a.b) << " want " << int(b.r) << "," << int(b.g) << ","
                                  << int(b.b);
            }
            // Alpha is left out of the comparison above and checked here against full opacity.
            EXPECT_EQ(a.a, 255);
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Questionable, bad and foreign files: each is decoded or rejected with a
// message; the sanitizer build turns any bad access into a failure here.
TEST(BmpSuite, OtherFilesDecodeOrGiveAMessage) {
    for (const std::string folder : {"q", "b", "x"}) {
        const std::vector<std::string> names = suiteFiles(folder);
        ASSERT_FALSE(names.empty()) << folder;
        for (const std::string& name : names) {
            try {
                ImagePtr image = readFileBmp(dataPath("bmpsuite/" + folder + "/" + name));
                ASSERT_TRUE(image);
                EXPECT_EQ(image->pixelCount, image->width * image->height);
                std::printf("  %s/%s: decoded %d x %d\n", folder.c_str(), name.c_str(), image->width, image->height);
            } catch (const Error& e) {
                // More than ten characters are asked for, so an empty or token message fails.
                EXPECT_GT(std::string(e.what()).size(), 10u) << name;
                std::printf("  %s/%s: rejected: %s\n", folder.c_str(), name.c_str(), e.what());
            }
        }
    }
}
