#include "cli/version.h"

#ifndef IMAGE_VERSION
#error "the build defines IMAGE_VERSION"
#endif

namespace img::cli {

std::string versionLine() { return std::string("image ") + IMAGE_VERSION; }

// One call to swap for the codec registry's list once it reads and writes more than BMP.
std::string builtInFormats() { return "bmp"; }

}  // namespace img::cli
