// The correspondences reader on a file of arbitrary bytes. Beyond the
// sanitizers: a file it accepts gives as many line pairs as its count, every
// number finite; a file it refuses leaves the caller's results untouched.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/error.hpp"
#include "image/io.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool finite(const img::LineSegment& s) {
    return std::isfinite(s.p1.x) && std::isfinite(s.p1.y) && std::isfinite(s.p2.x) && std::isfinite(s.p2.y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = img::fuzz::scratchDirectory() + "/correspondences";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) fail("cannot write the file");

    const img::LineSegment marker{{-1, -2}, {-3, -4}};
    std::int32_t lineCount = -7;
    std::vector<img::LineSegment> source{marker}, destination{marker, marker};
    try {
        img::readCorrespondences(path.c_str(), lineCount, source, destination);
    } catch (const img::Error& e) {
        if (std::string(e.what()).empty()) fail("refused without a message");
        if (lineCount != -7 || source.size() != 1 || destination.size() != 2 || !(source[0] == marker))
            fail("a refused file changed the results");
        return 0;
    }
    if (lineCount < 0 || source.size() != static_cast<std::size_t>(lineCount) || destination.size() != source.size())
        fail("the count and the line arrays disagree");
    for (std::size_t i = 0; i < source.size(); ++i)
        if (!finite(source[i]) || !finite(destination[i])) fail("a number that is not finite was stored");
    return 0;
}
