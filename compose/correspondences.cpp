#include "image/io.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec_error.h"
#include "codec/open_file.h"
#include "image/error.hpp"
#include "image/limits.hpp"

namespace img {

namespace {

// Eight numbers, each at least one character, with a separator before each.
constexpr std::int64_t shortestCorrespondence = 16;

// The bytes from the current position to the end, or -1 for a stream that
// cannot seek (a pipe), whose length is unknown.
long bytesLeft(std::FILE* stream) {
    const long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(stream);
    if (std::fseek(stream, here, SEEK_SET) != 0) throw InputError("cannot seek back in the correspondences file");
    return end < here ? -1 : end - here;
}

// Why a formatted read stopped: a read error, the end of the file, or text
// that is not a number. where names the place in the file.
[[noreturn]] void readFailed(std::FILE* stream, const char* path, const std::string& where) {
    if (std::ferror(stream))
        throw InputError(std::string("cannot read ") + path + ": " + std::strerror(errno ? errno : EIO));
    throw InputError(codec::fileMessage(path, where + (std::feof(stream) ? ": the file ends early" : ": not a number")));
}

// The count as written: a sign and digits, read by hand since a number
// beyond int wraps in fscanf. Past 18 digits it is only known to be huge;
// text keeps what was written (its first digits) for the message.
struct Count {
    std::int64_t value = 0;
    bool huge = false;
    std::string text;
    std::string told() const { return huge ? text + (text.size() >= 40 ? "..." : "") : std::to_string(value); }
};

bool readCount(std::FILE* stream, Count& count) {
    int c;
    do c = std::getc(stream);
    while (c != EOF && std::isspace(c));
    const bool negative = c == '-';
    if (c == '-' || c == '+') c = std::getc(stream);
    if (c == EOF || !std::isdigit(c)) {
        if (c != EOF) std::ungetc(c, stream);
        return false;
    }
    if (negative) count.text = "-";
    for (; c != EOF && std::isdigit(c); c = std::getc(stream)) {
        if (count.text.size() < 40) count.text += static_cast<char>(c);
        if (count.value >= 100'000'000'000'000'000) count.huge = true;
        else count.value = count.value * 10 + (c - '0');
    }
    if (c != EOF) std::ungetc(c, stream);
    if (negative) count.value = -count.value;
    return true;
}

LineSegment readGroup(codec::InputFile& file, std::int32_t index, const char* which) {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const int got = std::fscanf(file.stream(), "%f %f %f %f", &x1, &y1, &x2, &y2);
    const std::string where = "correspondence " + std::to_string(index + 1) + ", " + which + " line";
    if (got != 4)
        readFailed(file.stream(), file.name(), where + ", number " + std::to_string(got < 0 ? 1 : got + 1));
    for (const float v : {x1, y1, x2, y2})
        if (!std::isfinite(v))
            throw InputError(codec::fileMessage(file.name(), where + ": " + std::to_string(v) + " is not a finite number"));
    return {{x1, y1}, {x2, y2}};
}

}  // namespace

void readCorrespondences(const char* path, std::int32_t& lineCount, std::vector<LineSegment>& sourceLines,
                         std::vector<LineSegment>& destinationLines) {
    codec::InputFile file(path, "rt");
    Count read;
    errno = 0;
    if (!readCount(file.stream(), read)) readFailed(file.stream(), path, "the count of correspondences");
    if (read.value < 0) throw InputError(std::string(path) + ": negative count of correspondences " + read.told());
    const long left = bytesLeft(file.stream());
    if (left >= 0 && (read.huge || read.value > (static_cast<std::int64_t>(left) + 1) / shortestCorrespondence))
        throw InputError(std::string(path) + ": the count of correspondences " + read.told() + " is more than the " +
                         std::to_string(left) + " bytes after it can hold");
    if (read.huge || read.value > maxCorrespondenceCount)
        throw InputError(std::string(path) + ": too many correspondences " + read.told() + " (at most " +
                         std::to_string(maxCorrespondenceCount) + ")");
    const auto count = static_cast<std::int32_t>(read.value);

    // Grown as numbers arrive: a pipe's length is not known beforehand.
    std::vector<LineSegment> source, destination;
    if (left >= 0) {
        source.reserve(count);
        destination.reserve(count);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        source.push_back(readGroup(file, i, "source"));
        destination.push_back(readGroup(file, i, "destination"));
    }
    file.close();
    lineCount = count;
    sourceLines = std::move(source);
    destinationLines = std::move(destination);
}

}  // namespace img
