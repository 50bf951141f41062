/*
 * Drives two stages over a picture block by block, swapping two buffers between them. pipeline
 * fills one buffer, then empties it while the other is filled, and the roles change each round. A
 * stage can call forEachRow to spread its block's rows over threads. Off the fast path, the same
 * steps run in order on the calling thread.
 */
#include "codec/bmp/row_blocks.h"

#include <algorithm>
#include <memory>

#include "core/parallel.h"

namespace img::rowblocks {

namespace {

constexpr std::uint64_t blockBytes = 4 << 20;
// Bands small enough to share a block among many threads, large enough to
// be worth a thread each.
constexpr std::uint64_t bandBytes = 64 << 10;

bool fast() { return executionPath() == ExecutionPath::Fast; }

// Runs first() on the calling thread and second() beside it.
void sideBySide(const std::function<void()>& first, const std::function<void()>& second) {
    if (!fast()) {
        first();
        second();
        return;
    }
    parallelFor(2, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k) k == 0 ? first() : second();
    });
}

}  // namespace

std::uint64_t rowsPerBlock(std::uint64_t rowBytes) {
    // Rows of 3000 bytes give 4194304 / 3000 = 1398 per block; a row longer than a block still
    // gets one, and the inner max avoids dividing by zero.
    return std::max<std::uint64_t>(1, blockBytes / std::max<std::uint64_t>(1, rowBytes));
}

void pipeline(std::int32_t rows, std::uint64_t rowBytes, const Stage& head, const Stage& tail) {
    if (rows <= 0 || rowBytes == 0) return;
    const std::uint64_t perBlock = rowsPerBlock(rowBytes);
    auto countFrom = [&](std::int32_t first) {
        return static_cast<std::int32_t>(std::min<std::uint64_t>(perBlock, static_cast<std::uint64_t>(rows - first)));
    };
    // With a single block, the second buffer stays null; that is fine because head is not called
    // again.
    const bool oneBlock = countFrom(0) == rows;
    std::unique_ptr<std::uint8_t[]> buffers[2];
    for (auto& buffer : buffers) {
        // The memory starts uninitialised, so head has to fill every byte that tail will use.
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(countFrom(0) * rowBytes);
        if (oneBlock) break;
    }
    head(buffers[0].get(), 0, countFrom(0));
    for (std::int32_t first = 0, b = 0; first < rows; first += countFrom(first), ++b) {
        const std::int32_t next = first + countFrom(first);
        std::uint8_t* current = buffers[b % 2].get();
        std::uint8_t* following = buffers[(b + 1) % 2].get();
        // Head writes to the other buffer, so tail's rows stay intact whichever of the two runs
        // first.
        sideBySide([&] { if (next < rows) head(following, next, countFrom(next)); },
                   [&] { tail(current, first, countFrom(first)); });
    }
}

void forEachRow(std::int32_t rows, std::uint64_t rowBytes, const std::function<void(std::int32_t)>& convert) {
    if (!fast()) {
        for (std::int32_t k = 0; k < rows; ++k) convert(k);
        return;
    }
    const auto grain = static_cast<std::int64_t>(std::max<std::uint64_t>(1, bandBytes / std::max<std::uint64_t>(1, rowBytes)));
    // On this path, convert may run for several rows at once and in no fixed order, so calls must
    // not depend on each other.
    parallelFor(rows, grain, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k) convert(static_cast<std::int32_t>(k));
    });
}

}  // namespace img::rowblocks
