#include "resample/thumbnail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image/error.hpp"
#include "resample/resample_test_support.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// The rule as doc/image.1 writes it, in plain doubles with the C library's
// sine: the source position of a destination centre, the stretched kernel,
// taps beyond an edge added to the edge pixel, weights rounded to 2^14.
double lanczos3(double t) {
    if (t == 0.0) return 1.0;
    if (std::fabs(t) >= 3.0) return 0.0;
    const double pi = 3.141592653589793;
    return 3.0 * std::sin(pi * t) * std::sin(pi * t / 3.0) / (pi * pi * t * t);
}

std::vector<std::vector<int>> writtenWeights(int source, int destination) {
    const double f = std::max(1.0, static_cast<double>(source) / destination);
    std::vector<std::vector<int>> all;
    for (int d = 0; d < destination; ++d) {
        const double centre = (d + 0.5) * source / destination - 0.5;
        std::vector<double> w(static_cast<std::size_t>(source), 0.0);
        for (int i = static_cast<int>(std::floor(centre - 3 * f)) - 1; i <= centre + 3 * f + 1; ++i)
            w[static_cast<std::size_t>(std::clamp(i, 0, source - 1))] += lanczos3((i - centre) / f);
        double total = 0.0;
        for (double v : w) total += v;
        std::vector<int> q;
        int sum = 0;
        std::size_t largest = 0;
        for (std::size_t p = 0; p < w.size(); ++p) {
            q.push_back(static_cast<int>(std::floor(w[p] * 16384 / total + 0.5)));
            sum += q.back();
            if (w[p] > w[largest]) largest = p;
        }
        q[largest] += 16384 - sum;
        all.push_back(q);
    }
    return all;
}

// Colour weighted by alpha: sums of w a c over sums of w a, rounded to
// nearest; colour 0 where the alpha is 0.
Image writtenThumbnail(const Image& image, int width, int height) {
    const auto wx = writtenWeights(image.width, width);
    const auto wy = writtenWeights(image.height, height);
    Image out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            long long sums[4] = {0, 0, 0, 0};
            for (int i = 0; i < image.width; ++i)
                for (int j = 0; j < image.height; ++j) {
                    const Pixel& p = image.at(i, j);
                    const long long w = static_cast<long long>(wx[x][i]) * wy[y][j];
                    sums[0] += w * p.a * p.r, sums[1] += w * p.a * p.g, sums[2] += w * p.a * p.b, sums[3] += w * p.a;
                }
            const auto byte = [](double v) {
                return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
            };
            const std::uint8_t a = byte(sums[3] / double(1LL << 28));
            std::uint8_t c[3] = {0, 0, 0};
            if (a != 0)
                for (int k = 0; k < 3; ++k) c[k] = byte(double(sums[k]) / double(sums[3]));
            out.at(x, y) = Pixel{c[0], c[1], c[2], a};
        }
    return out;
}

std::string bytes(const Image& image) {
    return std::string(reinterpret_cast<const char*>(image.pixels), sizeof(Pixel) * image.pixelCount);
}

}  // namespace

TEST(Thumbnail, MatchesTheWrittenRule) {
    struct Case {
        int w, h, boxW, boxH;
    };
    // Shrinking, enlarging, 1-pixel sides and factors that are not whole.
    for (const Case c : {Case{7, 5, 3, 3}, Case{9, 4, 4, 0}, Case{5, 3, 11, 0}, Case{1, 6, 0, 2}, Case{13, 7, 6, 6},
                         Case{2, 2, 7, 7}, Case{40, 3, 7, 0}}) {
        const Image source = randomImage(c.w, c.h, static_cast<std::uint32_t>(c.w * 31 + c.h), true);
        const ImagePtr got = thumbnail(source, c.boxW, c.boxH);
        EXPECT_EQ(bytes(*got), bytes(writtenThumbnail(source, got->width, got->height)))
            << c.w << " x " << c.h << " in " << c.boxW << " x " << c.boxH;
        EXPECT_EQ(got->samplingMethod, 0);
    }
}

TEST(Thumbnail, SmallCasesByHand) {
    // 2 x 2 to 1 x 1: every weight is 2^13. Alpha is the mean of the four,
    // halves up; colour the mean of the two opaque pixels, the transparent
    // ones weighing nothing.
    EXPECT_EQ(rgba(thumbnail(imageOf(2, 2, {{10, 1, 0, 255}, {21, 0, 1, 255}, {30, 0, 1, 0}, {40, 1, 0, 0}}), 1, 1)
                       ->pixels[0]),
              (Rgba{16, 1, 1, 128}));
    // Alpha 51 and 204: colour (51 * 100 + 204 * 200) / 255 = 180.
    EXPECT_EQ(rgba(thumbnail(imageOf(2, 1, {{100, 0, 0, 51}, {200, 0, 0, 204}}), 1, 1)->pixels[0]),
              (Rgba{180, 0, 0, 128}));
    // Same size: the weights are 1 at the centre and sin(k pi) = 0 elsewhere;
    // only a fully transparent pixel loses its colour.
    const Image source = randomImage(7, 5, 3, true);
    Image expected = source;
    for (std::int32_t i = 0; i < expected.pixelCount; ++i)
        if (expected.pixels[i].a == 0) expected.pixels[i] = Pixel{0, 0, 0, 0};
    EXPECT_EQ(bytes(*thumbnail(source, 7, 5)), bytes(expected));
    EXPECT_EQ(bytes(*thumbnail(source, 0, 5)), bytes(expected));
}

TEST(Thumbnail, FlatStaysExactlyFlat) {
    struct Case {
        int w, h, boxW, boxH;
    };
    for (const Pixel colour : {Pixel{255, 255, 255, 255}, Pixel{0, 0, 0, 0}, Pixel{1, 128, 254, 77}})
        for (const Case c : {Case{6000, 4, 256, 256}, Case{301, 203, 17, 0}, Case{3, 5, 40, 40}, Case{1, 1, 5, 0},
                             Case{97, 1, 0, 3}, Case{1000, 999, 999, 0}}) {
            const ImagePtr got = thumbnail(uniformImage(c.w, c.h, colour), c.boxW, c.boxH);
            for (std::int32_t i = 0; i < got->pixelCount; ++i)
                ASSERT_EQ(rgba(got->pixels[i]), rgba(colour)) << c.w << " x " << c.h << " pixel " << i;
        }
}

TEST(Thumbnail, FineDetailDoesNotAlias) {
    // A one-pixel checkerboard is gray at an eighth of its size; point
    // sampling would give black or white. (At the edges the extended pixels
    // break the alternation, so the corners stray by one more.)
    Image board(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t v = (x + y) % 2 ? 255 : 0;
            board.at(x, y) = Pixel{v, v, v, 255};
        }
    const ImagePtr got = thumbnail(board, 8, 8);
    for (std::int32_t i = 0; i < got->pixelCount; ++i) {
        EXPECT_GE(got->pixels[i].r, 126) << i;
        EXPECT_LE(got->pixels[i].r, 129) << i;
    }
}

TEST(Thumbnail, SineIsExactWhereItMustBe) {
    for (std::int64_t k = -7; k <= 7; ++k) EXPECT_EQ(sinPiRatio(k * 5, 5), 0.0) << k;
    for (std::int64_t n = 1; n < 40; ++n) {
        EXPECT_EQ(sinPiRatio(-n, 13), -sinPiRatio(n, 13)) << n;
        EXPECT_NEAR(sinPiRatio(n, 13), std::sin(3.141592653589793 * n / 13), 4e-15) << n;
    }
}

TEST(Thumbnail, FastMatchesReference) {
    // With alpha the fast path sums premultiplied components; opaque, plain ones.
    for (const bool alpha : {true, false})
        for (const Size size : identitySizes)
            for (const Size box : {Size{5, 5}, Size{0, 2}, Size{300, 0}, Size{size.width, size.height}}) {
                const Image source = randomImage(size.width, size.height, static_cast<std::uint32_t>(size.height), alpha);
                EXPECT_TRUE(fastMatchesReference([&] { return *thumbnail(source, box.width, box.height); }))
                    << size.width << " x " << size.height << " in " << box.width << " x " << box.height
                    << (alpha ? " with alpha" : " opaque");
            }
}
