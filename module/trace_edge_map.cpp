#include "module/trace_edge_map.h"

#include "codec/read.h"
#include "codec/replace_file.h"
#include "image/io.hpp"
#include "image/operations.hpp"

namespace img::module {

void traceEdgeMap(const std::string& inputPath, const std::string& outputPath, int threshold) {
    // Any format in; the edge map is always a 24-bit BMP.
    ImagePtr image = codec::readPicture(inputPath).image;
    edgeDetect(*image, threshold);
    codec::replaceFile(outputPath, [&](std::FILE* output) { writeBmp(*image, output); });
}

}  // namespace img::module
