// Google Maps: name/<z>/<y>/<x>.<ext>, z 0 the level within one tile; every
// tile is tile x tile, the part beyond the picture white.
#include "tiles/layout.h"

namespace img::tiles {

namespace {

class Google : public Layout {
public:
    const char* word() const override { return "google"; }
    bool padded() const override { return true; }
    std::string tilePath(const std::string& name, const Geometry& g, int level, std::int32_t column,
                         std::int32_t row) const override {
        return name + "/" + std::to_string(g.levels - 1 - level) + "/" + std::to_string(row) + "/" +
               std::to_string(column) + "." + g.extension;
    }
    std::vector<std::pair<std::string, std::string>> descriptors(const std::string&, const Geometry&) const override {
        return {};
    }
};

}  // namespace

const Layout& googleLayout() {
    static const Google layout;
    return layout;
}

}  // namespace img::tiles
