#pragma once
#include <cstdint>

#include "codec/rows.h"

// The image data of a PNG that is not interlaced and holds 8-bit gray, gray
// with alpha, RGB or RGBA (no tRNS), read without libpng once its png_read_info has stopped at
// the first IDAT chunk: the chunks' CRCs checked, the stream inflated on one
// thread while the rows before are unfiltered and handed on beside it; the
// same rows and the same refusals as libpng gives.
namespace img::codec {

struct IdatLayout {
    std::uint32_t width = 0, height = 0;
    int channels = 3;  // 1: gray, 2: gray with alpha, 3: RGB, 4: RGBA
    // The bytes left of the first IDAT chunk's data, whose length and type
    // libpng has read.
    std::uint32_t firstChunkLeft = 0;
    // Where that data start, and the file's length as the reader counts it
    // (0: not known), against which no chunk may run past the end.
    std::uint64_t position = 0;
    std::uint64_t fileSize = 0;
};

// Hands the rows of part (within the picture) to out, between its begin()
// and end(); reads on to IEND where part reaches the last row.
void readIdatRows(ByteSource& in, const IdatLayout& layout, const Region& part, RowSink& out);

}  // namespace img::codec
