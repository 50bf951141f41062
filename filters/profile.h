#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "codec/icc.h"
#include "image/io.hpp"
#include "image/picture.hpp"

// -profile srgb: colours from an embedded matrix/TRC RGB profile to sRGB.
// The profile is only read (codec/icc.h); the transform is ours, in plain
// double arithmetic with a power function of our own, so that every
// platform gives the same bytes.
namespace img {

// x to the power y for 0 <= x and 0 < y, from +, -, *, / alone: the same
// double on every IEEE machine.
double exactPow(double x, double y);
double curveValue(const ToneCurve& curve, double x);

// The sRGB profile's colorants and curves.
MatrixShaper srgbProfile();
// Colorants within 0.001 and every curve within half a step of 8 bits of sRGB's.
bool isSrgb(const MatrixShaper& profile);

// Each pixel's colour from the profile to sRGB; alpha as it was.
void convertToSrgb(Image& image, const MatrixShaper& profile);

// The -profile row: with target "srgb" (the only one), converts the picture
// when info carries a profile other than sRGB and leaves info without one;
// does nothing without a profile or with sRGB's. Throws img::UsageError for
// another target, img::UnsupportedFormat for a profile that is not a
// matrix/TRC RGB one or a build without Little CMS.
void applyProfile(Image& image, PictureInfo& info, const std::string& target);
// The target's check alone, made before the chain runs.
void checkProfileName(const std::string& target);

}  // namespace img
