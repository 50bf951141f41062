/*
 * Checks fun, which sorts pixels into red, green, blue or unclassified, picks one winning colour
 * and turns the pixels outside it into opaque grays. The class boundaries are tested directly
 * through colourClass, while the vote is observed from outside by comparing a picture before and
 * after the call. If no pixel has a class, there is no winner and the picture must stay as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/fun.h"
#include "core/pixel.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};

// Alpha is forced to 255 whatever p had, because fun makes the pixels it grays opaque.
Pixel grayOf(const Pixel& p) {
    const std::uint8_t l = luminance(p);
    return {l, l, l, 255};
}

// Runs fun on a one-row picture and reports which pixels kept their colour.
std::vector<bool> kept(const std::vector<Pixel>& row) {
    Image image(static_cast<std::int32_t>(row.size()), 1);
    for (std::size_t i = 0; i < row.size(); ++i) image.pixels[i] = row[i];
    fun(image);
    std::vector<bool> k;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // An opaque pixel equal to its own gray, such as black, would count as kept, so rows
        // passed here need coloured pixels.
        k.push_back(image.pixels[i] == row[i]);
        if (!k.back()) {
            EXPECT_EQ(image.pixels[i], grayOf(row[i]));
        }
    }
    return k;
}

}  // namespace

TEST(Fun, ClassesAgreeWithTheIntegerTests) {
    // Every component value against every sum of the other two.
    for (int c = 0; c < 256; ++c)
        for (int others = 0; others <= 510; ++others) {
            // Splits the sum into two bytes without changing it: 300 becomes 255 and 45.
            const auto hi = static_cast<std::uint8_t>(others > 255 ? 255 : others);
            const auto lo = static_cast<std::uint8_t>(others - hi);
            const auto v = static_cast<std::uint8_t>(c);
            // Integer arithmetic keeps the 1.15 ratio exact, and equality is not dominance: 115
            // against 100 gives 11500 on both sides.
            const bool dominant = 100 * c > 115 * others;
            ASSERT_EQ(colourClass({hi, v, lo, 255}) == 'g', dominant) << c << " " << others;
            if (colourClass({hi, v, lo, 255}) == 'g') continue;
            ASSERT_EQ(colourClass({hi, lo, v, 255}) == 'b', dominant) << c << " " << others;
            ASSERT_EQ(colourClass({v, hi, lo, 255}) == 'r', dominant) << c << " " << others;
        }
    EXPECT_EQ(colourClass(red), 'r');
    EXPECT_EQ(colourClass(green), 'g');
    EXPECT_EQ(colourClass(blue), 'b');
    EXPECT_EQ(colourClass({0, 0, 0, 255}), 'x');
}

// Every pixel listed lies exactly on the boundary, for example 100 * 207 = 115 * 180 = 20700. The
// pure green beside it makes green win, so the first pixel survives only if it is classed green
// too.
TEST(Fun, BoundaryCasesAreNotGreen) {
    // A test in double precision with 1.15 would call each of them green.
    for (const Pixel p : {Pixel{100, 115, 0, 255}, Pixel{180, 207, 0, 255}, Pixel{100, 230, 100, 255},
                          Pixel{0, 253, 220, 255}})
        EXPECT_EQ(kept({p, green}), (std::vector<bool>{false, true})) << int(p.g);
    // One step higher, 100 * 116 = 11600 exceeds 11500, so both pixels are green.
    EXPECT_EQ(kept({{100, 116, 0, 255}, green}), (std::vector<bool>{true, true}));
}

TEST(Fun, VoteOrders) {
    struct Case {
        std::vector<Pixel> row;
        char winner;
    };
    // Counts alone do not settle the winner: blue also takes the 2 to 2 tie with green in the
    // first row.
    const std::vector<Case> cases = {
        {{green, green, blue, blue}, 'b'},
        {{red, red, green, blue}, 'b'},  // red is the most frequent, blue still wins
        {{red, green, red, blue, red}, 'r'},
        {{blue, green, green, red, green}, 'g'},
    };
    for (const Case& c : cases) {
        std::vector<bool> expected;
        for (const Pixel& p : c.row) expected.push_back(colourClass(p) == c.winner);
        EXPECT_EQ(kept(c.row), expected) << c.winner;
    }
}

TEST(Fun, UnclassifiedPixelsNeitherVoteNorSurvive) {
    const Pixel white{255, 255, 255, 255}, gray{100, 100, 100, 40};
    const Pixel translucentRed{200, 10, 10, 3};
    Image image(5, 1);
    // Only the two translucent reds have a class, so red wins. They keep their alpha of 3, while
    // the other three become opaque, even the fully transparent black.
    const Pixel row[] = {white, translucentRed, gray, {0, 0, 0, 0}, translucentRed};
    for (int i = 0; i < 5; ++i) image.pixels[i] = row[i];
    fun(image);
    EXPECT_EQ(image.pixels[0], (Pixel{254, 254, 254, 255}));
    EXPECT_EQ(image.pixels[1], translucentRed);
    EXPECT_EQ(image.pixels[2], (Pixel{99, 99, 99, 255}));
    EXPECT_EQ(image.pixels[3], (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(image.pixels[4], translucentRed);
}

TEST(Fun, NoClassifiedPixelLeavesThePictureAlone) {
    // Equal components never dominate, since 100 * v cannot exceed 115 * 2v. Graying would show
    // here: 255 would become 254, and the alpha of 9 would become 255.
    Image image = grayImage(3, 2, {0, 1, 100, 128, 254, 255});
    image.pixels[2].a = 9;
    const Image original = image;
    fun(image);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) EXPECT_EQ(image.pixels[i], original.pixels[i]);
    Image empty(0, 0);
    fun(empty);
}
