#include "codec/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "image/error.hpp"

namespace img::codec {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw Error(what + " " + path + ": " + std::strerror(error));
}

// Creates a fresh file beside the target with the mode a plain create would
// give (the umask applies); O_EXCL makes a clash with any other file fail.
int createTemporary(const std::string& folder, const std::string& base, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/." + base + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                   std::to_string(random()) + ".tmp";
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) fail("cannot create a file in", folder, errno);
    }
    fail("cannot create a file in", folder, EEXIST);
}

}  // namespace

void replaceFile(const std::string& path, const std::function<void(std::FILE*)>& write) {
    // Replace the file a link points to, not the link.
    std::string target = path;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) throw Error("not a file path: " + path);

    std::string tempPath;
    const int fd = createTemporary(folder, base, tempPath);
    std::FILE* stream = nullptr;
    try {
        // A replaced file keeps its permissions.
        struct stat old;
        if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
        stream = fdopen(fd, "wb");
        if (!stream) {
            const int error = errno;
            close(fd);
            fail("cannot write", tempPath, error);
        }
        write(stream);
        errno = 0;
        if (std::fflush(stream) != 0 || std::ferror(stream)) fail("cannot write", path, errno ? errno : EIO);
        if (fsync(fileno(stream)) != 0 && errno != EINVAL) fail("cannot write", path, errno);
        std::FILE* closing = stream;
        stream = nullptr;
        if (std::fclose(closing) != 0) fail("cannot write", path, errno);
        if (std::rename(tempPath.c_str(), target.c_str()) != 0) fail("cannot replace", path, errno);
    } catch (...) {
        if (stream) std::fclose(stream);
        unlink(tempPath.c_str());
        throw;
    }
}

}  // namespace img::codec
