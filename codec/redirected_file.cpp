#include "codec/redirected_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "image/error.hpp"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define IMAGE_REDIRECT_IN_PLACE 1
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/replace_file.h"
#endif

namespace img::codec {

#ifdef IMAGE_REDIRECT_IN_PLACE

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

RedirectedFile::RedirectedFile(std::FILE* stream, std::FILE* input, const char* inputPath) : stream_(stream) {
    const int fd = stream ? fileno(stream) : -1;
    struct stat facts {};
    if (fd < 0 || fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return;
    const int flags = fcntl(fd, F_GETFL);
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (flags < 0 || at < 0) return;
    // Bytes past the writes' offset would be overwritten, beyond putting back.
    if (!(flags & O_APPEND) && at < facts.st_size) return;
    // A file read while it is appended to could see its own new bytes.
    struct stat read {};
    if (input && fileno(input) >= 0 && fstat(fileno(input), &read) == 0 && sameFile(read, facts)) return;
    if (inputPath && stat(inputPath, &read) == 0 && sameFile(read, facts)) return;
    // What the stream buffered before goes first, where it belongs.
    if (std::fflush(stream) != 0) return;
    copy_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy_ < 0) return;
    length_ = facts.st_size;
    start_ = (flags & O_APPEND) ? facts.st_size : at;
    slot_ = registerRollback(fd, copy_, length_);
    if (slot_ < 0) {
        // No room for the signal's clean-up: held, as through a pipe.
        close(copy_);
        copy_ = -1;
        return;
    }
    fd_ = fd;
}

RedirectedFile::~RedirectedFile() {
    if (!active()) return;
    // Back to the length and offset of the start: a later write to the
    // same description (a shell's next command) follows what was there.
    if (ftruncate(copy_, static_cast<off_t>(length_)) == 0) lseek(copy_, static_cast<off_t>(start_), SEEK_SET);
    release();
}

void RedirectedFile::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        beginRollbackWrite(slot_);
        const ssize_t n = ::write(fd_, bytes, size);
        endRollbackWrite(slot_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            throw OutputError(std::string("cannot write the picture: ") + std::strerror(error));
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void RedirectedFile::keep() {
    if (active()) release();
}

void RedirectedFile::release() {
    unregisterRollback(slot_);
    // The stream learns where its descriptor now stands.
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at >= 0) fseeko(stream_, at, SEEK_SET);
    close(copy_);
    copy_ = -1;
}

#else

RedirectedFile::RedirectedFile(std::FILE* stream, std::FILE*, const char*) : stream_(stream) {}
RedirectedFile::~RedirectedFile() = default;
void RedirectedFile::write(const void*, std::size_t) {}
void RedirectedFile::keep() {}
void RedirectedFile::release() {}

#endif

}  // namespace img::codec
