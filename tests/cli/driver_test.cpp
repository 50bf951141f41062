/*
 * Drives the image tool as a command line would and compares exit status, standard output and
 * standard error exactly. Most tests hand option words and input bytes to runTool and inspect the
 * ToolRun it returns; the null device test calls cli::runImageTool with its own open streams
 * instead. Together they pin an order of work: -help and -version are looked for in all the words
 * first, then the picture is read and the options run, and the result is written only if the chain
 * succeeded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "image/io.hpp"
#include "image/version.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Compared character for character, so a change to an option's spelling or order in the driver has
// to be made here too. Error tests expect it straight after their one-line message.
const std::string usage =
    "Usage: image [-option [arg ...] ...]\n"
    "-help\n-brightness <factor>\n-contrast <factor>\n-saturation <factor>\n-gamma <gamma>\n"
    "-crop <x> <y> <width> <height>\n-quantize <nbits>\n-randomDither <nbits>\n"
    "-FloydSteinbergDither <nbits>\n-blur <maskSize>\n-sharpen\n-edgeDetect <threshold>\n"
    "-size <sx> <sy>\n-shift <tx> <ty>\n-fun\n"
    "-composite <bottomMaskFileName> <topImageFileName> <topMaskFileName>\n"
    "-morph <dstImageFileName> <correspondencesFileName> <t>\n-sampling <method no>\n";

// Relies on randomImage giving equal pixels for equal arguments: tests feed one call's bytes to
// the tool and compare the output with another call's.
std::string smallPicture() { return encodeBmp(randomImage(5, 3, 1)); }

}  // namespace

TEST(Driver, HelpAnywherePrintsUsageBeforeReadingInput) {
    // -help stands alone, where -sampling expects its argument, after an invalid word, and after a
    // complete option, so neither parsing nor validation may come first.
    const std::vector<std::vector<std::string>> lines = {
        {"-help"}, {"-sampling", "-help"}, {"foo", "-help"}, {"-sampling", "1", "-help"}};
    for (const auto& words : lines) {
        // An empty input proves nothing was read: reading it would fail differently.
        const ToolRun run = runTool(words, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Driver, VersionAnywhereWinsOverAllButHelp) {
    const std::string version = std::string("image ") + IMAGE_VERSION_STRING + "\nformats: " + img::formats() + "\n";
    // The words before -version include an unknown option and a -crop without its four numbers;
    // neither may be reported.
    const std::vector<std::vector<std::string>> lines = {
        {"-version"}, {"-blur", "3", "-version"}, {"-nosuchoption", "-version"}, {"-crop", "-version"}};
    for (const auto& words : lines) {
        // Nothing is read: an empty input would fail any option.
        const ToolRun run = runTool(words, "");
        EXPECT_EQ(run.status, 0) << words.front();
        EXPECT_EQ(run.out, version) << words.front();
        EXPECT_EQ(run.err, "") << words.front();
    }
    // Both orders are tried, so -help wins by rank and not by position.
    for (const auto& words : {std::vector<std::string>{"-version", "-help"}, {"-help", "-version"}}) {
        const ToolRun run = runTool(words, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Driver, InvalidWordsGiveMessageAndUsage) {
    // The empty word is a case of its own: its message ends right after "invalid option: ".
    for (const std::string word : {"-Help", "--help", "foo", "-", "-nosuchoption", ""}) {
        const ToolRun run = runTool({word}, smallPicture());
        EXPECT_EQ(run.status, 1) << word;
        EXPECT_EQ(run.err, "image: invalid option: " + word + "\n" + usage) << word;
        EXPECT_EQ(run.out, "") << word;
    }
}

TEST(Driver, NoWordsReencodesThePicture) {
    // The input carries odd header fields; the output is the writer's own form.
    std::string input = smallPicture();
    // Offset 38 is 14 bytes of file header plus 24 into the info header, the low byte of the
    // horizontal resolution.
    input[38] = 7;  // resolution
    input[6] = 1;   // reserved
    const ToolRun run = runTool({}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, smallPicture());
}

TEST(Driver, ThePictureGoesToTheNullDevice) {
    // A character device, but no terminal: image ... > NUL must write.
#ifdef _WIN32
    const char* nullDevice = "NUL";
#else
    const char* nullDevice = "/dev/null";
#endif
    const std::string dir = makeTempDir();
    writeFile(dir + "/in", smallPicture());
    std::FILE* input = std::fopen((dir + "/in").c_str(), "rb");
    std::FILE* errors = std::fopen((dir + "/err").c_str(), "wb");
    std::FILE* sink = std::fopen(nullDevice, "wb");
    ASSERT_TRUE(input && errors && sink);
    EXPECT_FALSE(cli::isTerminal(sink));
    EXPECT_FALSE(cli::isTerminal(input));
    char name[] = "image";
    // Ends with a null pointer as main's argv does; the count of 1 passed below means no option
    // words.
    char* argv[] = {name, nullptr};
    EXPECT_EQ(cli::runImageTool(1, argv, input, sink, errors), 0);
    // Closing flushes the error text before it is read back, and Windows would not delete files
    // that are still open.
    std::fclose(input), std::fclose(errors), std::fclose(sink);
    EXPECT_EQ(readFile(dir + "/err"), "");
    std::filesystem::remove_all(dir);
}

TEST(Driver, SamplingAsLastWordReadsThePictureThenComplains) {
    const ToolRun good = runTool({"-sampling"}, smallPicture());
    EXPECT_EQ(good.status, 1);
    EXPECT_EQ(good.err, "Too few arguments for -sampling\n" + usage);
    EXPECT_EQ(good.out, "");
    // The picture is read first, so a damaged one is what gets reported.
    const ToolRun bad = runTool({"-sampling"}, "XX");
    EXPECT_EQ(bad.status, 1);
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(bad.err.rfind("image: ", 0), 0u) << bad.err;
    EXPECT_EQ(bad.err.find("Too few"), std::string::npos);
}

TEST(Driver, SamplingKeepsPixels) {
    // An argument that is no number is accepted too, and neither use changes a pixel.
    const ToolRun run = runTool({"-sampling", "2", "-sampling", "abc"}, smallPicture());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, smallPicture());
}

TEST(Driver, MissingOrDamagedPictureIsReported) {
    std::string truncated = smallPicture();
    // A row of 5 pixels is 15 bytes plus 1 of padding, so the missing byte is mere padding, and
    // still an error.
    truncated.resize(truncated.size() - 1);
    for (const std::string& input : {std::string(), std::string("hello"), truncated}) {
        const ToolRun run = runTool({}, input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("image: ", 0), 0u) << run.err;
        // "image: " is 7 characters, so this demands at least one character of message besides the
        // newline.
        EXPECT_GT(run.err.size(), 8u);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Driver, ValidThenInvalidOptionWritesNothing) {
    // The picture has been read and a valid option run by the time the bad word is met, yet no
    // partial result may appear.
    const ToolRun run = runTool({"-sampling", "1", "bogus"}, smallPicture());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "image: invalid option: bogus\n" + usage);
}
