/*
 * Changes brightness by blending each pixel with opaque black, directly or through the fast path.
 * No pixel depends on another, so the stage can run the same function on separate bands.
 */
#include "image/operations.hpp"

#include "filters/brightness_fast.h"
#include "core/parallel.h"
#include "core/pixel_algebra.h"
#include "filters/stages.h"

namespace img {

void brightness(Image& image, double factor) {
    if (executionPath() == ExecutionPath::Fast) return brightnessFast(image, factor);
    const Pixel black{0, 0, 0, 255};
    // With factor 1.5, a component of 100 becomes 150 and 200 is capped at 255.
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i] = lerp(black, image.pixels[i], factor);
}


pipeline::StagePtr brightnessStage(double factor) {
    return std::make_unique<pipeline::BandStage>([factor](Image& band) { brightness(band, factor); });
}

}  // namespace img
