#include "cli/driver.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

}  // namespace img::cli
