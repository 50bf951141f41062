/*
 * Opens files by UTF-8 path and turns a failed open into an exception carrying the errno text. The
 * InputFile constructor calls openFile and then cannotOpen, which reads errno, so nothing that may
 * change errno can come between them.
 */
#include "codec/open_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "image/error.hpp"

namespace img::codec {

#ifdef _WIN32

std::wstring utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The explicit length leaves the terminating 0 out of n; malformed input makes the call return
    // 0.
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

InputFile::InputFile(const char* fileName, const char* mode) : name_(fileName) {
    // Cleared so that a failure setting no errno reads as ENOENT, not as a stale code.
    errno = 0;
    stream_ = openFile(fileName, mode);
    if (!stream_) cannotOpen(fileName);
}

void cannotOpen(const char* fileName) {
    throw InputError(std::string("cannot open ") + fileName + ": " + std::strerror(errno ? errno : ENOENT));
}

// Nulling the stream lets the destructor follow an explicit close without closing twice.
void InputFile::close() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

}  // namespace img::codec
