#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/pipeline.h"
#include "image/picture.hpp"

// The levels of a tile pyramid, made in one pass over the rows of the
// picture: each level keeps a band of a tile row's height (and the overlap
// above and below), cuts it into tiles once it is full, and hands its rows
// two by two to the level above, which halve() makes. Memory is a few bands
// of each level, whatever the picture's height.
namespace img::tiles {

struct LevelSize {
    std::int32_t width, height;
};

// Level 0 is the picture, level k + 1 level k halved; count levels in all.
std::vector<LevelSize> levelSizes(std::int32_t width, std::int32_t height, int count);
// The count down to 1 x 1 (Deep Zoom), and down to the first level within
// one tile (the other layouts).
int levelsToOnePixel(std::int32_t width, std::int32_t height);
int levelsToOneTile(std::int32_t width, std::int32_t height, std::int32_t tile);

// Which rows a run makes and which tiles it writes: by default the whole
// pyramid from the picture. A part (the Dask pyramid's bands) gets the rows
// of level first from row top on, and writes the tiles of levels first ..
// last whose top row lies in base rows [from, to).
struct Part {
    int first = 0, last = -1;  // -1: the top level
    std::int32_t top = 0;
    std::int64_t from = 0, to = INT64_MAX;
    std::int32_t width = 0, height = 0;  // of the picture, level 0, where not whole
    bool whole() const { return first == 0 && last == -1 && top == 0 && from == 0 && to == INT64_MAX; }
};

// A tile: column, row and level (0 the picture), with its pixels; the
// overlap is included on the sides that have a neighbour.
using TileOut = std::function<void(int level, std::int32_t column, std::int32_t row, const Image& tile)>;

class LevelBuilder {
public:
    // For a picture of base size width x height whose levels are
    // levelSizes(width, height, count). out is called on several threads
    // at once, each tile once.
    LevelBuilder(std::int32_t width, std::int32_t height, int count, std::int32_t tile, std::int32_t overlap,
                 const Part& part, TileOut out);
    // The next row of level part.first (its row part.top first).
    void row(const Pixel* pixels);
    // After the last row: throws where a tile the part writes lacks rows.
    void finish();
    // Every row of the open rows, then finish(). Where the build runs tasks
    // at once, a tile row's tiles are encoded while the rows after it come
    // in (one tile row waits at most), on the scheduler's workers.
    void run(pipeline::RowInput& rows);

private:
    // The rows of a tile row of a level, cut into its tiles by emit().
    struct Job {
        int level = 0;
        std::int32_t tileRow = 0, width = 0, height = 0;
        std::vector<Pixel> rows;
    };
    // Jobs handed from the rows' task to the encoding one.
    struct Jobs {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<Job> waiting;
        bool closed = false, aborted = false;
    };
    void emit(const Job& job);

    struct Level {
        LevelSize size;
        std::int32_t next = 0;     // the global row the level takes next
        std::int32_t bandTop = 0;  // the global row of band's first row
        std::vector<Pixel> band;   // rows [bandTop, next)
        std::int32_t tileRow = 0;  // the next tile row to cut
        std::vector<Pixel> pending;  // an even row waiting for its pair
        bool hasPending = false;
        std::vector<Pixel> half;     // the row the pair makes for the level above
    };
    void add(int level, const Pixel* pixels);
    void cut(int level);
    bool writes(int level, std::int32_t tileRow) const;

    std::int32_t tile_, overlap_;
    Part part_;
    int last_;
    std::vector<Level> levels_;
    TileOut out_;
    Jobs* jobs_ = nullptr;  // where cut() hands its jobs; null: emit them at once
};

}  // namespace img::tiles
