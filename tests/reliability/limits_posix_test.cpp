// The resource limits, and what happens between them and the memory at hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/registry.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "image/limits.hpp"
#include "image/operations.hpp"
#include "image/picture.hpp"
#include "reliability/subprocess.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(Limits, LargestPictureAccepted) {
    EXPECT_EQ(maxPixelCount, INT32_MAX);
    // The product just fits in 32 signed bits; 46341 x 46341, refused below, is 2147488281 and
    // passes the limit by 4634.
    EXPECT_EQ(checkedPixelCount(46340, 46341), 2147441940);
    // With sides of 1048576, 2047 rows make 2146435072 pixels, while 2048 make 2^31, one more than
    // INT32_MAX.
    EXPECT_EQ(checkedPixelCount(maxPictureSide, 2047), maxPictureSide * 2047);
    EXPECT_EQ(checkedPixelCount(0, maxPictureSide), 0);
    const struct {
        std::int64_t width, height;
        const char* message;
    } refused[] = {
        {46341, 46341, "picture too large: 46341 x 46341 pixels (at most 2147483647 in all)"},
        {maxPictureSide, 2048, "picture too large: 1048576 x 2048 pixels (at most 2147483647 in all)"},
        {maxPictureSide + 1LL, 1, "picture too large: 1048577 x 1 pixels (at most 1048576 per side)"},
        {0, maxPictureSide + 1LL, "picture too large: 0 x 1048577 pixels (at most 1048576 per side)"},
        {INT32_MAX, INT32_MAX, "picture too large: 2147483647 x 2147483647 pixels (at most 1048576 per side)"},
    };
    // The messages also fix the order of the checks: INT32_MAX squared breaks both limits but is
    // reported for its side, and a side too long is refused even when the other is 0 and there are
    // no pixels.
    for (const auto& c : refused) {
        try {
            checkedPixelCount(c.width, c.height);
            ADD_FAILURE() << c.width << " x " << c.height << " accepted";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

namespace {

constexpr std::size_t smallAddressSpace = 64u << 20;

}  // namespace

TEST(Limits, PictureBeyondTheMemoryAtHandIsAnError) {
    if (noAddressLimit) GTEST_SKIP() << "sanitizers and emulators cannot run under a small RLIMIT_AS";
    // Nearly the largest picture allowed, 8 GiB of pixels, in a 64 MiB address space.
    const int status = runInChild(
        [] {
            // The child reports through its status: 0 for the expected message, 2 for another
            // message, 3 when the picture was made after all.
            try {
                Image image(46340, 46341);
            } catch (const Error& e) {
                return std::strcmp(e.what(), "not enough memory for a picture of 2147441940 pixels") == 0 ? 0 : 2;
            }
            return 3;
        },
        smallAddressSpace);
    EXPECT_EQ(status, 0);
}

TEST(Limits, ToolEndsWithNotEnoughMemory) {
    if (noAddressLimit) GTEST_SKIP() << "sanitizers and emulators cannot run under a small RLIMIT_AS";
    // Each run asks for more than the address space holds, from a picture
    // within the limits.
    const std::string dir = makeTempDir();
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    std::vector<Case> cases = {
        {{}, encodeBmp(uniformImage(4096, 4096, Pixel{1, 2, 3, 255}))},  // 48 MiB: the reader's own buffers
        {{"-size", "16384", "16384"}, encodeBmp(uniformImage(1, 1, Pixel{}))},  // 1 GiB
        {{"-size", "46340", "46341"}, encodeBmp(uniformImage(1, 1, Pixel{}))},  // nearly the largest picture allowed
        {{"-crop", "0", "0", "1", "1", "-size", "9000", "9000"}, encodeBmp(uniformImage(2, 2, Pixel{}))},
        {{"-blur", "4096"}, encodeBmp(uniformImage(1024, 1, Pixel{}))},  // a 64 MiB kernel
    };
    // libjxl aborts where one of its buffers cannot be had: its working set
    // is asked for before it starts.
    if (const codec::Codec& jxl = codec::codecOf(codec::Format::Jxl); jxl.encodeRows) {
        const std::vector<std::uint8_t> file =
            codec::encodePicture(uniformImage(2048, 2048, Pixel{9, 8, 7, 255}), codec::Format::Jxl, {}, {});
        cases.push_back({{}, std::string(file.begin(), file.end())});
    }
    for (const auto& c : cases) {
        const std::string input = dir + "/in", err = dir + "/err";
        writeFile(input, c.file);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const pid_t pid = spawnTool({c.args, input, ends[1], err, smallAddressSpace});
        close(ends[1]);
        char byte;
        const ssize_t written = read(ends[0], &byte, 1);
        close(ends[0]);
        EXPECT_EQ(waitForExit(pid), 1);
        EXPECT_EQ(written, 0) << "something was written to standard output";
        const std::string message = readFile(err);
        EXPECT_EQ(message.rfind("image: not enough memory", 0), 0u) << message;
        std::remove(input.c_str());
        std::remove(err.c_str());
    }
    rmdir(dir.c_str());
}

TEST(Limits, LargestCorrespondenceCount) {
    const std::string dir = makeTempDir(), path = dir + "/lines";
    std::int32_t count = 0;
    std::vector<LineSegment> source, destination;
    std::string text = std::to_string(maxCorrespondenceCount) + "\n";
    for (int i = 0; i < maxCorrespondenceCount; ++i) text += "1 2 3 4 5 6 7 8\n";
    writeFile(path, text);
    readCorrespondences(path.c_str(), count, source, destination);
    EXPECT_EQ(count, maxCorrespondenceCount);

    // Changes the leading 4096 to 4097, and the write below adds one more line, so the count
    // agrees with the lines and only the limit is left to refuse the file.
    text.replace(0, std::to_string(maxCorrespondenceCount).size(), std::to_string(maxCorrespondenceCount + 1));
    writeFile(path, text + "1 2 3 4 5 6 7 8\n");
    try {
        readCorrespondences(path.c_str(), count, source, destination);
        ADD_FAILURE() << "one correspondence too many accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), path + ": too many correspondences 4097 (at most 4096)");
    }
    std::remove(path.c_str());
    // rmdir removes only an empty folder, so the file has to go first.
    rmdir(dir.c_str());
}

TEST(Limits, ResizeOfAnEmptyPictureIsBlankWhateverItsWidth) {
    // A filter as wide as the empty picture would visit millions of taps for
    // each pixel; every one of them lies outside, so the result is black.
    Image empty(maxPictureSide, 0);
    // The picture is 1048576 wide and 0 high: its width is at the limit, yet it holds no pixel.
    setSamplingMethod(empty, 2);
    const ImagePtr result = resize(empty, 8, 959);
    ASSERT_EQ(result->pixelCount, 8 * 959);
    for (std::int32_t i = 0; i < result->pixelCount; ++i) ASSERT_EQ(result->pixels[i], (Pixel{0, 0, 0, 255}));
    // Setting method 3 is expected to pass; the exception has to come from resize, once there is a
    // pixel to sample.
    setSamplingMethod(empty, 3);
    EXPECT_THROW(resize(empty, 1, 1), UnknownSamplingMethod);
    EXPECT_EQ(resize(empty, 0, 5)->pixelCount, 0);  // no pixel, so no sample to fail
}
