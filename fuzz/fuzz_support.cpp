#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <sys/types.h>

namespace img::fuzz {

namespace {

struct PipeCookie {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

ssize_t pipeRead(void* cookie, char* buffer, std::size_t size) {
    auto* pipe = static_cast<PipeCookie*>(cookie);
    std::size_t n = pipe->bytes.size() - pipe->position;
    if (n > size) n = size;
    if (n > 7) n = 7;
    if (n) std::memcpy(buffer, pipe->bytes.data() + pipe->position, n);
    pipe->position += n;
    return static_cast<ssize_t>(n);
}

int pipeClose(void* cookie) {
    delete static_cast<PipeCookie*>(cookie);
    return 0;
}

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

std::FILE* openPipeStream(const std::uint8_t* data, std::size_t size) {
    auto* cookie = new PipeCookie{std::vector<std::uint8_t>(data, data + size)};
    cookie_io_functions_t functions{};
    functions.read = pipeRead;
    functions.close = pipeClose;
    std::FILE* stream = fopencookie(cookie, "rb", functions);
    if (!stream) {
        delete cookie;
        std::abort();
    }
    return stream;
}

std::FILE* openFileStream(const std::uint8_t* data, std::size_t size) {
    // tmpfile rather than fmemopen: it takes empty contents and behaves like
    // the files the tool really reads (fstat gives the size).
    std::FILE* stream = std::tmpfile();
    if (!stream) std::abort();
    if (size && std::fwrite(data, 1, size, stream) != size) std::abort();
    std::rewind(stream);
    return stream;
}

std::optional<std::pair<std::int64_t, std::int64_t>> claimedSizes(const std::uint8_t* data, std::size_t size) {
    if (size < 26) return std::nullopt;
    std::int64_t width, height;
    if (le32(data + 14) == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
    } else {
        width = static_cast<std::int32_t>(le32(data + 18));
        height = static_cast<std::int32_t>(le32(data + 22));
    }
    return std::pair{width < 0 ? -width : width, height < 0 ? -height : height};
}

std::int64_t claimedPixels(const std::uint8_t* data, std::size_t size) {
    const auto sizes = claimedSizes(data, size);
    return sizes ? sizes->first * sizes->second : 0;
}

bool claimsRunLength(const std::uint8_t* data, std::size_t size) {
    if (size < 34 || le32(data + 14) == 12) return false;
    const std::uint32_t compression = le32(data + 30);
    return compression == 1 || compression == 2 || compression == 4;
}

const std::string& scratchDirectory() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "image-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return path;
}

}  // namespace img::fuzz
