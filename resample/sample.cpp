#include "resample/sample.h"
#include "resample/stages.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "image/error.hpp"
#include "core/pixel.h"
#include "resample/weights.h"

namespace img {

namespace {

Pixel pointSample(const Image& image, double x, double y, double scaleX, double scaleY) {
    const std::int32_t column = truncateToInt32(x / scaleX);
    const std::int32_t row = truncateToInt32(y / scaleY);
    // Resize never asks for a position outside a picture that has pixels;
    // for one without pixels, or any other stray position, the picture is
    // taken to be surrounded by black, as under the filtered methods.
    if (column < 0 || column >= image.width || row < 0 || row >= image.height) return Pixel{};
    return image.at(column, row);
}

// The last tap of the range from first while tap <= limit. Saturated, so a
// position far outside 32 bits gives a short range instead of an overflow.
std::int64_t lastTap(double limit, std::int64_t first) {
    const std::int64_t last = truncateToInt32(std::floor(limit));
    return limit != limit ? first - 1 : last;
}

float radius(double scale) { return scale < 1.0 ? static_cast<float>(1.0 / scale) : 1.0f; }

template <float (*weight)(float)>
Pixel filteredSample(const Image& image, double x, double y, double scaleX, double scaleY) {
    const float rx = radius(scaleX);
    const float ry = radius(scaleY);
    const double cx = x / scaleX;
    const double cy = y / scaleY;

    float weightSum = 0.0f;
    std::int32_t red = 0, green = 0, blue = 0;

    // trunc, not floor: a range starting between -1 and 0 starts at 0.
    const std::int64_t i0 = truncateToInt32(cx - rx);
    const std::int64_t j0 = truncateToInt32(cy - ry);
    const std::int64_t i1 = lastTap(cx + rx, i0);
    const std::int64_t j1 = lastTap(cy + ry, j0);

    for (std::int64_t i = i0; i <= i1; ++i) {
        const float wx = weight(static_cast<float>((static_cast<double>(i) - cx) / rx));
        for (std::int64_t j = j0; j <= j1; ++j) {
            const float wy = weight(static_cast<float>((static_cast<double>(j) - cy) / ry));
            const float wt = wy * wx;
            // Taps outside still weigh in: the border fades toward black.
            weightSum = weightSum + wt;
            if (i >= 0 && i < image.width && j >= 0 && j < image.height) {
                const Pixel& p = image.at(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
                red = truncateToInt32(static_cast<float>(p.r) * wt + static_cast<float>(red));
                green = truncateToInt32(static_cast<float>(p.g) * wt + static_cast<float>(green));
                blue = truncateToInt32(static_cast<float>(p.b) * wt + static_cast<float>(blue));
            }
        }
    }

    // Only a position far outside gets no weight at all; its sums are 0 too.
    if (weightSum == 0.0f) return Pixel{};
    const float inv = 1.0f / weightSum;
    Pixel result;  // alpha 255
    result.r = clampToByte(truncateToInt32(static_cast<float>(red) * inv));
    result.g = clampToByte(truncateToInt32(static_cast<float>(green) * inv));
    result.b = clampToByte(truncateToInt32(static_cast<float>(blue) * inv));
    return result;
}

}  // namespace

Pixel sample(const Image& image, double x, double y, double scaleX, double scaleY) {
    switch (image.samplingMethod) {
        case 0: return pointSample(image, x, y, scaleX, scaleY);
        case 1: return filteredSample<hatWeight>(image, x, y, scaleX, scaleY);
        case 2: return filteredSample<cubicWeight>(image, x, y, scaleX, scaleY);
        default: throw UnknownSamplingMethod();
    }
}

double scaleFactor(std::int32_t destination, std::int32_t source) {
    return source == 0 ? std::numeric_limits<double>::infinity() : static_cast<double>(destination) / source;
}

namespace {

// Rows pass unchanged; the picture carries the method to the operations after.
class SamplingStage : public pipeline::Stage {
public:
    explicit SamplingStage(std::int32_t method) : method_(method) {}
    void open() override {
        openUpstream();
        sampling = method_;
    }
    const Pixel* next() override { return in_->next(); }

private:
    std::int32_t method_;
};

}  // namespace

pipeline::StagePtr samplingStage(std::int32_t method) { return std::make_unique<SamplingStage>(method); }

}  // namespace img
