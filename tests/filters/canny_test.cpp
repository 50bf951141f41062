// Canny's lines: where a step edge puts them, what hysteresis keeps, the
// thresholds it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "image/error.hpp"
#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// A picture of gray columns: value(x, y) for each pixel.
template <class Value>
Image grays(int width, int height, Value value) {
    std::vector<int> v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) v.push_back(value(x, y));
    return grayImage(width, height, v);
}

std::vector<int> whiteColumns(const Image& image, int y) {
    std::vector<int> out;
    for (int x = 0; x < image.width; ++x)
        if (image.at(x, y).r == 255) out.push_back(x);
    return out;
}

}  // namespace

TEST(Canny, AStepGivesOneLineOnePixelWideAndKeepsAlpha) {
    // Black up to column 9, white from 10: the two equal gradients at 9 and
    // 10 keep the first. A transposed step gives the same line across.
    Image across = grays(20, 12, [](int x, int) { return x < 10 ? 0 : 255; });
    for (int p = 0; p < across.pixelCount; ++p) across.pixels[p].a = static_cast<std::uint8_t>(p);
    canny(across, 20, 60);
    for (int y = 0; y < 12; ++y) EXPECT_EQ(whiteColumns(across, y), std::vector<int>{9}) << y;
    for (int p = 0; p < across.pixelCount; ++p) {
        EXPECT_EQ(across.pixels[p].a, static_cast<std::uint8_t>(p));
        EXPECT_TRUE(across.pixels[p].r == across.pixels[p].g && across.pixels[p].g == across.pixels[p].b);
    }
    Image down = grays(12, 20, [](int, int y) { return y < 10 ? 0 : 255; });
    canny(down, 20, 60);
    EXPECT_EQ(redValues(down), redValues(grays(12, 20, [](int, int y) { return y == 9 ? 255 : 0; })));
}

TEST(Canny, HysteresisKeepsWeakLinesJoinedToStrongOnes) {
    // A column step at 9|10 whose bright side fades down the rows: a
    // gradient of about 2.5 times the bright value, strong at the top, weak
    // below, joined along the line.
    const auto fading = [](int top, int fall) {
        return grays(20, 48, [=](int x, int y) { return x < 10 ? 0 : top - fall * y; });
    };
    // One pixel a row, on either side of the step (rounding decides which).
    const auto onLine = [](const std::vector<int>& white) { return white.size() == 1 && (white[0] == 9 || white[0] == 10); };
    struct Case {
        int top, fall, low, high;
        bool whole;  // every row has the line, else none has it
    };
    for (const Case& c : std::vector<Case>{
             {255, 4, 100, 400, true},   // strong at the top: the weak rows join it
             {150, 2, 100, 400, false},  // weak all along: nothing
             {150, 2, 100, 300, true},   // high lowered: the top is strong again
             {255, 4, 200, 400, false},  // low above the bottom rows: the line stops
         }) {
        Image image = fading(c.top, c.fall);
        canny(image, c.low, c.high);
        int rows = 0;
        for (int y = 0; y < 48; ++y) rows += onLine(whiteColumns(image, y));
        if (c.whole) EXPECT_EQ(rows, 48) << c.top << " " << c.low << " " << c.high;
        else EXPECT_LT(rows, 48) << c.top << " " << c.low << " " << c.high;
        if (!c.whole && c.top == 150) EXPECT_EQ(rows, 0);
    }
    // A flat picture has no line; nor has one without pixels.
    Image flat = grays(5, 5, [](int, int) { return 77; });
    canny(flat, 0, 0);
    EXPECT_EQ(redValues(flat), std::vector<int>(25, 0));
    Image none;
    canny(none, 1, 2);
}

TEST(Canny, RefusesThresholdsOutOfOrder) {
    for (const auto& [low, high] : std::vector<std::pair<int, int>>{{-1, 10}, {90, 30}}) {
        Image image = randomImage(4, 4, 1);
        const Image before(image);
        try {
            canny(image, low, high);
            FAIL() << low << " " << high;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "canny thresholds " + std::to_string(low) + " " + std::to_string(high) +
                                                 ": they must be 0 <= low <= high");
        }
        EXPECT_EQ(redValues(image), redValues(before));
    }
}
