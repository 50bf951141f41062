#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tiles/levels.h"

// Where a pyramid's tiles go and what describes them: one layout per file.
// Levels are numbered here as the builder makes them, 0 the picture; each
// layout numbers them its own way in its paths.
namespace img::tiles {

struct Geometry {
    std::int32_t width, height;  // the picture
    std::int32_t tile, overlap;
    int levels;
    std::string extension;  // of the tiles' files, without the dot: "jpg"
    std::string format;     // the tiles' format, as -format names it
};

class Layout {
public:
    virtual ~Layout() = default;
    // The layout's word, as -tiles takes it.
    virtual const char* word() const = 0;
    virtual std::int32_t defaultTile() const { return 256; }
    virtual std::int32_t defaultOverlap() const { return 0; }
    virtual bool takesOverlap() const { return false; }
    // Whether edge tiles are padded to the full tile size (with padColour).
    virtual bool padded() const { return false; }
    virtual int levelCount(std::int32_t width, std::int32_t height, std::int32_t tile) const {
        return levelsToOneTile(width, height, tile);
    }
    // The files and folders the pyramid named name consists of, as they
    // stand in its folder: "name.dzi" and "name_files".
    virtual std::vector<std::string> entries(const std::string& name) const { return {name}; }
    // A tile's file, relative to the pyramid's folder.
    virtual std::string tilePath(const std::string& name, const Geometry& g, int level, std::int32_t column,
                                 std::int32_t row) const = 0;
    // The descriptor files (path relative to the folder, content).
    virtual std::vector<std::pair<std::string, std::string>> descriptors(const std::string& name,
                                                                         const Geometry& g) const = 0;
};

// The layout of a -tiles word (dz, zoomify, google, iiif); null for none.
const Layout* findLayout(const std::string& word);

const Layout& deepZoomLayout();
const Layout& zoomifyLayout();
const Layout& googleLayout();
const Layout& iiifLayout();

}  // namespace img::tiles
