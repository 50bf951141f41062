#include "image/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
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

// Tells a forked child, which inherits the pool but none of its threads, from its parent.
long currentProcess() {
#if defined(__unix__) || defined(__APPLE__)
    return static_cast<long>(getpid());
#else
    return 0;
#endif
}

// Worker threads that live as long as the process, so that a call does not
// pay for starting threads. One call uses them at a time; a call made while
// they are busy (from inside a share, or from a second thread) starts
// threads of its own.
class Workers {
public:
    ~Workers() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    bool ownedHere() const { return owner_ == currentProcess(); }

    // Claims the workers for one call; false when another call has them, or
    // in a forked child, which must start threads of its own.
    bool claim() { return ownedHere() && !claimed_.exchange(true, std::memory_order_acquire); }
    void release() { claimed_.store(false, std::memory_order_release); }

    // With the workers claimed: runs share(t) for t in [1, n) on workers and
    // share(0) here, and returns when all are done. Shares that no worker can
    // take (a thread could not be started) run here too, after share 0.
    void run(int n, const std::function<void(int)>& share) {
        int helpers;
        {
            std::lock_guard<std::mutex> hold(lock_);
            try {
                while (static_cast<int>(threads_.size()) < n - 1)
                    threads_.emplace_back(&Workers::serve, this, static_cast<int>(threads_.size()) + 1);
            } catch (...) {
                // Fewer threads: the shares they would have taken run here.
            }
            helpers = std::min(n - 1, static_cast<int>(threads_.size()));
            share_ = &share;
            shares_ = helpers + 1;
            pending_ = helpers;
            ++round_;
        }
        wake_.notify_all();
        share(0);
        for (int t = helpers + 1; t < n; ++t) share(t);
        std::unique_lock<std::mutex> hold(lock_);
        finished_.wait(hold, [&] { return pending_ == 0; });
        share_ = nullptr;
    }

private:
    void serve(int index) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
            if (index >= shares_) continue;
            const std::function<void(int)>& share = *share_;
            hold.unlock();
            share(index);
            hold.lock();
            if (--pending_ == 0) finished_.notify_one();
        }
    }

    std::atomic<bool> claimed_{false};
    std::mutex lock_;
    std::condition_variable wake_, finished_;
    const long owner_ = currentProcess();
    std::vector<std::thread> threads_;
    const std::function<void(int)>* share_ = nullptr;
    int shares_ = 0;
    int pending_ = 0;
    std::uint64_t round_ = 0;
    bool stopping_ = false;
};

Workers& workerPool() {
    // A forked child inherits the pool's state but none of its threads: it
    // must neither use the pool nor destroy it (joining, or destroying a
    // condition that the parent's threads waited on, would hang).
    struct Holder {
        Workers* pool = new Workers;
        ~Holder() {
#ifndef _WIN32
            if (pool->ownedHere()) delete pool;
#endif
            // On Windows the process's end has stopped the worker threads before a DLL's
            // statics are destroyed, and joining them would hang: the pool goes with the process.
        }
    };
    static Holder holder;
    return *holder.pool;
}

// Runs work(t) for t in [0, n), the caller taking share 0 and the others
// running at the same time as far as threads allow. Every user deals its work
// out dynamically, so it is right however many shares really run at once.
// Rethrows the first exception once every share has finished.
void runOnThreads(int n, const std::function<void(int)>& work) {
    if (n <= 1) {
        work(0);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureLock;
    const std::function<void(int)> guarded = [&](int t) {
        try {
            work(t);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    Workers& pool = workerPool();
    if (pool.claim()) {
        struct Release {
            Workers& pool;
            ~Release() { pool.release(); }
        } release{pool};
        pool.run(n, guarded);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(n - 1));
        try {
            for (int t = 1; t < n; ++t) threads.emplace_back(guarded, t);
        } catch (...) {
            // Could not start every thread: the caller does the rest itself.
        }
        guarded(0);
        for (int t = static_cast<int>(threads.size()) + 1; t < n; ++t) guarded(t);
        for (std::thread& thread : threads) thread.join();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

ExecutionPath executionPath() { return currentPath.load(std::memory_order_relaxed); }
void setExecutionPath(ExecutionPath path) { currentPath.store(path, std::memory_order_relaxed); }

int threadCount() {
#if defined(__EMSCRIPTEN__)
    return 1;  // the WebAssembly build has no threads
#endif
    const int forced = forcedThreads.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    static const int automatic = automaticThreadCount();
    return automatic;
}

void setThreadCount(int count) { forcedThreads.store(std::max(count, 0), std::memory_order_relaxed); }

namespace {

// The reference path runs everything on the calling thread.
int workers() { return executionPath() == ExecutionPath::Reference ? 1 : threadCount(); }

}  // namespace

void parallelFor(std::int64_t count, std::int64_t grain,
                 const std::function<void(std::int64_t, std::int64_t)>& body) {
    if (count <= 0) return;
    grain = std::max<std::int64_t>(grain, 1);
    const std::int64_t most = (count + grain - 1) / grain;
    const int threads = static_cast<int>(std::min<std::int64_t>(workers(), most));
    if (threads <= 1) {
        body(0, count);
        return;
    }
    // A few blocks per thread, handed out in order as threads get free, so a
    // thread that the machine slows down holds up less of the work.
    const std::int64_t blocks = std::min<std::int64_t>(most, std::int64_t{threads} * 8);
    std::atomic<std::int64_t> next{0};
    runOnThreads(threads, [&](int) {
        for (std::int64_t b = next.fetch_add(1, std::memory_order_relaxed); b < blocks;
             b = next.fetch_add(1, std::memory_order_relaxed)) {
            const std::int64_t begin = count * b / blocks;
            const std::int64_t end = count * (b + 1) / blocks;
            if (begin < end) body(begin, end);
        }
    });
}

namespace {

// How far one row of a wavefront has come, on a cache line of its own: it
// is written by one thread while the next one reads it.
struct alignas(64) Progress {
    std::atomic<int> done{0};
    std::atomic<int> sleepers{0};  // threads blocked in sleep() on done
#if !defined(__linux__)
    // Without futexes the C++ library's atomic wait can miss a notify (GCC 12 on MinGW
    // hangs), so sleeping goes through a condition variable there.
    std::mutex lock;
    std::condition_variable changed;
#endif

    void advance(int end) {
        done.store(end, std::memory_order_seq_cst);
        // Waking costs a system call; only a thread that went to sleep needs it.
        if (sleepers.load(std::memory_order_seq_cst) > 0) wake();
    }
    void wake() {
#if defined(__linux__)
        done.notify_all();
#else
        { const std::lock_guard<std::mutex> hold(lock); }
        changed.notify_all();
#endif
    }
    // Returns once done is no longer seen (or spuriously).
    void sleep(int seen) {
#if defined(__linux__)
        done.wait(seen, std::memory_order_seq_cst);
#else
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return done.load(std::memory_order_seq_cst) != seen; });
#endif
    }
};

// Waits until a row's progress reaches need. The row ahead usually gets
// there within microseconds, far sooner than a sleeping thread wakes, so
// spin a little, then yield (the row ahead may wait for this very core),
// and sleep only when that takes long.
int waitFor(Progress& row, int need, const std::atomic<bool>& failed) {
    int seen = row.done.load(std::memory_order_acquire);
    for (int spin = 0; seen < need && spin < 4000; ++spin) {
        if (spin >= 1000) std::this_thread::yield();
        seen = row.done.load(std::memory_order_acquire);
    }
    if (seen >= need) return seen;
    row.sleepers.fetch_add(1, std::memory_order_seq_cst);
    while ((seen = row.done.load(std::memory_order_seq_cst)) < need && !failed.load(std::memory_order_relaxed))
        row.sleep(seen);
    row.sleepers.fetch_sub(1, std::memory_order_relaxed);
    return seen;
}

}  // namespace

void wavefront(int rows, int cols, int reach, const std::function<void(int, int, int)>& body) {
    if (rows <= 0 || cols <= 0) return;
    const int threads = std::min(workers(), rows);
    if (threads <= 1) {
        for (int r = 0; r < rows; ++r) body(r, 0, cols);
        return;
    }
    // Each row trails the one above by about reach plus one block, and the
    // last row starts only after every row above has made that lead, so the
    // blocks are short; a block is still long enough that handing it over
    // costs little.
    const int block = std::max(16, std::min(128, cols / 16 + 1));
    std::unique_ptr<Progress[]> progress(new Progress[static_cast<std::size_t>(rows)]);
    auto row = [&](int r) -> Progress& { return progress[static_cast<std::size_t>(r)]; };
    std::atomic<bool> failed{false};

    // Rows are taken in order by whichever thread is free: a row is only
    // ever waited for once some running thread holds it.
    std::atomic<int> nextRow{0};
    runOnThreads(threads, [&](int) {
        try {
            for (int r = nextRow.fetch_add(1); r < rows; r = nextRow.fetch_add(1)) {
                if (failed.load(std::memory_order_relaxed)) return;
                for (int begin = 0; begin < cols; begin += block) {
                    const int end = std::min(cols, begin + block);
                    if (r > 0) {
                        const int need = static_cast<int>(std::min<std::int64_t>(cols, std::int64_t{end} + reach));
                        if (waitFor(row(r - 1), need, failed) < need) return;
                    }
                    body(r, begin, end);
                    row(r).advance(end);
                }
            }
        } catch (...) {
            failed.store(true);
            // Wake every waiter so that no thread waits for a row that will never finish.
            for (int r = 0; r < rows; ++r) {
                row(r).done.store(cols, std::memory_order_seq_cst);
                row(r).wake();
            }
            throw;
        }
    });
}

}  // namespace img
