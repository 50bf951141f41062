// Chains streamed row by row against the same words on whole pictures (the
// reference path): identical bytes with 1, 3 and 8 threads, with bands and
// queues of one row, a few rows and the usual size, and with a memory budget
// that keeps the stored pictures in memory or sends them all to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/chain.h"
#ifndef _WIN32
#include <unistd.h>
#endif

#include "cli/temp_files.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "core/parallel.h"
#include "core/picture_store.h"
#include "core/pipeline.h"
#include "image/image.hpp"
#include "support/identity.h"

namespace img::test {
namespace {

using Words = std::vector<std::string>;

std::vector<const char*> pointers(const Words& words) {
    std::vector<const char*> p;
    for (const std::string& w : words) p.push_back(w.c_str());
    return p;
}

// A picture as a binary PNM, which streams row by row.
std::string pnm(const Image& image) {
    const std::vector<std::uint8_t> bytes = codec::encodePicture(image, codec::Format::Pnm, {}, {});
    return std::string(bytes.begin(), bytes.end());
}

// Whether the runner streams the words (on the fast path).
bool streamsWords(const Words& words) {
    const std::vector<const char*> p = pointers(words);
    bool readsFile = false;
    return api::streams(api::makePlan(static_cast<int>(p.size()), p.data()), readsFile) && readsFile;
}

// Runs the words through the runner, the picture gathered at the end.
void runWords(const Words& words, ImagePtr& image) {
    const std::vector<const char*> p = pointers(words);
    ChainEndpoints endpoints;
    endpoints.picture = &image;
    runChain(static_cast<int>(p.size()), p.data(), endpoints);
}

// The chain's last picture, or the error it threw, in the mode the path
// gives (the reference path runs every row over the whole picture);
// -randomDither draws from the same seed every time.
Outcome chainRun(const Words& words) {
    return runOnce([&] {
        std::srand(7);
        ImagePtr image;
        runWords(words, image);
        return *image;
    });
}

class Pipeline : public TempFiles {
protected:
    void TearDown() override {
        setExecutionPath(ExecutionPath::Fast);
        setThreadCount(0);
        pipeline::setBandBytes(0);
        setMemoryBudget(0);
        TempFiles::TearDown();
    }

    // Every chain on the picture read from a PNG (alpha and all): streamed
    // with each thread count and band size, it must give the reference's
    // picture or its error.
    void expectSame(const Image& picture, const std::vector<Words>& chains) {
        const std::string in = file("in.png", "");
        codec::writePicture(picture, codec::Format::Png, {}, {}, in);
        for (const Words& chain : chains) {
            Words words = {"-i", in};
            words.insert(words.end(), chain.begin(), chain.end());
            setExecutionPath(ExecutionPath::Reference);
            setThreadCount(1);
            const Outcome reference = chainRun(words);
            setExecutionPath(ExecutionPath::Fast);
            EXPECT_TRUE(streamsWords(words)) << chain[0];
            const std::int64_t row = std::int64_t{4} * picture.width;
            for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{1}})
                for (const std::int64_t band : {row, 3 * row, std::int64_t{0}})
                    for (const int threads : {1, 3, 8}) {
                        setMemoryBudget(budget);
                        pipeline::setBandBytes(band);
                        setThreadCount(threads);
                        const std::string difference = describeDifference(reference, chainRun(words));
                        EXPECT_EQ(difference, "") << chain[0] << " ... (" << chain.size() << " words) on "
                                                  << picture.width << " x " << picture.height << ", " << threads
                                                  << " threads, bands of " << band / row << " rows, budget " << budget;
                    }
        }
    }
};

TEST_F(Pipeline, StreamedChainsGiveTheWholePicturesBytes) {
#if !IMAGE_HAVE_PNG
    GTEST_SKIP() << "the chains read and write PNG, which this build leaves out";
#endif
    const std::vector<Words> chains = {
        {"-brightness", "1.3", "-saturation", "0.6", "-gamma", "2.2"},
        {"-quantize", "3", "-negate", "-grayscale"},
        {"-randomDither", "2", "-gamma", "0.7"},
        {"-blur", "3"},
        {"-blur", "4", "-sharpen"},
        {"-blur", "7"},
        {"-blur", "1"},
        {"-edgeDetect", "100"},
        {"-blur", "3", "-edgeDetect", "100"},
        // Down and up: bands of output rows over windows of source rows, alpha and all.
        {"-thumbnail", "5", "0", "-gamma", "1.5"},
        {"-blur", "3", "-thumbnail", "0", "200"},
        {"-thumbnail", "40", "7"},
        {"-FloydSteinbergDither", "2", "-blur", "3", "-FloydSteinbergDither", "1"},
        {"-scale", "0.3", "-flop", "-cover", "13", "6"},
        {"-flop", "-cover", "2", "31", "-scale", "1.7"},
        // Rows kept in a store before the first goes on.
        {"-contrast", "1.4", "-flip", "-fun"},
        {"-flip", "-blur", "3", "-flip", "-contrast", "0.6"},
        {"-rotate", "90", "-blur", "3", "-rotate", "-90"},
        {"-sampling", "1", "-rotate", "180", "-rotate", "270", "-size", "7", "5"},
        {"-crop", "3", "2", "11", "9", "-blur", "3"},
        // Whole-picture rows between streamed ones, and the sampling they read.
        {"-blur", "12", "-contrast", "1.4", "-sharpen"},
        {"-sampling", "2", "-blur", "3", "-shift", "2.5", "-1.25", "-edgeDetect", "60"},
        {"-sampling", "1", "-crop", "1", "1", "12", "10", "-size", "17", "23"},
        {"-FloydSteinbergDither", "1", "-thumbnail", "9", "9"},
        {"-halve", "1", "-blur", "3", "-halve", "2"},
    };
    // Heights that are a multiple of no band or block size.
    for (const Size size : {Size{1, 1}, Size{1, 29}, Size{23, 1}, Size{31, 17}, Size{97, 61}})
        expectSame(randomImage(size.width, size.height, 11 + static_cast<std::uint32_t>(size.height), true),
                   size.width >= 14 && size.height >= 12 ? chains : std::vector<Words>(chains.begin(), chains.begin() + 19));
}

// The operations whose rows reach a bounded number of source rows: each
// sampling method, down and up, offsets of either sign, whole and
// fractional, and the values each refuses.
TEST_F(Pipeline, BoundedReachStagesGiveTheWholePicturesBytes) {
#if !IMAGE_HAVE_PNG
    GTEST_SKIP() << "the chains read and write PNG, which this build leaves out";
#endif
    const std::vector<Words> chains = {
        {"-size", "13", "40"},
        {"-sampling", "1", "-size", "7", "90"},
        {"-sampling", "2", "-size", "50", "5", "-blur", "3"},
        {"-sampling", "1", "-size", "1", "1"},
        {"-sampling", "2", "-size", "0", "7"},
        {"-sampling", "7", "-size", "3", "3"},
        {"-size", "-1", "3"},
        {"-shift", "3", "-2"},
        {"-shift", "-40", "5", "-sampling", "1", "-shift", "2.6", "0"},
        {"-shift", "0.4", "1e10"},
        {"-sampling", "1", "-shift", "1.5", "2.25"},
        {"-sampling", "1", "-shift", "-0.75", "-3.5"},
        {"-sampling", "2", "-shift", "-2.5", "-0.5"},
        {"-sampling", "2", "-shift", "0.5", "1.5"},
        {"-sampling", "2", "-shift", "3.25", "0.5"},
        {"-sampling", "2", "-shift", "1.75", "-40.5"},
        {"-sampling", "2", "-shift", "0.5", "0"},
        {"-sampling", "0", "-shift", "1.5", "2.5"},
        {"-pad", "40", "9", "10", "20", "30", "128"},
        {"-blur", "3", "-pad", "7", "70", "255", "255", "255", "0", "-gamma", "1.2"},
        {"-pad", "0", "9", "0", "0", "0", "0"},
        {"-rotate", "30"},
        {"-sampling", "1", "-rotate", "-100.5", "-blur", "3"},
        {"-sampling", "2", "-rotate", "181"},
        {"-sampling", "2", "-rotate", "359.99"},
        {"-sampling", "1", "-rotate", "270", "-rotate", "0.001"},
        {"-rotate", "inf"},
        // Rows without pixels.
        {"-crop", "0", "0", "0", "1", "-sampling", "1", "-size", "4", "3", "-shift", "0", "0.5"},
        {"-crop", "0", "0", "0", "1", "-sampling", "2", "-shift", "1.5", "-1"},
    };
    for (const Size size : {Size{1, 1}, Size{1, 29}, Size{23, 1}, Size{31, 17}, Size{97, 61}})
        expectSame(randomImage(size.width, size.height, 5 + static_cast<std::uint32_t>(size.width), true), chains);
}

// Shrinking by far more than a band: each source row goes into the sums of
// the few output rows it reaches as it comes. Three column chunks (the last
// short), opaque rows first and alpha only from row 400 (the sums turn
// premultiplied mid-way), each instruction set.
TEST_F(Pipeline, ShrinkingResamplesSumSourceRowsAsTheyCome) {
#if !IMAGE_HAVE_PNG
    GTEST_SKIP() << "the chains read and write PNG, which this build leaves out";
#endif
    Image picture = randomImage(1100, 700, 21);
    const Image alpha = randomImage(1100, 700, 22, true);
    std::copy(alpha.pixels + 400 * 1100, alpha.pixels + alpha.pixelCount, picture.pixels + 400 * 1100);
    const std::vector<Words> chains = {
        {"-thumbnail", "0", "7"},
        {"-thumbnail", "30", "30"},
        {"-cover", "9", "5"},
        {"-crop", "0", "0", "1100", "390", "-scale", "0.4"},
    };
    struct Restore {
        ~Restore() { setInstructionSet(std::nullopt); }
    } restore;
    for (const InstructionSet set : instructionSets()) {
        setInstructionSet(set);
        expectSame(picture, chains);
    }
}

// The composite's three files read alongside the chain's rows: masks of
// other widths (pixel i takes mask pixel i), a top picture smaller and
// larger than the chain's, one in a BMP read back from its end, and the
// files it refuses.
TEST_F(Pipeline, CompositeReadsItsFilesAsRows) {
#if !IMAGE_HAVE_PNG
    GTEST_SKIP() << "the chains read and write PNG, which this build leaves out";
#endif
    const std::string bottomMask = file("bottom.pnm", pnm(randomImage(101, 61, 3)));
    const std::string smallTop = file("small.pnm", pnm(randomImage(20, 25, 4, true)));
    const std::string smallMask = file("smallmask.pnm", pnm(randomImage(25, 21, 5)));
    const std::string largeTop = file("large.bmp", encodeBmp(randomImage(120, 70, 6)));
    const std::string largeMask = file("largemask.png", "");
    codec::writePicture(randomImage(70, 121, 7), codec::Format::Png, {}, {}, largeMask);
    const std::string tiny = file("tiny.pnm", pnm(randomImage(5, 5, 8)));
    const std::string cut = file("cut.pnm", pnm(randomImage(120, 70, 9)).substr(0, 4000));
    const std::vector<Words> chains = {
        {"-composite", bottomMask, smallTop, smallMask},
        {"-blur", "3", "-composite", bottomMask, largeTop, largeMask, "-gamma", "1.3"},
        {"-composite", largeMask, largeTop, bottomMask, "-composite", bottomMask, smallTop, smallMask},
        {"-composite", tiny, smallTop, smallMask},
        {"-composite", bottomMask, largeTop, tiny},
        {"-composite", bottomMask, dir + "/none.pnm", smallMask},
        {"-composite", bottomMask, cut, largeMask},
    };
    for (const Size size : {Size{1, 1}, Size{23, 1}, Size{31, 17}, Size{97, 61}})
        expectSame(randomImage(size.width, size.height, 2 + static_cast<std::uint32_t>(size.width), true), chains);
}

TEST_F(Pipeline, StreamedFailuresAreTheWholeChainsFailures) {
#if !IMAGE_HAVE_PNG
    GTEST_SKIP() << "the chains read and write PNG, which this build leaves out";
#endif
    expectSame(randomImage(20, 13, 3), {
                                           {"-crop", "0", "0", "21", "5"},
                                           {"-blur", "3", "-crop", "15", "0", "10", "10"},
                                           {"-blur", "100001"},
                                           {"-quantize", "0"},
                                           {"-FloydSteinbergDither", "9"},
                                           {"-thumbnail", "0", "0"},
                                           {"-scale", "-1"},
                                           {"-cover", "0", "4"},
                                           {"-crop", "0", "0", "5", "0", "-thumbnail", "4", "4"},
                                       });
}

TEST_F(Pipeline, OutputsAlongTheChainHoldTheirPlacesPictures) {
#if !IMAGE_HAVE_PNG
    GTEST_SKIP() << "the chains read and write PNG, which this build leaves out";
#endif
    const Image picture = randomImage(45, 37, 5);
    // A PNM streams, and so does a BMP file, read from its last stored row back.
    for (const std::string& in : {file("in.pnm", pnm(picture)), file("in.bmp", encodeBmp(picture))}) {
        const auto chain = [&](const std::string& tag) {
            return Words{"-i", in, "-blur", "3", "-o", dir + "/a" + tag + ".png", "-crop", "2", "3", "30", "31",
                         "-quality", "70", "-o", dir + "/b" + tag + ".jpg", "-edgeDetect", "90",
                         "-o", dir + "/c" + tag + ".pnm", "-o", dir + "/d" + tag + ".bmp"};
        };
        setExecutionPath(ExecutionPath::Reference);
        ImagePtr none;
        runWords(chain("whole"), none);
        setExecutionPath(ExecutionPath::Fast);
        pipeline::setBandBytes(4 * 45 * 2);
        ASSERT_TRUE(streamsWords(chain("streamed")));
        runWords(chain("streamed"), none);
        for (const char* name : {"/a%s.png", "/b%s.jpg", "/c%s.pnm", "/d%s.bmp"}) {
            char w[64], s[64];
            std::snprintf(w, sizeof w, name, "whole");
            std::snprintf(s, sizeof s, name, "streamed");
            EXPECT_EQ(readFile(dir + s), readFile(dir + w)) << in << " " << s;
            EXPECT_NE(readFile(dir + s), "");
        }
    }
}

TEST_F(Pipeline, AFailingStepStopsEveryOtherAndWritesNothing) {
    std::string broken = pnm(randomImage(300, 200, 2));
    broken.resize(broken.size() / 2);
    const std::string in = file("broken.pnm", broken), out = dir + "/out.png";
    const std::string ok = file("ok.pnm", pnm(randomImage(30, 20, 1)));
    // A read that fails half way, and an operation that fails once rows have gone to the first -o.
    for (const Words& words : {Words{"-i", in, "-o", out, "-blur", "3", "-o", out},
                               Words{"-i", ok, "-o", out, "-blur", "3", "-crop", "0", "0", "40", "1", "-o", out}}) {
        pipeline::setBandBytes(4 * 300);
        ASSERT_TRUE(streamsWords(words));
        ImagePtr none;
        EXPECT_THROW(runWords(words, none), Error);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
#ifndef _WIN32
    // A read that fails half way (from a pipe, so that it fails only there)
    // leaves nothing on standard output, a file, either.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < broken.size(); at += 4096)
            if (write(fds[1], broken.data() + at, std::min<std::size_t>(4096, broken.size() - at)) < 0) break;
        close(fds[1]);
    });
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(fdopen(fds[0], "rb"), std::fclose);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(std::tmpfile(), std::fclose);
    ASSERT_NE(output, nullptr);
    ChainEndpoints endpoints;
    endpoints.input = [&] { return input.get(); };
    endpoints.output = [&] { return output.get(); };
    const Words words = {"-format", "bmp", "-negate"};
    const std::vector<const char*> p = pointers(words);
    pipeline::setBandBytes(4 * 300);
    EXPECT_THROW(runChain(static_cast<int>(p.size()), p.data(), endpoints), Error);
    writer.join();
    std::fseek(output.get(), 0, SEEK_END);
    EXPECT_EQ(std::ftell(output.get()), 0);
#endif
}

TEST_F(Pipeline, WordsTheStreamCannotTakeRunWhole) {
    for (const Words& words : {Words{"-blur", "3", "-i", "in.bmp"}, Words{"-i", "in.bmp", "-i", "in.bmp"},
                               Words{"-i", "in.bmp", "-bogus"}, Words{"-i", "in.bmp", "-blur"},
                               Words{"-i", "in.bmp", "-info"}, Words{"-i", "in.bmp", "-frame", "0"}})
        EXPECT_FALSE(streamsWords(words)) << words[2];
}

TEST(RowQueue, AReaderPastTheRowsOfAnEndedQueueFailsRatherThanWaits) {
    pipeline::RowQueue queue;
    const Pixel row[2] = {};
    queue.begin(2, 3);
    queue.push(row);
    queue.end();
    queue.open();
    EXPECT_NE(queue.next(), nullptr);
    try {
        queue.next();
        ADD_FAILURE() << "read a row that was never pushed";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "the picture's rows ended after 1 of 3");
    }
}

}  // namespace
}  // namespace img::test
