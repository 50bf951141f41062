#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/pipeline.h"
#include "tiles/levels.h"

// -tiles: a pyramid of tiles written from the rows of a picture in one pass.
// The pyramid is made in a folder of its own beside the target and put in
// place only by commit(), once the whole chain has run; a pyramid never
// replaces files or folders that stand where its own would (a .zip or a
// .tif replaces its file as -o does).
namespace img::tiles {

struct Settings {
    std::int32_t tile = 0;      // 0: the layout's default
    std::int32_t overlap = -1;  // -1: the layout's default
    std::string format = "jpeg";
    int quality = 90;
    Part part;
};

class Pyramid {
public:
    virtual ~Pyramid() = default;
    // Writes the pyramid of the open rows, each read once.
    virtual void write(pipeline::RowInput& rows) = 0;
    // Puts the written pyramid in place.
    virtual void commit() = 0;
};

// Checks a -tiles line before anything runs: the layout, the target's name
// (nothing there for a folder layout), the tiles' format, the part.
void checkTiles(const std::string& layout, const std::string& target, const Settings& settings);
// The writer of layout (dz, zoomify, google, iiif, tiff) to target.
std::unique_ptr<Pyramid> makePyramid(const std::string& layout, const std::string& target, const Settings& settings);

// The pyramid of a picture in memory, written (not yet put in place).
void writeImageTiles(Pyramid& pyramid, const Image& image);
// The same, put in place.
void writeTiles(const Image& image, const std::string& layout, const std::string& target, const Settings& settings);

// The layouts this build writes, for messages and the manual: "dz zoomify
// google iiif tiff".
std::string layoutNames();

}  // namespace img::tiles
