#include "cli/driver.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#ifdef __EMSCRIPTEN__
// Under Node's raw file system the C library takes every standard stream
// for a terminal; Node knows what the descriptor really is.
EM_JS(int, nodeIsTerminal, (int fd), {
    try {
        var stream = FS.getStream(fd);
        return require('tty').isatty(stream && stream.nfd !== undefined ? stream.nfd : fd) ? 1 : 0;
    } catch (e) {
        return 0;
    }
});
#endif

namespace img::cli {

// The one place where a platform with newline translation switches it off.
bool setBinaryStreams() {
#ifdef _WIN32
    constexpr int binaryMode = 0x8000;
    if (_setmode(_fileno(stdin), binaryMode) == -1) return false;
    if (_setmode(_fileno(stdout), binaryMode) == -1) return false;
#endif
    return true;
}

bool isTerminal(std::FILE* stream) {
    // A stream without a descriptor (in memory) is no terminal.
#ifdef _WIN32
    // _isatty says yes to every character device, the NUL device too
    // (image ... > NUL); a console is the one whose console mode reads.
    const int fd = _fileno(stream);
    if (fd < 0) return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
#elif defined(__EMSCRIPTEN__)
    const int fd = fileno(stream);
    return fd >= 0 && nodeIsTerminal(fd);
#else
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd);
#endif
}

}  // namespace img::cli
