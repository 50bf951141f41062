// The standard streams when they fail: a write that fails is reported, never
// a silent success, and a read error is named as such.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "reliability/subprocess.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

struct Scratch {
    std::string dir = makeTempDir();
    std::string input = dir + "/in.bmp";
    std::string err = dir + "/err";
    ~Scratch() {
        std::remove(input.c_str());
        std::remove(err.c_str());
        rmdir(dir.c_str());
    }
};

}  // namespace

TEST(Streams, FullDiskIsReported) {
    // One picture fits the stream's buffer (the failure shows at the flush),
    // the other fails in the middle of the rows.
    for (const int side : {3, 600}) {
        Scratch scratch;
        writeFile(scratch.input, encodeBmp(randomImage(side, side, 5)));
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const pid_t pid = spawnTool({{"-sampling", "1"}, scratch.input, full, scratch.err});
        close(full);
        EXPECT_EQ(waitForExit(pid), 1) << side;
        EXPECT_EQ(readFile(scratch.err), "image: cannot write the picture: No space left on device\n") << side;
    }
}

TEST(Streams, ClosedPipeDownstreamEndsWithStatusOne) {
    // Like `image < in.bmp | head -c 10`: the reader leaves after 10 bytes of
    // a picture far larger than the pipe holds.
    Scratch scratch;
    writeFile(scratch.input, encodeBmp(randomImage(700, 700, 6)));
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the tool must not hold the read end itself
    const pid_t pid = spawnTool({{}, scratch.input, ends[1], scratch.err});
    close(ends[1]);
    char head[10];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = read(ends[0], head + got, sizeof head - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    close(ends[0]);
    EXPECT_EQ(std::string(head, 2), "BM");
    EXPECT_EQ(waitForExit(pid), 1);  // not 128 + SIGPIPE
    EXPECT_EQ(readFile(scratch.err), "image: cannot write the picture: Broken pipe\n");
}

TEST(Streams, ReadErrorOnStandardInputIsNamed) {
    Scratch scratch;
    // A directory opens for reading, but every read of it fails.
    const pid_t pid = spawnTool({{"-blur", "3"}, scratch.dir, -1, scratch.err});
    EXPECT_EQ(waitForExit(pid), 1);
    EXPECT_EQ(readFile(scratch.err), "image: cannot read standard input: Is a directory\n");
}
