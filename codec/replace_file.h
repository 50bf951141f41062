#pragma once
#include <cstdio>
#include <functional>
#include <string>

namespace img::codec {

// Writes a file through write() into a temporary file in the target's folder
// and renames it over the target once it is complete, so the target is
// either left as it was or replaced whole. A target that is a symbolic link
// is replaced at the file it points to. Throws img::Error (after removing the
// temporary file) when anything fails, and passes on what write() throws.
void replaceFile(const std::string& path, const std::function<void(std::FILE*)>& write);

}  // namespace img::codec
