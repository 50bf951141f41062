#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "image/parallel.h"
#include "support/test_support.h"

#if defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace img;

namespace {

struct ThreadCountGuard {
    ~ThreadCountGuard() { setThreadCount(0); }
};

}  // namespace

TEST(Parallel, ForCoversEveryIndexOnce) {
    ThreadCountGuard guard;
    for (int threads : {1, 2, 7}) {
        setThreadCount(threads);
        for (std::int64_t count : {0, 1, 5, 1000}) {
            std::vector<std::atomic<int>> hits(static_cast<std::size_t>(count));
            parallelFor(count, 3, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) hits[static_cast<std::size_t>(i)]++;
            });
            for (auto& h : hits) EXPECT_EQ(h.load(), 1);
        }
    }
}

TEST(Parallel, ForRethrows) {
    ThreadCountGuard guard;
    setThreadCount(4);
    EXPECT_THROW(parallelFor(100, 1, [](std::int64_t begin, std::int64_t) {
                     if (begin > 0) throw std::runtime_error("block failed");
                 }),
                 std::runtime_error);
}

// A recurrence in which each cell depends on the finished cells above it
// (up to reach columns to the right) and on its left neighbour, as the
// in-place filters do; the wavefront must give what one thread gives.
TEST(Parallel, WavefrontMatchesSequentialOrder) {
    ThreadCountGuard guard;
    const int rows = 37, cols = 301, reach = 3;
    auto run = [&](int threads) {
        setThreadCount(threads);
        std::vector<std::uint32_t> grid(static_cast<std::size_t>(rows) * cols);
        for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<std::uint32_t>(i * 2654435761u);
        wavefront(rows, cols, reach, [&](int r, int begin, int end) {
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
    };
    const auto one = run(1);
    for (int threads : {2, 3, 8}) EXPECT_EQ(run(threads), one) << threads;
}

TEST(Parallel, ThreadCountFollowsTheSetting) {
    ThreadCountGuard guard;
    EXPECT_GE(threadCount(), 1);
    setThreadCount(3);
    EXPECT_EQ(threadCount(), 3);
    setThreadCount(0);
    EXPECT_GE(threadCount(), 1);
}

// ThreadSanitizer cannot start threads in a child of a threaded process.
#if defined(__unix__) && !defined(__SANITIZE_THREAD__)
// A host may fork after the workers have started; the child has none of
// their threads and must still get its work done, and exit cleanly.
TEST(Parallel, ForkedChildRunsWithoutTheParentsWorkers) {
    if (img::test::underEmulator) GTEST_SKIP() << "qemu-user cannot start threads after a threaded process forks";
    ThreadCountGuard guard;
    setThreadCount(4);
    std::atomic<int> warm{0};
    parallelFor(100, 1, [&](std::int64_t b, std::int64_t e) { warm += static_cast<int>(e - b); });
    ASSERT_EQ(warm.load(), 100);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::atomic<int> sum{0};
        parallelFor(1000, 1, [&](std::int64_t b, std::int64_t e) { sum += static_cast<int>(e - b); });
        std::atomic<int> rows{0};
        wavefront(20, 50, 2, [&](int, int begin, int end) { rows += end - begin; });
        std::exit(sum.load() == 1000 && rows.load() == 1000 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
