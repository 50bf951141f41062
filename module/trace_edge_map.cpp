#include "module/trace_edge_map.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/error.hpp"
#include "image/io.hpp"
#include "image/operations.hpp"
#include "module/open_file.h"
#include "module/replace_file.h"

namespace img::module {

void traceEdgeMap(const std::string& inputPath, const std::string& outputPath, int threshold) {
    ImagePtr image;
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(openFile(inputPath, "rb"),
                                                                      std::fclose);
        if (!input) throw Error("cannot open " + inputPath + ": " + std::strerror(errno));
        image = readBmp(input.get());
    }
    edgeDetect(*image, threshold);
    replaceFile(outputPath, [&](std::FILE* output) { writeBmp(*image, output); });
}

}  // namespace img::module
