#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/cpu_count.h"
#include "image/error.hpp"
#include "image/limits.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace img {

namespace {

std::atomic<ExecutionPath> processPath{ExecutionPath::Fast};
std::atomic<int> forcedThreads{0};

// This thread's settings: those of its innermost scope, or, on a worker,
// those of the call whose task it runs.
// The cores of one run of concurrent tasks (concurrently()): a token for
// each, held by every thread that works for the run, so that its tasks and
// the workers that help them use at most that many together.
void wakeWorker();

class Cores {
public:
    explicit Cores(int count) : free_(count) {}
    void take() {
        std::unique_lock<std::mutex> hold(lock_);
        freed_.wait(hold, [&] { return free_ > 0; });
        --free_;
    }
    // Up to want tokens, as many as are free now.
    int tryTake(int want) {
        const std::lock_guard<std::mutex> hold(lock_);
        const int got = std::clamp(free_, 0, want);
        free_ -= got;
        return got;
    }
    // A core given back wakes a task waiting for one, or a worker that
    // may help with the run's work now.
    void give(int count = 1) {
        if (count <= 0) return;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            free_ += count;
        }
        freed_.notify_all();
        wakeWorker();
    }

private:
    std::mutex lock_;
    std::condition_variable freed_;
    int free_;
};

struct ThreadSettings {
    bool hasPath = false;
    ExecutionPath path = ExecutionPath::Fast;
    int threads = 0;
    ProgressSink* progress = nullptr;
    std::int64_t memory = 0;  // the stores' budget, 0: the process-wide one
    Cores* cores = nullptr;   // of the run of concurrent tasks this thread works for
};
thread_local ThreadSettings threadSettings;

// Tells a forked child, which inherits the pool but none of its threads, from its parent.
long currentProcess() {
#if defined(__unix__) || defined(__APPLE__)
    return static_cast<long>(getpid());
#else
    return 0;
#endif
}

// The automatic count, found once per process (a forked child may run on
// other CPUs than its parent).
std::atomic<long> countedIn{-1};
std::atomic<int> counted{1};

int automaticThreadCount() {
    const long here = currentProcess();
    if (countedIn.load(std::memory_order_acquire) != here) {
        counted.store(availableCpus(), std::memory_order_relaxed);
        countedIn.store(here, std::memory_order_release);
    }
    return counted.load(std::memory_order_relaxed);
}

// Read at every call, so a host that sets it late (Python's os.environ) is heard.
int environmentThreads() { return std::max(0, threadsFromEnvironment(std::getenv("IMAGE_THREADS"))); }

int processThreadCount() {
    if (const int asked = environmentThreads(); asked > 0) return asked;
    const int forced = forcedThreads.load(std::memory_order_relaxed);
    return forced > 0 ? forced : automaticThreadCount();
}

// One call's work: share(s) for s in [0, shares), taken by whichever of the
// caller and the workers is free. Users deal their work out dynamically,
// so the result is right however many shares really run at once.
struct Job {
    const std::function<void(int)>* share = nullptr;
    int shares = 0;
    int claimed = 0;  // shares handed out so far
    int running = 0;  // shares being run now
    ExecutionPath path = ExecutionPath::Fast;
    int threads = 1;
    ProgressSink* progress = nullptr;
    // Within a run of concurrent tasks: its cores, one of which a worker
    // takes for each share it runs.
    Cores* cores = nullptr;
};

// Runs a share with the settings of the call that made it.
void runShare(const Job& job, int s) {
    const ThreadSettings saved = threadSettings;
    threadSettings = {true, job.path, job.threads, job.progress, saved.memory, job.cores};
    (*job.share)(s);
    threadSettings = saved;
}

// The workers: threads that live until shut down, waiting for jobs. Every
// call queues its job here, whichever thread it comes from.
class Pool {
public:
    ~Pool() { stop(); }

    // Queues the job, takes shares of it until none is left, then waits for
    // the workers still running one.
    void run(Job& job) {
        std::unique_lock<std::mutex> hold(lock_);
        if (!started_) {
            started_ = true;
            resizeLocked(processThreadCount() - 1, hold);
        }
        queue_.push_back(&job);
        const int helpers = std::min<int>(job.shares - 1, static_cast<int>(workers_.size()));
        if (helpers >= static_cast<int>(workers_.size())) wake_.notify_all();
        else for (int h = 0; h < helpers; ++h) wake_.notify_one();
        while (job.claimed < job.shares) {
            const int s = claim(job);
            hold.unlock();
            runShare(job, s);
            hold.lock();
            --job.running;
        }
        finished_.wait(hold, [&] { return job.running == 0; });
    }

    // Makes the number of workers n (if they have started): new ones start,
    // surplus ones finish their share and are joined.
    void resize(int n) {
        std::unique_lock<std::mutex> hold(lock_);
        if (started_) resizeLocked(n, hold);
    }

    // A worker whose run has given a core back may help now.
    void poke() {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!queue_.empty()) wake_.notify_one();
    }

    // Joins every worker; the next call starts them again.
    void stop() {
        std::unique_lock<std::mutex> hold(lock_);
        started_ = false;
        resizeLocked(0, hold);
    }

private:
    struct Worker {
        std::thread thread;
        bool retire = false;
    };

    int claim(Job& job) {
        const int s = job.claimed++;
        if (job.claimed == job.shares) queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
        ++job.running;
        return s;
    }

    // The first queued job a worker may help with now: in a run of
    // concurrent tasks, with a core of the run it takes here.
    Job* claimable() {
        for (Job* job : queue_)
            if (!job->cores || job->cores->tryTake(1) == 1) return job;
        return nullptr;
    }

    void resizeLocked(int n, std::unique_lock<std::mutex>& hold) {
        n = std::max(n, 0);
        while (static_cast<int>(workers_.size()) < n) {
            workers_.emplace_back();
            Worker* w = &workers_.back();
            try {
                w->thread = std::thread(&Pool::serve, this, w);
            } catch (...) {
                // Fewer workers: the callers do the rest themselves.
                workers_.pop_back();
                break;
            }
        }
        if (static_cast<int>(workers_.size()) <= n) return;
        std::list<Worker> leaving;
        auto first = workers_.begin();
        std::advance(first, n);
        leaving.splice(leaving.end(), workers_, first, workers_.end());
        for (Worker& w : leaving) w.retire = true;
        wake_.notify_all();
        hold.unlock();
        const std::thread::id self = std::this_thread::get_id();
        for (Worker& w : leaving) {
            // A worker that shuts the pool down from inside a task cannot join itself.
            if (w.thread.get_id() == self) w.thread.detach();
            else w.thread.join();
        }
        hold.lock();
    }

    void serve(Worker* self) {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            Job* found = nullptr;
            wake_.wait(hold, [&] { return self->retire || (found = claimable()) != nullptr; });
            if (self->retire) {
                hold.unlock();
                if (found && found->cores) found->cores->give();
                return;
            }
            Job& job = *found;
            const int s = claim(job);
            hold.unlock();
            runShare(job, s);
            // The job outlives its running shares: its caller waits for them.
            if (job.cores) job.cores->give();
            hold.lock();
            if (--job.running == 0 && job.claimed == job.shares) finished_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, finished_;
    std::vector<Job*> queue_;
    std::list<Worker> workers_;
    bool started_ = false;
};

// The process's pool. A forked child inherits the parent's pool but none of
// its threads, and its lock may have been held at the fork: the child leaves
// it alone (never destroys it) and builds a pool of its own on first use.
struct PoolSlot {
    Pool* pool = nullptr;
    long owner = -1;
};
std::mutex slotLock;
PoolSlot slot;
std::atomic<bool> tornDown{false};
std::atomic<int> activeCalls{0};

// Null once the library's statics are being torn down: the call runs on its own thread then.
Pool* currentPool() {
    if (tornDown.load(std::memory_order_acquire)) return nullptr;
    const long here = currentProcess();
    static thread_local PoolSlot seen;  // what this thread last found, to skip the lock
    if (seen.owner == here && seen.pool) return seen.pool;
    {
        const std::lock_guard<std::mutex> hold(slotLock);
        if (slot.owner != here) {
            slot.pool = new Pool;  // a forked child's old pool is left as it is
            slot.owner = here;
        }
        seen = slot;
    }
    return seen.pool;
}

void wakeWorker() {
    if (Pool* pool = currentPool()) pool->poke();
}

// At exit, or when a plug-in holding this library is unloaded, the workers
// are joined before the code they run goes away. A call still running on
// another thread keeps the pool object (it is left, not freed) and finishes
// its shares on its own thread.
struct Teardown {
    ~Teardown() {
        tornDown.store(true, std::memory_order_release);
#ifndef _WIN32
        Pool* pool = nullptr;
        {
            const std::lock_guard<std::mutex> hold(slotLock);
            if (slot.owner == currentProcess()) pool = slot.pool;
        }
        if (!pool) return;
        pool->stop();
        if (activeCalls.load() == 0) {
            const std::lock_guard<std::mutex> hold(slotLock);
            slot.pool = nullptr;
            slot.owner = -1;
            delete pool;
        }
#endif
        // On Windows the process's end has stopped the worker threads before a DLL's
        // statics are destroyed, and joining them would hang: the pool goes with the process.
    }
} teardown;

// Runs work(t) for t in [0, n) on the caller and the pool's workers.
// Rethrows the first exception once every share has finished.
void runOnThreads(int n, const std::function<void(int)>& work) {
    std::exception_ptr failure;
    std::mutex failureLock;
    const std::function<void(int)> guarded = [&](int t) {
        try {
            work(t);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    activeCalls.fetch_add(1);
    struct Leave {
        ~Leave() { activeCalls.fetch_sub(1); }
    } leave;
    Pool* pool = n > 1 ? currentPool() : nullptr;
    if (pool) {
        Job job;
        job.share = &guarded;
        job.shares = n;
        job.path = executionPath();
        job.threads = threadCount();
        job.progress = threadSettings.progress;
        job.cores = threadSettings.cores;
        pool->run(job);
    } else {
        for (int t = 0; t < n; ++t) guarded(t);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

ExecutionPath executionPath() {
    return threadSettings.hasPath ? threadSettings.path : processPath.load(std::memory_order_relaxed);
}
void setExecutionPath(ExecutionPath path) { processPath.store(path, std::memory_order_relaxed); }

int threadCount() {
#if defined(__EMSCRIPTEN__)
    return 1;  // the WebAssembly build has no threads
#else
    if (const int asked = environmentThreads(); asked > 0) return asked;
    return threadSettings.threads > 0 ? threadSettings.threads : processThreadCount();
#endif
}

int threadsFromEnvironment(const char* value) {
    if (!value || !*value) return 0;
    int count = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        count = count * 10 + (*c - '0');
        if (count > maxThreadCount) return -1;
    }
    return count;
}

void setThreadCount(int count) {
    forcedThreads.store(std::clamp(count, 0, maxThreadCount), std::memory_order_relaxed);
    if (Pool* pool = currentPool()) pool->resize(processThreadCount() - 1);
}

void shutdownThreads() {
    if (Pool* pool = currentPool()) pool->stop();
}

ProgressSink* executionProgress() { return threadSettings.progress; }

ExecutionScope::ExecutionScope(const ExecutionContext& context)
    : savedHasPath_(threadSettings.hasPath),
      savedPath_(threadSettings.path),
      savedThreads_(threadSettings.threads),
      savedProgress_(threadSettings.progress),
      savedMemory_(threadSettings.memory) {
    if (context.path) {
        threadSettings.hasPath = true;
        threadSettings.path = *context.path;
    }
    if (context.threads > 0) threadSettings.threads = std::min(context.threads, maxThreadCount);
    if (context.progress) threadSettings.progress = context.progress;
    if (context.memory > 0) threadSettings.memory = context.memory;
}

ExecutionScope::~ExecutionScope() {
    threadSettings = {savedHasPath_, savedPath_, savedThreads_, savedProgress_, savedMemory_};
}

std::int64_t executionMemory() { return threadSettings.memory; }

namespace {

// The reference path runs everything on the calling thread.
int workers() { return executionPath() == ExecutionPath::Reference ? 1 : threadCount(); }

}  // namespace

void parallelFor(std::int64_t count, std::int64_t grain,
                 const std::function<void(std::int64_t, std::int64_t)>& body) {
    if (count <= 0) return;
    grain = std::max<std::int64_t>(grain, 1);
    // Whole grains only: the last block takes the remainder.
    const std::int64_t most = std::max<std::int64_t>(1, count / grain);
    const int threads = static_cast<int>(std::min<std::int64_t>(workers(), most));
    if (threads <= 1) {
        body(0, count);
        return;
    }
    // A few blocks per thread, handed out in order as threads get free, so a
    // thread that the machine slows down holds up less of the work.
    const std::int64_t blocks = std::min<std::int64_t>(most, std::int64_t{threads} * 8);
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    runOnThreads(threads, [&](int) {
        for (std::int64_t b = next.fetch_add(1, std::memory_order_relaxed);
             b < blocks && !failed.load(std::memory_order_relaxed); b = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                body(count * b / blocks, count * (b + 1) / blocks);
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
                throw;
            }
        }
    });
}

namespace {

// How far one row of a wavefront has come, on a cache line of its own: it
// is written by one thread while the next one reads it. A failure sets a
// bit on every row, which changes the value (waking sleepers) without
// claiming any progress.
constexpr int failedBit = 1 << 30;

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
        // Keeps a failure mark that another thread set meanwhile.
        int seen = done.load(std::memory_order_relaxed);
        while (!done.compare_exchange_weak(seen, end | (seen & failedBit), std::memory_order_seq_cst)) {
        }
        // Waking costs a system call; only a thread that went to sleep needs it.
        if (sleepers.load(std::memory_order_seq_cst) > 0) wake();
    }
    void fail() {
        done.fetch_or(failedBit, std::memory_order_seq_cst);
        wake();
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

// A wait spins this long, then yields this many times, then sleeps. On a
// loaded machine a yield takes a while, and a sleeper wakes late.
constexpr int spinMicroseconds = 4;
constexpr int yields = 3000;

// Lets the other hardware thread of the core run while this one spins.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7)
    asm volatile("yield");
#endif
}

// Waits until a row's progress reaches need; false when the wavefront
// failed first. The row ahead usually gets there within microseconds, far
// sooner than a sleeping thread wakes, so spin a few microseconds without a
// system call, then yield for a while (on a loaded machine the row ahead may
// wait for this very core), and sleep only when that takes long.
bool waitFor(Progress& row, int need) {
    int seen = row.done.load(std::memory_order_acquire);
    if (seen < need) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        for (int spin = 1; seen < need; ++spin) {
            cpuRelax();
            seen = row.done.load(std::memory_order_acquire);
            if (spin % 16 == 0 && Clock::now() - start > std::chrono::microseconds(spinMicroseconds)) break;
        }
        for (int spin = 0; seen < need && spin < yields; ++spin) {
            std::this_thread::yield();
            seen = row.done.load(std::memory_order_acquire);
        }
    }
    if (seen < need) {
        row.sleepers.fetch_add(1, std::memory_order_seq_cst);
        while ((seen = row.done.load(std::memory_order_seq_cst)) < need) row.sleep(seen);
        row.sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
    return (seen & failedBit) == 0;
}

// How a wavefront is dealt out: threads, the column block, and the rows one
// thread takes at once. A thread runs its rows' blocks interleaved, each row
// lag blocks behind the one above, so only the first row of a group waits
// on another thread and the rows above stay in this core's cache. A group
// slows the row that the next group follows, so groups stay small enough
// that every thread still finds work.
struct WavefrontShape {
    int threads = 1;
    int block = 1;
    int lag = 0;        // blocks
    int groupRows = 1;
};

WavefrontShape wavefrontShape(int rows, int cols, int reach) {
    WavefrontShape shape;
    shape.threads = std::max(1, std::min(workers(), rows));
    // A row trails the one above by about a block, so blocks are short
    // enough that every thread finds a row to work on (a few rows' lead per
    // thread), and otherwise long: the passes pay for every block they start.
    // Whole multiples of 32 columns where it is that long, which the vector
    // passes take at once.
    std::int64_t share = cols / (3 * std::int64_t{shape.threads});
    if (share >= 32) share -= share % 32;
    shape.block = static_cast<int>(std::clamp<std::int64_t>(share, std::min(cols, 16), 512));
    shape.lag = (std::max(0, reach) + shape.block - 1) / shape.block;
    if (shape.threads > 1) {
        // Rows of a group follow each other by lag blocks, so a group's last
        // row, which the next group follows, moves as slowly as the group is high.
        const std::int64_t lagColumns = std::int64_t{std::max(1, shape.lag)} * shape.block;
        const std::int64_t byWidth = cols / (3 * std::int64_t{shape.threads} * lagColumns);
        const std::int64_t byHeight = rows / (2 * std::int64_t{shape.threads});
        shape.groupRows = static_cast<int>(std::clamp<std::int64_t>(std::min(byWidth, byHeight), 1, maxWavefrontGroupRows));
    }
    return shape;
}

}  // namespace

int wavefrontRowsInFlight(int rows, int cols, int reach) {
    const WavefrontShape shape = wavefrontShape(rows, cols, reach);
    return shape.threads * shape.groupRows;
}

void wavefront(int rows, int cols, int reach, const std::function<void(int, int, int)>& body) {
    if (rows <= 0 || cols <= 0) return;
    const WavefrontShape shape = wavefrontShape(rows, cols, reach);
    if (shape.threads <= 1) {
        for (int r = 0; r < rows; ++r) body(r, 0, cols);
        return;
    }
    const int block = shape.block, lag = shape.lag, groupRows = shape.groupRows;
    const int blocks = (cols + block - 1) / block;
    const int groups = (rows + groupRows - 1) / groupRows;
    // The progress of each group's last row, which the next group's first row follows.
    std::unique_ptr<Progress[]> progress(new Progress[static_cast<std::size_t>(groups)]);
    auto last = [&](int g) -> Progress& { return progress[static_cast<std::size_t>(g)]; };
    std::atomic<bool> failed{false};

    // Groups are taken in order by whichever thread is free: a group is only
    // ever waited for once some running thread holds it.
    std::atomic<int> nextGroup{0};
    runOnThreads(shape.threads, [&](int) {
        try {
            for (int g = nextGroup.fetch_add(1); g < groups; g = nextGroup.fetch_add(1)) {
                const int top = g * groupRows, count = std::min(groupRows, rows - top);
                // Step s runs block s - k * lag of row top + k: the row above
                // has by then finished the lag blocks past it that this one reads.
                const int steps = blocks + (count - 1) * lag;
                for (int step = 0; step < steps; ++step) {
                    if (failed.load(std::memory_order_acquire)) return;
                    for (int k = 0; k < count; ++k) {
                        const int b = step - k * lag;
                        if (b < 0) break;
                        if (b >= blocks) continue;
                        const int begin = b * block, end = std::min(cols, begin + block);
                        if (k == 0 && g > 0) {
                            const int need = static_cast<int>(std::min<std::int64_t>(cols, std::int64_t{end} + reach));
                            // A failed mark ends the wait without the row above being done: stop.
                            if (!waitFor(last(g - 1), need)) return;
                        }
                        body(top + k, begin, end);
                        if (k == count - 1) last(g).advance(end);
                    }
                }
            }
        } catch (...) {
            // Every waiter wakes and leaves; none runs a block whose rows above are unfinished.
            if (!failed.exchange(true, std::memory_order_acq_rel))
                for (int g = 0; g < groups; ++g) last(g).fail();
            throw;
        }
    });
}

void concurrently(const std::vector<std::function<void()>>& tasks) {
    if (tasks.empty()) return;
    std::exception_ptr failure;
    std::mutex failureLock;
    // The run's cores: threadCount() of them for every task and worker
    // together, unless this run is part of a run already.
    std::unique_ptr<Cores> own;
    if (!threadSettings.cores) own = std::make_unique<Cores>(std::max(1, threadCount()));
    Cores* cores = own ? own.get() : threadSettings.cores;
    const ThreadSettings settings{true, executionPath(), threadCount(), threadSettings.progress, threadSettings.memory,
                                  cores};
    auto guarded = [&](const std::function<void()>& task) {
        try {
            task();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    // Every thread is made before any task starts: a task never waits for
    // one whose thread could not be made.
    std::mutex startLock;
    std::condition_variable started;
    int go = 0;  // 1: run, -1: give up
    std::vector<std::thread> threads;
    if (concurrentTasksRun()) {
        try {
            threads.reserve(tasks.size() - 1);
            for (std::size_t t = 1; t < tasks.size(); ++t)
                threads.emplace_back([&, t] {
                    {
                        std::unique_lock<std::mutex> hold(startLock);
                        started.wait(hold, [&] { return go != 0; });
                        if (go < 0) return;
                    }
                    threadSettings = settings;
                    cores->take();
                    guarded(tasks[t]);
                    cores->give();
                });
        } catch (...) {
            {
                const std::lock_guard<std::mutex> hold(startLock);
                go = -1;
            }
            started.notify_all();
            for (std::thread& thread : threads) thread.join();
            throw OutOfMemory("cannot start the threads of a pipeline");
        }
        {
            const std::lock_guard<std::mutex> hold(startLock);
            go = 1;
        }
        started.notify_all();
    }
    {
        // The caller's task: with a core of its own in a run of its own
        // (within a run it holds one already); the others wait for theirs.
        Cores* const outer = threadSettings.cores;
        threadSettings.cores = cores;
        if (own) cores->take();
        guarded(tasks[0]);
        if (!concurrentTasksRun())
            for (std::size_t t = 1; t < tasks.size(); ++t) guarded(tasks[t]);
        // Within a run the caller waits for the others with its core given back.
        cores->give();
        threadSettings.cores = outer;
    }
    for (std::thread& thread : threads) thread.join();
    if (!own) cores->take();
    if (failure) std::rethrow_exception(failure);
}

bool giveCoreBack() {
    if (!threadSettings.cores) return false;
    threadSettings.cores->give();
    return true;
}

void takeCoreAgain() {
    if (threadSettings.cores) threadSettings.cores->take();
}

struct Background::State {
    std::thread thread;
    std::exception_ptr failure;
};

Background::Background(std::function<void()> task) : state_(std::make_unique<State>()) {
    // Within a run of concurrent tasks the thread works with one of its cores.
    const ThreadSettings settings{true, executionPath(), threadCount(), threadSettings.progress, threadSettings.memory,
                                  threadSettings.cores};
    State* state = state_.get();
    try {
        state->thread = std::thread([state, settings, task = std::move(task)] {
            threadSettings = settings;
            if (settings.cores) settings.cores->take();
            try {
                task();
            } catch (...) {
                state->failure = std::current_exception();
            }
            if (settings.cores) settings.cores->give();
        });
    } catch (const std::system_error&) {
        throw OutOfMemory("cannot start the thread of a second input");
    }
}

// The caller waits for the thread with its core given back, which the
// thread may need to finish.
void Background::wait() {
    if (!state_->thread.joinable()) return;
    const bool gave = giveCoreBack();
    state_->thread.join();
    if (gave) takeCoreAgain();
}

Background::~Background() { wait(); }

void Background::join() {
    wait();
    if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

bool concurrentTasksRun() {
#if defined(__EMSCRIPTEN__)
    return false;
#else
    return true;
#endif
}

}  // namespace img
