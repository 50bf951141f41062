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

StagedFile::StagedFile(const std::string& path, const std::function<void(std::FILE*)>& write) : path_(path) {
    // Replace the file a link points to, not the link.
    target_ = path;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        target_ = resolved;
        std::free(resolved);
    }
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target_.substr(0, slash));
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) throw Error("not a file path: " + path);

    const int fd = createTemporary(folder, base, temp_);
    std::FILE* stream = nullptr;
    try {
        // A replaced file keeps its permissions.
        struct stat old;
        if (stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
        stream = fdopen(fd, "wb");
        if (!stream) {
            const int error = errno;
            close(fd);
            fail("cannot write", temp_, error);
        }
        write(stream);
        errno = 0;
        if (std::fflush(stream) != 0 || std::ferror(stream)) fail("cannot write", path, errno ? errno : EIO);
        if (fsync(fileno(stream)) != 0 && errno != EINVAL) fail("cannot write", path, errno);
        std::FILE* closing = stream;
        stream = nullptr;
        if (std::fclose(closing) != 0) fail("cannot write", path, errno);
    } catch (...) {
        if (stream) std::fclose(stream);
        unlink(temp_.c_str());
        throw;
    }
}

StagedFile::~StagedFile() {
    if (!temp_.empty()) unlink(temp_.c_str());
}

std::FILE* StagedFile::openContent() const { return temp_.empty() ? nullptr : std::fopen(temp_.c_str(), "rb"); }

void StagedFile::commit() {
    if (temp_.empty()) return;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot replace", path_, errno);
    temp_.clear();
}

}  // namespace img::codec
