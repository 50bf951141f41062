#pragma once
#include "core/pipeline.h"
#include "image/picture.hpp"

namespace img {

// Quarter turns clockwise, 1..3, of the whole picture.
ImagePtr quarterTurns(const Image& image, int quarters);
// The same in a streamed chain: the source kept in a store, the canvas
// rows made a band at a time.
pipeline::StagePtr quarterTurnStage(int quarters);

}  // namespace img
