/*
 * Holds the rows of one picture in memory or in a temporary file, and hands them back by row, by
 * window or by strip of columns. The constructor picks the place once, reserving bytes in a count
 * shared by the process, which the destructor gives back. put() appends at written_, while the
 * reading calls seek first, as one file position serves both directions. A file is laid out in
 * rows or in strips, so the reading call must match the layout.
 */
#include "core/picture_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/parallel.h"
#include "image/error.hpp"

namespace img {

namespace {

std::atomic<std::int64_t> processBudget{0};
// What the stores of the process hold in memory now.
std::atomic<std::int64_t> held{0};

constexpr std::int64_t maxBudget = std::int64_t{1} << 62;
constexpr std::int64_t windowBytes = std::int64_t{4} << 20;

// Takes bytes of the budget where they fit in what is left.
bool reserve(std::int64_t bytes) {
    const std::int64_t budget = memoryBudget();
    std::int64_t now = held.load();
    // A failed exchange loads the current count into now, so the test runs again with what other
    // threads took. With a budget of 100 and 70 held, 30 fit and 31 do not.
    while (now + bytes <= budget)
        if (held.compare_exchange_weak(now, now + bytes)) return true;
    return false;
}

// In TMPDIR, else the system's folder for them; gone from the folder at once.
std::FILE* temporaryFile() {
#ifdef _WIN32
    return std::tmpfile();
#else
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/image-rows-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    // The open descriptor keeps the file usable without a name, and the system frees its space
    // once that is closed.
    unlink(name.c_str());
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) close(fd);
    return file;
#endif
}

}  // namespace

std::int64_t memoryBytesOf(const char* word) {
    if (!word || !*word) return -1;
    std::int64_t bytes = 0;
    for (const char* c = word; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        const int digit = *c - '0';
        // For the digit 4 the limit is 461168601842738790, so 2^62 itself, 4611686018427387904, is
        // still taken; for a final 5 the limit is one lower and the result is -1.
        if (bytes > (maxBudget - digit) / 10) return -1;  // checked before it could overflow
        bytes = bytes * 10 + digit;
    }
    return bytes;
}

std::int64_t memoryBudget() {
    // An unset, malformed or zero value fails the test and leaves the choice to the next source.
    if (const std::int64_t asked = memoryBytesOf(std::getenv("IMAGE_MEMORY")); asked > 0) return asked;
    if (const std::int64_t scope = executionMemory(); scope > 0) return scope;
    if (const std::int64_t set = processBudget.load(std::memory_order_relaxed); set > 0) return set;
    return defaultMemoryBudget;
}

void setMemoryBudget(std::int64_t bytes) {
    processBudget.store(std::clamp<std::int64_t>(bytes, 0, maxBudget), std::memory_order_relaxed);
}

PictureStore::PictureStore(std::int32_t width, std::int32_t height, bool inMemory, std::int32_t stripColumns)
    : width_(std::max(0, width)), height_(std::max(0, height)) {
    const std::int64_t rowBytes = static_cast<std::int64_t>(sizeof(Pixel)) * width_;
    const std::int64_t bytes = rowBytes * height_;
    // A width of 0 must end here, before rowBytes divides windowBytes below; such a store has no
    // file and reserves nothing.
    if (bytes == 0) return;
    if (inMemory || reserve(bytes)) {
        reserved_ = inMemory ? 0 : bytes;
        try {
            picture_ = Image::uninitialized(width_, height_);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the
            // reservation is returned here.
            held -= reserved_;
            throw;
        }
        return;
    }
    // fail() reports errno, so a value left by an earlier call must not remain.
    errno = 0;
    file_ = temporaryFile();
    if (!file_) fail();
    // As many rows as 4 MiB hold, but at least one: rows of 1 MiB give a window of 4, rows of 6
    // MiB a window of 1.
    window_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(windowBytes / rowBytes, 1, height_));
    buffer_.resize(static_cast<std::size_t>(window_) * static_cast<std::size_t>(width_));
    strip_ = std::clamp(stripColumns, 0, width_);
}

PictureStore::~PictureStore() {
    if (file_) std::fclose(file_);
    held -= reserved_;
}

void PictureStore::fail() {
    throw OutputError(std::string("cannot keep the rows of the picture in a temporary file (TMPDIR): ") +
                      std::strerror(errno ? errno : EIO));
}

void PictureStore::seek(std::int64_t row) { seekPixel(row * width_); }

void PictureStore::seekPixel(std::int64_t pixel) {
    const std::int64_t offset = pixel * static_cast<std::int64_t>(sizeof(Pixel));
    // In 64 bits everywhere: the file holds the whole picture.
#ifdef _WIN32
    if (_fseeki64(file_, offset, SEEK_SET) != 0) fail();
#else
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) fail();
#endif
}

// With width 10, height 100 and strips of 4, the strips are 4, 4 and 2 columns wide: strip 2
// starts at pixel 2 * 4 * 100 = 800, and its row 5 at 800 + 5 * 2 = 810.
void PictureStore::put(const Pixel* rows, std::int32_t count) {
    const std::size_t pixels = static_cast<std::size_t>(count) * static_cast<std::size_t>(width_);
    if (file_ && strip_ > 0 && pixels > 0) {
        // Strip s holds its columns of every row at s * strip_ * height_ pixels.
        std::vector<Pixel>& part = stripBuffer_;
        part.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(strip_));
        for (std::int32_t first = 0, s = 0; first < width_; first += strip_, ++s) {
            const std::int32_t columns = std::min(strip_, width_ - first);
            for (std::int32_t r = 0; r < count; ++r)
                std::memcpy(part.data() + static_cast<std::size_t>(r) * columns,
                            rows + static_cast<std::size_t>(r) * width_ + first, sizeof(Pixel) * columns);
            // Offsets in pixels, as seek() counts them in rows of width_.
            const std::int64_t at = static_cast<std::int64_t>(s) * strip_ * height_ + static_cast<std::int64_t>(written_) * columns;
            errno = 0;
            seekPixel(at);
            const std::size_t n = static_cast<std::size_t>(count) * static_cast<std::size_t>(columns);
            if (std::fwrite(part.data(), sizeof(Pixel), n, file_) != n) fail();
        }
        written_ += count;
        return;
    }
    if (picture_.pixels) {
        std::memcpy(picture_.pixels + static_cast<std::size_t>(written_) * width_, rows, pixels * sizeof(Pixel));
    } else if (file_ && pixels > 0) {
        // Successive puts follow on without a seek. Once rows() has filled the window the position
        // is elsewhere, and a C stream needs repositioning between a read and a write.
        if (bufferCount_ > 0 || written_ == 0) {
            // Reading and writing share the file's position.
            seek(written_);
            bufferCount_ = 0;
        }
        errno = 0;
        if (std::fwrite(rows, sizeof(Pixel), pixels, file_) != pixels) fail();
    }
    written_ += count;
}

const Pixel* PictureStore::rows(std::int32_t first, std::int32_t count) {
    if (width_ == 0 || height_ == 0) return buffer_.data();  // no pixels to hold
    if (picture_.pixels) return picture_.pixels + static_cast<std::size_t>(first) * width_;
    if (first >= bufferFirst_ && first + count <= bufferFirst_ + bufferCount_)
        return buffer_.data() + static_cast<std::size_t>(first - bufferFirst_) * width_;
    if (count > window_) throw Error("a store's window is " + std::to_string(window_) + " rows");
    errno = 0;
    seek(first);
    const std::size_t pixels = static_cast<std::size_t>(count) * static_cast<std::size_t>(width_);
    if (std::fread(buffer_.data(), sizeof(Pixel), pixels, file_) != pixels) fail();
    bufferFirst_ = first;
    bufferCount_ = count;
    return buffer_.data();
}

// Needs a file laid out in strips with every row already put, since it reads the strip at its full
// height.
const Pixel* PictureStore::strip(std::int32_t s) {
    const std::int32_t first = s * strip_;
    const std::int32_t columns = std::min(strip_, width_ - first);
    const std::size_t n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(height_);
    stripBuffer_.resize(n);
    errno = 0;
    seekPixel(static_cast<std::int64_t>(s) * strip_ * height_);
    if (std::fread(stripBuffer_.data(), sizeof(Pixel), n, file_) != n) fail();
    return stripBuffer_.data();
}

const Pixel* PictureStore::row(std::int32_t y, bool bottomUp) {
    if (width_ == 0 || height_ == 0) return buffer_.data();
    if (picture_.pixels) return picture_.pixels + static_cast<std::size_t>(y) * width_;
    if (y < bufferFirst_ || y >= bufferFirst_ + bufferCount_) {
        // The window is placed so that the next calls find their rows in it: with 4 rows and y =
        // 9, bottomUp loads rows 6 to 9, otherwise rows 9 to 12, cut at the picture's last row.
        const std::int32_t count = std::min(window_, bottomUp ? y + 1 : height_ - y);
        rows(bottomUp ? y + 1 - count : y, count);
    }
    return buffer_.data() + static_cast<std::size_t>(y - bufferFirst_) * width_;
}

}  // namespace img
