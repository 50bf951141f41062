// The standard streams when they fail: a write that fails is reported, never
// a silent success, and a read error is named as such.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "image/io.hpp"
#include "image/options.hpp"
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
    // the other fails in the middle of the rows; on standard output, and
    // to the device itself as -o writes it, in place.
    for (const int side : {3, 600})
        for (const bool named : {false, true}) {
            Scratch scratch;
            writeFile(scratch.input, encodeBmp(randomImage(side, side, 5)));
            const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            const pid_t pid = spawnTool({named ? std::vector<std::string>{"-o", "/dev/full"} : std::vector<std::string>{"-sampling", "1"},
                                         scratch.input, named ? -1 : full, scratch.err});
            close(full);
            EXPECT_EQ(waitForExit(pid), 1) << side;
            EXPECT_EQ(readFile(scratch.err), std::string("image: cannot write ") + (named ? "/dev/full" : "the picture") +
                                                 ": No space left on device\n")
                << side;
        }
}

TEST(Streams, ClosedPipeDownstreamEndsWithStatusOne) {
    // Like `image < in.bmp | head -c 10`: the reader leaves after 10 bytes of
    // a picture far larger than the pipe holds; also through -o /dev/stdout.
    for (const bool named : {false, true}) {
        Scratch scratch;
        writeFile(scratch.input, encodeBmp(randomImage(700, 700, 6)));
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the tool must not hold the read end itself
        const pid_t pid = spawnTool({named ? std::vector<std::string>{"-o", "/dev/stdout"} : std::vector<std::string>{},
                                     scratch.input, ends[1], scratch.err});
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
        EXPECT_EQ(readFile(scratch.err), std::string("image: cannot write ") + (named ? "/dev/stdout" : "the picture") +
                                             ": Broken pipe\n");
    }
}

TEST(Streams, ReadErrorOnStandardInputIsNamed) {
    Scratch scratch;
    // A directory opens for reading, but every read of it fails.
    const pid_t pid = spawnTool({{"-blur", "3"}, scratch.dir, -1, scratch.err});
    EXPECT_EQ(waitForExit(pid), 1);
    EXPECT_EQ(readFile(scratch.err), "image: cannot read standard input: Is a directory\n");
}

#if defined(__GLIBC__) && IMAGE_HAVE_PNG
namespace {

// A PNG whose bytes end in a read error just before its IEND chunk, after
// the last row. That read waits until the tool has written something or
// everything else sleeps (nothing more can come before the read ends), so
// a writer that does not wait for the reader is caught every time.
struct FailingTail {
    std::string bytes;
    std::size_t good = 0, position = 0;
    std::atomic<bool> written{false};
    std::string outPath, seen;  // a file standard output goes to, and its content when the read fails
};

ssize_t readUntilTheTail(void* cookie, char* data, std::size_t size) {
    auto& source = *static_cast<FailingTail*>(cookie);
    if (source.position == source.bytes.size()) return 0;
    if (source.position == source.good) {
        if (!source.written.load()) waitUntilOtherThreadsSleep();
        if (!source.outPath.empty()) source.seen = readFile(source.outPath);
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, source.good - source.position);
    source.bytes.copy(data, n, source.position);
    source.position += n;
    return static_cast<ssize_t>(n);
}

ssize_t noteWrite(void* cookie, const char*, std::size_t size) {
    static_cast<FailingTail*>(cookie)->written.store(true);
    return static_cast<ssize_t>(size);
}

// The tool on tail's bytes (failing or, with good at the end, not) to out;
// its status, and what it wrote to standard error.
int runOnTail(FailingTail& tail, const std::vector<std::string>& chain, std::FILE* out, std::string& message) {
    std::FILE* in = fopencookie(&tail, "r", {readUntilTheTail, nullptr, nullptr, nullptr});
    std::FILE* err = std::tmpfile();
    EXPECT_TRUE(in && err);
    if (!in || !err) return -1;
    std::vector<std::string> words = {"image"};
    words.insert(words.end(), chain.begin(), chain.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    const int status = cli::runImageTool(static_cast<int>(argv.size()), argv.data(), in, out, err);
    std::fclose(in);
    std::rewind(err);
    char text[256] = {};
    message.assign(text, std::fread(text, 1, sizeof text - 1, err));
    std::fclose(err);
    return status;
}

void fill(FailingTail& tail, const std::vector<std::uint8_t>& png) {
    tail.bytes.assign(png.begin(), png.end());
    tail.good = tail.bytes.size() - 12;  // IEND: length, type and CRC
}

}  // namespace

TEST(Streams, AReadThatFailsAfterTheLastRowWritesNothing) {
    const std::vector<std::uint8_t> png = encodePicture(randomImage(300, 200, 3), "png");
    for (const std::vector<std::string>& chain : std::vector<std::vector<std::string>>{
             {}, {"-blur", "3"}, {"-format", "pnm"}, {"-flop", "-format", "bmp"}}) {
        FailingTail tail;
        fill(tail, png);
        std::FILE* out = fopencookie(&tail, "w", {nullptr, noteWrite, nullptr, nullptr});
        ASSERT_TRUE(out);
        setvbuf(out, nullptr, _IONBF, 0);  // every byte written reaches the cookie
        std::string message;
        const int status = runOnTail(tail, chain, out, message);
        std::fclose(out);
        EXPECT_EQ(status, 1) << chain.size();
        EXPECT_EQ(message, "image: cannot read standard input: Input/output error\n");
        EXPECT_FALSE(tail.written.load()) << "the picture went to standard output before the read failed";
    }
}

// Standard output redirected to a regular file (> or >>) takes the bytes
// as they come, and a run that then fails puts the file back as it was;
// a file written in its middle (<>) cannot be put back, so there the bytes
// are held. A good run writes the bytes a pipe gets.
TEST(Streams, ARedirectedFileIsPutBackWhenTheRunFails) {
    const std::vector<std::uint8_t> png = encodePicture(randomImage(300, 200, 3), "png");
    struct Case {
        const char* mode;
        std::string before;
        bool straight;  // the bytes reach the file before the run ends
    };
    const std::string dir = makeTempDir();
    const std::string path = dir + "/out";
    for (const std::vector<std::string>& chain :
         std::vector<std::vector<std::string>>{{"-format", "pnm"}, {"-negate"}, {"-flop", "-format", "bmp"}})
        for (const Case& c : {Case{"wb", "", true}, Case{"ab", "earlier\n", true}, Case{"r+b", "0123456789", false}}) {
            // The bytes a pipe gets from the good run.
            std::vector<std::uint8_t> expected;
            {
                ChainEndpoints ends;
                ends.inputData = png.data();
                ends.inputSize = png.size();
                ends.outputBytes = &expected;
                std::vector<const char*> words;
                for (const std::string& w : chain) words.push_back(w.c_str());
                runChain(static_cast<int>(words.size()), words.data(), ends);
            }
            for (const bool fails : {true, false}) {
                SCOPED_TRACE(std::string(c.mode) + " " + chain.back() + (fails ? ", failing" : ", good"));
                writeFile(path, c.before);
                FailingTail tail;
                fill(tail, png);
                tail.outPath = path;
                if (!fails) tail.good = tail.bytes.size();
                std::FILE* out = std::fopen(path.c_str(), c.mode);
                ASSERT_TRUE(out);
                std::string message;
                const int status = runOnTail(tail, chain, out, message);
                std::fclose(out);
                if (fails) {
                    EXPECT_EQ(status, 1);
                    EXPECT_EQ(message, "image: cannot read standard input: Input/output error\n");
                    if (c.straight) EXPECT_GT(tail.seen.size(), c.before.size()) << "the bytes were held";
                    else EXPECT_EQ(tail.seen, c.before);
                    EXPECT_EQ(readFile(path), c.before);
                } else {
                    EXPECT_EQ(status, 0) << message;
                    // Appended after what was there, else over it (the picture is the longer).
                    const std::string kept = c.mode[0] == 'a' ? c.before : "";
                    EXPECT_TRUE(readFile(path) == kept + std::string(expected.begin(), expected.end()));
                }
            }
        }
    std::remove(path.c_str());
    rmdir(dir.c_str());
}
#endif
