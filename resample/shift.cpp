#include "image/operations.hpp"

#include <cmath>
#include <cstdint>

#include "core/parallel.h"
#include "core/pixel.h"
#include "resample/shift_fast.h"
#include "resample/weights.h"

namespace img {

namespace {

// The visiting order: against the direction of the move, so that a pixel
// is read before it is overwritten. Each destination is written at once and
// later pixels read it with its new value.
template <typename Visit>
void visitInShiftOrder(const Image& image, bool fromBottom, bool fromRight, Visit visit) {
    for (std::int32_t n = 0; n < image.height; ++n) {
        const std::int32_t r = fromBottom ? image.height - 1 - n : n;
        for (std::int32_t m = 0; m < image.width; ++m) visit(fromRight ? image.width - 1 - m : m, r);
    }
}

bool inside(const Image& image, std::int64_t c, std::int64_t r) {
    return c >= 0 && c < image.width && r >= 0 && r < image.height;
}

// Offsets are saturated to 32 bits and positions kept in 64, so a move far
// beyond the picture just blanks it.
void wholeShift(Image& image, std::int32_t tx, std::int32_t ty) {
    visitInShiftOrder(image, ty > 0, tx > 0, [&](std::int32_t c, std::int32_t r) {
        const std::int64_t sc = std::int64_t{c} - tx;
        const std::int64_t sr = std::int64_t{r} - ty;
        image.at(c, r) = inside(image, sc, sr)
                             ? image.at(static_cast<std::int32_t>(sc), static_cast<std::int32_t>(sr))
                             : Pixel{};
    });
}

template <float (*weight)(float)>
void fractionalShift(Image& image, double tx, double ty, int reach) {
    const std::int32_t wholeX = truncateToInt32(tx);
    const std::int32_t wholeY = truncateToInt32(ty);
    const float fx = static_cast<float>(tx);
    const float fy = static_cast<float>(ty);
    visitInShiftOrder(image, ty > 0, tx > 0, [&](std::int32_t c, std::int32_t r) {
        const std::int64_t sc = std::int64_t{c} - wholeX;
        const std::int64_t sr = std::int64_t{r} - wholeY;
        Pixel& destination = image.at(c, r);
        if (!inside(image, sc, sr)) {
            destination = Pixel{};
            return;
        }
        float weightSum = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
        for (int k = -reach; k <= reach; ++k) {
            for (int l = -reach; l <= reach; ++l) {
                // Unlike the sampler, taps outside count for nothing at all.
                if (!inside(image, sc + l, sr + k)) continue;
                const float wx = weight(static_cast<float>(std::int64_t{l} - wholeX) + fx);
                const float wy = weight(static_cast<float>(std::int64_t{k} - wholeY) + fy);
                const float wt = wy * wx;
                const Pixel& tap = image.at(static_cast<std::int32_t>(sc + l), static_cast<std::int32_t>(sr + k));
                weightSum = weightSum + wt;
                red = red + static_cast<float>(tap.r) * wt;
                green = green + static_cast<float>(tap.g) * wt;
                blue = blue + static_cast<float>(tap.b) * wt;
            }
        }
        if (weightSum == 0.0f) {
            // The offset is within rounding of a whole number and its one
            // weighted tap lies outside: fall back on the centre pixel.
            const Pixel& centre = image.at(static_cast<std::int32_t>(sc), static_cast<std::int32_t>(sr));
            destination.r = centre.r;
            destination.g = centre.g;
            destination.b = centre.b;
            return;
        }
        const float inv = 1.0f / weightSum;
        setClampedRGB(destination, inv * red, inv * green, inv * blue);  // alpha kept
    });
}

// Round half up to a whole pixel, saturated.
std::int32_t nearestWhole(double t) { return truncateToInt32(std::floor(t + 0.5)); }

}  // namespace

void shift(Image& image, double tx, double ty) {
    const bool fast = executionPath() == ExecutionPath::Fast;
    if (tx == std::floor(tx) && ty == std::floor(ty)) {
        const std::int32_t x = truncateToInt32(tx), y = truncateToInt32(ty);
        fast ? wholeShiftFast(image, x, y) : wholeShift(image, x, y);
        return;
    }
    switch (image.samplingMethod) {
        case 1: fast ? fractionalShiftFast(image, tx, ty, 1) : fractionalShift<hatWeight>(image, tx, ty, 1); break;
        case 2: fast ? fractionalShiftFast(image, tx, ty, 2) : fractionalShift<cubicWeight>(image, tx, ty, 4); break;
        // Point sampling, or no known filter: move by whole pixels.
        default: {
            const std::int32_t x = nearestWhole(tx), y = nearestWhole(ty);
            fast ? wholeShiftFast(image, x, y) : wholeShift(image, x, y);
            break;
        }
    }
}

}  // namespace img
