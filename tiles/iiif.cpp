// IIIF Image API 3.0, level 0: name/info.json and each tile at its
// canonical request, name/<region>/<size>/0/default.<ext>: the region in the
// picture's pixels ("full" for all of it), the size "max" at full size and
// "w,h" below it. The level within one tile is also the one listed size.
#include "tiles/layout.h"

#include <algorithm>
#include <string>

namespace img::tiles {

namespace {

// The name as a JSON string's characters.
std::string jsonText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // A quote or backslash gets a backslash here and is itself added below.
        if (c == '"' || c == '\\') out += '\\';
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so
        // as control characters. A newline, 0x0a, becomes a backslash and u000a.
        if (static_cast<unsigned char>(c) < 0x20) {
            const char* hex = "0123456789abcdef";
            out += std::string("\\u00") + hex[(c >> 4) & 0xf] + hex[c & 0xf];
            continue;
        }
        out += c;
    }
    return out;
}

class Iiif : public Layout {
public:
    const char* word() const override { return "iiif"; }
    std::string tilePath(const std::string& name, const Geometry& g, int level, std::int32_t column,
                         std::int32_t row) const override {
        // The sizes are listed from the picture down, so the last of level + 1 entries is this
        // level's.
        const LevelSize size = levelSizes(g.width, g.height, level + 1).back();
        const std::int64_t span = std::int64_t{g.tile} << level;  // a tile's side in the picture's pixels
        const std::int64_t x = column * span, y = row * span;
        // Tiles at the right and bottom edges are cut to the picture: 600 wide with tiles of 256,
        // column 2 at level 0 starts at 512 and is 88 wide.
        const std::int64_t w = std::min(span, g.width - x), h = std::min(span, g.height - y);
        // The size in the level's own pixels, taken from the level's sides and not by dividing w.
        // At level 1 of 600 x 400, column 1 covers 88 picture pixels and is 44 wide.
        const std::int32_t sw = std::min(g.tile, size.width - column * g.tile);
        const std::int32_t sh = std::min(g.tile, size.height - row * g.tile);
        // A level within one tile covers the whole picture: at level 2 of 600 x 400 a tile spans
        // 1024 pixels, so the region is full and the size 150,100.
        const std::string region = x == 0 && y == 0 && w == g.width && h == g.height
                                       ? "full"
                                       : std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                                             std::to_string(h);
        const std::string scaled =
            sw == g.width && sh == g.height ? "max" : std::to_string(sw) + "," + std::to_string(sh);
        return name + "/" + region + "/" + scaled + "/0/default." + g.extension;
    }
    std::vector<std::pair<std::string, std::string>> descriptors(const std::string& name,
                                                                 const Geometry& g) const override {
        const LevelSize top = levelSizes(g.width, g.height, g.levels).back();
        std::string factors;
        // One factor for each level, as powers of two: 3 levels give 1,2,4.
        for (int k = 0; k < g.levels; ++k) factors += (k ? "," : "") + std::to_string(std::int64_t{1} << k);
        std::string json = "{\n"
                           "  \"@context\": \"http://iiif.io/api/image/3/context.json\",\n"
                           "  \"id\": \"" + jsonText(name) + "\",\n"
                           "  \"type\": \"ImageService3\",\n"
                           "  \"protocol\": \"http://iiif.io/api/image\",\n"
                           "  \"profile\": \"level0\",\n"
                           "  \"width\": " + std::to_string(g.width) + ",\n"
                           "  \"height\": " + std::to_string(g.height) + ",\n"
                           "  \"sizes\": [{\"width\": " + std::to_string(top.width) + ", \"height\": " +
                           std::to_string(top.height) + "}],\n"
                           "  \"tiles\": [{\"width\": " + std::to_string(g.tile) + ", \"height\": " +
                           std::to_string(g.tile) + ", \"scaleFactors\": [" + factors + "]}]";
        // jpg is the format a IIIF service offers by default, so only another one is listed.
        if (g.extension != "jpg") json += ",\n  \"extraFormats\": [\"" + g.extension + "\"]";
        json += "\n}\n";
        return {{name + "/info.json", json}};
    }
};

}  // namespace

const Layout& iiifLayout() {
    static const Iiif layout;
    return layout;
}

}  // namespace img::tiles
