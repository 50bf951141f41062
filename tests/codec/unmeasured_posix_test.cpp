// A picture from a pipe is kept as its rows arrive: an uncompressed header
// that claims far more than follows ends as a short file, not as an
// allocation of the whole claimed picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/read.h"
#include "core/parallel.h"
#include "image/error.hpp"
#include "reliability/subprocess.h"

using namespace img;
using namespace img::test;

namespace {

// Fits a pipe's buffer: written whole before the reader starts.
std::FILE* pipeOf(const std::string& bytes) {
    int ends[2];
    if (pipe(ends) != 0) return nullptr;
    const bool written = write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(ends[1]);
    if (!written) {
        close(ends[0]);
        return nullptr;
    }
    return fdopen(ends[0], "rb");
}

std::string bmpHeader(std::int32_t width, std::int32_t height) {
    std::string h(54, '\0');
    const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
    };
    h[0] = 'B', h[1] = 'M';
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return h;
}

}  // namespace

TEST(Unmeasured, AShortPipeNeverTakesTheClaimedPicture) {
    if (noAddressLimit) GTEST_SKIP() << "sanitizers and emulators cannot run under a small RLIMIT_AS";
    // 1 GiB of pixels claimed, a few rows' worth given, in a 64 MiB address space.
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {bmpHeader(16384, 16384) + std::string(30000, '\x7f'), "the file ends early, in the pixel data"},
        {"P6\n16384 16384\n255\n" + std::string(30000, '\x7f'), "the file ends early, in the pixel data"},
    };
    for (const auto& c : cases) {
        const int status = runInChild(
            [&] {
                // The forked child has none of the scheduler's workers.
                const ExecutionScope alone({ExecutionPath::Reference, 1});
                std::FILE* stream = pipeOf(c.bytes);
                if (!stream) return 4;
                try {
                    codec::readPicture(stream);
                } catch (const Error& e) {
                    return std::strcmp(e.what(), c.message) == 0 ? 0 : 2;
                }
                return 3;
            },
            64u << 20);
        EXPECT_EQ(status, 0) << c.message;
    }
}
