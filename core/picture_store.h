#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/picture.hpp"
#include "image/pixel.hpp"

// Where a run keeps a picture it must hold whole (a whole-picture
// operation's, a writer's that picks its file's form from the colours):
// in memory where the picture fits in what the memory budget leaves, else
// in a temporary file in TMPDIR, removed at once, so that nothing is left
// whatever happens. A stored file is read back through a window of rows,
// so resident memory stays within the budget whatever the picture.
namespace img {

// The bytes the stores of the process may hold in memory together, from
// the first of these that says one: IMAGE_MEMORY in the environment, the
// innermost ExecutionScope's (the tool's -memory), setMemoryBudget, and
// 256 MiB.
std::int64_t memoryBudget();
// Process-wide; 0 goes back to the default.
void setMemoryBudget(std::int64_t bytes);
// The budget a word asks for: the bytes, or -1 where it is no whole number
// from 0 to 2^62 (0: the default).
std::int64_t memoryBytesOf(const char* word);
constexpr std::int64_t defaultMemoryBudget = std::int64_t{256} << 20;

class PictureStore {
public:
    // Room for width x height pixels, in memory where they fit in what the
    // budget leaves (or always, with inMemory set), else in a file; a file
    // of stripColumns > 0 keeps the picture as strips of that many columns,
    // each whole, for reading a strip of columns at a time (a quarter turn).
    PictureStore(std::int32_t width, std::int32_t height, bool inMemory = false, std::int32_t stripColumns = 0);
    ~PictureStore();
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    bool inMemory() const { return picture_.pixels != nullptr || width_ == 0 || height_ == 0; }

    // Appends count rows, top row first; throws img::OutputError where the
    // file cannot take them.
    void put(const Pixel* rows, std::int32_t count);
    // Rows [first, first + count) read back, count at most windowRows();
    // valid until the next call.
    const Pixel* rows(std::int32_t first, std::int32_t count);
    // Row y; for a file, the window holds the rows about it in the
    // direction of reading (bottomUp: the rows above).
    const Pixel* row(std::int32_t y, bool bottomUp = false);
    std::int32_t windowRows() const { return window_; }
    // Of a file kept in strips: columns [s * stripColumns, ...) of every
    // row, row after row, each row as wide as the strip; valid until the
    // next call.
    const Pixel* strip(std::int32_t s);
    // The whole picture, where it is in memory (null otherwise); its pixels
    // may be changed in place.
    Image* picture() { return picture_.pixels ? &picture_ : nullptr; }

private:
    [[noreturn]] static void fail();
    void seek(std::int64_t row);
    void seekPixel(std::int64_t pixel);

    std::int32_t width_, height_;
    std::int64_t reserved_ = 0;  // of the budget
    Image picture_;
    std::FILE* file_ = nullptr;
    std::int32_t written_ = 0;
    std::int32_t window_ = 1;
    std::vector<Pixel> buffer_;
    std::int32_t bufferFirst_ = 0, bufferCount_ = 0;
    std::int32_t strip_ = 0;          // columns of a strip, 0 for rows
    std::vector<Pixel> stripBuffer_;  // one strip, read back
};

}  // namespace img
