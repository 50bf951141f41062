/*
 * Opens C streams from UTF-8 paths: on Windows path and mode are widened for _wfopen, and
 * malformed UTF-8 throws; elsewhere the path's bytes go to fopen unchanged.
 */
#include "codec/open_file.h"

#ifdef _WIN32
#include <windows.h>

#include "image/error.hpp"
#endif

namespace img::codec {

#ifdef _WIN32

std::wstring utf8ToWide(const std::string& text) {
    // MultiByteToWideChar fails on length 0, which would be reported as malformed.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // Without a buffer, the call only returns the length needed.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) throw Error("malformed UTF-8 path: " + text);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
    return wide;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(utf8ToWide(path).c_str(), utf8ToWide(mode).c_str());
}

#else

std::FILE* openFile(const std::string& path, const char* mode) {
    // "e": O_CLOEXEC, set atomically with the open (glibc, musl, the BSDs).
    return std::fopen(path.c_str(), (std::string(mode) + "e").c_str());
}

#endif

}  // namespace img::codec
