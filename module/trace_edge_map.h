#pragma once
#include <string>

namespace img::module {

// Trace's work on UTF-8 paths: reads the whole picture, closes the input,
// then replaces the output with the edge map. Throws img::Error on any
// failure, leaving an existing output as it was.
void traceEdgeMap(const std::string& inputPath, const std::string& outputPath, int threshold);

}  // namespace img::module
