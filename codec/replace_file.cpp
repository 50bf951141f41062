#include "codec/replace_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/syscall.h>
#define IMAGE_HAVE_GETDENTS 1
#endif
// Emscripten has the header but no such calls: its files carry no attributes.
#if __has_include(<sys/xattr.h>) && !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#define IMAGE_HAVE_XATTR 1
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codec/codec_error.h"
#include "codec/open_file.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw Error(what + " " + path + ": " + std::strerror(error));
}

// The temporary files alive, for removeTemporaries(): fixed storage, as a
// signal handler may neither allocate nor lock. A slot is 0 free, 1 being
// filled, 2 naming a file.
constexpr int slotCount = 64;
std::atomic<int> slotState[slotCount];
char slotName[slotCount][PATH_MAX];

int registerTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < slotCount; ++i) {
        int expected = 0;
        if (!slotState[i].compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slotName[i], path.c_str(), path.size() + 1);
        slotState[i].store(2);
        return i;
    }
    return -1;  // more files at once than slots: this one may outlive a signal
}

void unregisterTemporary(int& slot) {
    if (slot >= 0) slotState[slot].store(0);
    slot = -1;
}

// The outputs written in place, in fixed storage as the temporary files are.
constexpr int rollbackCount = 8;
std::atomic<int> rollbackState[rollbackCount];
int rollbackFd[rollbackCount], rollbackCopy[rollbackCount];
off_t rollbackLength[rollbackCount];
std::atomic<int> rollbackWriting[rollbackCount];

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's rule for links in a sticky folder that everyone may write
// (protected symlinks): a redirect follows one only when it is the caller's
// or the folder's owner's. Renaming over the target would escape the rule,
// so it holds here wherever the kernel's setting stands.
void checkMayFollow(const std::string& link, const struct stat& linkStat, const std::string& path) {
    struct stat folder;
    if (stat(folderOf(link).c_str(), &folder) != 0) fail("cannot write", path, errno);
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (shared && linkStat.st_uid != geteuid() && linkStat.st_uid != folder.st_uid)
        throw Error(path + ": Permission denied (" + (link == path ? "it" : link) +
                    " is another user's link in a sticky folder that everyone may write)");
}

// Follows symbolic links to the name that is finally written: an existing
// non-link, or an absent name (a dangling link's target).
std::string resolveLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat s;
        if (lstat(at.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return at;
        checkMayFollow(at, s, path);
        std::vector<char> buffer(static_cast<std::size_t>(s.st_size > 0 ? s.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
        if (n < 0) fail("cannot read the link", at, errno);
        std::string next(buffer.data(), static_cast<std::size_t>(n));
        at = next.starts_with('/') || at.find('/') == std::string::npos ? next : folderOf(at) + "/" + next;
    }
    fail("cannot write", path, ELOOP);
}

// A fresh file beside the target with the mode a plain create would give
// (the umask applies); O_EXCL makes a clash with any other file fail. The
// name keeps as much of the target's as the folder's name limit allows.
int createTemporary(const std::string& folder, const std::string& base, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = 255;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tail = ".";
        tail += std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random() % 1000000);
        tail += ".tmp";
        const std::size_t room = static_cast<std::size_t>(nameMax) - 1 - tail.size();
        tempPath = folder + "/." + base.substr(0, room) + tail;
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) fail("cannot create a file in", folder, errno);
    }
    fail("cannot create a file in", folder, EEXIST);
}

#ifdef IMAGE_HAVE_XATTR
// Copies the old file's extended attributes (ACLs among them) where the
// system keeps them; one the new file cannot take is an error, except where
// the file system takes none.
void copyAttributes(const std::string& from, int to, const std::string& path) {
    ssize_t size = listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;  // none, or none supported
    std::vector<char> names(static_cast<std::size_t>(size));
    size = listxattr(from.c_str(), names.data(), names.size());
    if (size < 0) return;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        const ssize_t n = getxattr(from.c_str(), name, nullptr, 0);
        if (n < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(n));
        const ssize_t got = getxattr(from.c_str(), name, value.data(), value.size());
        if (got < 0) continue;
        if (fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0 && errno != ENOTSUP)
            fail(std::string("cannot keep the attribute ") + name + " of", path, errno);
    }
}
#endif

// The new file takes the old one's owner, group and permissions, less the
// setuid and setgid bits.
void keepOwnerAndMode(int fd, const struct stat& old, const std::string& target, const std::string& path) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0)
        fail("cannot keep the owner and group of", path, errno);
    if (fchmod(fd, old.st_mode & 0777) != 0) fail("cannot keep the permissions of", path, errno);
#ifdef IMAGE_HAVE_XATTR
    copyAttributes(target, fd, path);
#else
    (void)target;
#endif
}

// An unnamed file for content that is written in place later.
std::FILE* unnamedFile() {
    std::FILE* f = std::tmpfile();
    if (f) fcntl(fileno(f), F_SETFD, FD_CLOEXEC);
    return f;
}

// Flushes and closes, reporting any failure as a write error.
void finish(std::FILE*& stream, const std::string& path, bool sync) {
    errno = 0;
    if (std::fflush(stream) != 0 || std::ferror(stream)) fail("cannot write", path, errno ? errno : EIO);
    if (sync && fsync(fileno(stream)) != 0 && errno != EINVAL) fail("cannot write", path, errno);
    std::FILE* closing = stream;
    stream = nullptr;
    if (closing && std::fclose(closing) != 0) fail("cannot write", path, errno);
}

// The descriptor an open descriptor's name stands for, -1 for any other.
int descriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix) || path.size() == prefix.size() || path.size() > prefix.size() + 9) continue;
        const std::string digits = path.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") == std::string::npos) return std::atoi(digits.c_str());
    }
    return -1;
}

}  // namespace

bool writtenInPlace(const std::string& path) {
    if (descriptorNamed(path) >= 0) return true;
    struct stat s;
    return stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode);
}

StagedFile::StagedFile(const std::string& path, const std::function<void(std::FILE*)>& write) : path_(path) {
    struct stat old;
    bool exists = stat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) fail("cannot write", path, EISDIR);
    const std::string resolved = resolveLinks(path);
    if (writtenInPlace(path)) {
        // Opened through the links at commit, as a redirection would:
        // /dev/stdout's is no path of the file system.
        target_ = path;
        inPlace_ = unnamedFile();
        if (!inPlace_) fail("cannot write", path, errno);
        try {
            write(inPlace_);
            errno = 0;
            if (std::fflush(inPlace_) != 0 || std::ferror(inPlace_)) fail("cannot write", path, errno ? errno : EIO);
        } catch (...) {
            std::fclose(inPlace_);
            inPlace_ = nullptr;
            throw;
        }
        return;
    }
    target_ = resolved;
    exists = stat(target_.c_str(), &old) == 0;
    if (exists && access(target_.c_str(), W_OK) != 0) throw Error(fileMessage(path, std::strerror(errno)));
    const std::size_t slash = target_.rfind('/');
    const std::string folder = folderOf(target_);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) throw Error("not a file path: " + path);

    int fd = createTemporary(folder, base, temp_);
    slot_ = registerTemporary(temp_);
    std::FILE* stream = nullptr;
    try {
        if (exists) keepOwnerAndMode(fd, old, target_, path);
        stream = fdopen(fd, "wb");
        if (!stream) fail("cannot write", temp_, errno);
        fd = -1;  // the stream's now
        write(stream);
        finish(stream, path, true);
    } catch (...) {
        if (stream) std::fclose(stream);
        if (fd >= 0) close(fd);
        unlink(temp_.c_str());
        unregisterTemporary(slot_);
        throw;
    }
}

StagedFile::~StagedFile() {
    if (inPlace_) std::fclose(inPlace_);
    if (!temp_.empty()) unlink(temp_.c_str());
    unregisterTemporary(slot_);
}

std::FILE* StagedFile::openContent() const {
    if (!inPlace_) return temp_.empty() ? nullptr : openFile(temp_, "rb");
    // A copy, so that readers keep positions of their own.
    std::FILE* copy = unnamedFile();
    if (!copy) return nullptr;
    char buffer[1 << 16];
    std::rewind(inPlace_);
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, inPlace_)) > 0;)
        if (std::fwrite(buffer, 1, n, copy) != n) {
            std::fclose(copy);
            return nullptr;
        }
    std::rewind(copy);
    return copy;
}

void StagedFile::commit() {
    if (inPlace_) {
        // As a redirection writes: opened for writing, never replaced; a
        // descriptor's name is that descriptor, where it stands.
        const int named = descriptorNamed(target_);
        const int fd = named >= 0 ? fcntl(named, F_DUPFD_CLOEXEC, 0) : open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) fail("cannot write", path_, errno);
        std::FILE* out = fdopen(fd, "wb");
        if (!out) {
            close(fd);
            fail("cannot write", path_, errno);
        }
        try {
            char buffer[1 << 16];
            std::rewind(inPlace_);
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, inPlace_)) > 0;) {
                // The write's own reason (a full disk, a closed pipe): a later
                // flush of the failed stream has none to tell.
                errno = 0;
                if (std::fwrite(buffer, 1, n, out) != n) fail("cannot write", path_, errno ? errno : EIO);
            }
            finish(out, path_, false);
        } catch (...) {
            if (out) std::fclose(out);
            throw;
        }
        std::fclose(inPlace_);
        inPlace_ = nullptr;
        return;
    }
    if (temp_.empty()) return;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot replace", path_, errno);
    temp_.clear();
    unregisterTemporary(slot_);
    // The rename itself reaches the disk only with the folder.
    const int folder = open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    const int synced = fsync(folder);
    const int error = errno;
    close(folder);
    if (synced != 0 && error != EINVAL) fail("cannot sync the folder of", path_, error);
}

int registerRollback(int fd, int copy, std::int64_t length) {
    for (int i = 0; i < rollbackCount; ++i) {
        int expected = 0;
        if (!rollbackState[i].compare_exchange_strong(expected, 1)) continue;
        rollbackFd[i] = fd;
        rollbackCopy[i] = copy;
        rollbackLength[i] = static_cast<off_t>(length);
        rollbackState[i].store(2);
        return i;
    }
    return -1;
}

void beginRollbackWrite(int slot) {
    if (slot >= 0) rollbackWriting[slot].fetch_add(1);
}

void endRollbackWrite(int slot) {
    if (slot >= 0) rollbackWriting[slot].fetch_sub(1);
}

void unregisterRollback(int& slot) {
    if (slot >= 0) rollbackState[slot].store(0);
    slot = -1;
}

namespace {

// The TemporaryFolders alive, in fixed storage as the files are: 0 free, 1
// being filled, 2 naming a folder, 3 moving out. Each has a name beside it
// to move it to before it is emptied, so that no thread still writing finds
// the old path and adds to it.
constexpr int folderCount = 16;
std::atomic<int> folderState[folderCount];
char folderName[folderCount][PATH_MAX];
char folderAside[folderCount][PATH_MAX];

const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

#ifdef IMAGE_HAVE_GETDENTS
// What getdents64 fills in.
struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Empties the open folder fd, depth first, with system calls alone (no
// allocation, no locks): entries that are folders are emptied and removed
// in turn, to a bounded depth. Passes repeat while one removed something,
// for entries a write still under way adds.
void emptyFolder(int fd, int depth) noexcept {
    alignas(8) char buffer[2048];
    for (int pass = 0; pass < 8; ++pass) {
        bool removed = false;
        lseek(fd, 0, SEEK_SET);
        for (long n; (n = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;)
            for (long at = 0; at < n;) {
                const auto* e = reinterpret_cast<const DirectoryEntry*>(buffer + at);
                at += e->length;
                const char* name = e->name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (unlinkat(fd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (depth >= 32) continue;
                const int inner = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0) continue;
                emptyFolder(inner, depth + 1);
                close(inner);
                if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
            }
        if (!removed) return;
    }
}
#endif

void removeFolder(const char* path) noexcept {
#ifdef IMAGE_HAVE_GETDENTS
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        emptyFolder(fd, 0);
        close(fd);
    }
#endif
    rmdir(path);
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& path) {
    static constexpr char aside[] = ".gone";
    if (path.size() + sizeof aside > PATH_MAX) return;  // too long a name to keep: it may outlive a signal
    for (int i = 0; i < folderCount; ++i) {
        int expected = 0;
        if (!folderState[i].compare_exchange_strong(expected, 1)) continue;
        std::memcpy(folderName[i], path.c_str(), path.size() + 1);
        std::memcpy(folderAside[i], path.c_str(), path.size());
        std::memcpy(folderAside[i] + path.size(), aside, sizeof aside);
        folderState[i].store(2);
        slot_ = i;
        return;
    }
}

TemporaryFolder::~TemporaryFolder() {
    if (slot_ >= 0) folderState[slot_].store(0);
}

void TemporaryFolder::moveOut(const std::function<void()>& move) {
    if (slot_ < 0) return move();
    // This thread takes no ending signal meanwhile; one that reaches
    // another thread waits there until the move is over.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int s : endingSignals) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    folderState[slot_].store(3);
    struct Restore {
        int slot;
        sigset_t& before;
        ~Restore() {
            folderState[slot].store(0);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
    } restore{slot_, before};
    slot_ = -1;
    move();
}

void removeTemporaries() noexcept {
    for (int i = 0; i < rollbackCount; ++i) {
        if (rollbackState[i].load() != 2) continue;
        // Writes still under way on other threads go nowhere from here on.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, rollbackFd[i]);
            close(null);
        }
        // A write begun before that ends before the cut. Bounded: the signal
        // may have stopped the writing thread itself, which never goes on.
        for (int waits = 0; rollbackWriting[i].load() > 0 && waits < 200; ++waits) {
            const struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        (void)!ftruncate(rollbackCopy[i], rollbackLength[i]);
    }
    for (int i = 0; i < slotCount; ++i)
        if (slotState[i].load() == 2) unlink(slotName[i]);
    for (int i = 0; i < folderCount; ++i) {
        while (folderState[i].load() == 3) {
            const struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        if (folderState[i].load() != 2) continue;
        removeFolder(::rename(folderName[i], folderAside[i]) == 0 ? folderAside[i] : folderName[i]);
    }
}

namespace {

extern "C" void onEndingSignal(int signal) {
    const int saved = errno;
    removeTemporaries();
    errno = saved;
    // The handler was reset on entry (SA_RESETHAND): this ends the process
    // as the signal would have, once the handler returns.
    raise(signal);
}

}  // namespace

void removeTemporariesOnSignals() {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : endingSignals) sigaddset(&action.sa_mask, s);
    for (int s : endingSignals) {
        struct sigaction previous {};
        // A signal the caller's parent set to be ignored stays ignored, as shells expect.
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

}  // namespace img::codec
