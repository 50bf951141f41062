/*
 * Writes small text files and reads them back with readCorrespondences, which takes a count and
 * then, for each correspondence, four numbers of a source line and four of a destination line. The
 * fixture holds the three results the reader fills and gives each text a file of its own. The
 * tests of good input compare those results directly, while the tests of bad input go through
 * errorOf, which turns the exception into its message and checks that the results were left alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Takes the numbers in the order the file gives them, so an expected segment reads like its line
// of text.
LineSegment segment(double x1, double y1, double x2, double y2) { return {{x1, y1}, {x2, y2}}; }

class Correspondences : public TempFiles {
protected:
    // Hides the two-argument function of the base class, hence the qualified call. The counter
    // gives each text a new name (lines0, lines1 and so on), so no file of a test overwrites an
    // earlier one.
    std::string file(const std::string& text) { return TempFiles::file("lines" + std::to_string(files++), text); }
    // Reads into results that already hold something, to see they stay.
    std::string errorOf(const std::string& path) {
        // None of the bad files below gives 7 as its count, so a reader that stored the count
        // before it failed would be noticed.
        count = 7;
        source = {segment(1, 1, 1, 1)};
        destination = source;
        try {
            readCorrespondences(path.c_str(), count, source, destination);
        } catch (const Error& e) {
            EXPECT_EQ(count, 7);
            EXPECT_EQ(source.size(), 1u);
            EXPECT_EQ(destination.size(), 1u);
            return e.what();
        }
        // Matches no expected message, so input that is wrongly accepted fails the caller's
        // comparison.
        return "no error";
    }
    int files = 0;
    // Not a count the reader can deliver, so even a result of 0 shows that it was written.
    std::int32_t count = -1;
    std::vector<LineSegment> source, destination;
};

}  // namespace

TEST_F(Correspondences, ReadsGroupsInOrderWhateverTheLayout) {
    const std::vector<LineSegment> expectedSource = {segment(10, 20, 30, 40), segment(0, 0, 5, 5)};
    const std::vector<LineSegment> expectedDestination = {segment(12, 22, 32, 42), segment(1, 1, 6, 6)};
    // Line breaks, tabs and runs of blanks all separate numbers alike, and whatever follows the
    // last number needed is not read as an error.
    for (const std::string text : {"2\n10 20 30 40\n12 22 32 42\n0 0 5 5\n1 1 6 6\n",
                                   "2 10 20 30 40 12 22 32 42 0 0 5 5 1 1 6 6",
                                   "  2\n\n10\t20\n30 40 12 22 32 42 0 0\n5 5 1 1 6 6 trailing words"}) {
        readCorrespondences(file(text).c_str(), count, source, destination);
        EXPECT_EQ(count, 2) << text;
        EXPECT_EQ(source, expectedSource) << text;
        EXPECT_EQ(destination, expectedDestination) << text;
    }
}

TEST_F(Correspondences, NumbersAreSinglePrecisionWidened) {
    readCorrespondences(file("1 1.5 2.5 3.5 4.5 0.1 -0.1 1e3 7").c_str(), count, source, destination);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(source[0], segment(1.5, 2.5, 3.5, 4.5));
    // 0.1 has no exact binary form, so the nearest float, widened, differs from the double 0.1.
    // The values ending in .5 are exact in both and would not show the difference.
    EXPECT_EQ(destination[0], segment(static_cast<double>(0.1f), static_cast<double>(-0.1f), 1000, 7));
    EXPECT_NE(destination[0].p1.x, 0.1);
}

TEST_F(Correspondences, CountZeroGivesEmptyArrays) {
    readCorrespondences(file("0").c_str(), count, source, destination);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(destination.empty());
}

TEST_F(Correspondences, BadFilesNameTheFileAndTheCorrespondence) {
    // Eight numbers of one blank and one digit each: 16 bytes, just enough for one correspondence.
    const std::string eight = " 1 2 3 4 5 6 7 8";
    struct Case {
        std::string text;
        std::string message;  // after "<file>: "
    };
    // The count is checked against the bytes left before any line is read, so a huge count is
    // refused without reserving room for it. The two cases with a count of 2 that end early are
    // padded with blanks to 36 bytes, past the 32 that two correspondences need at least, so that
    // they get beyond this check and fail on the missing number. 1e39 is more than a float can
    // hold and becomes infinity, which is why its message says inf.
    const std::vector<Case> cases = {
        {"", "the count of correspondences: the file ends early"},
        {"two" + eight, "the count of correspondences: not a number"},
        {"-1" + eight, "negative count of correspondences -1"},
        {"3" + eight, "the count of correspondences 3 is more than the 16 bytes after it can hold"},
        {"2000000000" + eight, "the count of correspondences 2000000000 is more than the 16 bytes after it can hold"},
        // Beyond int: said as written, never wrapped.
        {"4000000000" + eight, "the count of correspondences 4000000000 is more than the 16 bytes after it can hold"},
        {"-4000000000" + eight, "negative count of correspondences -4000000000"},
        {"123456789012345678901234567890" + eight,
         "the count of correspondences 123456789012345678901234567890 is more than the 16 bytes after it can hold"},
        {"634636124681964611" + eight,
         "the count of correspondences 634636124681964611 is more than the 16 bytes after it can hold"},
        {"+-1" + eight, "the count of correspondences: not a number"},
        {"2" + eight + " 1 2 3 4 5 6 7      ", "correspondence 2, destination line, number 4: the file ends early"},
        {"2" + eight + "                    ", "correspondence 2, source line, number 1: the file ends early"},
        {"1 1 2 x 4 5 6 7 8  ", "correspondence 1, source line, number 3: not a number"},
        {"1 1 2 3 4 5 6 7 -  ", "correspondence 1, destination line, number 4: not a number"},
        {"1 1 2 3 4 nan 6 7 8", "correspondence 1, destination line: nan is not a finite number"},
        {"1 1 2 1e39 4 5 6 7 8", "correspondence 1, source line: inf is not a finite number"},
    };
    for (const Case& c : cases) {
        const std::string path = file(c.text);
        EXPECT_EQ(errorOf(path), path + ": " + c.message) << c.text;
    }
    // A file that cannot be opened is reported in another form, with the path inside the sentence
    // and the system's reason after it.
    const std::string missing = dir + "/missing.txt";
    EXPECT_EQ(errorOf(missing), "cannot open " + missing + ": No such file or directory");
}
