#pragma once
// Runs the tool, or a piece of this process, in a child process: for what
// needs its own standard streams or a small address-space limit. Header-only,
// since the test build compiles only the *_test.cpp files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace img::test {

// Sanitizer runtimes reserve terabytes of address space, so nothing built
// with them can run under a small RLIMIT_AS.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif
#else
constexpr bool underSanitizer = false;
#endif

// A user-mode emulator maps far more address space than the program it runs,
// so a small RLIMIT_AS cannot be set there either.
constexpr bool noAddressLimit = underSanitizer || underEmulator;

// The exit status of a finished child; a signal gives 128 + its number.
inline int waitForExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline void limitAddressSpace(std::size_t bytes) {
    if (bytes == 0) return;
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
}

struct Spawn {
    std::vector<std::string> args;  // after the program name
    std::string inputPath;          // standard input
    int outFd = -1;                 // standard output; -1 for /dev/null
    std::string errPath;            // standard error
    std::size_t addressSpace = 0;   // RLIMIT_AS in bytes; 0 leaves it alone
};

// Starts the built tool with SIGPIPE and the signals that end a run at
// their defaults, as a shell starts a command in the foreground.
inline pid_t spawnTool(const Spawn& spawn) {
    std::vector<std::string> words = toolCommand();
    words.insert(words.end(), spawn.args.begin(), spawn.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
        const int in = open(spawn.inputPath.c_str(), O_RDONLY);
        const int out = spawn.outFd >= 0 ? spawn.outFd : open("/dev/null", O_WRONLY);
        const int err = open(spawn.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        limitAddressSpace(spawn.addressSpace);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs body in a forked child under the address-space limit (0: none) and
// returns the child's exit status.
inline int runInChild(const std::function<int()>& body, std::size_t addressSpace = 0) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        limitAddressSpace(addressSpace);
        _exit(body());
    }
    return waitForExit(pid);
}

}  // namespace img::test
