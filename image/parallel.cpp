#include "image/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace img {

namespace {

std::atomic<ExecutionPath> currentPath{ExecutionPath::Fast};
std::atomic<int> forcedThreads{0};

int automaticThreadCount() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

// Runs work(t) for t in [0, n) on n threads, the caller being thread 0.
// Rethrows the first exception once every thread has finished.
void runOnThreads(int n, const std::function<void(int)>& work) {
    if (n <= 1) {
        work(0);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureLock;
    auto guarded = [&](int t) {
        try {
            work(t);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(n - 1));
    try {
        for (int t = 1; t < n; ++t) threads.emplace_back(guarded, t);
    } catch (...) {
        // Could not start every thread: the ones started still run, and the
        // caller does the rest of the shares itself.
    }
    const int started = static_cast<int>(threads.size()) + 1;
    for (int t = started; t < n; ++t) guarded(t);
    guarded(0);
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

// How far each row of a wavefront has got, and a way to sleep until a row gets far enough.
#if defined(__linux__)
// Atomic wait and notify, on futexes.
class RowProgress {
public:
    explicit RowProgress(int rows) : rows_(rows), done_(new std::atomic<int>[static_cast<std::size_t>(rows)]) {
        for (int r = 0; r < rows; ++r) done_[r].store(0, std::memory_order_relaxed);
    }
    // False when the wavefront failed before the row got that far.
    bool waitFor(int row, int need, const std::atomic<bool>& failed) {
        int seen = done_[row].load(std::memory_order_acquire);
        while (seen < need) {
            if (failed.load(std::memory_order_relaxed)) return false;
            done_[row].wait(seen, std::memory_order_acquire);
            seen = done_[row].load(std::memory_order_acquire);
        }
        return true;
    }
    void publish(int row, int end) {
        done_[row].store(end, std::memory_order_release);
        done_[row].notify_all();
    }
    void releaseAll(int cols) {
        for (int r = 0; r < rows_; ++r) publish(r, cols);
    }

private:
    int rows_;
    std::unique_ptr<std::atomic<int>[]> done_;
};
#else
// Without futexes the C++ library's atomic wait can miss a notify (GCC 12 on MinGW hangs
// here), so a condition variable.
class RowProgress {
public:
    explicit RowProgress(int rows) : done_(static_cast<std::size_t>(rows), 0) {}
    bool waitFor(int row, int need, const std::atomic<bool>& failed) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[row] >= need || failed.load(std::memory_order_relaxed); });
        return done_[row] >= need;
    }
    void publish(int row, int end) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_[row] = end;
        }
        changed_.notify_all();
    }
    void releaseAll(int cols) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int& d : done_) d = cols;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> done_;
};
#endif

}  // namespace

ExecutionPath executionPath() { return currentPath.load(std::memory_order_relaxed); }
void setExecutionPath(ExecutionPath path) { currentPath.store(path, std::memory_order_relaxed); }

int threadCount() {
    const int forced = forcedThreads.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    static const int automatic = automaticThreadCount();
    return automatic;
}

void setThreadCount(int count) { forcedThreads.store(std::max(count, 0), std::memory_order_relaxed); }

void parallelFor(std::int64_t count, std::int64_t grain,
                 const std::function<void(std::int64_t, std::int64_t)>& body) {
    if (count <= 0) return;
    grain = std::max<std::int64_t>(grain, 1);
    const std::int64_t blocks = std::min<std::int64_t>(threadCount(), (count + grain - 1) / grain);
    if (blocks <= 1) {
        body(0, count);
        return;
    }
    runOnThreads(static_cast<int>(blocks), [&](int t) {
        const std::int64_t begin = count * t / blocks;
        const std::int64_t end = count * (t + 1) / blocks;
        if (begin < end) body(begin, end);
    });
}

void wavefront(int rows, int cols, int reach, const std::function<void(int, int, int)>& body) {
    if (rows <= 0 || cols <= 0) return;
    const int threads = std::min(threadCount(), rows);
    if (threads <= 1) {
        for (int r = 0; r < rows; ++r) body(r, 0, cols);
        return;
    }
    // Blocks wide enough to amortise the hand-over, narrow enough to keep
    // every thread busy on a short picture.
    const int block = std::max(64, std::min(1024, cols / 8 + 1));
    RowProgress progress(rows);
    std::atomic<bool> failed{false};

    runOnThreads(threads, [&](int t) {
        try {
            for (int r = t; r < rows; r += threads) {
                for (int begin = 0; begin < cols; begin += block) {
                    const int end = std::min(cols, begin + block);
                    if (r > 0) {
                        const int need = static_cast<int>(std::min<std::int64_t>(cols, std::int64_t{end} + reach));
                        if (!progress.waitFor(r - 1, need, failed)) return;
                    }
                    body(r, begin, end);
                    progress.publish(r, end);
                }
            }
        } catch (...) {
            failed.store(true);
            // Wake every waiter so that no thread waits for a row that will never finish.
            progress.releaseAll(cols);
            throw;
        }
    });
}

}  // namespace img
