#pragma once
#include <cstdint>

#include "core/pipeline.h"

// The stage of each resampling operation, defined in its own file beside
// its whole-picture function. One without a stage here runs on the whole
// picture (a barrier in a streamed chain).
namespace img {

// The rows of the rectangle; the check of crop() once the size is known.
pipeline::StagePtr cropStage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

// The Lanczos filter over a window of source rows, as many as its taps reach.
pipeline::StagePtr thumbnailStage(std::int32_t boxWidth, std::int32_t boxHeight);
pipeline::StagePtr scaleStage(double factor);
pipeline::StagePtr coverStage(std::int32_t width, std::int32_t height);
// The filter's rows, laid over the rows of the canvas they fall on.
pipeline::StagePtr padStage(std::int32_t width, std::int32_t height, Pixel colour);

// The sampler's taps over a window of the source rows they reach.
pipeline::StagePtr resizeStage(std::int32_t sx, std::int32_t sy);

// Rows moved, or the filter over the rows its taps reach where it visits
// from the top, or from the bottom without reading a row below.
pipeline::StagePtr shiftStage(double tx, double ty);

// Other than a right angle: each band of canvas rows from the source rows
// its positions fall on; right angles on the whole picture.
pipeline::StagePtr rotateStage(double degrees);

// Each row mirrored on its own.
pipeline::StagePtr flopStage();
// The rows kept in a store first, served from the bottom.
pipeline::StagePtr flipStage();

// Sets the method the later resampling operations read; rows pass as they are.
pipeline::StagePtr samplingStage(std::int32_t method);

}  // namespace img
