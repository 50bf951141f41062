#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/operations.hpp"
#include "core/cpu_count.h"
#include "core/parallel.h"
#include "support/test_support.h"

#if defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

using namespace img;
using img::test::liveThreadCount;
using img::test::ThreadPeak;

namespace {

struct ThreadCountGuard {
    ~ThreadCountGuard() {
        setThreadCount(0);
        setExecutionPath(ExecutionPath::Fast);
    }
};

}  // namespace

TEST(Parallel, ForCoversEveryIndexOnceInWholeGrains) {
    ThreadCountGuard guard;
    struct Case {
        int threads;
        std::int64_t count, grain;
    };
    const Case cases[] = {{1, 1000, 3}, {2, 5, 3}, {3, 10, 4}, {7, 1000, 3}, {8, 3, 5}, {8, 100, 33}, {15, 1, 1}};
    for (const Case& c : cases) {
        setThreadCount(c.threads);
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(c.count));
        std::atomic<std::int64_t> shortest{c.count};
        parallelFor(c.count, c.grain, [&](std::int64_t begin, std::int64_t end) {
            std::int64_t seen = shortest.load();
            while (end - begin < seen && !shortest.compare_exchange_weak(seen, end - begin)) {
            }
            for (std::int64_t i = begin; i < end; ++i) hits[static_cast<std::size_t>(i)]++;
        });
        for (auto& h : hits) EXPECT_EQ(h.load(), 1) << c.threads << " threads, count " << c.count;
        EXPECT_GE(shortest.load(), std::min(c.count, c.grain)) << c.threads << " threads, count " << c.count;
    }
    parallelFor(0, 1, [](std::int64_t, std::int64_t) { ADD_FAILURE() << "a block of nothing"; });
}

// Rows go in blocks of at least the pixels asked for (all the rows where
// they hold fewer), and of one row at least: a picture without columns, or
// one wider than a block, still takes whole rows.
TEST(Parallel, RowsGoInBlocksOfTheirPixels) {
    ThreadCountGuard guard;
    setThreadCount(8);
    struct Case {
        std::int64_t rows, width, pixels, shortest;
    } const cases[] = {{1000, 300, 16384, 54}, {1000, 64, 65536, 1000}, {100, 0, 65536, 100}, {50, 100000, 65536, 1}};
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(c.rows));
        std::atomic<std::int64_t> shortest{c.rows};
        parallelRows(c.rows, c.width, c.pixels, [&](std::int64_t begin, std::int64_t end) {
            std::int64_t seen = shortest.load();
            while (end - begin < seen && !shortest.compare_exchange_weak(seen, end - begin)) {
            }
            for (std::int64_t i = begin; i < end; ++i) hits[static_cast<std::size_t>(i)]++;
        });
        for (auto& h : hits) EXPECT_EQ(h.load(), 1) << c.width;
        EXPECT_GE(shortest.load(), c.shortest) << c.width;
    }
}

// The first exception reaches the caller only once no block runs any more,
// and no block starts after it.
TEST(Parallel, ForRethrowsOnceEveryBlockHasEnded) {
    ThreadCountGuard guard;
    setThreadCount(8);
    for (int trial = 0; trial < 50; ++trial) {
        std::atomic<int> running{0}, startedAfter{0};
        std::atomic<bool> thrown{false};
        try {
            parallelFor(64, 1, [&](std::int64_t begin, std::int64_t) {
                if (thrown.load()) ++startedAfter;
                ++running;
                std::this_thread::yield();
                --running;
                if (begin == 5) {
                    thrown.store(true);
                    throw std::runtime_error("block failed");
                }
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "block failed");
            EXPECT_EQ(running.load(), 0);
        }
        // Blocks that had already checked in may finish; not every block may have run.
        EXPECT_LT(startedAfter.load(), 64);
    }
}

// A recurrence in which each cell depends on the finished cells above it
// (up to reach columns to the right) and on its left neighbour, as the
// in-place filters do; the wavefront must give what one thread gives.
namespace {

std::vector<std::uint32_t> runRecurrence(int rows, int cols, int reach, int throwAtRow = -1) {
    std::vector<std::uint32_t> grid(static_cast<std::size_t>(rows) * cols);
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<std::uint32_t>(i * 2654435761u);
    wavefront(rows, cols, reach, [&](int r, int begin, int end) {
        if (r == throwAtRow && begin > 0) throw std::runtime_error("row failed");
        for (int c = begin; c < end; ++c) {
            std::uint32_t v = grid[static_cast<std::size_t>(r) * cols + c];
            if (c > 0) v += 3 * grid[static_cast<std::size_t>(r) * cols + c - 1];
            if (r > 0)
                for (int d = -reach; d <= reach; ++d) {
                    const int x = c + d;
                    if (x >= 0 && x < cols) v ^= grid[static_cast<std::size_t>(r - 1) * cols + x] * (d + 7);
                }
            if (r + 1 < rows && c + reach < cols) v += grid[static_cast<std::size_t>(r + 1) * cols + c + reach];
            grid[static_cast<std::size_t>(r) * cols + c] = v;
        }
    });
    return grid;
}

}  // namespace

TEST(Parallel, WavefrontMatchesSequentialOrder) {
    ThreadCountGuard guard;
    // Narrow rows one to a thread, a reach of several blocks; wide ones in
    // groups that a thread runs interleaved, with a reach and with none.
    struct Shape {
        int rows, cols, reach;
    };
    for (const Shape shape : {Shape{37, 301, 3}, Shape{20, 400, 40}, Shape{24, 9000, 3}, Shape{8, 9000, 200}, Shape{17, 9000, 0}}) {
        setThreadCount(1);
        const auto one = runRecurrence(shape.rows, shape.cols, shape.reach);
        for (int threads : {2, 3, 8}) {
            setThreadCount(threads);
            EXPECT_EQ(runRecurrence(shape.rows, shape.cols, shape.reach), one)
                << threads << " threads, " << shape.cols << " columns, reach " << shape.reach;
        }
    }
    setThreadCount(2);
    EXPECT_GT(wavefrontRowsInFlight(24, 9000, 3), 2) << "wide rows go in groups";
}

// When a block throws, no block may run before the row above it has come
// far enough (the grid recurrence would then race under ThreadSanitizer),
// and the exception arrives once every thread has left the rows.
TEST(Parallel, WavefrontFailureRunsNoRowEarly) {
    ThreadCountGuard guard;
    setThreadCount(8);
    const int rows = 60, cols = 400, reach = 5;
    for (int trial = 0; trial < 100; ++trial) {
        std::vector<std::atomic<int>> done(rows);
        std::atomic<int> early{0}, running{0};
        try {
            wavefront(rows, cols, reach, [&](int r, int begin, int end) {
                ++running;
                if (r > 0 && done[r - 1].load() < std::min(cols, end + reach)) ++early;
                const bool fail = r == 3 + trial % 20 && begin > 0;
                if (!fail) done[r].store(end);
                --running;
                if (fail) throw std::runtime_error("block failed");
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error&) {
            EXPECT_EQ(running.load(), 0);
        }
        EXPECT_EQ(early.load(), 0) << "trial " << trial;
    }
    // The same with real data dependencies, for the race detector.
    EXPECT_THROW(runRecurrence(50, 301, 3, 7), std::runtime_error);
}

TEST(Parallel, CpuQuotaLine) {
    struct Case {
        const char* line;
        int cpus;
    };
    const Case cases[] = {{"max 100000", 0},       {"max 100000\n", 0},  {"200000 100000\n", 2},
                          {"150000 100000", 2},    {"50000 100000", 1},  {"-1 100000", 0},
                          {"", 0},                 {"100000", 0},        {"abc 100000", 0},
                          {"100000 0", 0},         {"1500000 100000", 15}};
    for (const Case& c : cases) EXPECT_EQ(cpusFromCpuMax(c.line), c.cpus) << '"' << c.line << '"';
    EXPECT_GE(availableCpus(), 1);
}

TEST(Parallel, ThreadCountFollowsTheSettingAndTheScope) {
    ThreadCountGuard guard;
    EXPECT_EQ(threadCount(), availableCpus());
    setThreadCount(3);
    EXPECT_EQ(threadCount(), 3);
    {
        const ExecutionScope scope({ExecutionPath::Reference, 5});
        EXPECT_EQ(threadCount(), 5);
        EXPECT_EQ(executionPath(), ExecutionPath::Reference);
        {
            const ExecutionScope inner({std::nullopt, 2});
            EXPECT_EQ(threadCount(), 2);
            EXPECT_EQ(executionPath(), ExecutionPath::Reference);
        }
        EXPECT_EQ(threadCount(), 5);
    }
    EXPECT_EQ(threadCount(), 3);
    EXPECT_EQ(executionPath(), ExecutionPath::Fast);
    setThreadCount(0);
    EXPECT_EQ(threadCount(), availableCpus());
}

// IMAGE_THREADS outranks the scope and the setting; a value that is not a
// count is ignored.
TEST(Parallel, EnvironmentCountWinsOverEverySetting) {
    ThreadCountGuard guard;
    struct Unset {
        ~Unset() { test::unsetEnvironment("IMAGE_THREADS"); }
    } unset;
    struct Case {
        const char* value;
        int parsed;
    };
    const Case cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"7", 7}, {"1024", 1024}, {"1025", -1},
                          {"-2", -1}, {"3x", -1}, {" 3", -1}, {"99999999999", -1}};
    for (const Case& c : cases) EXPECT_EQ(threadsFromEnvironment(c.value), c.parsed) << (c.value ? c.value : "unset");

    setThreadCount(3);
    ASSERT_TRUE(test::setEnvironment("IMAGE_THREADS", "2"));
    EXPECT_EQ(threadCount(), 2);
    {
        const ExecutionScope scope({std::nullopt, 5});
        EXPECT_EQ(threadCount(), 2);
        std::atomic<int> wrong{0};
        parallelFor(64, 1, [&](std::int64_t, std::int64_t) { wrong += threadCount() != 2; });
        EXPECT_EQ(wrong.load(), 0);
    }
    ASSERT_TRUE(test::setEnvironment("IMAGE_THREADS", "many"));
    EXPECT_EQ(threadCount(), 3);
    ASSERT_TRUE(test::setEnvironment("IMAGE_THREADS", "0"));
    EXPECT_EQ(threadCount(), 3);
}

// A task run by a worker sees the settings of the call that made it, not
// the process-wide ones.
TEST(Parallel, WorkersRunWithTheCallersSettings) {
    ThreadCountGuard guard;
    setThreadCount(4);
    setExecutionPath(ExecutionPath::Reference);
    const ExecutionScope scope({ExecutionPath::Fast, 3});
    std::atomic<int> wrong{0}, blocks{0};
    parallelFor(3000, 1, [&](std::int64_t, std::int64_t) {
        if (executionPath() != ExecutionPath::Fast || threadCount() != 3) ++wrong;
        ++blocks;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(blocks.load(), 24);  // 3 threads, 8 blocks each
}

#if defined(__linux__)

namespace {

// The live thread count once it has settled at or below most: a joined
// thread can stay listed for a moment after its join returns.
int settledThreadCount(int most) {
    int n = liveThreadCount();
    for (int i = 0; i < 1000 && n > most; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = liveThreadCount();
    }
    return n;
}

// Runs enough blocks that every worker takes part.
void useEveryWorker() {
    std::atomic<int> sink{0};
    parallelFor(10000, 1, [&](std::int64_t b, std::int64_t e) { sink += static_cast<int>(e - b); });
}

}  // namespace

// Calls from inside a task queue on the same workers: nothing new starts,
// and the nested work is all done.
TEST(Parallel, NestedCallsShareTheWorkers) {
    ThreadCountGuard guard;
    setThreadCount(4);
    useEveryWorker();
    const int before = liveThreadCount();
    ThreadPeak peak;
    std::atomic<std::int64_t> cells{0};
    parallelFor(12, 1, [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t k = b; k < e; ++k) {
            parallelFor(1000, 10, [&](std::int64_t ib, std::int64_t ie) { cells += ie - ib; });
            wavefront(20, 50, 2, [&](int, int begin, int end) { cells += end - begin; });
        }
    });
    EXPECT_EQ(cells.load(), 12 * (1000 + 20 * 50));
    EXPECT_LE(peak.stop(), before + 1);  // the sampler
}

// Host threads calling operations at once, some through contexts of their
// own: every result is that of a single call, and the workers stay the
// pool's threadCount() - 1.
TEST(Parallel, HostThreadsShareTheWorkers) {
    ThreadCountGuard guard;
    setThreadCount(4);
    useEveryWorker();
    const Image source = img::test::randomImage(211, 97, 5);
    auto work = [&source] {
        Image a = source;
        blur(a, 7);
        edgeDetect(a, 40);
        return std::move(*resize(a, 150, 130));
    };
    Image expected;
    {
        const ExecutionScope single({ExecutionPath::Reference, 1});
        expected = work();
    }
    const int before = liveThreadCount();
    const int hosts = 6;
    std::vector<int> wrong(hosts, 0);
    {
        ThreadPeak peak;
        std::vector<std::thread> threads;
        for (int h = 0; h < hosts; ++h)
            threads.emplace_back([&, h] {
                const ExecutionScope scope({h % 3 == 0 ? ExecutionPath::Reference : ExecutionPath::Fast, h % 2 ? 3 : 0});
                for (int round = 0; round < 4; ++round) {
                    const Image got = work();
                    if (got.width != expected.width || got.height != expected.height ||
                        std::memcmp(got.pixels, expected.pixels, sizeof(Pixel) * got.pixelCount) != 0)
                        ++wrong[h];
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_LE(peak.stop(), before + hosts + 1);
    }
    for (int h = 0; h < hosts; ++h) EXPECT_EQ(wrong[h], 0) << "host thread " << h;
}

// The pool follows setThreadCount both ways, and shutdownThreads leaves no
// worker until the next call.
TEST(Parallel, PoolGrowsShrinksAndShutsDown) {
    ThreadCountGuard guard;
    setThreadCount(2);
    useEveryWorker();
    // Counted against one worker (and whatever helper the run-time started with it).
    const int one = liveThreadCount();
    setThreadCount(6);
    EXPECT_EQ(liveThreadCount(), one + 4);
    useEveryWorker();
    EXPECT_EQ(liveThreadCount(), one + 4);
    setThreadCount(3);
    EXPECT_EQ(settledThreadCount(one + 1), one + 1);
    useEveryWorker();
    EXPECT_EQ(liveThreadCount(), one + 1);
    shutdownThreads();
    EXPECT_EQ(settledThreadCount(one - 1), one - 1);
    useEveryWorker();
    EXPECT_EQ(liveThreadCount(), one + 1);
}

#endif

// ThreadSanitizer cannot start threads in a child of a threaded process.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
// A host may fork after the workers have started; the child has none of
// their threads: it builds a pool of its own on first use (sized for the
// CPUs it may run on), gets its work done and exits cleanly.
TEST(Parallel, ForkedChildBuildsItsOwnPool) {
    if (img::test::underEmulator) GTEST_SKIP() << "qemu-user cannot start threads after a threaded process forks";
    ThreadCountGuard guard;
    setThreadCount(4);
    useEveryWorker();
    img::test::waitUntilOtherThreadsSleep();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        // Two CPUs where the machine has them: the automatic count follows.
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2) {
            cpu_set_t two;
            CPU_ZERO(&two);
            for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
                if (CPU_ISSET(cpu, &set)) {
                    CPU_SET(cpu, &two);
                    ++kept;
                }
            if (sched_setaffinity(0, sizeof two, &two) != 0) code |= 16;
        }
        setThreadCount(0);
        const int expected = availableCpus();
        if (threadCount() != expected) code |= 1;
        const int alone = liveThreadCount();
        std::atomic<int> sum{0};
        parallelFor(1000, 1, [&](std::int64_t b, std::int64_t e) { sum += static_cast<int>(e - b); });
        std::atomic<int> cells{0};
        wavefront(20, 50, 2, [&](int, int begin, int end) { cells += end - begin; });
        if (sum.load() != 1000 || cells.load() != 1000) code |= 2;
        if (liveThreadCount() != alone + expected - 1) code |= 4;
        parallelFor(1000, 1, [&](std::int64_t b, std::int64_t e) { sum += static_cast<int>(e - b); });
        if (liveThreadCount() != alone + expected - 1) code |= 8;
        std::exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// The tasks of one run and the workers that help them work on at most
// threadCount() cores together: a task works only with a core, a task that
// waits for another gives its core back, and a loop inside a task gets
// helpers only for the cores free. Every task still ends, even with one core.
TEST(Parallel, ConcurrentTasksShareTheRunsCores) {
    ThreadCountGuard guard;
    for (const int cores : {1, 2, 3}) {
        setThreadCount(8);
        std::atomic<int> working{0}, most{0};
        const auto work = [&] {
            const int now = ++working;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --working;
        };
        // Four tasks hand a token round a ring: each waits for its turn with
        // its core given back, then works, also through a loop with helpers.
        std::mutex lock;
        std::condition_variable turn;
        int next = 0;
        std::vector<std::function<void()>> tasks;
        for (int t = 0; t < 4; ++t)
            tasks.push_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    work();
                    parallelFor(16, 1, [&](std::int64_t, std::int64_t) { work(); });
                    const bool gave = giveCoreBack();
                    {
                        std::unique_lock<std::mutex> hold(lock);
                        turn.wait(hold, [&] { return next % 4 == t; });
                        ++next;
                    }
                    turn.notify_all();
                    if (gave) takeCoreAgain();
                }
            });
        const ExecutionScope scope(ExecutionContext{std::nullopt, cores, nullptr});
        concurrently(tasks);
        EXPECT_EQ(next, 80);
        EXPECT_LE(most.load(), cores) << cores << " cores";
        EXPECT_GE(most.load(), 1);
    }
}

// A run within a run (a pyramid's reader and encoder inside a chain's
// writer) ends on one core: its caller waits for its tasks with its core
// given back.
TEST(Parallel, ARunWithinARunEndsOnOneCore) {
    ThreadCountGuard guard;
    const ExecutionScope scope(ExecutionContext{std::nullopt, 1, nullptr});
    std::atomic<int> done{0};
    concurrently({[&] { concurrently({[&] { ++done; }, [&] { ++done; }}); }, [&] { ++done; }});
    EXPECT_EQ(done.load(), 3);
}
