#pragma once
#include <cstdint>
#include <functional>

// How the codec moves pixel rows: in blocks of whole stored rows. The
// reference path does one thing at a time on one thread; the fast path
// converts a block in row bands on the scheduler's threads and passes one
// block through the stream while the next is converted.
namespace img::rowblocks {

// A stage's work on one block: `count` rows from row `first`, stored one
// after another in `block`.
using Stage = std::function<void(std::uint8_t* block, std::int32_t first, std::int32_t count)>;

// The number of rows in a block of rows of this length (at least one).
std::uint64_t rowsPerBlock(std::uint64_t rowBytes);

// Runs head and then tail on every block of `rows` rows of `rowBytes` bytes,
// through two buffers of about 4 MiB: head of block b + 1 runs while tail of
// block b does. An exception from either stage ends the run once both are
// done with their block.
void pipeline(std::int32_t rows, std::uint64_t rowBytes, const Stage& head, const Stage& tail);

// Calls convert(k) for every k in [0, rows): the rows of one block.
void forEachRow(std::int32_t rows, std::uint64_t rowBytes, const std::function<void(std::int32_t)>& convert);

}  // namespace img::rowblocks
