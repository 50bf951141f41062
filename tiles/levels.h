#pragma once
#include <cstdint>
#include <functional>
#include <vector>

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
    // Which rows level first takes: [top, end).
    std::int32_t rowsWanted() const;

private:
    struct Level {
        LevelSize size;
        std::int32_t next = 0;     // the global row the level takes next
        std::int32_t bandTop = 0;  // the global row of band's first row
        std::vector<Pixel> band;   // rows [bandTop, next)
        std::int32_t tileRow = 0;  // the next tile row to cut
        std::vector<Pixel> pending;  // an even row waiting for its pair
        bool hasPending = false;
    };
    void add(int level, const Pixel* pixels);
    void cut(int level);
    bool writes(int level, std::int32_t tileRow) const;

    std::int32_t tile_, overlap_;
    Part part_;
    int last_;
    std::vector<Level> levels_;
    TileOut out_;
};

}  // namespace img::tiles
