#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one scheduler. Operations describe their work in rows (or row blocks);
// only this file creates threads. Every caller, from any thread and from
// inside a task, queues its work on one bounded set of workers and helps
// with it itself, so a process never runs more than threadCount() - 1
// workers besides its own threads.
namespace img {

class ProgressSink;

enum class ExecutionPath {
    Reference,  // the plain code of every operation, one thread
    Fast,       // tables, threads and vector code that give the same bytes
};

// The settings of the calls made on this thread: those of the innermost
// ExecutionScope, else the process-wide ones. A task handed to a worker
// runs with the settings of the call that made it.
ExecutionPath executionPath();
// Process-wide switch; the identity tests force the reference with it.
void setExecutionPath(ExecutionPath path);

// The thread count, from the first of these that says one: IMAGE_THREADS
// in the environment (the word of whoever runs the process, so a batch
// runner can hold every program under it to one thread), an
// ExecutionScope (the tool's -threads), setThreadCount (the C API's and
// Python's), and the CPUs this process may run on (its affinity, so
// taskset limits it, and its cgroup's CPU quota).
int threadCount();
// Process-wide; 0 goes back to the automatic count. The workers grow or
// shrink to match at once when they have started, else at the first call.
void setThreadCount(int count);

// The count an IMAGE_THREADS value asks for: 0 for none (unset, empty or
// "0"), -1 when it is not a whole number from 0 to maxThreadCount, which
// the scheduler then ignores.
int threadsFromEnvironment(const char* value);

// Stops and joins every worker. The next call starts them again; a host
// that is about to unload the library, or wants no idle threads, calls it.
void shutdownThreads();

// Settings for the calls made on one thread; an empty field keeps the
// process-wide value.
struct ExecutionContext {
    std::optional<ExecutionPath> path;
    int threads = 0;                   // 0: the process-wide count
    ProgressSink* progress = nullptr;  // where the calls' work is counted; null: the enclosing one's
    std::int64_t memory = 0;           // the picture stores' budget in bytes (core/picture_store.h); 0: the enclosing one's
};

// The sink of the innermost scope that has one (on a worker, that of the
// call whose task it runs); null outside every chain that asked for one.
ProgressSink* executionProgress();

// The stores' budget of the innermost scope that has one; 0 outside them.
std::int64_t executionMemory();

// Applies a context to the calls made on this thread while it lives.
// Scopes nest; each must end on the thread that made it.
class ExecutionScope {
public:
    explicit ExecutionScope(const ExecutionContext& context);
    ~ExecutionScope();
    ExecutionScope(const ExecutionScope&) = delete;
    ExecutionScope& operator=(const ExecutionScope&) = delete;

private:
    bool savedHasPath_;
    ExecutionPath savedPath_;
    int savedThreads_;
    ProgressSink* savedProgress_;
    std::int64_t savedMemory_;
};

// Calls body(begin, end) on disjoint blocks that together cover [0, count),
// on up to threadCount() threads (one on the reference path); every block is
// at least grain long unless count itself is shorter. Returns when all are
// done; once a block throws no further block starts, and the first
// exception is rethrown here after every running block has ended.
void parallelFor(std::int64_t count, std::int64_t grain,
                 const std::function<void(std::int64_t begin, std::int64_t end)>& body);

// parallelFor over the rows [0, rows) of a picture width pixels wide, in
// blocks of at least pixelsPerBlock pixels (or one row): a block too small
// costs more to hand out than its rows take. Where each pixel costs more
// than a copy (a blend, a sum of taps), a smaller block spreads the work.
inline void parallelRows(std::int64_t rows, std::int64_t width, std::int64_t pixelsPerBlock,
                         const std::function<void(std::int64_t begin, std::int64_t end)>& body) {
    const std::int64_t perBlock = pixelsPerBlock / (width > 1 ? width : 1);
    parallelFor(rows, perBlock > 1 ? perBlock : 1, body);
}
inline void parallelRows(std::int64_t rows, std::int64_t width,
                         const std::function<void(std::int64_t begin, std::int64_t end)>& body) {
    parallelRows(rows, width, 65536, body);
}

// For in-place passes whose results feed later rows: rows run in order on
// several threads at once, each row left to right in column blocks. Block
// [begin, end) of row r starts only once row r - 1 has finished every column
// below min(cols, end + reach), so a row reads only finished values above it
// and never overwrites a value that an earlier row still has to read. This
// holds when a block throws too: no further block starts, and the first
// exception is rethrown once every thread has left the rows.
void wavefront(int rows, int cols, int reach,
               const std::function<void(int row, int begin, int end)>& body);
// A thread takes at most this many consecutive rows of a wavefront at once.
constexpr int maxWavefrontGroupRows = 8;
// At most how many consecutive rows a wavefront of this shape, called here
// and now, has started and not finished at any moment (for a pass that keeps
// a ring of rows).
int wavefrontRowsInFlight(int rows, int cols, int reach);

// Runs the tasks at once, each on a thread of its own (the first on the
// caller's), for steps that hand rows to one another and would wait for
// each other forever if run in turn: a decoder, a chain, an encoder. The
// tasks and the workers that help them share threadCount() cores: a task
// works only with a core, the work it hands to parallelFor and wavefront
// gets helpers only for the cores free, and a task that waits for another
// gives its core back meanwhile (giveCoreBack). Each task runs with the
// caller's settings.
// Returns once all have ended and rethrows the first exception; a task that
// fails must itself wake the others (the pipeline aborts its queues).
void concurrently(const std::vector<std::function<void()>>& tasks);
// For a task of concurrently() about to wait for another task (a queue's
// rows or room): giveCoreBack() returns its core to the run while it waits
// and says whether it had one; takeCoreAgain() then waits for a core before
// the task works on. Never call takeCoreAgain() holding a lock that the
// others need. Outside such a run neither does anything.
bool giveCoreBack();
void takeCoreAgain();
// The two for a wait under a lock: give() just before it, back() once the
// lock is left; declared before the lock, it ends after it and takes the
// core again itself.
class CoreWhileWaiting {
public:
    CoreWhileWaiting() = default;
    CoreWhileWaiting(const CoreWhileWaiting&) = delete;
    CoreWhileWaiting& operator=(const CoreWhileWaiting&) = delete;
    ~CoreWhileWaiting() { back(); }
    void give() {
        if (!gave_) gave_ = giveCoreBack();
    }
    void back() {
        if (gave_) takeCoreAgain();
        gave_ = false;
    }

private:
    bool gave_ = false;
};
// A task on a thread of its own beside the caller, with the caller's
// settings, for a step that feeds rows to the caller as it reads them (a
// second picture's reader); only where concurrentTasksRun(). join() waits
// for it and rethrows what it threw; the destructor waits for it too (the
// caller first wakes a task that waits on it).
class Background {
public:
    explicit Background(std::function<void()> task);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    void join();

private:
    void wait();
    struct State;
    std::unique_ptr<State> state_;
};

// False where a build has no threads at all (WebAssembly): concurrently()
// would then run the tasks in turn.
bool concurrentTasksRun();

}  // namespace img
