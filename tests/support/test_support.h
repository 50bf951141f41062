#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/picture.hpp"

namespace img::test {

// Encodes with the real writer and decodes with the real reader, through a
// temporary stream.
std::string encodeBmp(const Image& image);
ImagePtr decodeBmp(const std::string& bytes);

// A picture of the given size whose pixels come from a fixed pseudo-random
// sequence (not rand(), which some operations draw from).
Image randomImage(std::int32_t width, std::int32_t height, std::uint32_t seed, bool randomAlpha = false);
Image uniformImage(std::int32_t width, std::int32_t height, Pixel p);
// Builds an image row by row from gray values (r = g = b, alpha 255).
Image grayImage(std::int32_t width, std::int32_t height, const std::vector<int>& values);
std::vector<int> redValues(const Image& image);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// A fresh empty directory below the system's temporary directory.
std::string makeTempDir();

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built tool as a subprocess, with input on its standard input.
ToolRun runTool(const std::vector<std::string>& args, const std::string& input);

#ifndef _WIN32
// The words that start the built tool: under a user-mode emulator (a cross build's tests
// under qemu-user, IMAGE_TOOL_EMULATOR) the emulator's command line comes first, since the
// tool cannot be exec'd directly there. An address-space limit would cap the emulator too.
std::vector<std::string> toolCommand();
#ifdef IMAGE_TOOL_EMULATOR
constexpr bool underEmulator = true;
#else
constexpr bool underEmulator = false;
#endif
#endif

std::string samplePath();  // the bundled sample photo
std::string dataPath(const std::string& name);  // a file below tests/data

}  // namespace img::test
