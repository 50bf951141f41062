#pragma once
#include <cstdio>
#include <string>

namespace img::codec {

// Opens a file by its UTF-8 path. On Windows this goes through the wide-character file
// functions, since the narrow ones take a path in the ANSI code page.
std::FILE* openFile(const std::string& path, const char* mode);

#ifdef _WIN32
// Throws img::Error on a malformed UTF-8 path.
std::wstring utf8ToWide(const std::string& text);
#endif

}  // namespace img::codec
