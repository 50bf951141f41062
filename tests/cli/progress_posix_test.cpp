// The progress line: drawn on a terminal once a run has taken a second,
// erased at the end; never on a pipe. The run is made slow by its input,
// which arrives in two parts two seconds apart, so the test does not depend
// on how fast any operation is.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "reliability/subprocess.h"
#include "support/test_support.h"

using namespace img::test;

namespace {

struct SlowRun {
    int status = -1;
    std::string err;  // what the terminal or the pipe received
    std::string out;
};

void writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write");
        done += static_cast<std::size_t>(n);
    }
}

// Reads what arrives on fd within timeoutMs; the count read, 0 at the end or on a timeout.
std::size_t drain(int fd, std::string& into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return 0;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    into.append(buffer, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

SlowRun runSlowly(const std::vector<std::string>& args, const std::string& input, bool terminal) {
    const std::string dir = makeTempDir();
    Spawn spawn;
    spawn.args = args;
    spawn.inputPath = dir + "/in";
    const std::string outPath = dir + "/out";
    if (mkfifo(spawn.inputPath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    spawn.outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    int reader = -1, slave = -1;
    if (terminal) {
        char name[256];
        if (openpty(&reader, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        spawn.errPath = name;
    } else {
        spawn.errPath = dir + "/err";
        if (mkfifo(spawn.errPath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    }
    const pid_t pid = spawnTool(spawn);
    close(spawn.outFd);
    // The child opens its input, then its error stream.
    const int in = open(spawn.inputPath.c_str(), O_WRONLY);
    if (!terminal) reader = open(spawn.errPath.c_str(), O_RDONLY);

    SlowRun run;
    writeAll(in, input.substr(0, 20));
    const auto resume = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < resume) drain(reader, run.err, 50);
    writeAll(in, input.substr(20));
    close(in);
    // A pipe ends when the tool closes it. The terminal stays open here (this
    // process holds its other end), so it is read until the tool has gone and
    // nothing more is waiting.
    if (!terminal) {
        char buffer[4096];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<std::size_t>(n));
        run.status = waitForExit(pid);
    } else {
        run.status = waitForExit(pid);
        while (drain(reader, run.err, 200) > 0) {
        }
        close(slave);
    }
    close(reader);
    run.out = readFile(outPath);
    return run;
}

const std::string warning = "image: warning: -blur: \"3x\" is not a whole number; read as 3";

}  // namespace

TEST(Progress, ATerminalSeesTheLineAndItsErasure) {
    const std::string input = encodeBmp(randomImage(40, 30, 9));
    const std::string erase = "\r\033[K";
    for (const std::string value : {"3", "3x"}) {
        const SlowRun run = runSlowly({"-blur", value, "-sharpen"}, input, true);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, runTool({"-blur", "3", "-sharpen"}, input).out);

        const std::string line = erase + "image: -blur: ";
        const std::size_t first = run.err.find(line);
        ASSERT_NE(first, std::string::npos) << run.err;
        // Reading has no share to show, only the time taken.
        EXPECT_EQ(run.err.find(" s", first), run.err.find_first_not_of("0123456789.", first + line.size())) << run.err;
        // Whatever was drawn last is erased.
        const std::size_t lastDrawn = run.err.rfind(line);
        EXPECT_NE(run.err.find(erase, lastDrawn + erase.size()), std::string::npos) << run.err;
        if (value == "3") {
            EXPECT_EQ(run.err.substr(run.err.size() - erase.size()), erase) << run.err;
        } else {
            // The warning takes the line's place (the terminal turns \n into \r\n), once.
            const std::size_t said = run.err.find(erase + warning + "\r\n");
            EXPECT_NE(said, std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(warning, said + erase.size() + 1), std::string::npos) << run.err;
        }
    }
}

TEST(Progress, APipeSeesOnlyTheWarning) {
    const std::string input = encodeBmp(randomImage(40, 30, 9));
    const SlowRun run = runSlowly({"-blur", "3x", "-sharpen"}, input, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, warning + "\n");
    EXPECT_EQ(run.out, runTool({"-blur", "3", "-sharpen"}, input).out);
}
