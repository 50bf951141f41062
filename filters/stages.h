#pragma once
#include "core/pipeline.h"

// The stage of each filter, defined in the filter's own file beside its
// whole-picture function, which it matches byte for byte. A filter without
// one here runs on the whole picture (a barrier in a streamed chain).
namespace img {

// Rows independent of each other: bands of rows.
pipeline::StagePtr brightnessStage(double factor);
pipeline::StagePtr saturationStage(double factor);
pipeline::StagePtr gammaStage(double gamma);
pipeline::StagePtr quantizeStage(int nbits);
pipeline::StagePtr negateStage();
pipeline::StagePtr grayscaleStage();
// Draws rand() once per pixel in the picture's order: the bands go in order.
pipeline::StagePtr randomDitherStage(int nbits);

// Every row kept in a store first (core/pipeline.h, StoredStage): the
// mean luminance, the one-pass vote.
pipeline::StagePtr contrastStage(double factor);
pipeline::StagePtr funStage();

// Error diffusion in the picture's order, the error of each row carried to
// the next one.
pipeline::StagePtr floydSteinbergDitherStage(int nbits);

// In-place passes over a window of rows: maskSize - 1 - maskSize / 2 rows
// above and maskSize / 2 below (one each way for sharpen). Null for a blur
// that changes nothing.
pipeline::StagePtr blurStage(int maskSize);
pipeline::StagePtr sharpenStage();
// Each row from itself and the two below.
pipeline::StagePtr edgeDetectStage(int threshold);

}  // namespace img
