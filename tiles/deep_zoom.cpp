// Deep Zoom: name.dzi and name_files/<level>/<column>_<row>.<ext>, level 0
// the 1 x 1 picture and the highest level the picture itself.
#include "tiles/layout.h"

namespace img::tiles {

namespace {

class DeepZoom : public Layout {
public:
    const char* word() const override { return "dz"; }
    std::int32_t defaultTile() const override { return 254; }
    std::int32_t defaultOverlap() const override { return 1; }
    bool takesOverlap() const override { return true; }
    // The tile side plays no part in the count, since the levels go down to one pixel and not just
    // to one tile: 600 x 400 has 11 levels.
    int levelCount(std::int32_t width, std::int32_t height, std::int32_t) const override {
        return levelsToOnePixel(width, height);
    }
    std::vector<std::string> entries(const std::string& name) const override {
        return {name + "_files", name + ".dzi"};
    }
    std::string tilePath(const std::string& name, const Geometry& g, int level, std::int32_t column,
                         std::int32_t row) const override {
        // Levels count from the picture down, the folders from the smallest up, so the number is
        // turned round: with 11 levels, level 0 goes to folder 10 and level 10 to folder 0.
        return name + "_files/" + std::to_string(g.levels - 1 - level) + "/" + std::to_string(column) + "_" +
               std::to_string(row) + "." + g.extension;
    }
    std::vector<std::pair<std::string, std::string>> descriptors(const std::string& name,
                                                                 const Geometry& g) const override {
        // Format takes the tiles' extension, so that a viewer can build their paths from the
        // descriptor.
        return {{name + ".dzi",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"" + g.extension +
                     "\" Overlap=\"" + std::to_string(g.overlap) + "\" TileSize=\"" + std::to_string(g.tile) +
                     "\">\n"
                     "  <Size Width=\"" + std::to_string(g.width) + "\" Height=\"" + std::to_string(g.height) +
                     "\"/>\n"
                     "</Image>\n"}};
    }
};

}  // namespace

const Layout& deepZoomLayout() {
    // Built on the first call and kept to the end of the program, so the reference stays valid.
    static const DeepZoom layout;
    return layout;
}

}  // namespace img::tiles
