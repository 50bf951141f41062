// No picture is written to or read from a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using namespace img::test;

namespace {

// Runs the tool with standard output (or input) on a fresh terminal and the
// other stream on an empty file; returns its status and standard error.
std::pair<int, std::string> runOnTerminal(const std::vector<std::string>& args, bool terminalIsOutput) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no terminal");
    // ptsname returns storage that a later call may overwrite, so the name is copied at once.
    const std::string slave = ptsname(master);
    const std::string dir = makeTempDir();
    const std::string errPath = dir + "/err", empty = dir + "/empty";
    writeFile(empty, "");
    std::vector<std::string> words = toolCommand();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until execv has
    // run.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
        const int file = open(terminalIsOutput ? empty.c_str() : errPath.c_str(), terminalIsOutput ? O_RDONLY : O_WRONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(terminalIsOutput ? file : tty, 0);
        dup2(terminalIsOutput ? tty : file, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test process, and 127 cannot be mistaken for the tool's expected
        // status 1.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The master stays open until the child has ended, because closing it hangs up the terminal
    // the child is using.
    close(master);
    // A child ended by a signal has no exit status and is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(errPath)};
}

}  // namespace

TEST(Terminal, RefusesToWriteOrReadAPicture) {
    // Standard input is an empty file here, yet the refusal must be the only message, so it has to
    // come before any complaint about the input.
    const auto written = runOnTerminal({"-blur", "3"}, true);
    EXPECT_EQ(written.first, 1);
    EXPECT_EQ(written.second,
              "image: refusing to write a picture to a terminal; redirect standard output or use -o <file>\n");
    // The -o file takes the picture, which leaves the terminal on standard input as the only thing
    // to refuse.
    const auto read = runOnTerminal({"-blur", "3", "-o", makeTempDir() + "/out.bmp"}, false);
    EXPECT_EQ(read.first, 1);
    EXPECT_EQ(read.second,
              "image: refusing to read a picture from a terminal; redirect standard input or use -i <file>\n");
}

// The input is a terminal as in the refusal above, but with no arguments at all the tool must
// print usage hints instead, still with status 1.
TEST(Terminal, AloneItSaysHowToGiveAPicture) {
    const auto alone = runOnTerminal({}, false);
    EXPECT_EQ(alone.first, 1);
    EXPECT_EQ(alone.second,
              "image: no picture to read: standard input is a terminal\n"
              "Give one with -i <file> or < file, e.g. image -i photo.jpg -thumbnail 800 0 -o small.jpg\n"
              "Every option: image -help and man image\n");
}
