// -profile srgb: our power function, the transform's bytes, and the
// transform against Little CMS's own where the build has it.
#include "filters/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "image/error.hpp"
#include "support/identity.h"
#include "support/test_support.h"

#if IMAGE_HAVE_LCMS
#include <lcms2.h>

#include "codec/icc.h"
#endif

namespace img {
namespace {

// Display P3's colorants adapted to D50, as its profiles store them; red and
// green with sRGB's curve, blue with a table.
MatrixShaper displayP3() {
    // Starting from srgbProfile() leaves the sRGB curves on red and green; only what is set below
    // differs. Each row is one colorant and the columns are X, Y and Z. The columns add up to
    // about 0.9642, 1 and 0.8252, the D50 white, so full red, green and blue together still give
    // white. Changed numbers must keep those sums.
    MatrixShaper p = srgbProfile();
    const double colorants[3][3] = {{0.515102, 0.241182, -0.001050}, {0.291965, 0.692236, 0.041882},
                                    {0.157153, 0.066582, 0.784378}};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) p.colorants[k][j] = colorants[k][j];
    // Type -1 makes curveValue read the table instead of the parameters. The five 16-bit entries
    // stand at inputs 0, 0.25, 0.5, 0.75 and 1, so a blue of 0.25 becomes 1200 / 65535, about
    // 0.018.
    p.curves[2].type = -1;
    p.curves[2].table = {0, 1200, 9000, 30000, 65535};
    return p;
}

// Hashes the four bytes of each pixel in memory order, alpha included. The product wraps modulo
// 2^64. Xor and multiplication by an odd number can both be undone, so a change in one single byte
// is certain to change the result.
std::uint64_t fnv1a(const Image& image) {
    std::uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.pixels);
    for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(image.pixelCount); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

TEST(ExactPow, AgreesWithTheLibrarysPow) {
    // The tolerance is relative because the results run from 1e-18 (1e-6 cubed) up to 1; a fixed
    // bound would say nothing about the small ones.
    for (const double x : {1e-6, 0.0031308, 0.04045, 0.2, 0.5, 0.73, 0.999, 1.0})
        for (const double y : {1 / 2.4, 1.0, 1.8, 2.2, 2.4, 3.0})
            EXPECT_NEAR(exactPow(x, y), std::pow(x, y), 1e-14 * std::pow(x, y) + 1e-300) << x << " ^ " << y;
    EXPECT_EQ(exactPow(0, 2.2), 0);
}

TEST(ProfileCurves, EachFunctionAndTheTable) {
    ToneCurve c;
    // The order is g, a, b, c, d, e, f. With these, 0.5 gives (0.5 * 0.5 + 0.5)^2 = 0.5625, to
    // which type 2 adds c and type 4 adds e. Types 3 and 4 switch at d = 0.25, so 0.5 takes the
    // power branch and 0.2 the straight line: 0.1 * 0.2 = 0.02, plus f = 0.04 for type 4.
    const double params[7] = {2.0, 0.5, 0.5, 0.1, 0.25, 0.05, 0.02};
    std::copy(params, params + 7, c.params);
    const struct {
        int type;
        double x, expected;
    } cases[] = {
        {0, 0.5, 0.25},           {1, 0.5, 0.5625},          {2, 0.5, 0.6625},
        {3, 0.5, 0.5625},         {3, 0.2, 0.02},            {4, 0.5, 0.6125},
        {4, 0.2, 0.04},
    };
    for (const auto& k : cases) {
        c.type = k.type;
        EXPECT_NEAR(curveValue(c, k.x), k.expected, 1e-15) << "type " << k.type << " at " << k.x;
    }
    // Three entries make two intervals: 0.25 falls halfway into the first and is interpolated to
    // 0.5. An input of 1.0 lands exactly on the last entry, where there is no following entry to
    // interpolate with.
    c.type = -1;
    c.table = {0, 65535, 0};
    EXPECT_DOUBLE_EQ(curveValue(c, 0.25), 0.5);
    EXPECT_DOUBLE_EQ(curveValue(c, 1.0), 0.0);
}

TEST(ProfileTransform, SameBytesOnEveryPlatform) {
    // The arithmetic is plain doubles: this hash holds on x86-64, ARM,
    // AArch64 and Windows alike.
    Image image = test::randomImage(64, 33, 7, true);
    const Image before = image;
    convertToSrgb(image, displayP3());
    // The hash pins the rounding of every component, so reordering the floating-point operations
    // can break it even where the picture looks the same.
    EXPECT_EQ(fnv1a(image), 0x853ca9efca31eef3ull);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) ASSERT_EQ(image.pixels[i].a, before.pixels[i].a);
    // sRGB to sRGB is the identity.
    Image same = before;
    convertToSrgb(same, srgbProfile());
    EXPECT_EQ(fnv1a(same), fnv1a(before));
}

TEST(ProfileTransform, FastMatchesReference) {
    // displayP3 mixes parametric curves with a table, so both kinds of curve go through the
    // comparison.
    test::expectFastMatchesOnEverySize([](Image& image) { convertToSrgb(image, displayP3()); }, "-profile srgb", 3);
}

TEST(ProfileTransform, SrgbIsToldFromOtherProfiles) {
    EXPECT_TRUE(isSrgb(srgbProfile()));
    EXPECT_FALSE(isSrgb(displayP3()));
    MatrixShaper gamma = srgbProfile();
    // Only the curves are replaced and the colorants stay, so isSrgb cannot pass this by comparing
    // primaries alone.
    for (ToneCurve& c : gamma.curves) c = ToneCurve{0, {2.2, 0, 0, 0, 0, 0, 0}, {}};
    EXPECT_FALSE(isSrgb(gamma)) << "sRGB's primaries with a plain gamma curve";
}

TEST(ApplyProfile, NothingWithoutAProfileAndOnlySrgbAsTarget) {
    Image image = test::randomImage(5, 4, 2);
    const std::uint64_t before = fnv1a(image);
    PictureInfo info;
    applyProfile(image, info, "srgb");
    EXPECT_EQ(fnv1a(image), before);
    // The picture still has no profile here, yet the unknown name is refused: the target is
    // checked even when there is nothing to convert. A try block is used because the message is
    // compared as well as the type.
    try {
        applyProfile(image, info, "p3");
        ADD_FAILURE() << "p3 taken";
    } catch (const UnsupportedFormat& e) {
        EXPECT_STREQ(e.what(), "-profile: no profile named p3 (the profiles: srgb)");
    }
}

#if IMAGE_HAVE_LCMS
// Takes over the profile and closes it, so the caller must not use the handle again. The first
// save, with no buffer, only reports the size; the second fills the vector.
std::vector<std::uint8_t> saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Display P3 as Little CMS builds it: D65 white, P3 primaries, sRGB's curve.
cmsHPROFILE makeDisplayP3() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // Little CMS's type 4 has the form of type 3 in the curve test above: (a * x + b)^g from d
    // upwards and c * x below it.
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // The three array entries are one handle, so it is freed once, and only after the profile has
    // been built from it.
    cmsFreeToneCurve(curve);
    return p;
}

TEST(ApplyProfile, MatchesLittleCmsWithinOneStep) {
    const std::vector<std::uint8_t> p3 = saved(makeDisplayP3());
    MatrixShaper read;
    // An empty string means the profile was read. Asserting it here separates a failure to read
    // the profile from a wrong conversion later on.
    ASSERT_EQ(codec::readMatrixShaper(p3, read), "");

    // Every 15th value of each channel, through both.
    Image grid(18, 18 * 18);
    // Red changes fastest, then green, then blue, 18 steps each up to 17 * 15 = 255. Pixel 1000,
    // for example, is 1000 % 18 = 10, 55 % 18 = 1 and 1000 / 324 = 3, giving (150, 15, 45).
    for (int i = 0; i < grid.pixelCount; ++i)
        grid.pixels[i] = Pixel{std::uint8_t(15 * (i % 18)), std::uint8_t(15 * (i / 18 % 18)), std::uint8_t(15 * (i / 324)), 255};
    Image ours = grid;
    PictureInfo info;
    info.iccProfile = p3;
    applyProfile(ours, info, "srgb");
    EXPECT_TRUE(info.iccProfile.empty()) << "the picture goes on untagged";

    cmsHPROFILE in = cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // Doubles on both sides keep Little CMS from rounding to bytes itself; the single rounding
    // takes place below, where the results are compared.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_DBL, out, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    int worst = 0;
    for (int i = 0; i < grid.pixelCount; ++i) {
        const Pixel& g = grid.pixels[i];
        const double rgb[3] = {g.r / 255.0, g.g / 255.0, g.b / 255.0};
        double expected[3];
        cmsDoTransform(t, rgb, expected, 1);
        const std::uint8_t got[3] = {ours.pixels[i].r, ours.pixels[i].g, ours.pixels[i].b};
        for (int k = 0; k < 3; ++k) {
            // P3 holds colours outside sRGB, and for those the double results can leave 0..1. They
            // are clamped before rounding, since a byte can only hold the nearest end of the
            // range.
            const double e = std::round(255 * std::clamp(expected[k], 0.0, 1.0));
            worst = std::max(worst, static_cast<int>(std::fabs(got[k] - e)));
        }
    }
    EXPECT_LE(worst, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}

TEST(ApplyProfile, SrgbIsLeftAsItIsAndAnUnusableProfileRefused) {
    Image image = test::randomImage(5, 4, 2);
    const std::uint64_t before = fnv1a(image);
    PictureInfo info;
    info.iccProfile = saved(cmsCreate_sRGBProfile());
    // The copy is needed to show that a picture already in sRGB keeps its profile byte for byte,
    // whereas a converted one loses it.
    const std::vector<std::uint8_t> srgb = info.iccProfile;
    applyProfile(image, info, "srgb");
    EXPECT_EQ(fnv1a(image), before);
    EXPECT_EQ(info.iccProfile, srgb);

    const struct {
        std::vector<std::uint8_t> profile;
        const char* message;
    } cases[] = {
        {{1, 2, 3, 4}, "-profile srgb: the picture's profile cannot be read"},
        {saved(cmsCreateLab4Profile(nullptr)), "-profile srgb: the picture's profile is not an RGB profile"},
    };
    // The cases fail at different stages: four bytes are too few for a profile header, while the
    // Lab profile opens but has the wrong colour space. Both run on the same image, so its hash is
    // checked after each refusal.
    for (const auto& c : cases) {
        info.iccProfile = c.profile;
        try {
            applyProfile(image, info, "srgb");
            ADD_FAILURE() << c.message << ": taken";
        } catch (const UnsupportedFormat& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(fnv1a(image), before);
    }
}
#else
TEST(ApplyProfile, ABuildWithoutLittleCmsRefusesAProfile) {
    Image image = test::randomImage(5, 4, 2);
    PictureInfo info;
    // Three bytes are enough, because without the library any profile that is present must be
    // refused, whatever it holds.
    info.iccProfile = {1, 2, 3};
    EXPECT_THROW(applyProfile(image, info, "srgb"), UnsupportedFormat);
}
#endif

}  // namespace
}  // namespace img
