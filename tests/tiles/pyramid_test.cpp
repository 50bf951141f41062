// Pyramids read back: every tile of every level against the picture halved
// as often and cut where the layout says, the descriptors against their
// schemas, the streamed writer against the one on a picture in memory, and
// bands written apart (the Dask pyramid's way) against the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "image/operations.hpp"
#include "image/options.hpp"
#include "resample/halve.h"
#include "support/test_support.h"
#include "tiles/layout.h"
#include "tiles/levels.h"
#include "tiles/tiles_test_support.h"

#ifdef IMAGE_HAVE_ZIP
#include <zip.h>
#endif

namespace img::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// PNG tiles where the build has PNG (its encoder on many threads at once), PAM elsewhere.
#if IMAGE_HAVE_PNG
constexpr const char* losslessTiles = "png";
#else
constexpr const char* losslessTiles = "pam";
#endif

// Runs the words as an option chain in this process, where other checks start the tool with
// runTool. p only points into the strings of words, so the loop takes them by reference; pointers
// into copies would dangle before applyOptions reads them.
void applyWords(ImagePtr& image, const Words& words) {
    std::vector<const char*> p;
    for (const std::string& w : words) p.push_back(w.c_str());
    applyOptions(image, static_cast<int>(p.size()), p.data());
}

std::string pam(const Image& image) {
    const std::vector<std::uint8_t> bytes = codec::encodePicture(image, codec::Format::Pnm, {}, {});
    return std::string(bytes.begin(), bytes.end());
}

// Packs each pixel into one number, r in the lowest byte and a in the highest, so that two
// pictures compare as plain vectors: r 1, g 2, b 3, a 4 becomes 0x04030201. The width is lost, so
// callers compare the sizes first.
std::vector<std::uint32_t> pixelsOf(const Image& image) {
    std::vector<std::uint32_t> v;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const Pixel& p = image.pixels[i];
        v.push_back(std::uint32_t{p.r} | std::uint32_t{p.g} << 8 | std::uint32_t{p.b} << 16 | std::uint32_t{p.a} << 24);
    }
    return v;
}

// The tile as the layout should hold it: the level's rectangle with the
// overlap where there is a neighbour, padded with white to the full tile.
Image expectedTile(const Image& level, std::int32_t tile, std::int32_t overlap, std::int32_t column, std::int32_t row,
                   bool padded) {
    // With tile 64 and overlap 3 on a level 301 wide, column 1 covers 61 to 131, 70 pixels; column
    // 0 has no left neighbour and starts at 0, and column 4 runs from 253 to the edge at 301, 48
    // pixels.
    const std::int32_t x0 = std::max(0, column * tile - overlap), y0 = std::max(0, row * tile - overlap);
    const std::int32_t x1 = std::min(level.width, (column + 1) * tile + overlap);
    const std::int32_t y1 = std::min(level.height, (row + 1) * tile + overlap);
    // A padded tile has room for exactly tile x tile, so the copy below stays inside it only with
    // an overlap of 0, as in the google case.
    Image out(padded ? tile : x1 - x0, padded ? tile : y1 - y0);
    if (padded) std::fill(out.pixels, out.pixels + out.pixelCount, Pixel{255, 255, 255, 255});
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) out.at(x - x0, y - y0) = level.at(x, y);
    return out;
}

struct Case {
    const char* layout;
    std::int32_t tile, overlap;
    std::size_t descriptors;  // files beside the tiles
};

class Pyramid : public TempFiles {
protected:
    // Checks the pyramid at root/name against the picture, tile by tile; all
    // files are tiles or descriptors.
    void expectTiles(const Case& c, const Image& picture, const std::string& root, const std::string& name) {
        const tiles::Layout& layout = *tiles::findLayout(c.layout);
        // The level count comes from the layout itself. PAM tiles carry the extension pnm, which
        // tilePath puts at the end of the path.
        tiles::Geometry g{picture.width, picture.height, c.tile, c.overlap,
                          layout.levelCount(picture.width, picture.height, c.tile), "pnm", "pnm"};
        std::size_t count = 0;
        ImagePtr level = std::make_unique<Image>(picture);
        for (int k = 0; k < g.levels; ++k) {
            if (k > 0) level = halve(*level, 1);
            // A partly filled last tile counts too: 203 rows in tiles of 64 give rows 0 to 3, the
            // last starting at 192.
            for (std::int32_t row = 0; row * c.tile < level->height; ++row)
                for (std::int32_t column = 0; column * c.tile < level->width; ++column) {
                    const std::string path = root + "/" + layout.tilePath(name, g, k, column, row);
                    SCOPED_TRACE(path);
                    ASSERT_TRUE(fs::exists(path));
                    const ImagePtr tile = readPicture(path.c_str());
                    const Image wanted = expectedTile(*level, c.tile, c.overlap, column, row, layout.padded());
                    ASSERT_EQ(tile->width, wanted.width);
                    ASSERT_EQ(tile->height, wanted.height);
                    ASSERT_EQ(pixelsOf(*tile), pixelsOf(wanted));
                    ++count;
                }
        }
        // After the loop, level holds the smallest level, which must fit one tile; a level count
        // that stops too early fails here.
        EXPECT_EQ(level->width <= c.tile && level->height <= c.tile, true);
        // Counts the files as well, so that a stray tile is noticed though its path is never asked
        // for. It needs root to hold this one pyramid and nothing else.
        EXPECT_EQ(filesBelow(root).size(), count + c.descriptors);
    }
};

const Case cases[] = {
    {"dz", 64, 3, 1},
    {"dz", 254, 1, 1},
    {"zoomify", 64, 0, 1},
    {"google", 64, 0, 0},
    {"iiif", 64, 0, 1},
};

TEST_F(Pyramid, EveryTileOfEveryLevelIsThePictureHalvedAndCut) {
    // Odd sides on every level; alpha that the halving weighs.
    const Image picture = randomImage(301, 203, 5, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.tile));
        const std::string root = dir + "/" + c.layout + std::to_string(c.tile);
        fs::create_directory(root);
        ImagePtr image = std::make_unique<Image>(picture);
        applyWords(image, {"-tile-format", "pam", "-tile-size", std::to_string(c.tile), "-tile-overlap",
                      std::to_string(c.overlap), "-tiles", c.layout, root + "/pic"});
        expectTiles(c, picture, root, "pic");
        // No staging folder is left beside it.
        for (const auto& entry : fs::directory_iterator(root))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

TEST_F(Pyramid, StreamedFromAFileGivesTheSameFilesAsAPictureInMemory) {
    // Tiles are cut and encoded on several threads: 1 and 8 give the same files.
    const Image picture = randomImage(301, 203, 6, true);
    const std::string in = file("in.pam", pam(picture));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const Words settings = {"-tile-format", losslessTiles, "-tile-size", std::to_string(c.tile), "-tile-overlap",
                                std::to_string(c.overlap)};
        const std::string whole = dir + "/w" + c.layout + std::to_string(c.tile);
        fs::create_directory(whole);
        ImagePtr image = std::make_unique<Image>(picture);
        Words memory = settings;
        // Both pyramids are called pic in folders of their own; filesBelow gives paths relative to
        // those folders, so equal pyramids give equal maps.
        memory.insert(memory.end(), {"-tiles", c.layout, whole + "/pic"});
        applyWords(image, memory);
        const auto expected = filesBelow(whole);
        // Guards against two empty maps passing as equal. The smallest case, dz with tiles of 254,
        // has 10 levels, with 2 tiles on the largest and 1 on each other, and the descriptor: 12
        // files.
        EXPECT_GT(expected.size(), 5u);
        for (const char* threads : {"1", "8"}) {
            const std::string streamed = dir + "/s" + threads + c.layout + std::to_string(c.tile);
            fs::create_directory(streamed);
            Words words = {"-threads", threads, "-i", in};
            words.insert(words.end(), settings.begin(), settings.end());
            words.insert(words.end(), {"-tiles", c.layout, streamed + "/pic"});
            const ToolRun run = runTool(words, "");
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(filesBelow(streamed) == expected) << threads << " threads";
        }
    }
}

TEST_F(Pyramid, NamesAndDescriptorsFollowEachLayout) {
    const Image picture = randomImage(600, 400, 7);
    ImagePtr image = std::make_unique<Image>(picture);
    // One chain writes two pyramids from the same picture, and the -tile-format before them holds
    // for both. No size or overlap is given, so the layouts' defaults show in the files.
    applyWords(image, {"-tile-format", "pam", "-tiles", "dz", dir + "/d", "-tiles", "iiif", dir + "/i"});
    const std::string dzi = readFile(dir + "/d.dzi");
    EXPECT_EQ(deepZoomFaults(dzi), "");
    EXPECT_NE(dzi.find("Format=\"pnm\" Overlap=\"1\" TileSize=\"254\""), std::string::npos) << dzi;
    EXPECT_NE(dzi.find("<Size Width=\"600\" Height=\"400\"/>"), std::string::npos) << dzi;
    // Levels 0 (1 x 1) to 10 (600 x 400, 3 x 2 tiles); 9 is 300 x 200.
    for (const char* tile : {"0/0_0", "10/2_1", "9/1_0"}) EXPECT_TRUE(fs::exists(dir + "/d_files/" + tile + ".pnm")) << tile;
    EXPECT_FALSE(fs::exists(dir + "/d_files/11"));
    // Column 1 starts one overlap pixel before 254, at 253, and ends at the level's edge, so 47
    // pixels remain.
    EXPECT_EQ(readPicture((dir + "/d_files/9/1_0.pnm").c_str())->width, 300 - 253);

    const Json info = parseJson(readFile(dir + "/i/info.json"));
    EXPECT_EQ(iiifInfoFaults(info), "");
    EXPECT_EQ(info.member("width")->number, 600);
    // The levels are 600 x 400, 300 x 200 and 150 x 100; the third fits one tile of 256, so the
    // factors are 1, 2 and 4.
    EXPECT_EQ(info.member("tiles")->items[0].member("scaleFactors")->items.size(), 3u);
    // The canonical requests a level 0 viewer makes: regions in the picture's
    // pixels, sizes w,h; the level within one tile as the full picture.
    for (const char* tile : {"0,0,256,256/256,256", "512,256,88,144/88,144", "0,0,512,400/256,200", "full/150,100"})
        EXPECT_TRUE(fs::exists(dir + "/i/" + tile + "/0/default.pnm")) << tile;

    // Zoomify counts tiles from the smallest tier up, 256 to a group: of
    // 301 x 203 in tiles of 16, tiers of 1, 2, 6, 20, 70 and 247 tiles.
    ImagePtr small = std::make_unique<Image>(randomImage(301, 203, 8));
    applyWords(small, {"-tile-format", "pam", "-tile-size", "16", "-tiles", "zoomify", dir + "/z"});
    // Tiers 0 to 4 hold 99 tiles. Tier 5 is 19 tiles wide, so column 4 of row 8 is number 99 + 8 *
    // 19 + 4 = 255, the last of group 0, and column 5 is number 256, the first of group 1.
    EXPECT_TRUE(fs::exists(dir + "/z/TileGroup0/5-4-8.pnm"));
    EXPECT_TRUE(fs::exists(dir + "/z/TileGroup1/5-5-8.pnm"));
    EXPECT_EQ(readFile(dir + "/z/ImageProperties.xml"),
              "<IMAGE_PROPERTIES WIDTH=\"301\" HEIGHT=\"203\" NUMTILES=\"346\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"16\" />\n");
}

TEST_F(Pyramid, TheSchemaChecksFindFaults) {
    // The validators themselves: each catches what it is there for.
    EXPECT_NE(deepZoomFaults("<?xml version=\"1.0\"?><Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" "
                             "Format=\"jpg\" Overlap=\"-1\" TileSize=\"254\"><Size Width=\"3\" Height=\"2\"/></Image>"),
              "");
    // With no Size element the check returns at once, so that is the fault found and the absent
    // namespace is not reached.
    EXPECT_NE(deepZoomFaults("<?xml version=\"1.0\"?><Image Format=\"jpg\" Overlap=\"1\" TileSize=\"254\"></Image>"), "");
    EXPECT_NE(iiifInfoFaults(parseJson(R"({"@context": "http://iiif.io/api/image/3/context.json", "id": "x",
        "type": "ImageService3", "protocol": "http://iiif.io/api/image", "profile": "level0", "width": 3, "height": 2.5})")),
              "");
    EXPECT_NE(iiifInfoFaults(parseJson(R"({"@context": "http://iiif.io/api/image/3/context.json", "id": "x",
        "type": "ImageService3", "protocol": "http://iiif.io/api/image", "profile": "level0", "width": 3, "height": 2,
        "tiles": [{"width": 256}]})")),
              "");
    EXPECT_THROW(parseJson("{\"a\": 1,}"), std::runtime_error);
}

TEST_F(Pyramid, BandsWrittenApartGiveTheWholePyramidsFiles) {
    // The Dask pyramid's way: bands of base rows, each cropped with the
    // margin its levels' overlap reaches, write levels 0 and 1; their rows
    // halved twice make level 2, which writes the rest and the descriptor.
    const std::int32_t W = 301, H = 203, tile = 32, overlap = 2, below = 2;
    const Image picture = randomImage(W, H, 9, true);
    const std::string in = file("in.pam", pam(picture));
    fs::create_directory(dir + "/whole");
    fs::create_directory(dir + "/parts");
    const Words settings = {"-tile-format", "pam", "-tile-size", std::to_string(tile), "-tile-overlap",
                            std::to_string(overlap)};
    Words words = {"-i", in};
    words.insert(words.end(), settings.begin(), settings.end());
    words.insert(words.end(), {"-tiles", "dz", dir + "/whole/pic"});
    ASSERT_EQ(runTool(words, "").status, 0);

    // A band is 128 base rows, one tile row of level 2, so tile rows of levels 0 and 1 begin and
    // end with it. The margin is 8 base rows: 4 rows at level 1 and 2 at level 2, enough for the
    // overlap of 2.
    const std::int32_t band = tile << below, margin = overlap << below;
    // Level 2 rounds up twice, 301 to 151 to 76 and 203 to 102 to 51. The size is written for
    // these sides, so a change of W or H must bring a change here.
    Image level(W / 4 + 1, 0 + 51);
    for (std::int32_t top = 0; top < H; top += band) {
        const std::int32_t bottom = std::min(H, top + band);
        // The first band reads rows 0 to 136 and the second 120 to 203. Both starts are multiples
        // of 4, so the halvings pair the same rows as they do in the whole picture.
        const std::int32_t from = std::max(0, top - margin), to = std::min(H, bottom + margin);
        Words part = {"-i", in, "-crop", "0", std::to_string(from), std::to_string(W), std::to_string(to - from)};
        part.insert(part.end(), settings.begin(), settings.end());
        // -tile-part takes the first and last level, the base row the crop starts at, the band's
        // first and end row, and the whole picture's sides: 0 1 120 128 203 301 203 for the second
        // band. The same chain then halves twice and leaves the rows for level 2 in band.pam.
        const Words rest = {"-tile-part", "0", std::to_string(below - 1), std::to_string(from), std::to_string(top),
                            std::to_string(bottom), std::to_string(W), std::to_string(H),
                            "-tiles", "dz", dir + "/parts/pic", "-halve", std::to_string(below), "-o", dir + "/band.pam"};
        part.insert(part.end(), rest.begin(), rest.end());
        const ToolRun run = runTool(part, "");
        ASSERT_EQ(run.status, 0) << run.err;
        const ImagePtr rows = readPicture((dir + "/band.pam").c_str());
        // Only the band's own rows are taken, not its margin. In the second band y runs from 32 to
        // 50, and as the crop starts at base row 120, row 30 of level 2, y 32 is its row 2.
        for (std::int32_t y = top / 4; y < (bottom + 3) / 4; ++y)
            for (std::int32_t x = 0; x < level.width; ++x) level.at(x, y) = rows->at(x, y - from / 4);
    }
    EXPECT_FALSE(fs::exists(dir + "/parts/pic.dzi"));  // only the top writes it
    ImagePtr top = std::make_unique<Image>(level);
    Words last = settings;
    // The level range starts at 2 and its end is -1, which leaves it open up to the smallest
    // level. The rows and sides stay those of the base picture, 301 x 203, though the picture
    // passed in is 76 x 51.
    last.insert(last.end(), {"-tile-part", std::to_string(below), "-1", "0", "0", std::to_string(H), std::to_string(W),
                             std::to_string(H), "-tiles", "dz", dir + "/parts/pic"});
    applyWords(top, last);
    const auto a = filesBelow(dir + "/whole"), b = filesBelow(dir + "/parts");
    EXPECT_GT(a.size(), 40u);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
}

TEST_F(Pyramid, ErrorsNameTheFaultAndLeaveNothing) {
    const Image picture = randomImage(40, 30, 10);
    // Made beforehand so that the dz case named taken meets an existing taken_files folder; it
    // must still be there at the end.
    fs::create_directory(dir + "/taken_files");
    const std::string in = file("in.pam", pam(picture));
    const struct {
        Words words;
        const char* message;
    } failures[] = {
        {{"-tiles", "maps", dir + "/a"}, "-tiles maps: no such layout (dz zoomify google iiif tiff)"},
        {{"-tiles", "dz", dir + "/taken"}, "taken_files exists"},
        {{"-tile-overlap", "1", "-tiles", "google", dir + "/a"}, "the layout has no overlap"},
        {{"-tile-size", "-5", "-tiles", "google", dir + "/a"}, "a tile's side must be 1..8192"},
        {{"-tile-size", "20", "-tiles", "tiff", dir + "/a.tif"}, "a multiple of 16"},
        {{"-tile-size", "16", "-tile-overlap", "16", "-tiles", "dz", dir + "/a"}, "the overlap must be 0..15"},
        {{"-tile-format", "nope", "-tiles", "dz", dir + "/a"}, "nope"},
        {{"-tiles", "dz", dir + "/no/such/folder/a"}, "cannot make a folder"},
        // A band whose first row the levels above cannot halve from.
        {{"-tile-part", "0", "1", "3", "0", "32", "40", "30", "-tiles", "dz", dir + "/a"}, "is not a first row of level 0"},
        {{"-tile-part", "0", "1", "0", "0", "32", "40", "30", "-tile-format", "pam", "-tiles", "dz", dir + "/a.zip"},
         "a .zip pyramid is written whole"},
        // A chain that fails after its pyramid leaves no pyramid.
        {{"-tiles", "dz", dir + "/a", "-crop", "0", "0", "99", "99"}, "99 x 99"},
    };
    for (const auto& f : failures) {
        // PAM tiles, which every build writes, unless the case says otherwise.
        Words words = {"-i", in, "-tile-format", "pam"};
        words.insert(words.end(), f.words.begin(), f.words.end());
        const ToolRun run = runTool(words, "");
        EXPECT_EQ(run.status, 1) << f.message;
        EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
    }
    // The shared folder is checked once after all cases: only the input and the folder made above
    // may remain, so a failed run must take away whatever it began to write. The names are sorted
    // because directory order is not fixed.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.pam", "taken_files"}));
}

#ifdef IMAGE_HAVE_ZIP
TEST_F(Pyramid, AZipHoldsTheFolderLayoutsFiles) {
    const Image picture = randomImage(150, 90, 11, true);
    ImagePtr image = std::make_unique<Image>(picture);
    applyWords(image, {"-tile-format", "pam", "-tile-size", "32", "-tiles", "dz", dir + "/pic", "-tiles", "dz",
                  dir + "/pic.zip"});
    // Both pyramids lie in dir, so the folder's files are picked by the prefix pic. Their paths
    // relative to dir are also the names expected in the archive.
    std::map<std::string, std::string> folder;
    for (const auto& [path, bytes] : filesBelow(dir))
        if (path.rfind("pic", 0) == 0 && path != "pic.zip") folder[path] = bytes;
    int error = 0;
    zip_t* zip = zip_open((dir + "/pic.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    std::map<std::string, std::string> archived;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        const std::string name = st.name;
        // An archive may list folders, with names that end in a slash; filesBelow lists only
        // files, so they are left out.
        if (name.back() == '/') continue;
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(zip_fread(f, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        archived[name] = bytes;
    }
    zip_close(zip);
    EXPECT_GT(folder.size(), 10u);
    EXPECT_TRUE(folder == archived);
    // Written again, the same archive.
    const std::string first = readFile(dir + "/pic.zip");
    image = std::make_unique<Image>(picture);
    applyWords(image, {"-tile-format", "pam", "-tile-size", "32", "-tiles", "dz", dir + "/pic.zip"});
    // Byte equality covers more than the entries' contents: their order and the times stored with
    // them must not vary between runs either.
    EXPECT_EQ(readFile(dir + "/pic.zip"), first);
}
#endif

}  // namespace
}  // namespace img::test
