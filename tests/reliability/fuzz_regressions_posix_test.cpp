// Every input the fuzzers ever found a fault with, replayed: the readers' in
// tests/data/regressions/read_picture (and budget), whole runs of the tool
// (laid out as fuzz/driver_input.h describes) in tests/data/regressions/driver.
// Each runs in a child process under a modest address-space limit, so a case that
// allocates far beyond its input fails here too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "codec/bmp/bmp.h"
#include "codec/read.h"
#include "fuzz/driver_input.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "reliability/subprocess.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

constexpr std::size_t addressSpace = 256u << 20;

enum Verdict { Sound = 0, WrongResult = 2, OutOfMemory = 3, OtherFailure = 4 };

// A missing or empty folder fails: replaying nothing would pass unseen.
std::vector<std::string> cases(const std::string& folder) {
    std::vector<std::string> paths;
    const std::filesystem::path dir = dataPath("regressions/" + folder);
    if (std::filesystem::is_directory(dir))
        for (const auto& entry : std::filesystem::directory_iterator(dir)) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) ADD_FAILURE() << "no regression cases in " << dir.string();
    return paths;
}

std::FILE* streamOf(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw std::runtime_error("tmpfile");
    std::rewind(f);
    return f;
}

std::string contentsOf(std::FILE* f) {
    std::string bytes(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw std::runtime_error("fread");
    return bytes;
}

bool sameColours(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (std::int32_t i = 0; i < a.pixelCount; ++i)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g || a.pixels[i].b != b.pixels[i].b)
            return false;
    return true;
}

// Decoded or refused; a decoded picture goes through the BMP writer and back.
int replayReader(const std::string& bytes) {
    try {
        ImagePtr image;
        try {
            image = codec::readPicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).image;
        } catch (const Error&) {
            return Sound;
        }
        std::FILE* out = std::tmpfile();
        writeBmp(*image, out);
        const std::string written = contentsOf(out);
        std::fclose(out);
        return sameColours(*image, *decodeBmp(written)) ? Sound : WrongResult;
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    } catch (...) {
        return OtherFailure;
    }
}

// Status 0 or 1; nothing on standard output after a failure.
int replayDriver(const std::string& bytes) {
    const std::string dir = makeTempDir();
    const fuzz::DriverInput input = fuzz::parseDriverInput(bytes, dir);
    if (!input.usable || !fuzz::writeDriverFiles(input, dir)) return OtherFailure;
    std::vector<std::string> words = input.words;
    std::vector<char*> argv{const_cast<char*>("image")};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::FILE* in = streamOf(std::string(input.picture));
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = cli::runImageTool(static_cast<int>(words.size()) + 1, argv.data(), in, out, err);
    std::fflush(out);
    const bool wrote = std::ftell(out) != 0;
    std::filesystem::remove_all(dir);
    if (status == 0) return Sound;
    return status == 1 && !wrote ? Sound : WrongResult;
}

void replayAll(const std::string& folder, int (*replay)(const std::string&)) {
    for (const std::string& path : cases(folder)) {
        const std::string bytes = readFile(path);
        const int verdict = runInChild([&] { return replay(bytes); }, noAddressLimit ? 0 : addressSpace);
        EXPECT_EQ(verdict, Sound) << path;
    }
}

}  // namespace

TEST(FuzzRegressions, ReaderCases) { replayAll("read_picture", replayReader); }

TEST(FuzzRegressions, DriverCases) { replayAll("driver", replayDriver); }

// The budget target's (fuzz/budget_fuzzer.cpp): read from memory, where the
// reader knows how long the file is.
TEST(FuzzRegressions, BudgetCases) { replayAll("budget", replayReader); }
