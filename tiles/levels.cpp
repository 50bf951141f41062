/*
 * Builds the levels of a picture in one pass over its rows. Each row goes through add(), which
 * stores it in its level's band, lets cut() take out the tile rows that are complete, and passes
 * the halved pair on to the next level by calling itself. A cut tile row goes to emit(), which
 * splits it into tiles for out_, either at once or through a queue that a second task empties.
 * Rows must come in order from the top, and finish() must follow the last one, since only it
 * notices tile rows that never filled.
 */
#include "tiles/levels.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "core/parallel.h"
#include "image/error.hpp"
#include "resample/halve.h"

namespace img::tiles {

namespace {

// Rounds up, so an odd side keeps its last row or column: 5 gives 2 + 1 = 3, and 1 stays 1. Adding
// the rest after the division cannot overflow, as n + 1 would at the largest value.
std::int32_t halfOf(std::int32_t n) { return n / 2 + n % 2; }
// Rounds up, counting a partial tile at the end: 600 over 256 is 2 with a rest, so 3.
std::int32_t tilesOf(std::int32_t n, std::int32_t tile) { return n / tile + (n % tile != 0); }

}  // namespace

std::vector<LevelSize> levelSizes(std::int32_t width, std::int32_t height, int count) {
    std::vector<LevelSize> sizes;
    for (int k = 0; k < count; ++k) {
        sizes.push_back({width, height});
        width = halfOf(width);
        height = halfOf(height);
    }
    return sizes;
}

// 5 x 3 goes to 3 x 2, 2 x 1 and 1 x 1, so the count is 4. A side that reaches 1 stays there while
// the other shrinks.
int levelsToOnePixel(std::int32_t width, std::int32_t height) {
    int count = 1;
    for (; width > 1 || height > 1; ++count) {
        width = halfOf(width);
        height = halfOf(height);
    }
    return count;
}

// 1000 x 600 with tiles of 256 goes to 500 x 300 and 250 x 150, so the count is 3; a picture
// within one tile gives 1.
int levelsToOneTile(std::int32_t width, std::int32_t height, std::int32_t tile) {
    int count = 1;
    for (; width > tile || height > tile; ++count) {
        width = halfOf(width);
        height = halfOf(height);
    }
    return count;
}

LevelBuilder::LevelBuilder(std::int32_t width, std::int32_t height, int count, std::int32_t tile,
                           std::int32_t overlap, const Part& part, TileOut out)
    : tile_(tile), overlap_(overlap), part_(part), out_(std::move(out)) {
    const std::vector<LevelSize> sizes = levelSizes(width, height, count);
    last_ = part.last < 0 ? count - 1 : part.last;
    if (part.first < 0 || part.first > last_ || last_ >= count)
        throw Error("pyramid part: levels " + std::to_string(part.first) + " to " + std::to_string(last_) +
                    " of a pyramid of " + std::to_string(count));
    // The first row must be even at each level that is halved, or its pair would lack the upper
    // row. With two halvings, row 512 starts the levels at 512, 256 and 128, while row 6 is
    // refused: the next level would start at row 3.
    const int above = last_ - part.first;
    if (part.top < 0 || part.top >= sizes[static_cast<std::size_t>(part.first)].height ||
        (above < 31 && part.top % (std::int32_t{1} << above) != 0))
        throw Error("pyramid part: row " + std::to_string(part.top) + " is not a first row of level " +
                    std::to_string(part.first) + " that halves " + std::to_string(above) + " times");
    levels_.resize(static_cast<std::size_t>(count));
    for (int k = part.first; k <= last_; ++k) {
        Level& level = levels_[static_cast<std::size_t>(k)];
        level.size = sizes[static_cast<std::size_t>(k)];
        // tileRow stays 0 even where the part starts lower: cut() steps over the tile rows that
        // writes() turns down.
        level.next = level.bandTop = part.top >> (k - part.first);
        level.band.reserve(static_cast<std::size_t>(tile + 2 * overlap) * static_cast<std::size_t>(level.size.width));
        level.pending.resize(static_cast<std::size_t>(level.size.width));
        level.half.resize(static_cast<std::size_t>(halfOf(level.size.width)));
    }
}

// The tile row's top is scaled to level 0 to compare it with the part's range: tile row 1 of level
// 2 with tiles of 256 starts at 256 << 2 = 1024. The range is half open, so parts that adjoin
// never both write a tile row.
bool LevelBuilder::writes(int level, std::int32_t tileRow) const {
    const std::int64_t base = (static_cast<std::int64_t>(tileRow) * tile_) << level;
    return level >= part_.first && level <= last_ && base >= part_.from && base < part_.to;
}

void LevelBuilder::row(const Pixel* pixels) { add(part_.first, pixels); }

void LevelBuilder::add(int k, const Pixel* pixels) {
    Level& level = levels_[static_cast<std::size_t>(k)];
    const std::int32_t w = level.size.width;
    if (level.next >= level.size.height) throw Error("pyramid: more rows than the picture's height");
    level.band.insert(level.band.end(), pixels, pixels + w);
    const std::int32_t y = level.next++;
    cut(k);
    if (k == last_) return;
    if (y % 2 == 0 && y + 1 < level.size.height) {
        // The row is copied because above the first level pixels points into the half buffer of
        // the level below, which the next pair overwrites.
        std::copy(pixels, pixels + w, level.pending.begin());
        level.hasPending = true;
        return;
    }
    // The last row of an odd height has no partner: in a level of 5 rows, row 4 is halved alone,
    // with a null bottom.
    const Pixel* top = y % 2 == 0 ? pixels : (level.hasPending ? level.pending.data() : nullptr);
    const Pixel* bottom = y % 2 == 0 ? nullptr : pixels;
    level.hasPending = false;
    if (!top) return;  // a part's first row is even: this cannot come
    halveRow(top, bottom, w, level.half.data());
    add(k + 1, level.half.data());
}

// Cuts the tile rows whose rows have all come in, then drops the rows
// above the next one's.
void LevelBuilder::cut(int k) {
    Level& level = levels_[static_cast<std::size_t>(k)];
    const std::int32_t w = level.size.width, h = level.size.height;
    for (;;) {
        const std::int32_t ty = level.tileRow;
        const std::int64_t start = static_cast<std::int64_t>(ty) * tile_;
        if (start >= h) return;
        // With tiles of 256, overlap 1 and a height of 600, tile row 1 takes rows 255 to 512 (y1
        // is 513), and tile row 2 ends at the picture's edge, 600. Until next reaches y1 the tile
        // row waits for more rows.
        const auto y0 = static_cast<std::int32_t>(std::max<std::int64_t>(0, start - overlap_));
        const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(h, start + tile_ + overlap_));
        if (level.next < y1) return;
        if (writes(k, ty)) {
            if (y0 < level.bandTop)
                throw Error("pyramid part: tile row " + std::to_string(ty) + " of level " + std::to_string(k) +
                            " needs rows above the part's first");
            Job job;
            job.level = k;
            job.tileRow = ty;
            job.width = w;
            job.height = y1 - y0;
            const auto first = level.band.begin() + static_cast<std::ptrdiff_t>(y0 - level.bandTop) * w;
            // The job owns a copy of its rows, since the band drops them below, possibly before
            // the job is encoded.
            job.rows.assign(first, first + static_cast<std::ptrdiff_t>(job.height) * w);
            if (!jobs_) {
                emit(job);
            } else {
                // Waiting for the encoder, this thread's core is the run's.
                CoreWhileWaiting core;
                std::unique_lock<std::mutex> hold(jobs_->lock);
                if (!jobs_->aborted && !jobs_->waiting.empty()) core.give();
                // Holds the reading back until the encoder has taken the last job, which bounds
                // memory to one tile row waiting beside the one being encoded.
                jobs_->changed.wait(hold, [&] { return jobs_->aborted || jobs_->waiting.empty(); });
                if (jobs_->aborted) throw pipeline::Aborted{};
                jobs_->waiting.push_back(std::move(job));
                jobs_->changed.notify_all();
            }
        }
        ++level.tileRow;
        // The next tile row begins its overlap above its own start, so those rows must stay: after
        // tile row 1 in the example above, rows from 511 on are kept.
        const auto keep = static_cast<std::int32_t>(std::max<std::int64_t>(0, start + tile_ - overlap_));
        if (keep > level.bandTop) {
            const std::int32_t drop = std::min(keep, level.next) - level.bandTop;
            level.band.erase(level.band.begin(), level.band.begin() + static_cast<std::ptrdiff_t>(drop) * w);
            level.bandTop += drop;
        }
    }
}

// Splits the tile row by columns in parallel, so out_ must bear calls from several threads. Inner
// tiles get the overlap on both sides and edge tiles are clipped: with width 600, tiles of 256 and
// overlap 1, column 1 spans 255 to 513.
void LevelBuilder::emit(const Job& job) {
    const std::int32_t w = job.width;
    const std::int32_t columns = tilesOf(w, tile_);
    parallelFor(columns, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t tx = begin; tx < end; ++tx) {
            const auto x0 = static_cast<std::int32_t>(std::max<std::int64_t>(0, tx * tile_ - overlap_));
            const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(w, (tx + 1) * tile_ + overlap_));
            Image piece = Image::uninitialized(x1 - x0, job.height);
            for (std::int32_t r = 0; r < piece.height; ++r)
                std::memcpy(piece.pixels + static_cast<std::size_t>(r) * piece.width,
                            job.rows.data() + static_cast<std::size_t>(r) * w + x0, sizeof(Pixel) * piece.width);
            out_(job.level, static_cast<std::int32_t>(tx), job.tileRow, piece);
        }
    });
}

void LevelBuilder::run(pipeline::RowInput& rows) {
    // Without a second task jobs_ stays null, and cut() encodes each tile row before the next row
    // is read.
    if (!concurrentTasksRun()) {
        for (std::int32_t y = 0; y < rows.height; ++y) row(rows.next());
        rows.finish();
        return finish();
    }
    Jobs jobs;
    jobs_ = &jobs;
    const auto abort = [&] {
        const std::lock_guard<std::mutex> hold(jobs.lock);
        jobs.aborted = true;
        jobs.changed.notify_all();
    };
    // The first failure is the one told; the other task, woken by it, ends
    // with Aborted. So do both where the rows' own queue was aborted.
    std::exception_ptr failure;
    bool abortedUpstream = false;
    std::mutex failureLock;
    const auto guarded = [&](const std::function<void()>& body, bool upstream) {
        return [&, body, upstream] {
            try {
                body();
            } catch (const pipeline::Aborted&) {
                const std::lock_guard<std::mutex> hold(jobs.lock);
                // An Aborted that comes once jobs.aborted is set only echoes the other task's end,
                // so it must not pass for an abort of the rows' own queue.
                if (upstream && !jobs.aborted) abortedUpstream = true;
                jobs.aborted = true;
                jobs.changed.notify_all();
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> hold(failureLock);
                    // Stored before abort() wakes the other task, and only if nothing is stored
                    // yet.
                    if (!failure) failure = std::current_exception();
                }
                abort();
            }
        };
    };
    const auto reading = [&] {
        for (std::int32_t y = 0; y < rows.height; ++y) row(rows.next());
        rows.finish();
        finish();
        const std::lock_guard<std::mutex> hold(jobs.lock);
        // Set only after finish() has passed; the encoder still empties the queue before it ends.
        jobs.closed = true;
        jobs.changed.notify_all();
    };
    const auto encoding = [&] {
        for (;;) {
            CoreWhileWaiting core;
            std::unique_lock<std::mutex> hold(jobs.lock);
            if (!jobs.aborted && !jobs.closed && jobs.waiting.empty()) core.give();
            jobs.changed.wait(hold, [&] { return jobs.aborted || jobs.closed || !jobs.waiting.empty(); });
            if (jobs.aborted) throw pipeline::Aborted{};
            if (jobs.waiting.empty()) return;  // closed, and every job done
            Job job = std::move(jobs.waiting.front());
            jobs.waiting.pop_front();
            jobs.changed.notify_all();
            // Unlocked before the encoding, so that the reading task can queue the next tile row
            // meanwhile.
            hold.unlock();
            core.back();
            emit(job);
        }
    };
    concurrently({guarded(reading, true), guarded(encoding, false)});
    // jobs lives on this stack frame, so the pointer must not outlast it.
    jobs_ = nullptr;
    if (failure) std::rethrow_exception(failure);
    if (abortedUpstream) throw pipeline::Aborted{};
}

// cut() moves tileRow past each tile row it has dealt with, so those from tileRow on are
// incomplete. Only the ones this part should write are an error; a part may well end amid rows
// that belong to others.
void LevelBuilder::finish() {
    for (int k = part_.first; k <= last_; ++k) {
        const Level& level = levels_[static_cast<std::size_t>(k)];
        const std::int32_t rows = tilesOf(level.size.height, tile_);
        for (std::int32_t ty = level.tileRow; ty < rows; ++ty)
            if (writes(k, ty))
                throw Error("pyramid: tile row " + std::to_string(ty) + " of level " + std::to_string(k) +
                            " lacks rows (the picture ended at row " + std::to_string(level.next) + ")");
    }
}

}  // namespace img::tiles
