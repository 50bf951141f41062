#include "filters/profile.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "codec/exif_edit.h"
#include "codec/icc.h"
#include "core/parallel.h"
#include "image/error.hpp"

namespace img {

namespace {

constexpr double ln2 = 0.6931471805599453;

// log x: x = m * 2^e with m in [1/sqrt 2, sqrt 2), and log m = 2 atanh s,
// s = (m - 1) / (m + 1), as its series to s^21 (|s| < 0.172).
double exactLog(double x) {
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0.70710678118654752) {
        m *= 2;
        --e;
    }
    const double s = (m - 1) / (m + 1), s2 = s * s;
    double sum = 0;
    for (int k = 21; k >= 1; k -= 2) sum = sum * s2 + 1.0 / k;
    return e * ln2 + 2 * s * sum;
}

// e^t: t = k ln 2 + r with |r| <= ln 2 / 2, and e^r as its series to r^20.
double exactExp(double t) {
    if (t < -700) return 0;
    const double k = std::floor(t / ln2 + 0.5);
    const double r = t - k * ln2;
    double sum = 1;
    for (int n = 20; n >= 1; --n) sum = 1 + r * sum / n;
    return std::ldexp(sum, static_cast<int>(k));
}

double fixed(int value) { return value / 65536.0; }

// Linear RGB of the profile to linear sRGB: the inverse of sRGB's colorant
// matrix times the profile's, each entry summed in a fixed order.
void combinedMatrix(const MatrixShaper& profile, double out[3][3]) {
    const MatrixShaper srgb = srgbProfile();
    double s[3][3];  // rows X Y Z, columns R G B
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s[r][c] = srgb.colorants[c][r];
    const double det = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                       s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                       s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    double inverse[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cofactor of s[c][r], by the cyclic rule.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inverse[r][c] = (s[r1][c1] * s[r2][c2] - s[r1][c2] * s[r2][c1]) / det;
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = inverse[r][0] * profile.colorants[c][0] + inverse[r][1] * profile.colorants[c][1] +
                        inverse[r][2] * profile.colorants[c][2];
}

}  // namespace

double exactPow(double x, double y) {
    if (x <= 0) return 0;
    if (x == 1) return 1;
    return exactExp(y * exactLog(x));
}

double curveValue(const ToneCurve& curve, double x) {
    const double* p = curve.params;
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    switch (curve.type) {
        case -1: {
            const std::size_t n = curve.table.size();
            if (n == 0) return x;
            if (n == 1 || x <= 0) return curve.table[0] / 65535.0;
            const double at = x * static_cast<double>(n - 1);
            const auto i = static_cast<std::size_t>(std::floor(at));
            if (i >= n - 1) return curve.table[n - 1] / 65535.0;
            const double t = at - static_cast<double>(i);
            return (curve.table[i] + (curve.table[i + 1] - curve.table[i]) * t) / 65535.0;
        }
        case 0: return exactPow(x, g);
        case 1: return exactPow(a * x + b, g);
        case 2: return exactPow(a * x + b, g) + c;
        case 3: return x >= d ? exactPow(a * x + b, g) : c * x;
        case 4: return x >= d ? exactPow(a * x + b, g) + e : c * x + f;
        default: return x;
    }
}

MatrixShaper srgbProfile() {
    MatrixShaper s;
    // The sRGB profile's colorants as its file stores them (s15Fixed16, D50).
    const int colorants[3][3] = {{0x6fa2, 0x38f5, 0x0390}, {0x6299, 0xb785, 0x18da}, {0x24a0, 0x0f84, 0xb6cf}};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) s.colorants[k][j] = fixed(colorants[k][j]);
        s.curves[k].type = 3;
        const double params[7] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};
        std::copy(params, params + 7, s.curves[k].params);
    }
    return s;
}

bool isSrgb(const MatrixShaper& profile) {
    const MatrixShaper srgb = srgbProfile();
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j)
            if (std::fabs(profile.colorants[k][j] - srgb.colorants[k][j]) > 0.001) return false;
        for (int v = 0; v < 256; ++v)
            if (std::fabs(curveValue(profile.curves[k], v / 255.0) - curveValue(srgb.curves[k], v / 255.0)) > 0.5 / 255)
                return false;
    }
    return true;
}

void convertToSrgb(Image& image, const MatrixShaper& profile) {
    // Each stored value's linear light, per channel.
    double linear[3][256];
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v) linear[k][v] = curveValue(profile.curves[k], v / 255.0);
    double m[3][3];
    combinedMatrix(profile, m);
    // Code k of sRGB starts where its decoded value midway to code k - 1 lies:
    // a linear value becomes the count of thresholds it reaches.
    const ToneCurve srgbCurve = srgbProfile().curves[0];
    double thresholds[255];
    for (int k = 1; k < 256; ++k) thresholds[k - 1] = curveValue(srgbCurve, (k - 0.5) / 255.0);
    // The count below each of 4096 steps of 0..1 starts the count of a value
    // in that step: a step holds at most two thresholds.
    constexpr int steps = 4096;
    std::uint8_t below[steps];
    for (int b = 0; b < steps; ++b)
        below[b] = static_cast<std::uint8_t>(std::upper_bound(thresholds, thresholds + 255, b / double{steps}) - thresholds);
    const auto encode = [&](double value) -> std::uint8_t {
        if (!(value > 0)) return 0;
        if (value >= 1) return 255;
        int k = below[static_cast<int>(value * steps)];
        while (k < 255 && thresholds[k] <= value) ++k;
        return static_cast<std::uint8_t>(k);
    };
    const std::int64_t width = image.width;
    parallelFor(image.height, 16, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t i = first * width; i < last * width; ++i) {
            Pixel& p = image.pixels[i];
            const double r = linear[0][p.r], g = linear[1][p.g], b = linear[2][p.b];
            p.r = encode(m[0][0] * r + m[0][1] * g + m[0][2] * b);
            p.g = encode(m[1][0] * r + m[1][1] * g + m[1][2] * b);
            p.b = encode(m[2][0] * r + m[2][1] * g + m[2][2] * b);
        }
    });
}

// Profile names in any case: "sRGB" as the profile calls itself.
void checkProfileName(const std::string& target) {
    std::string name = target;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "srgb") throw UnsupportedFormat("-profile: no profile named " + target + " (the profiles: srgb)");
}

void applyProfile(Image& image, PictureInfo& info, const std::string& target) {
    checkProfileName(target);
    // Whatever it was, the picture is sRGB from here, and its EXIF says so.
    if (info.iccProfile.empty()) {
        codec::markExifSrgb(info.exif);
        return;
    }
#if IMAGE_HAVE_LCMS
    MatrixShaper profile;
    const std::string fault = codec::readMatrixShaper(info.iccProfile, profile);
    if (!fault.empty()) throw UnsupportedFormat("-profile srgb: the picture's profile " + fault);
    codec::markExifSrgb(info.exif);
    if (isSrgb(profile)) return;
    convertToSrgb(image, profile);
    // Untagged is sRGB to every reader: the picture goes on without a profile.
    info.iccProfile.clear();
#else
    (void)image;
    throw UnsupportedFormat("-profile srgb: this build has no colour management (Little CMS was not found)");
#endif
}

}  // namespace img
