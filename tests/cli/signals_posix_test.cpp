// A run ended by SIGINT, SIGTERM or SIGHUP while an output is staged leaves
// no temporary file or folder beside it and ends by that signal (status
// 128 + signal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "reliability/subprocess.h"
#include "support/test_support.h"
#include "tiles/zip.h"

using namespace img::test;
namespace fs = std::filesystem;

namespace {

bool holdsTemporary(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().ends_with(".tmp")) return true;
    return false;
}

// A tile written in a pyramid's hidden folder below dir.
bool holdsStagedTile(const std::string& dir) {
    std::error_code error;
    for (auto e = fs::recursive_directory_iterator(dir, error); !error && e != fs::recursive_directory_iterator(); e.increment(error))
        if (e->is_regular_file(error) && e->path().string().find("/.p.tiles-") != std::string::npos) return true;
    return false;
}

// The FIFO's writing end, once the tool has opened it for reading; -1 if
// the tool ended first (a plain open would wait for ever).
int openWhileRunning(const std::string& fifo, pid_t pid) {
    for (;;) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        int status = 0;
        if (errno != ENXIO || waitpid(pid, &status, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

TEST(Signals, EndTheRunAndRemoveItsTemporaries) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string dir = makeTempDir();
        const std::string fifo = dir + "/held-open.bmp";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The first output is staged, then the run waits on a FIFO that is
        // open but never written.
        const pid_t pid = spawnTool({{"-i", samplePath(), "-o", dir + "/out.bmp", "-i", fifo, "-o", dir + "/second.bmp"},
                                     "/dev/null", -1, dir + "/stderr"});
        const int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!holdsTemporary(dir) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(holdsTemporary(dir)) << "no output was staged";
        kill(pid, signal);
        EXPECT_EQ(waitForExit(pid), 128 + signal) << strsignal(signal);
        close(writer);
        EXPECT_FALSE(holdsTemporary(dir)) << strsignal(signal);
        EXPECT_FALSE(fs::exists(dir + "/out.bmp")) << strsignal(signal);
        fs::remove_all(dir);
    }
}

// -tiles fed from a FIFO that stops halfway: once its first tiles are in
// the hidden folder, the signal removes the folder with all it holds.
TEST(Signals, RemoveAPyramidBeingWritten) {
    std::vector<std::string> targets = {"p"};
    if (img::tiles::zipBuiltIn()) targets.push_back("p.zip");
    for (const std::string& target : targets)
        for (const int signal : {SIGINT, SIGTERM}) {
            const std::string dir = makeTempDir();
            const std::string fifo = dir + "/in.ppm";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            // BMP tiles: every build writes them.
            const pid_t pid = spawnTool({{"-i", fifo, "-tile-format", "bmp", "-tiles", "dz", dir + "/" + target},
                                         "/dev/null", -1, dir + "/stderr"});
            const int writer = openWhileRunning(fifo, pid);
            ASSERT_GE(writer, 0) << "the tool ended before reading: " << readFile(dir + "/stderr");
            // Rows a block at a time until the first tiles are in, far
            // fewer than the picture's.
            const std::string head = "P6\n1024 20000\n255\n";
            ASSERT_EQ(write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
            const std::string rows(std::size_t{1024} * 3 * 64, '\x7f');
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (int sent = 0; !holdsStagedTile(dir) && sent < 19000 && std::chrono::steady_clock::now() < deadline; sent += 64)
                ASSERT_EQ(write(writer, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
            EXPECT_TRUE(holdsStagedTile(dir)) << "no tile was written";
            kill(pid, signal);
            EXPECT_EQ(waitForExit(pid), 128 + signal) << strsignal(signal);
            close(writer);
            std::vector<std::string> left;
            for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, (std::vector<std::string>{"in.ppm", "stderr"})) << target << ", " << strsignal(signal);
            fs::remove_all(dir);
        }
}
