#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "image/picture.hpp"

namespace img::test {

// Encodes with the real writer and decodes with the real reader, through a
// temporary stream.
std::string encodeBmp(const Image& image);
ImagePtr decodeBmp(const std::string& bytes);

// A picture of the given size whose pixels come from a fixed pseudo-random
// sequence (not rand(), which some operations draw from).
Image randomImage(std::int32_t width, std::int32_t height, std::uint32_t seed, bool randomAlpha = false);
Image uniformImage(std::int32_t width, std::int32_t height, Pixel p);
// Builds an image row by row from gray values (r = g = b, alpha 255).
Image grayImage(std::int32_t width, std::int32_t height, const std::vector<int>& values);
std::vector<int> redValues(const Image& image);
// A picture drawn as rows of '#' (black) and '.' (white), all the same length.
Image drawnImage(const std::vector<std::string>& rows);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// The bytes of a string, as the decoders take them.
std::vector<std::uint8_t> bytesOf(const std::string& s);
// True when the shell finds the command (a peer's encoder a test makes files with).
bool haveCommand(const std::string& name);
#ifndef _WIN32
// The standard output of a shell command ("" where it cannot start).
std::string shellOutput(const std::string& command);
#endif
// A fresh empty directory below the system's temporary directory.
std::string makeTempDir();

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built tool as a subprocess, with input on its standard input.
ToolRun runTool(const std::vector<std::string>& args, const std::string& input);

// Sets or removes a variable of this process's environment, where getenv
// sees it (MinGW has no setenv or unsetenv).
bool setEnvironment(const char* name, const char* value);
void unsetEnvironment(const char* name);

#ifndef _WIN32
// The words that start the built tool: under a user-mode emulator (a cross build's tests
// under qemu-user, IMAGE_TOOL_EMULATOR) the emulator's command line comes first, since the
// tool cannot be exec'd directly there. An address-space limit would cap the emulator too.
std::vector<std::string> toolCommand();
#ifdef IMAGE_TOOL_EMULATOR
constexpr bool underEmulator = true;
#else
constexpr bool underEmulator = false;
#endif
#endif

// The threads this process has now (Linux: /proc/self/task), or -1 where
// that cannot be told.
int liveThreadCount();

// Waits (up to a few seconds) until every other thread of the process
// sleeps (Linux: state S in /proc/self/task); elsewhere returns at once.
// Before a fork: a thread caught inside a sanitizer's allocator would leave
// its lock held in the child for good.
void waitUntilOtherThreadsSleep();

// The most threads the process had while it lived, sampled every few
// microseconds from a thread of its own (counted too).
class ThreadPeak {
public:
    ThreadPeak() : sampler_([this] {
        while (!stop_.load()) {
            const int n = liveThreadCount();
            if (n > peak_.load()) peak_.store(n);
            std::this_thread::yield();
        }
    }) {}
    ~ThreadPeak() { stop(); }
    int stop() {
        stop_.store(true);
        if (sampler_.joinable()) sampler_.join();
        return peak_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> peak_{0};
    std::thread sampler_;
};

std::string samplePath();  // the bundled sample photo
std::string dataPath(const std::string& name);  // a file below tests/data

}  // namespace img::test
