// A run ended by SIGINT, SIGTERM or SIGHUP while an output is staged leaves
// no temporary file beside it and ends by that signal (status 128 + signal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "reliability/subprocess.h"
#include "support/test_support.h"

using namespace img::test;
namespace fs = std::filesystem;

namespace {

bool holdsTemporary(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().ends_with(".tmp")) return true;
    return false;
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
