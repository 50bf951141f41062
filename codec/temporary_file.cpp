/*
 * Opens scratch files through tmpfile on Windows and through mkstemp elsewhere.
 */
#include "codec/temporary_file.h"

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif


namespace img::codec {

std::FILE* openTemporaryFile(const char* prefix) {
#ifdef _WIN32
    (void)prefix;
    return std::tmpfile();
#else
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "-XXXXXX";
    // Replaces the X's in place, so the unlink below gets the real name.
    const int fd = mkstemp(name.data());
    std::FILE* file = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (fd >= 0) unlink(name.c_str());
    // A failed fdopen leaves fd open, so it would leak here.
    if (fd >= 0 && !file) close(fd);
    return file;
#endif
}

}  // namespace img::codec
