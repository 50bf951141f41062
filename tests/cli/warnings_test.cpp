// Values that are not wholly numbers: one warning line each, and the run
// exactly as it would be with the value that was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/hostile_inputs.h"
#include "support/test_support.h"

using namespace img::test;

namespace {

std::string picture() { return encodeBmp(randomImage(6, 4, 5)); }

struct Word {
    const char* word;
    const char* wholeReadAs;  // null: a whole number, no warning
    const char* realReadAs;   // null: a number, no warning
};

// What -quantize and -gamma were given, what each warns, and so what they read.
const Word words[] = {
    {"abc", "0", "0"},
    {"1,5", "1", "1"},
    {"-sharpen", "0", "0"},
    {"1e3", "1", nullptr},
    {" 12", nullptr, nullptr},
    {"\t+7", nullptr, nullptr},
    {"-0", nullptr, nullptr},
    {"2147483647", nullptr, nullptr},
    {"-2147483648", nullptr, nullptr},
    {"0x10", "0", nullptr},
    {"1e400", "1", nullptr},
    {"nan", "0", nullptr},
    {"", "0", "0"},
    {"  ", "0", "0"},
    {"12 ", "12", "12"},
    {" 2.5x", "2", "2.5"},
    {"+", "0", "0"},
    {"- 3", "0", "0"},
};

void expectWarning(const std::string& option, const std::string& word, const char* readAs, const char* what) {
    const ToolRun run = runTool({option, word}, picture());
    EXPECT_EQ(run.status, 0) << option << " '" << word << "': " << run.err;
    if (!readAs) {
        EXPECT_EQ(run.err, "") << option << " '" << word << "'";
        return;
    }
    // An option word in a value's place also says what the option takes.
    const std::string takes = word == "-sharpen" ? " (" + option + " takes " + (option == "-gamma" ? "<gamma>" : "<nbits>") + ")" : "";
    EXPECT_EQ(run.err, "image: warning: " + option + ": \"" + word + "\" is not " + what + "; read as " + readAs +
                           takes + "\n");
    // The same bytes as a run with the value that was read.
    const ToolRun plain = runTool({option, readAs}, picture());
    EXPECT_EQ(plain.err, "");
    EXPECT_TRUE(run.out == plain.out) << option << " '" << word << "'";
}

}  // namespace

TEST(Warnings, WholeNumbers) {
    for (const Word& w : words) expectWarning("-quantize", w.word, w.wholeReadAs, "a whole number");
    // Beyond 32 bits: read as the C library's atoi reads it (1 where long has 64 bits).
    for (const char* word : {"4294967297", "2147483648", "-2147483649", "99999999999999999999"}) {
        const std::string readAs = std::to_string(std::atoi(word));
        const ToolRun run = runTool({"-crop", "0", "0", "3", word}, picture());
        const std::string line =
            "image: warning: -crop: \"" + std::string(word) + "\" is not a whole number; read as " + readAs + "\n";
        EXPECT_EQ(run.err.substr(0, line.size()), line);
    }
}

TEST(Warnings, RealNumbers) {
    for (const Word& w : words) expectWarning("-gamma", w.word, w.realReadAs, "a number");
    for (const char* word : {"inf", "-Infinity", "0x1p-2", "1e-400", ".5", "5."}) expectWarning("-gamma", word, nullptr, "");
}

TEST(Warnings, OneLinePerValueInOrderAcrossOptions) {
    const ToolRun run = runTool({"-shift", "1x", "2", "-blur", "-sharpen", "-sampling", "one"}, picture());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "image: warning: -shift: \"1x\" is not a number; read as 1\n"
              "image: warning: -blur: \"-sharpen\" is not a whole number; read as 0 (-blur takes <maskSize>)\n"
              "image: warning: -sampling: \"one\" is not a whole number; read as 0\n");
    // A value left out: the option word in its place says what the option takes.
    const ToolRun short_ = runTool({"-thumbnail", "16", "-o", "x.jpg"}, picture());
    EXPECT_EQ(short_.status, 1);
    EXPECT_EQ(short_.err.rfind("image: warning: -thumbnail: \"-o\" is not a whole number; read as 0 (-thumbnail takes "
                               "<width> <height>)\nimage: invalid option: x.jpg\n", 0),
              0u)
        << short_.err;
    // The warning comes before an error of the same option.
    const ToolRun failed = runTool({"-crop", "9x", "0", "1", "1"}, picture());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.rfind("image: warning: -crop: \"9x\" is not a whole number; read as 9\nimage: crop rectangle", 0),
              0u)
        << failed.err;
    EXPECT_EQ(failed.out, "");
}

TEST(Warnings, OptionsAfterTheLastOutputReachNothing) {
    const std::string dir = makeTempDir();
    const std::string a = dir + "/a.bmp", b = dir + "/b.pnm";
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> unreached;
    };
    // -info writes too: what comes before it reaches its facts.
    const std::vector<Case> cases = {
        {{"-o", a, "-saturation", "0"}, {"-saturation"}},
        {{"-o", a, "-blur", "3", "-info"}, {}},
        {{"-info", "-negate"}, {"-negate"}},
        {{"-blur", "3", "-o", a, "-saturation", "0", "-sharpen", "-format", "pnm"}, {"-saturation", "-sharpen", "-format"}},
        {{"-o", a, "-blur", "3", "-o", b}, {}},
        {{"-o", a, "-quality", "80", "-o", b}, {}},
        {{"-saturation", "0", "-o", a}, {}},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.words, picture());
        std::string expected;
        const std::string writer = c.words[0] == "-info" ? "-info" : "-o";
        for (const std::string& word : c.unreached)
            expected += "image: warning: " + word + ": follows the last " + writer + " and reaches no output\n";
        EXPECT_EQ(run.status, 0) << c.words.size();
        EXPECT_EQ(run.err, expected) << c.words.size();
        EXPECT_EQ(run.out.empty(), std::find(c.words.begin(), c.words.end(), "-info") == c.words.end());
    }
    // The file holds the picture as it was at its -o.
    EXPECT_EQ(runTool({"-o", a, "-saturation", "0"}, picture()).status, 0);
    EXPECT_EQ(readFile(a), runTool({}, picture()).out);
}

TEST(Warnings, AProfileTooLargeForJpegIsLeftOutWithAWarning) {
#if IMAGE_HAVE_PNG && IMAGE_HAVE_JPEG
    const img::fuzz::Bytes png = img::fuzz::pngRepeatedProfile(1, 16707348);  // whole words, one past the 255 segments
    const std::string input(png.begin(), png.end());
    const std::string dir = makeTempDir(), jpeg = dir + "/out.jpg";
    const std::string leftOut = "the ICC profile of 16707348 bytes is left out: a JPEG holds one of 16707345 bytes at most\n";
    // Streamed, and on the whole picture (-frame).
    for (const std::vector<std::string>& prefix : {std::vector<std::string>{}, {"-frame", "0"}}) {
        std::vector<std::string> toFile = prefix, toOutput = prefix;
        toFile.insert(toFile.end(), {"-o", jpeg});
        toOutput.insert(toOutput.end(), {"-format", "jpeg"});
        const ToolRun file = runTool(toFile, input);
        EXPECT_EQ(file.status, 0);
        EXPECT_EQ(file.err, "image: warning: " + jpeg + ": " + leftOut);
        const ToolRun output = runTool(toOutput, input);
        EXPECT_EQ(output.status, 0);
        EXPECT_EQ(output.err, "image: warning: " + leftOut);
        EXPECT_EQ(output.out.substr(0, 2), "\xff\xd8");
    }
#else
    GTEST_SKIP() << "needs PNG and JPEG";
#endif
}

// A row's values are converted, and warned of, in their order, before the
// operation refuses any of them.
TEST(Warnings, InTheOrderOfTheValues) {
    const ToolRun crop = runTool({"-crop", "1x", "2x", "3", "2"}, picture());
    EXPECT_EQ(crop.err, "image: warning: -crop: \"1x\" is not a whole number; read as 1\n"
                        "image: warning: -crop: \"2x\" is not a whole number; read as 2\n");
    const ToolRun halve = runTool({"-halve", "32x"}, picture());
    EXPECT_EQ(halve.status, 1);
    EXPECT_EQ(halve.err, "image: warning: -halve: \"32x\" is not a whole number; read as 32\n"
                         "image: -halve 32: the count must be 0..31\n");
}
