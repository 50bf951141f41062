#pragma once
#include "codec/rows.h"

namespace img {

// Writes the source's picture as a BMP of 1, 4 or 8 bits a pixel with a
// colour table of its colours; throws img::Error where it has more colours
// than the table holds.
void writeIndexedBmp(codec::RowSource& in, int bits, codec::ByteSink& out);

}  // namespace img
