/*
 * Does the byte arithmetic behind blending and compositing. The pixel functions apply one
 * component rule to r, g, b and a alike: scaling and blending end in roundComponent, which rounds
 * to nearest and clamps, while addition works in int and caps at 255. over combines the two,
 * scaling both pixels before adding them.
 */
#include "core/pixel_algebra.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace img {

std::uint8_t randomByte() { return static_cast<std::uint8_t>(std::rand() % 256); }

std::uint8_t scaleComponent(std::uint8_t c, double s) {
    return roundComponent(static_cast<double>(c) * s);
}

// t may lie outside 0..1; the blend then extrapolates and the clamp catches the excess: 0 and 200
// at t = 1.5 give 300, stored as 255.
std::uint8_t blendComponent(std::uint8_t u, std::uint8_t v, double t) {
    const double w = 1.0 - t;
    const double wu = w * static_cast<double>(u);
    const double vt = static_cast<double>(v) * t;
    return roundComponent(wu + vt);
}

static std::uint8_t capped(int v) { return static_cast<std::uint8_t>(std::min(v, 255)); }

Pixel addSaturated(const Pixel& p, const Pixel& q) {
    return {capped(p.r + q.r), capped(p.g + q.g), capped(p.b + q.b), capped(p.a + q.a)};
}

Pixel scalePixel(const Pixel& p, double s) {
    return {scaleComponent(p.r, s), scaleComponent(p.g, s), scaleComponent(p.b, s), scaleComponent(p.a, s)};
}

Pixel lerp(const Pixel& p, const Pixel& q, double t) {
    return {blendComponent(p.r, q.r, t), blendComponent(p.g, q.g, t), blendComponent(p.b, q.b, t),
            blendComponent(p.a, q.a, t)};
}

Pixel over(const Pixel& back, const Pixel& front) {
    constexpr double K = 1.0 / 255.0;  // a multiplication by this, not a division by 255
    const double alphaFront = front.a * K;
    const double alphaBack = back.a * K;
    // Falls to 0 under an opaque front, so back then adds nothing.
    const double weightBack = (1.0 - alphaFront) * alphaBack;
    return addSaturated(scalePixel(front, alphaFront), scalePixel(back, weightBack));
}

}  // namespace img
