#include "image/operations.hpp"

#include <memory>
#include <new>

#include "filters/floyd_steinberg_dither_fast.h"
#include "filters/quantization.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel.h"
#include "filters/stages.h"

namespace img {

namespace {

std::unique_ptr<double[]> errorPlane(std::size_t count) {
    std::unique_ptr<double[]> plane(new (std::nothrow) double[count]());
    if (!plane) throw OutOfMemory("not enough memory for the dither's error planes");
    return plane;
}

// Errors are whole numbers and the weights sixteenths, so every plane value
// is exact and the order of the shares does not matter.
void spread(double* plane, std::size_t p, std::size_t width, bool right, bool below, bool left, int error) {
    if (right) plane[p + 1] += error * 0.4375;
    if (right && below) plane[p + width + 1] += error * 0.0625;
    if (below) plane[p + width] += error * 0.3125;
    if (below && left) plane[p + width - 1] += error * 0.1875;
}

// The error reaches the next row only, and the stage carries it in two
// error rows, so the window holds a band and no row more; the levels are
// checked once the picture is known, as the plain path checks them.
class FloydSteinbergStage : public pipeline::WindowStage {
public:
    explicit FloydSteinbergStage(int nbits)
        : WindowStage(0, 0, [this](Pixel* window, std::int32_t top, std::int32_t width, std::int32_t height,
                                   std::int32_t first, std::int32_t last) {
              floydSteinbergRowsFast(window + static_cast<std::size_t>(first - top) * width, width, height, first,
                                     last - first, nbits_, errors_.get());
          }),
          nbits_(nbits) {}

    void open() override {
        quantizationLevels(nbits_);
        WindowStage::open();
        errors_ = floydSteinbergErrors(width);
    }

private:
    int nbits_;
    std::unique_ptr<std::int32_t[]> errors_;
};

}  // namespace

pipeline::StagePtr floydSteinbergDitherStage(int nbits) { return std::make_unique<FloydSteinbergStage>(nbits); }

void floydSteinbergDither(Image& image, int nbits) {
    if (executionPath() == ExecutionPath::Fast) return floydSteinbergDitherFast(image, nbits);
    const QuantizationLevels setup = quantizationLevels(nbits);
    const auto count = static_cast<std::size_t>(image.pixelCount);
    const std::unique_ptr<double[]> errorR = errorPlane(count);
    const std::unique_ptr<double[]> errorG = errorPlane(count);
    const std::unique_ptr<double[]> errorB = errorPlane(count);
    const auto width = static_cast<std::size_t>(image.width);

    for (std::int32_t i = 0; i < image.height; ++i) {
        for (std::int32_t j = 0; j < image.width; ++j) {
            const std::size_t p = static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j);
            Pixel& pixel = image.pixels[p];
            setClampedRGB(pixel, pixel.r + errorR[p], pixel.g + errorG[p], pixel.b + errorB[p]);
            const Pixel carried = pixel;
            setClampedRGB(pixel, quantizeComponent(carried.r, 0.0f, setup), quantizeComponent(carried.g, 0.0f, setup),
                          quantizeComponent(carried.b, 0.0f, setup));

            const bool right = j + 1 < image.width;
            const bool below = i + 1 < image.height;
            const bool left = j > 0;
            spread(errorR.get(), p, width, right, below, left, carried.r - pixel.r);
            spread(errorG.get(), p, width, right, below, left, carried.g - pixel.g);
            spread(errorB.get(), p, width, right, below, left, carried.b - pixel.b);
        }
    }
}

}  // namespace img
