// Zoomify: name/ImageProperties.xml and name/TileGroup<g>/<tier>-<column>-<row>.<ext>,
// tier 0 the level within one tile; the tiles are counted from tier 0 up,
// row by row, 256 to a group.
#include "tiles/layout.h"

namespace img::tiles {

namespace {

// Tiles needed to cover n pixels, rounded up: 513 by 256 gives 2 + 1, 512 gives 2.
std::int64_t tilesOf(std::int32_t n, std::int32_t tile) { return n / tile + (n % tile != 0); }

class Zoomify : public Layout {
public:
    const char* word() const override { return "zoomify"; }
    std::string tilePath(const std::string& name, const Geometry& g, int level, std::int32_t column,
                         std::int32_t row) const override {
        const std::vector<LevelSize> sizes = levelSizes(g.width, g.height, g.levels);
        std::int64_t index = 0;
        // Adds up the tiles of every smaller level, which come first in the count. With levels of
        // 1000x600, 500x300 and 250x150 and tiles of 256, column 1, row 2 of level 0 is 1 + 4 + 2
        // * 4 + 1 = 14, so TileGroup0/2-1-2.
        for (int k = g.levels - 1; k > level; --k)
            index += tilesOf(sizes[static_cast<std::size_t>(k)].width, g.tile) *
                     tilesOf(sizes[static_cast<std::size_t>(k)].height, g.tile);
        index += row * tilesOf(sizes[static_cast<std::size_t>(level)].width, g.tile) + column;
        return name + "/TileGroup" + std::to_string(index / 256) + "/" + std::to_string(g.levels - 1 - level) + "-" +
               std::to_string(column) + "-" + std::to_string(row) + "." + g.extension;
    }
    std::vector<std::pair<std::string, std::string>> descriptors(const std::string& name,
                                                                 const Geometry& g) const override {
        // The total over all levels, counted with the same rounding as tilePath: 17 in its
        // example.
        std::int64_t count = 0;
        for (const LevelSize& s : levelSizes(g.width, g.height, g.levels))
            count += tilesOf(s.width, g.tile) * tilesOf(s.height, g.tile);
        return {{name + "/ImageProperties.xml",
                 "<IMAGE_PROPERTIES WIDTH=\"" + std::to_string(g.width) + "\" HEIGHT=\"" + std::to_string(g.height) +
                     "\" NUMTILES=\"" + std::to_string(count) + "\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"" +
                     std::to_string(g.tile) + "\" />\n"}};
    }
};

}  // namespace

// Built at the first call and kept until the program ends; the layout has no fields, so all
// callers can share the one object.
const Layout& zoomifyLayout() {
    static const Zoomify layout;
    return layout;
}

}  // namespace img::tiles
