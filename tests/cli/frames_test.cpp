// Animations and pages through the tool: every frame through the chain,
// -frame, and the first frame with a warning where one picture is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "codec/codec_checks.h"
#include "codec/formats.h"
#include "codec/read.h"
#include "fuzz/hostile_inputs.h"
#include "image/operations.hpp"
#include "support/test_support.h"

namespace img::test {
namespace {

class Frames : public TempFiles {
protected:
    void SetUp() override {
        TempFiles::SetUp();
        if (!codecOfGif()) GTEST_SKIP() << "GIF is left out of this build: giflib was not found";
        for (std::uint8_t k = 0; k < 3; ++k) {
            Image frame(80, 60);
            for (std::int32_t i = 0; i < frame.pixelCount; ++i)
                frame.pixels[i] = Pixel{static_cast<std::uint8_t>(k * 100), static_cast<std::uint8_t>(i % 80 < 40 ? 0 : 200),
                                        static_cast<std::uint8_t>(i / 80 < 30 ? 50 : 250), 255};
            frames.push_back(frame);
        }
        animation = file("anim.gif", gif(frames, {50, 120, 70}, 3));
    }
    static bool codecOfGif() {
#ifdef IMAGE_HAVE_GIF
        return true;
#else
        return false;
#endif
    }
    static std::string gif(const std::vector<Image>& all, const std::vector<std::int32_t>& delays, std::int32_t loops) {
        std::vector<std::uint8_t> out;
#ifdef IMAGE_HAVE_GIF
        codec::Frames frames;
        frames.moreFrames.assign(all.begin() + 1, all.end());
        frames.delays = delays;
        frames.loops = loops;
        codec::WriteOptions options;
        options.frames = &frames;
        codec::encodeGif(all[0], {}, options, out);
#endif
        return std::string(out.begin(), out.end());
    }
    static codec::Decoded read(const std::string& bytes) {
        const std::vector<std::uint8_t> b = bytesOf(bytes);
#ifdef IMAGE_HAVE_GIF
        if (bytes.rfind("GIF", 0) == 0) return codec::decodeGif(b.data(), b.size());
#endif
        return codec::readPicture(b.data(), b.size());
    }
    std::vector<Image> frames;
    std::string animation;
};

// -thumbnail 64 64 gives the animation of the three thumbnails, with the
// delays and loop count: the very file the writer makes of them.
TEST_F(Frames, EveryFrameGoesThroughTheChain) {
    std::vector<Image> thumbs;
    // The expected frames come from the library's own thumbnail, one at a time, without the tool.
    for (const Image& f : frames) thumbs.push_back(*thumbnail(f, 64, 64));
    const std::string expected = gif(thumbs, {50, 120, 70}, 3);
    const ToolRun toFile = runTool({"-i", animation, "-thumbnail", "64", "64", "-o", dir + "/small.gif"}, "");
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.err, "");
    EXPECT_EQ(readFile(dir + "/small.gif"), expected);
    // Through the standard streams too.
    const ToolRun piped = runTool({"-thumbnail", "64", "64"}, readFile(animation));
    EXPECT_EQ(piped.out, expected);
}

// The animation limit holds for what the chain makes of the frames, checked
// before the frames after the first are made: 300 frames of 32 x 32 read,
// but as 1024 x 1024 they would hold 314572800 pixels.
TEST_F(Frames, TheAnimationLimitHoldsForEveryStage) {
    const fuzz::Bytes bytes = fuzz::gifFlatFrames(32, 300);
    const std::string small = file("many.gif", std::string(bytes.begin(), bytes.end()));
    const ToolRun refused = runTool({"-i", small, "-size", "1024", "1024", "-o", dir + "/big.gif"}, "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "image: -size makes 300 frames of 1024 x 1024: more than 268435456 pixels together "
                           "(the animation limit)\n");
    const ToolRun within = runTool({"-i", small, "-size", "100", "100", "-o", dir + "/big.gif"}, "");
    EXPECT_EQ(within.status, 0) << within.err;
}

TEST_F(Frames, FramePicksOne) {
    for (const int n : {0, 1, 2}) {
        const ToolRun run = runTool({"-i", animation, "-frame", std::to_string(n), "-o", dir + "/one.png"}, "");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << n;
        const codec::Decoded one = read(readFile(dir + "/one.png"));
        EXPECT_EQ(pixelDifference(frames[static_cast<std::size_t>(n)], *one.image), "") << n;
    }
    // After the chain's other rows, it picks among the frames they made.
    const ToolRun late = runTool({"-i", animation, "-crop", "0", "0", "10", "10", "-frame", "2", "-format", "gif"}, "");
    EXPECT_EQ(read(late.out).frames.frameCount(), 1u);
    EXPECT_EQ(read(late.out).image->at(0, 0), (Pixel{200, 0, 50, 255}));
    const ToolRun beyond = runTool({"-i", animation, "-frame", "3", "-o", dir + "/none.png"}, "");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err, "image: -frame 3: the picture has 3 frames (0 to 2)\n");
}

// A format or an option that takes one picture gets the first frame, with a
// warning that names the count and -frame.
TEST_F(Frames, OnePictureTakesTheFirstFrameWithAWarning) {
    const std::string target = file("top.bmp", encodeBmp(frames[1]));
    const std::string lines = file("lines.txt", "1\n1 1 5 2  2 1 6 3\n");
    const struct {
        std::vector<std::string> args;
        std::string warning;
    } cases[] = {
        {{"-i", animation, "-o", dir + "/first.png"},
         "-o " + dir + "/first.png takes one picture: the first of the 3 frames is used (-frame <n> picks another)"},
        {{"-i", animation, "-format", "png"},
         "standard output (png) takes one picture: the first of the 3 frames is used (-frame <n> picks another)"},
        {{"-i", animation, "-morph", target, lines, "0", "-format", "gif"},
         "-morph takes one picture: the first of the 3 frames is used (-frame <n> picks another)"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args, "");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "image: warning: " + c.warning + "\n");
        const codec::Decoded out = read(run.out.empty() ? readFile(dir + "/first.png") : run.out);
        EXPECT_EQ(out.frames.frameCount(), 1u) << c.warning;
        EXPECT_EQ(out.image->at(0, 0), frames[0].at(0, 0)) << c.warning;
    }
}

// A chain that writes one picture decodes only the first frame: an animation
// cut inside its last frame, which a chain that keeps every frame refuses,
// gives the first frame and the same warning, streamed or whole (two -i).
TEST_F(Frames, OnePictureWrittenDecodesOnlyTheFirstFrame) {
    const std::string bytes = readFile(animation);
    const std::string cut = file("cut.gif", bytes.substr(0, bytes.size() - 6));
    const std::string taken = "takes one picture: the first of the 3 frames is used (-frame <n> picks another)\n";
    const struct {
        std::vector<std::string> args;
        std::string input, warning;
    } cases[] = {
        {{"-format", "pnm"}, cut, "standard output (pnm) "},
        {{"-i", cut, "-o", dir + "/first.ppm"}, "", "-o " + dir + "/first.ppm "},
        {{"-i", cut, "-i", cut, "-o", dir + "/first.ppm"}, "", "-o " + dir + "/first.ppm "},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args, c.input.empty() ? "" : readFile(c.input));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "image: warning: " + c.warning + taken);
        const codec::Decoded out = read(run.out.empty() ? readFile(dir + "/first.ppm") : run.out);
        EXPECT_EQ(pixelDifference(frames[0], *out.image), "") << c.warning;
    }
    EXPECT_EQ(runTool({"-i", cut, "-o", dir + "/all.gif"}, "").status, 1);
    EXPECT_EQ(runTool({"-i", cut, "-o", dir + "/first.png", "-o", dir + "/all.gif"}, "").status, 1);
}

}  // namespace
}  // namespace img::test
