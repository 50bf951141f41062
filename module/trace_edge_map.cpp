#include "module/trace_edge_map.h"

#include <string>

#include "image/io.hpp"
#include "image/options.hpp"

namespace img::module {

void traceEdgeMap(const std::string& inputPath, const std::string& outputPath, int threshold) {
    // Any format in; the edge map is always a 24-bit BMP, whatever the output's name.
    const std::string value = std::to_string(threshold);
    const char* words[] = {"-i", inputPath.c_str(), "-edgeDetect", value.c_str(), "-format", "bmp"};
    replaceFile(outputPath, [&](std::FILE* output) {
        ChainEndpoints endpoints;
        endpoints.output = [output] { return output; };
        endpoints.pipelineThreads = false;  // the host's threads and the module's one set of workers
        runChain(6, words, endpoints);
    });
}

}  // namespace img::module
