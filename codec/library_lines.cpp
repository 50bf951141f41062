/*
 * Points descriptor 2 at the null device while at least one LibraryLinesOff is held, and restores
 * it when the last one goes. The holder count and the saved descriptor belong to the whole process
 * and change only under the mutex.
 */
#include "codec/library_lines.h"

#include <image/io.hpp>

#include <atomic>
#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace img::codec {

namespace {

std::atomic<bool> wanted{false};
std::mutex lock;
int holders = 0;
int saved = -1;  // standard error while it points at the null device

#ifdef _WIN32
int duplicate(int fd) { return _dup(fd); }
int duplicateTo(int fd, int to) { return _dup2(fd, to); }
int openNull() { return _open("NUL", _O_WRONLY); }
int closeFile(int fd) { return _close(fd); }
#else
int duplicate(int fd) { return dup(fd); }
int duplicateTo(int fd, int to) { return dup2(fd, to); }
int openNull() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }
int closeFile(int fd) { return close(fd); }
#endif

}  // namespace

LibraryLinesOff::LibraryLinesOff() {
    if (!wanted) return;
    const std::lock_guard<std::mutex> hold(lock);
    held_ = true;
    if (holders++ > 0) return;
    // Flushed before the switch, so that text already buffered still goes to the real standard
    // error.
    std::fflush(stderr);
    const int null = openNull();
    if (null < 0) return;
    saved = duplicate(2);
    if (saved >= 0 && duplicateTo(null, 2) < 0) {
        closeFile(saved);
        saved = -1;
    }
    closeFile(null);
}

LibraryLinesOff::~LibraryLinesOff() {
    // Asks held_ and not wanted: the flag may be set after this holder was built, which then never
    // counted itself.
    if (!held_) return;
    const std::lock_guard<std::mutex> hold(lock);
    if (--holders > 0 || saved < 0) return;
    std::fflush(stderr);
    duplicateTo(saved, 2);
    closeFile(saved);
    saved = -1;
}

}  // namespace img::codec

namespace img {

void keepLibraryLinesOffStandardError() { codec::wanted = true; }

}  // namespace img
