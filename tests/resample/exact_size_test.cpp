// -scale, -cover and -pad, which filter as -thumbnail does, and the alpha
// weighting all the Lanczos operations and -rotate share.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "image/error.hpp"
#include "image/operations.hpp"
#include "image/options.hpp"
#include "resample/resample_test_support.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

// Each side is multiplied by the factor and rounded on its own, so the result may not keep the
// exact proportions of the source.
TEST(ExactSize, ScaleRoundsBothSides) {
    struct Case {
        int w, h;
        double factor;
        int expectW, expectH;
    };
    // No side drops to 0: 3 * 0.1 = 0.3 and 7 * 0.0015 = 0.0105 would both round to 0, yet the
    // expected side is 1. In the same cases 5 * 0.1 = 0.5 and 1000 * 0.0015 = 1.5 round up to 1
    // and 2.
    const Case cases[] = {
        {100, 50, 0.5, 50, 25}, {3, 3, 0.5, 2, 2},  // 1.5 rounds up
        {5, 3, 0.1, 1, 1},      {4, 2, 2.5, 10, 5}, {7, 5, 1, 7, 5}, {1000, 7, 0.0015, 2, 1},
    };
    for (const Case& c : cases) {
        const Image source = randomImage(c.w, c.h, 5, true);
        const ImagePtr got = scale(source, c.factor);
        EXPECT_EQ(got->width, c.expectW) << c.w << " x " << c.h << " times " << c.factor;
        EXPECT_EQ(got->height, c.expectH) << c.w << " x " << c.h << " times " << c.factor;
    }
    // The thumbnail's filter: the same bytes as a thumbnail of that size.
    const Image source = randomImage(40, 30, 2, true);
    // The boxes have the proportions of the 40 x 30 source, so the thumbnail fills them exactly
    // and the two results can be compared byte for byte, both shrinking and enlarging.
    EXPECT_TRUE(sameBytes(*scale(source, 0.5), *thumbnail(source, 20, 15)));
    EXPECT_TRUE(sameBytes(*scale(source, 2.5), *thumbnail(source, 100, 75)));
}

TEST(ExactSize, CoverIsTheCentreOfTheFillingThumbnail) {
    struct Case {
        int w, h, boxW, boxH;
    };
    // The filling size, then the centre crop with the smaller margins first.
    for (const Case c : {Case{40, 30, 20, 20}, Case{30, 40, 20, 20}, Case{40, 30, 80, 20}, Case{6, 4, 3, 2},
                         Case{7, 3, 3, 5}, Case{1, 1, 4, 3}, Case{600, 400, 800, 480}}) {
        const Image source = randomImage(c.w, c.h, 9, true);
        const ImagePtr got = cover(source, c.boxW, c.boxH);
        ASSERT_EQ(got->width, c.boxW);
        ASSERT_EQ(got->height, c.boxH);
        // Tells whether the width needs the larger scale, boxW / w >= boxH / h, cross-multiplied
        // in 64 bits so that neither division nor overflow can spoil it. For 40 x 30 into 20 x 20
        // it compares 20 * 30 = 600 with 20 * 40 = 800, so the height decides.
        const bool wide = std::int64_t{c.boxW} * c.h >= std::int64_t{c.boxH} * c.w;
        // The deciding side is given and the other is 0, which leaves thumbnail to derive it from
        // the proportions. Passing both box sides would fit the picture inside the box instead of
        // filling it.
        const ImagePtr filling = thumbnail(source, wide ? c.boxW : 0, wide ? 0 : c.boxH);
        // These two must hold before the crop below, which would throw if the filling picture were
        // smaller than the box.
        ASSERT_GE(filling->width, c.boxW);
        ASSERT_GE(filling->height, c.boxH);
        // Integer division rounds the left and top margins down, so an odd leftover pixel is cut
        // from the right or the bottom.
        const ImagePtr centre = crop(*filling, (filling->width - c.boxW) / 2, (filling->height - c.boxH) / 2, c.boxW, c.boxH);
        EXPECT_TRUE(sameBytes(*got, *centre)) << c.w << " x " << c.h << " into " << c.boxW << " x " << c.boxH;
    }
}

TEST(ExactSize, PadCentresTheFitOnItsCanvas) {
    const Image source = randomImage(40, 30, 4);
    const Pixel canvas{7, 8, 9, 255};
    const ImagePtr got = pad(source, 20, 20, canvas);
    const ImagePtr fit = thumbnail(source, 20, 20);  // 20 x 15, 2 rows above and 3 below
    ASSERT_EQ(fit->height, 15);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The 15 rows of the fit land on canvas rows 2 to 16: row 2 shows its row 0 and row 16
            // its row 14. The fit is as wide as the canvas, so x needs no offset.
            const Pixel expected = y >= 2 && y < 17 ? fit->at(x, y - 2) : canvas;
            ASSERT_EQ(rgba(got->at(x, y)), rgba(expected)) << x << ", " << y;
        }
    // Laid over the canvas, rounded to nearest: 128 / 255 of (100, 50, 0)
    // and 127 / 255 of (0, 0, 200); a canvas of alpha 0 keeps the pixel.
    const Image half = imageOf(1, 1, {{100, 50, 0, 128}});
    // Red is 100 * 128 / 255 = 50.2, green 50 * 128 / 255 = 25.1 and blue 200 * 127 / 255 = 99.6,
    // which round to 50, 25 and 100. The covered pixel takes the canvas's full alpha.
    EXPECT_EQ(rgbaRow(*pad(half, 3, 1, Pixel{0, 0, 200, 255})),
              (std::vector<Rgba>{{0, 0, 200, 255}, {50, 25, 100, 255}, {0, 0, 200, 255}}));
    EXPECT_EQ(rgbaRow(*pad(half, 1, 3, Pixel{1, 2, 3, 0})),
              (std::vector<Rgba>{{1, 2, 3, 0}, {100, 50, 0, 128}, {1, 2, 3, 0}}));
}

TEST(ExactSize, Errors) {
    const Image picture = randomImage(5, 4, 1);
    // Each call is wrapped so that it runs inside its own EXPECT_THROW, and the index printed on
    // failure tells which one did not throw. Filling 1000000 x 1 from a 1 x 1000 picture would
    // need a height of 1000 * 1000000 = 1000000000.
    const std::function<void()> failing[] = {
        [&] { scale(picture, 0); },           [&] { scale(picture, -2); },
        [&] { scale(picture, std::nan("")); }, [&] { scale(picture, 1e300); },
        [&] { scale(Image(0, 3), 2); },       [&] { cover(picture, 0, 5); },
        [&] { cover(picture, 5, -1); },       [&] { cover(Image(3, 0), 5, 5); },
        [&] { cover(randomImage(1, 1000, 1), 1000000, 1); },  // scaled beyond the side limit
        [&] { pad(picture, 5, 0, Pixel{}); }, [&] { pad(Image(0, 0), 5, 5, Pixel{}); },
    };
    for (std::size_t i = 0; i < std::size(failing); ++i) EXPECT_THROW(failing[i](), Error) << i;
    ImagePtr current = std::make_unique<Image>(picture);
    // The option takes the two canvas sides and then four colour components. The 256 stands second
    // among the components, and the message must repeat all four as given.
    const char* words[] = {"-pad", "9", "9", "0", "256", "0", "255"};
    try {
        applyOptions(current, 7, words);
        ADD_FAILURE() << "a canvas component of 256 was taken";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "pad colour 0 256 0 255: each value must be 0..255");
    }
}

TEST(ExactSize, ARedDiscStaysRedAtItsRim) {
    // Red on transparent black: unweighted filtering would darken the edge.
    Image disc(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The centre of pixels 0 to 63 is 31.5, so the disc is symmetric and its radius of 20
            // leaves a transparent border on every side.
            const double dx = x - 31.5, dy = y - 31.5;
            disc.at(x, y) = dx * dx + dy * dy <= 20.0 * 20.0 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 0, 0};
        }
    // rotate takes its filter from the picture's sampling method, so the method is set on a copy
    // and disc stays as it is for the other operations.
    const auto turned = [&](int method) {
        Image source = disc;
        setSamplingMethod(source, method);
        return rotate(source, 33);
    };
    const std::pair<const char*, std::function<ImagePtr()>> operations[] = {
        {"thumbnail", [&] { return thumbnail(disc, 24, 24); }},
        {"scale", [&] { return scale(disc, 0.37); }},
        {"scale up", [&] { return scale(disc, 1.7); }},
        {"cover", [&] { return cover(disc, 30, 20); }},
        {"pad", [&] { return pad(disc, 30, 20, Pixel{0, 0, 0, 0}); }},
        {"rotate hat", [&] { return turned(1); }},
        {"rotate cubic", [&] { return turned(2); }},
    };
    for (const auto& [name, run] : operations) {
        const ImagePtr got = run();
        int rim = 0;
        for (std::int32_t i = 0; i < got->pixelCount; ++i) {
            const Pixel p = got->pixels[i];
            // Alpha may take any value, but a visible pixel must be pure red and an invisible one
            // all zero. Colour mixed in from the transparent black would show as a red below 255.
            ASSERT_EQ(rgba(p), (p.a ? Rgba{255, 0, 0, p.a} : Rgba{0, 0, 0, 0})) << name << " pixel " << i;
            rim += p.a != 0 && p.a != 255;
        }
        // Without a partly transparent pixel the check above would prove nothing about edges: a
        // result with hard edges would pass it as well.
        EXPECT_GT(rim, 0) << name;
    }
}

TEST(ExactSize, FastMatchesReference) {
    // Opaque and translucent sources are both compared, and the pad canvas has alpha 200, so
    // blending over a partly transparent canvas is covered too.
    for (const bool alpha : {true, false})
        for (const Size size : identitySizes) {
            const Image source = randomImage(size.width, size.height, static_cast<std::uint32_t>(size.height), alpha);
            const std::string what = std::to_string(size.width) + " x " + std::to_string(size.height);
            EXPECT_TRUE(fastMatchesReference([&] { return *scale(source, 0.6); })) << what;
            EXPECT_TRUE(fastMatchesReference([&] { return *cover(source, 9, 4); })) << what;
            EXPECT_TRUE(fastMatchesReference([&] { return *pad(source, 9, 4, Pixel{1, 2, 3, 200}); })) << what;
        }
}
