// Each point-filter row once through the built tool, against the same
// operation called in-process on the decoded input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "filters/fun.h"
#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(PointFilterRows, ThroughTheTool) {
    struct Case {
        std::vector<std::string> words;
        std::function<void(Image&)> run;
        bool warns = false;  // a value not wholly a number (tests/cli/warnings_test.cpp has the lines)
    };
    const std::vector<Case> cases = {
        {{"-brightness", "-0.5"}, [](Image& i) { brightness(i, -0.5); }},
        {{"-brightness", "1.3"}, [](Image& i) { brightness(i, 1.3); }},
        {{"-contrast", "1.7"}, [](Image& i) { contrast(i, 1.7); }},
        {{"-saturation", "2.5"}, [](Image& i) { saturation(i, 2.5); }},
        {{"-gamma", "2.2"}, [](Image& i) { gamma(i, 2.2); }},
        {{"-gamma", "abc"}, [](Image& i) { gamma(i, 0.0); }, true},
        {{"-quantize", "2.9"}, [](Image& i) { quantize(i, 2); }, true},
        {{"-quantize", "3e1"}, [](Image& i) { quantize(i, 3); }, true},  // atoi, not atof
        // The tool never seeds: its draws are those after srand(1).
        {{"-randomDither", "2"}, [](Image& i) { std::srand(1); randomDither(i, 2); }},
        {{"-FloydSteinbergDither", "1"}, [](Image& i) { floydSteinbergDither(i, 1); }},
        {{"-fun"}, [](Image& i) { fun(i); }},
        {{"-quantize", "3", "-fun", "-brightness", "0.8"},
         [](Image& i) { quantize(i, 3); fun(i); brightness(i, 0.8); }},
    };
    Image picture = randomImage(13, 7, 77);
    // A few clear colours so that fun has something to keep.
    for (std::int32_t i = 0; i < 20; ++i) picture.pixels[i * 3] = Pixel{static_cast<std::uint8_t>(200 + i), 10, 20, 255};
    const std::string input = encodeBmp(picture);
    for (const Case& c : cases) {
        ImagePtr expected = decodeBmp(input);
        c.run(*expected);
        const ToolRun run = runTool(c.words, input);
        EXPECT_EQ(run.status, 0) << c.words[0];
        EXPECT_EQ(run.err.rfind("image: warning: " + c.words[0] + ": ", 0) == 0, c.warns) << run.err;
        EXPECT_EQ(run.err.empty(), !c.warns) << run.err;
        EXPECT_EQ(run.out, encodeBmp(*expected)) << c.words[0];
        EXPECT_NE(run.out, input) << c.words[0];
    }
}

TEST(PointFilterRows, ValueRowsCheckTheirCountBeforeReading) {
    for (const char* word : {"-brightness", "-contrast", "-saturation", "-gamma", "-quantize", "-randomDither",
                             "-FloydSteinbergDither"}) {
        // Empty input: reading it would give a different message.
        const ToolRun run = runTool({word}, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(std::string("Too few arguments for ") + word + "\n", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}
