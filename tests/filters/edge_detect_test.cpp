/*
 * Checks edgeDetect against a separate Sobel computation, against hand-made steps and ramps, and
 * through the command-line tool. The separate computation reads only the untouched input and
 * collects one 0 or 255 per pixel in raster order, so it can be compared directly with redValues.
 * Since edgeDetect works in place, the tests that need the input afterwards keep it and filter a
 * copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "filters/convolve.h"
#include "image/operations.hpp"
#include "core/pixel.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// The verdict written out from the Sobel formulas on the input itself.
std::vector<int> sobelVerdict(const Image& in, int threshold) {
    // Takes row before column, the reverse of Image::at, and clamps both, so a window hanging over
    // the right or bottom edge repeats the last column or row.
    auto at = [&](int y, int x) -> const Pixel& {
        return in.at(static_cast<int>(clampIndex(x, in.width)), static_cast<int>(clampIndex(y, in.height)));
    };
    // The cap must come before the 8-bit cast: a full step sums to 4 * 255 = 1020, which would
    // otherwise wrap to 252.
    auto gray = [](int r, int g, int b) {
        Pixel p{static_cast<std::uint8_t>(std::min(std::abs(r), 255)), static_cast<std::uint8_t>(std::min(std::abs(g), 255)),
                static_cast<std::uint8_t>(std::min(std::abs(b), 255)), 255};
        return static_cast<int>(luminance(p));
    };
    std::vector<int> out;
    for (int i = 0; i < in.height; ++i)
        for (int j = 0; j < in.width; ++j) {
            int h[3], v[3];
            for (int c = 0; c < 3; ++c) {
                auto P = [&](int y, int x) { const Pixel& p = at(y, x); return c == 0 ? p.r : c == 1 ? p.g : p.b; };
                // The window starts at (i, j) instead of being centred on it, so a pixel is judged
                // by what lies to its right and below.
                h[c] = P(i, j) + 2 * P(i + 1, j) + P(i + 2, j) - P(i, j + 2) - 2 * P(i + 1, j + 2) - P(i + 2, j + 2);
                v[c] = P(i + 2, j) + 2 * P(i + 2, j + 1) + P(i + 2, j + 2) - P(i, j) - 2 * P(i, j + 1) - P(i, j + 2);
            }
            const int a = gray(h[0], h[1], h[2]), b = gray(v[0], v[1], v[2]);
            out.push_back(std::sqrt(a * a + b * b) > threshold ? 255 : 0);
        }
    return out;
}

std::vector<int> columns(int width, int height, std::vector<int> row) {
    std::vector<int> all;
    for (int y = 0; y < height; ++y) all.insert(all.end(), row.begin(), row.begin() + width);
    return all;
}

}  // namespace

TEST(EdgeDetect, MatchesTheSobelFormulasAndKeepsAlpha) {
    for (int threshold : {-1, 0, 40, 100, 200, 359, 360}) {
        const Image in = randomImage(9, 6, static_cast<std::uint32_t>(threshold + 50), true);
        Image image(in);
        edgeDetect(image, threshold);
        EXPECT_EQ(redValues(image), sobelVerdict(in, threshold)) << threshold;
        for (int p = 0; p < image.pixelCount; ++p) {
            EXPECT_EQ(image.pixels[p].g, image.pixels[p].r);
            EXPECT_EQ(image.pixels[p].b, image.pixels[p].r);
            EXPECT_EQ(image.pixels[p].a, in.pixels[p].a);
        }
    }
}

TEST(EdgeDetect, StepsAreMarkedOnePixelUpAndLeft) {
    // The value jumps between columns 3 and 4. Only windows starting at columns 2 and 3 have 0 in
    // their first column and 255 in their last, so those two are marked.
    Image vertical = grayImage(8, 5, columns(8, 5, {0, 0, 0, 0, 255, 255, 255, 255}));
    edgeDetect(vertical, 100);
    EXPECT_EQ(redValues(vertical), columns(8, 5, {0, 0, 255, 255, 0, 0, 0, 0}));

    // Four pixels per row: index 12 begins row 3, the first white one. Windows starting in rows 1
    // and 2 straddle the step, hence marks at 4 to 11.
    std::vector<int> rows(24, 0), marked(24, 0);
    std::fill(rows.begin() + 12, rows.end(), 255);
    std::fill(marked.begin() + 4, marked.begin() + 12, 255);
    Image horizontal = grayImage(4, 6, rows);
    edgeDetect(horizontal, 100);
    EXPECT_EQ(redValues(horizontal), marked);
}

TEST(EdgeDetect, UniformBlackAndStrictThreshold) {
    Image uniform = uniformImage(5, 3, Pixel{40, 200, 7, 9});
    edgeDetect(uniform, 0);
    for (int p = 0; p < uniform.pixelCount; ++p) EXPECT_EQ(uniform.pixels[p], (Pixel{0, 0, 0, 9}));

    // At (0, 0): horizontal gradient 1 (luminance 0), vertical 101 (luminance 100).
    const Image ramp = grayImage(3, 3, {0, 0, 0, 0, 0, 0, 25, 25, 26});
    Image atThreshold(ramp), below(ramp), negative(ramp);
    edgeDetect(atThreshold, 100);
    edgeDetect(below, 99);
    edgeDetect(negative, -1);
    EXPECT_EQ(atThreshold.pixels[0].r, 0);
    EXPECT_EQ(below.pixels[0].r, 255);
    // The bottom-right pixel sees one input pixel nine times: black unless the threshold is negative.
    EXPECT_EQ(below.pixels[8].r, 0);
    EXPECT_EQ(redValues(negative), std::vector<int>(9, 255));
}

TEST(EdgeDetectOption, EdgeMapOfTheSample) {
    const std::string sample = readFile(samplePath());
    ImagePtr expected = decodeBmp(sample);
    edgeDetect(*expected, 100);
    // Trailing letters cost only a warning: the leading number is used, the status stays 0 and the
    // output matches the in-process result byte for byte.
    const ToolRun run = runTool({"-edgeDetect", "100abc"}, sample);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "image: warning: -edgeDetect: \"100abc\" is not a whole number; read as 100\n");
    EXPECT_EQ(run.out, encodeBmp(*expected));
}
