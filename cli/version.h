#pragma once
#include <string>

namespace img::cli {

// "image <version>", the project's version as the build sets it.
std::string versionLine();
// The picture formats built in, space-separated.
std::string builtInFormats();

}  // namespace img::cli
