/*
 * Draws and erases a status line from a background thread while the caller's thread does the work.
 * The thread sleeps on wake_ between redraws, and mutex_ guards stop_, shown_ and the writes to
 * the error stream while it runs. finish() sets stop_, wakes the thread and joins it before the
 * last erase.
 */
#include "cli/progress_line.h"

#include <system_error>

#include <image/progress.hpp>

#ifdef _WIN32
#else
#include <unistd.h>
#endif

namespace img::cli {

namespace {

// A terminal that takes the erase sequence; the Windows console is left out.
bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    (void)stream;
    return false;
#else
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) == 1;
#endif
}

constexpr auto quiet = std::chrono::seconds(1);
constexpr auto interval = std::chrono::milliseconds(250);
const char* const eraseLine = "\r\033[K";

}  // namespace

ProgressLine::ProgressLine(std::FILE* errors) : errors_(errors), start_(std::chrono::steady_clock::now()) {
    if (!isTerminal(errors)) return;
    try {
        thread_ = std::thread([this] { redraw(); });
    } catch (const std::system_error&) {
        // No thread, no progress line: the run itself goes on.
    }
}

// The caller holds mutex_ or has already joined the thread.
void ProgressLine::erase() {
    if (!shown_) return;
    std::fputs(eraseLine, errors_);
    std::fflush(errors_);
    shown_ = false;
}

void ProgressLine::print(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    erase();
    std::fputs(line.c_str(), errors_);
    std::fflush(errors_);
}

void ProgressLine::finish() {
    // True without a terminal, after a failed thread start and on a second call, such as the
    // destructor's.
    if (!thread_.joinable()) return;
    {
        // Setting stop_ under the lock keeps the wake-up from falling between redraw's test of
        // stop_ and its sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    erase();
}

void ProgressLine::redraw() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting releases the mutex, so print() can write meanwhile. A run that ends within the quiet
    // time draws nothing.
    if (wake_.wait_until(lock, start_ + quiet, [this] { return stop_; })) return;
    do {
        const Progress progress = sink_.now();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::string share;
        if (progress.total > 0) {
            // Whole percent, rounded down and capped: 3 of 8 gives 300 / 8 = 37.
            const std::int64_t percent = std::min<std::int64_t>(100, progress.done * 100 / progress.total);
            share = std::to_string(percent) + "%, ";
        }
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s", seconds);
        const std::string& word = progress.option;
        const std::string line = std::string(eraseLine) + "image: " + (word.empty() ? "" : word + ": ") + share + time;
        std::fputs(line.c_str(), errors_);
        std::fflush(errors_);
        shown_ = true;
    } while (!wake_.wait_for(lock, interval, [this] { return stop_; }));
}

}  // namespace img::cli
