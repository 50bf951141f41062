/*
 * Checks a pyramid's settings and writes its tiles as files in a folder or a .zip. makePyramid()
 * runs checkTiles() and returns either a FolderPyramid or the TIFF writer. FolderPyramid::write()
 * feeds the rows to a LevelBuilder, whose callback encodes each tile and stores it at the path the
 * layout gives, on several threads at once; the descriptors follow when all tiles are written. A
 * whole pyramid is staged in a hidden folder until commit() moves it, while a part goes straight
 * into the target's folder and needs no commit.
 */
#include "tiles/pyramid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <vector>

#include "codec/codec.h"
#include "codec/open_file.h"
#include "codec/registry.h"
#include "codec/replace_file.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "tiles/layout.h"
#include "tiles/tiff_pyramid.h"
#include "tiles/zip.h"

namespace img::tiles {

#ifndef IMAGE_HAVE_TIFF_PYRAMID
// Stands in where the build lacks TIFF: checkTiles() calls it, so the request fails before any row
// is read.
void checkTiffPyramid() { throw UnsupportedFormat("-tiles tiff: this build has no TIFF (libtiff was not found)"); }
std::unique_ptr<Pyramid> makeTiffPyramid(const std::string&, std::int32_t, const std::string&, int) {
    checkTiffPyramid();
    // Not reached, as the call above throws; it only gives the function a return value.
    return nullptr;
}
#endif

namespace fs = std::filesystem;

namespace {

// Goes through char8_t, so the bytes are read as UTF-8 and not in the platform's own narrow
// encoding, which differs on Windows.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string textOf(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// Ignores the case of text but not of end, which must be given in lower case: "A.ZIP" ends with
// ".zip".
bool endsWith(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Where a folder layout goes: name's entries in folder, or in name.zip.
struct Target {
    fs::path folder;
    std::string name;
    bool zip = false;
};

// Splits the target into folder and name: "out/map.zip" gives folder "out", name "map" and zip
// set. A bare name goes to the current folder. "out/" and ".zip" leave an empty name and are
// refused.
Target targetOf(const std::string& target) {
    Target t;
    const fs::path path = pathOf(target);
    t.folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    t.name = textOf(path.filename());
    t.zip = endsWith(t.name, ".zip");
    if (t.zip) t.name.resize(t.name.size() - 4);
    if (t.name.empty() || t.name == "." || t.name == "..")
        throw Error("-tiles " + target + ": the name of the pyramid is missing");
    return t;
}

const codec::Codec& tileCodec(const std::string& format) {
    const codec::Codec* c = codec::findByName(format);
    if (!c) throw UnsupportedFormat("-tile-format " + format + ": no such picture format");
    return codec::requireEncoder(*c);
}

// Takes the first of the codec's extensions, separated by spaces, without its dot: ".jpg .jpeg"
// has its space at 4, so 3 characters from 1 on give "jpg".
std::string extensionOf(const codec::Codec& c) {
    std::string e = c.extensions;
    e = e.substr(1, e.find(' ') == std::string::npos ? std::string::npos : e.find(' ') - 1);
    return e;
}

void checkEntriesFree(const Layout& layout, const Target& t) {
    for (const std::string& entry : layout.entries(t.name)) {
        std::error_code error;
        // symlink_status() does not follow links, so a dangling link counts as something that
        // stands there. A status that cannot be read is not not_found either, and is refused as
        // well.
        if (fs::symlink_status(t.folder / pathOf(entry), error).type() != fs::file_type::not_found)
            throw OutputError("-tiles: " + textOf(t.folder / pathOf(entry)) +
                              " exists; a pyramid is written only where nothing stands");
    }
}

// A new empty folder beside the target, for the pyramid until commit().
fs::path stagingFolder(const Target& t) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = t.folder / pathOf("." + t.name + ".tiles-" + std::to_string(random() % 1000000000u));
        std::error_code error;
        // False without an error means that the name is taken, so another number is tried; a real
        // error ends the search at once.
        if (fs::create_directory(candidate, error)) return candidate;
        if (error) throw OutputError("-tiles: cannot make a folder in " + textOf(t.folder) + ": " + error.message());
    }
    throw OutputError("-tiles: cannot make a folder in " + textOf(t.folder));
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = codec::openFile(textOf(path), "wb");
    if (!file) throw OutputError("cannot write " + textOf(path) + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose() runs whether or not the write succeeded, and its result counts too: buffered bytes
    // may fail to reach the disk only then. EIO stands in where errno was left at 0.
    if (std::fclose(file) != 0 || !written) throw OutputError("cannot write " + textOf(path) + ": " + std::strerror(errno ? errno : EIO));
}

struct Shape {
    std::int32_t tile, overlap;
};

// Fills in the defaults: a tile of 0 or a negative overlap means that none was given. An overlap
// of 0 is a real choice and is kept. A null layout is the TIFF pyramid.
Shape shapeOf(const Layout* layout, const Settings& settings) {
    Shape s{settings.tile, settings.overlap};
    if (s.tile == 0) s.tile = layout ? layout->defaultTile() : 256;
    if (s.overlap < 0) s.overlap = layout ? layout->defaultOverlap() : 0;
    return s;
}

// Writes the layouts made of separate files. For a whole pyramid stage_ is a temporary folder that
// the object owns until commit(); for a part it is the target's folder itself.
class FolderPyramid : public Pyramid {
public:
    FolderPyramid(const Layout& layout, const std::string& target, const Settings& settings)
        : layout_(layout), target_(targetOf(target)), settings_(settings) {}
    ~FolderPyramid() override {
        std::error_code error;
        // Removes a pyramid that was never committed, as after an exception in write(). A part's
        // stage_ is the user's folder and must be left alone.
        if (!stage_.empty() && !direct()) fs::remove_all(stage_, error);
    }

    void write(pipeline::RowInput& rows) override {
        if (rows.width == 0 || rows.height == 0) throw Error("-tiles: the picture has no pixels");
        const codec::Codec& codec = tileCodec(settings_.format);
        const Shape shape = shapeOf(&layout_, settings_);
        Geometry g{rows.width, rows.height, shape.tile, shape.overlap, 0, extensionOf(codec), codec.name};
        const Part& part = settings_.part;
        if (!part.whole()) {
            // The rows are some of level first of the picture named by the part's size.
            g.width = part.width;
            g.height = part.height;
        }
        g.levels = layout_.levelCount(g.width, g.height, g.tile);
        if (!part.whole()) {
            // The rows given must be as wide as level first of the full picture: for a picture
            // 1000 wide and first 2, that is 250. The height is not compared, as a part holds only
            // some of the rows.
            const LevelSize size = levelSizes(g.width, g.height, part.first + 1).back();
            if (part.first >= g.levels || size.width != rows.width)
                throw Error("-tile-part: the picture is not level " + std::to_string(part.first) + " of " +
                            std::to_string(g.width) + " x " + std::to_string(g.height));
        }
        stage_ = direct() ? target_.folder : stagingFolder(target_);
        // A signal that ends the run removes the staged pyramid.
        if (!direct()) staged_ = std::make_unique<codec::TemporaryFolder>(textOf(stage_));
        codec::WriteOptions options = codec::WriteOptions::checked(settings_.quality, false);
        // The callback runs on several threads: it shares g, codec and options only for reading,
        // and makeFolder() does its own locking.
        LevelBuilder builder(g.width, g.height, g.levels, g.tile, g.overlap, part,
                             [&](int level, std::int32_t column, std::int32_t row, const Image& tile) {
                                 const std::vector<std::uint8_t> bytes =
                                     layout_.padded() && (tile.width < g.tile || tile.height < g.tile)
                                         ? codec::encodePicture(padded(tile, g.tile), codec.format, {}, options)
                                         : codec::encodePicture(tile, codec.format, {}, options);
                                 const fs::path path = stage_ / pathOf(layout_.tilePath(target_.name, g, level, column, row));
                                 makeFolder(path.parent_path());
                                 writeFile(path, bytes);
                             });
        builder.run(rows);
        // Only a run that goes up to the top level writes the descriptors, so a part with an
        // explicit last level leaves them to another run.
        if (part.last >= 0) return;
        for (const auto& [name, text] : layout_.descriptors(target_.name, g)) {
            const fs::path path = stage_ / pathOf(name);
            makeFolder(path.parent_path());
            writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        }
    }

    // Archives or checks first, then renames. The check of checkTiles() is repeated because
    // something may have appeared at the target while the tiles were written. A .zip needs none,
    // since it replaces the file of its name.
    void commit() override {
        if (direct() || stage_.empty()) return;
        const std::vector<std::string> entries = layout_.entries(target_.name);
        const fs::path archive = stage_ / pathOf(target_.name + ".zip");
        if (target_.zip) zipFolder(stage_, entries, archive);
        else checkEntriesFree(layout_, target_);
        staged_->moveOut([&] {
            if (target_.zip) renameOver(archive, target_.folder / pathOf(target_.name + ".zip"));
            else
                for (const std::string& entry : entries) renameOver(stage_ / pathOf(entry), target_.folder / pathOf(entry));
            std::error_code error;
            fs::remove_all(stage_, error);
            // With stage_ empty, a second commit() does nothing and the destructor has nothing to
            // remove.
            stage_.clear();
        });
    }

private:
    bool direct() const { return !settings_.part.whole(); }

    // Puts the tile in the top left corner of a size x size square whose other pixels are opaque
    // white. The tile must not be larger than size on either side.
    static Image padded(const Image& tile, std::int32_t size) {
        Image full(size, size);
        std::fill(full.pixels, full.pixels + full.pixelCount, Pixel{255, 255, 255, 255});
        for (std::int32_t y = 0; y < tile.height; ++y)
            std::copy(tile.pixels + static_cast<std::size_t>(y) * tile.width,
                      tile.pixels + static_cast<std::size_t>(y + 1) * tile.width,
                      full.pixels + static_cast<std::size_t>(y) * size);
        return full;
    }

    // The folders below the stage one by one, never the stage itself: once
    // a signal has moved it away, a tile still being written finds no folder.
    void makeFolder(const fs::path& folder) {
        const std::lock_guard<std::mutex> hold(foldersLock_);
        // The lock is held until the folder exists. Otherwise a second thread could find the name
        // in the set, return and try to open its file in a folder not yet made.
        if (!folders_.insert(textOf(folder)).second) return;
        std::error_code error;
        // A part may be the first to write into the target's folder, so here the whole path is
        // made, that folder included.
        if (direct()) fs::create_directories(folder, error);
        if (error) throw OutputError("cannot make the folder " + textOf(folder) + ": " + error.message());
        fs::path at = stage_;
        for (const fs::path& part : folder.lexically_relative(stage_)) {
            // A file directly in the stage has "." as its relative folder, and there is nothing to
            // make.
            if (part == ".") continue;
            at /= part;
            // False without an error means that the folder already exists, which is fine: tiles of
            // different folders share parents.
            if (!fs::create_directory(at, error) && error)
                throw OutputError("cannot make the folder " + textOf(at) + ": " + error.message());
        }
    }

    static void renameOver(const fs::path& from, const fs::path& to) {
        std::error_code error;
        fs::rename(from, to, error);
        if (error) throw OutputError("cannot put " + textOf(to) + " in place: " + error.message());
    }

    const Layout& layout_;
    Target target_;
    Settings settings_;
    fs::path stage_;
    std::unique_ptr<codec::TemporaryFolder> staged_;
    std::mutex foldersLock_;
    std::set<std::string> folders_;
};

// A picture in memory, row by row.
class ImageRows : public pipeline::RowInput {
public:
    explicit ImageRows(const Image& image) : image_(image) {
        width = image.width;
        height = image.height;
    }
    void open() override {}
    const Pixel* next() override { return image_.pixels + static_cast<std::size_t>(row_++) * image_.width; }
    void finish() override {}

private:
    const Image& image_;
    std::int32_t row_ = 0;
};

}  // namespace

std::string layoutNames() { return "dz zoomify google iiif tiff"; }

void checkTiles(const std::string& layout, const std::string& target, const Settings& settings) {
    const Layout* folder = findLayout(layout);
    if (!folder && layout != "tiff")
        throw Error("-tiles " + layout + ": no such layout (" + layoutNames() + ")");
    const Shape shape = shapeOf(folder, settings);
    // Tested on the shape with its defaults filled in, so that the limits hold for what will
    // really be used.
    if (shape.tile < 1 || shape.tile > 8192)
        throw Error("-tile-size " + std::to_string(shape.tile) + ": a tile's side must be 1..8192");
    if (shape.overlap < 0 || shape.overlap >= shape.tile)
        throw Error("-tile-overlap " + std::to_string(shape.overlap) + ": the overlap must be 0.." +
                    std::to_string(shape.tile - 1));
    if (shape.overlap > 0 && !(folder && folder->takesOverlap()))
        throw Error("-tiles " + layout + ": the layout has no overlap (-tile-overlap " + std::to_string(shape.overlap) + ")");
    // Called only for its exceptions: an unknown format fails here and not after the first tile
    // row.
    tileCodec(settings.format);
    const Part& part = settings.part;
    if (!folder) {
        if (!endsWith(target, ".tif") && !endsWith(target, ".tiff"))
            throw Error("-tiles tiff " + target + ": the file's name must end in .tif or .tiff");
        if (!part.whole()) throw Error("-tile-part: a TIFF pyramid is written whole");
        if (shape.tile % 16 != 0)
            throw Error("-tile-size " + std::to_string(shape.tile) + ": a TIFF's tiles are a multiple of 16 on each side");
        checkTiffPyramid();
        return;
    }
    const Target t = targetOf(target);
    if (t.zip && !part.whole()) throw Error("-tile-part: a .zip pyramid is written whole");
    if (t.zip && !zipBuiltIn()) throw UnsupportedFormat("-tiles " + target + ": this build has no .zip container (libzip was not found)");
    // A part skips this check, because the entries may already hold the tiles of other parts.
    if (!t.zip && part.whole()) checkEntriesFree(*folder, t);
}

std::unique_ptr<Pyramid> makePyramid(const std::string& layout, const std::string& target, const Settings& settings) {
    checkTiles(layout, target, settings);
    // checkTiles() has refused unknown words, so a null layout can only mean tiff from here on.
    if (const Layout* folder = findLayout(layout)) return std::make_unique<FolderPyramid>(*folder, target, settings);
    const Shape shape = shapeOf(nullptr, settings);
    return makeTiffPyramid(target, shape.tile, settings.format, settings.quality);
}

void writeImageTiles(Pyramid& pyramid, const Image& image) {
    ImageRows rows(image);
    pyramid.write(rows);
}

// If writing throws, commit() is not reached and a staged folder goes with the pyramid's
// destructor.
void writeTiles(const Image& image, const std::string& layout, const std::string& target, const Settings& settings) {
    const std::unique_ptr<Pyramid> pyramid = makePyramid(layout, target, settings);
    writeImageTiles(*pyramid, image);
    pyramid->commit();
}

// Knows only the layouts made of files. "tiff" gives null like an unknown word, so callers must
// tell the two apart, as checkTiles() does.
const Layout* findLayout(const std::string& word) {
    for (const Layout* layout : {&deepZoomLayout(), &zoomifyLayout(), &googleLayout(), &iiifLayout()})
        if (word == layout->word()) return layout;
    return nullptr;
}

}  // namespace img::tiles
