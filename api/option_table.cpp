// One row per option word: its values, what it does, when it runs and the
// operation it calls. Every front end lists the options from here. A new
// option is one new row here plus its operation's file.
#include "api/options.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/chain.h"
#include "api/info.h"
#include "api/picture_file.h"
#include "codec/format_names.h"
#include "compose/composite_files.h"
#include "compose/morph_files.h"
#include "core/picture_store.h"
#include "filters/stages.h"
#include "resample/halve.h"
#include "resample/stages.h"
#include "tiles/pyramid.h"
#include "codec/codec.h"
#include "filters/profile.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "image/limits.hpp"
#include "image/operations.hpp"
#include "image/options.hpp"

namespace img::api {

namespace {

void noteOutput(const Values& v, ChainFiles& files) {
    checkPictureFileName(v.word(0));
    files.writesFiles = true;
}

// A colour of four values from first on (r g b a), each 0..255, checked
// before the chain runs: -pad's canvas, the background of -append and -montage.
Pixel colourAt(const Values& v, int first, const char* what) {
    int c[4];
    for (int k = 0; k < 4; ++k) c[k] = v.integer(first + k);
    for (int k : c)
        if (k < 0 || k > 255)
            throw Error(std::string(what) + " " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) +
                        " " + std::to_string(c[3]) + ": each value must be 0..255");
    return Pixel{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2]),
                 static_cast<std::uint8_t>(c[3])};
}

Pixel padColour(const Values& v) { return colourAt(v, 2, "pad colour"); }

// The colour types the rows make: gray; the type with alpha (-rotate's
// transparent corners) or colour (-pad's canvas) where the values bring
// them; none known where a second picture or a profile decides.
ColourType makesGray(const ColourType& in, const Values&) { return {in.known, true, in.alpha}; }
ColourType padded(const ColourType& in, const Values& v) {
    const Pixel c = padColour(v);
    return {in.known, in.gray && c.r == c.g && c.g == c.b, in.alpha || c.a != 255};
}
ColourType rotated(const ColourType& in, const Values& v) {
    // The angle as rotate() reduces it: a right angle moves pixels only.
    double r = std::fmod(v.real(0), 360.0);
    if (r < 0) r += 360.0;
    if (r >= 360.0) r = 0.0;
    return {in.known, in.gray, in.alpha || std::fmod(r, 90.0) != 0.0};
}
ColourType unknown(const ColourType&, const Values&) { return {}; }
void checkPadColour(const Values& v, ChainFiles&) { padColour(v); }

// -append's direction: across or down.
bool appendsDown(const Values& v) {
    const std::string direction = v.word(0);
    if (direction != "across" && direction != "down")
        throw Error("-append: direction " + direction + " is neither across nor down");
    return direction == "down";
}
void checkAppend(const Values& v, ChainFiles&) {
    appendsDown(v);
    colourAt(v, 2, "append background");
}
void checkMontage(const Values& v, ChainFiles&) { colourAt(v, 4, "montage background"); }

// The current picture and its further frames, in order, for the rows that
// lay them out; the result goes on as one picture.
std::vector<const Image*> framesOf(Context& c) {
    std::vector<const Image*> all{&c.image()};
    for (const Image& frame : c.files().picture.moreFrames) all.push_back(&frame);
    return all;
}
void replaceFrames(Context& c, ImagePtr laidOut) {
    c.replace(std::move(laidOut));
    c.files().picture.moreFrames.clear();
    c.files().picture.delays.clear();
}

// -add: the picture in the file (all its frames) after the current
// picture's frames; without a current picture it is read as -i reads it.
void addFile(Context& c, const Values& v) {
    ChainFiles& files = c.files();
    if (!c.hasImage()) {
        c.replace(readPicture(v.word(0), files.picture, files.nextRead));
        for (const std::string& warning : files.picture.warnings) v.tell(warning);
        files.picture.warnings.clear();
        return;
    }
    PictureInfo added;
    ImagePtr first = readPicture(v.word(0), added, files.nextRead);
    for (const std::string& warning : added.warnings) v.tell(warning);
    PictureInfo& picture = files.picture;
    const std::size_t frames = picture.moreFrames.size() + 1;
    picture.moreFrames.push_back(std::move(*first));
    for (Image& frame : added.moreFrames) picture.moreFrames.push_back(std::move(frame));
    // An animation's delays go on for the frames added (100 ms where the file had none).
    if (!picture.delays.empty()) {
        picture.delays.resize(frames, 100);
        for (std::size_t k = 0; k < added.moreFrames.size() + 1; ++k)
            picture.delays.push_back(k < added.delays.size() ? added.delays[k] : 100);
    }
}

void checkQuality(const Values& v, ChainFiles&) { codec::WriteOptions::checked(v.integer(0), false); }

// -strip, bare or with all: everything; else the parts of its list.
void noteStrip(const Values& v, PictureInfo& picture) {
    if (v.count == 0) {
        picture.strip = true;
        return;
    }
    static constexpr std::pair<const char*, unsigned> parts[] = {
        {"gps", PictureInfo::StripGps},   {"exif", PictureInfo::StripExif}, {"xmp", PictureInfo::StripXmp},
        {"iptc", PictureInfo::StripIptc}, {"icc", PictureInfo::StripIcc},   {"comments", PictureInfo::StripComments},
    };
    const std::string list = v.word(0);
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string part = list.substr(at, end - at);
        if (part == "all") picture.strip = true;
        for (const auto& [name, bit] : parts)
            if (part == name) picture.stripParts |= bit;
        at = end + 1;
    }
}

// -threads is taken before the chain runs, so that it holds for all of it.
void noteThreads(const Values& v, ChainFiles& files) {
    const int n = v.integer(0);
    if (n < 0 || n > maxThreadCount)
        throw Error("thread count " + std::to_string(n) + " out of range (0.." + std::to_string(maxThreadCount) + ")");
    files.threads = n;
}

// -memory, like -threads, holds for the whole chain.
void noteMemory(const Values& v, ChainFiles& files) {
    const std::int64_t bytes = memoryBytesOf(v.word(0));
    if (bytes < 0)
        throw Error(std::string("memory budget ") + v.word(0) + " is not a byte count (a whole number, 0 for the default)");
    files.memory = bytes;
}

// The chain's tile settings as the pyramid writer takes them.
tiles::Settings tileSettings(const ChainFiles& files) {
    tiles::Settings settings;
    settings.tile = files.tileSize;
    settings.overlap = files.tileOverlap;
    settings.format = files.tileFormat;
    settings.quality = files.picture.quality;
    if (files.tilePart.size() == 7) {
        const std::vector<std::int64_t>& v = files.tilePart;
        settings.part = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<std::int32_t>(v[2]), v[3], v[4],
                         static_cast<std::int32_t>(v[5]), static_cast<std::int32_t>(v[6])};
    }
    return settings;
}

void checkTileLine(const Values& v, ChainFiles& files) {
    tiles::checkTiles(v.word(0), v.word(1), tileSettings(files));
    files.writesFiles = true;
}

void noteTileSize(const Values& v, ChainFiles& files) { files.tileSize = v.integer(0); }
void noteTileOverlap(const Values& v, ChainFiles& files) { files.tileOverlap = v.integer(0); }
void noteTileFormat(const Values& v, ChainFiles& files) {
    checkFormatName(v.word(0));
    files.tileFormat = v.word(0);
}
void noteTilePart(const Values& v, ChainFiles& files) {
    files.tilePart.clear();
    for (int k = 0; k < 7; ++k) {
        const int n = v.integer(k);
        if (n < (k == 1 ? -1 : 0))
            throw Error(std::string("-tile-part: value ") + std::to_string(k + 1) + " is " + std::to_string(n) +
                        ", below " + (k == 1 ? "-1" : "0"));
        files.tilePart.push_back(n);
    }
}

}  // namespace

tiles::Settings tileSettingsOf(const ChainFiles& files) { return tileSettings(files); }

constexpr OptionRow optionTable[] = {
    {"-help", "", 1, Check::None, Use::Nothing, [](Context&, const Values&) { throw HelpRequested(); }, true, "",
     "prints the usage text (status 1), wherever it stands on the line", Role::Front},
    {"-version", "", 1, Check::None, Use::Nothing, [](Context&, const Values&) { throw VersionRequested(); }, false, "",
     "prints image <version> and formats: <list> (those built in) on standard output (status 0), wherever it stands on the line; -help wins over it", Role::Front},
    {"-brightness", "<factor>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { brightness(c.image(), v.real(0)); }, true, "r", "blends every pixel with opaque black: 1 keeps it, 0 gives black, above 1 brightens", Role::Operation, "1.3", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return brightnessStage(v.real(0)); }},
    {"-contrast", "<factor>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { contrast(c.image(), v.real(0)); }, true, "r", "blends every pixel with the opaque gray of the picture's mean luminance", Role::Operation, "1.5", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return contrastStage(v.real(0)); }},
    {"-saturation", "<factor>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { saturation(c.image(), v.real(0)); }, true, "r", "blends every pixel with the opaque gray of its own luminance", Role::Operation, "1.5", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return saturationStage(v.real(0)); }},
    {"-gamma", "<gamma>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { gamma(c.image(), v.real(0)); }, true, "r", "each colour component c becomes 255 * (c / 255)^(1 / gamma), truncated", Role::Operation, "2.2", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return gammaStage(v.real(0)); }},
    {"-crop", "<x> <y> <width> <height>", 5, Check::Count, Use::Picture,
     [](Context& c, const Values& v) {
         c.replace(crop(c.image(), v.integer(0), v.integer(1), v.integer(2), v.integer(3)));
     }, true, "iiii", "replaces the picture by the width x height rectangle with top-left pixel (x, y), which must lie inside the picture; the new picture has sampling method 0", Role::Operation, "0 0 200 150", nullptr,
     [](const Values& v) { return ReadHint{0, 0, v.integer(0), v.integer(1), v.integer(2), v.integer(3), false}; }, nullptr, FrameUse::Each,
     [](const Values& v) { return cropStage(v.integer(0), v.integer(1), v.integer(2), v.integer(3)); }},
    {"-quantize", "<nbits>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { quantize(c.image(), v.integer(0)); }, true, "i", "reduces each colour component to 2^nbits levels", Role::Operation, "3", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return quantizeStage(v.integer(0)); }},
    {"-randomDither", "<nbits>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { randomDither(c.image(), v.integer(0)); }, true, "i", "as -quantize, with one random offset per pixel from the C library's rand() (never seeded)", Role::Operation, "2", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return randomDitherStage(v.integer(0)); }},
    {"-FloydSteinbergDither", "<nbits>", 2, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { floydSteinbergDither(c.image(), v.integer(0)); }, true, "i", "as -quantize, spreading each pixel's error over its unvisited neighbours", Role::Operation, "1", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return floydSteinbergDitherStage(v.integer(0)); }},
    {"-blur", "<maskSize>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { blur(c.image(), v.integer(0)); }, true, "i", "Gaussian blur with a maskSize x maskSize kernel, in place", Role::Operation, "3", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return blurStage(v.integer(0)); }},
    {"-sharpen", "", 1, Check::None, Use::Picture, [](Context& c, const Values&) { sharpen(c.image()); }, true, "", "sharpens with a fixed 3 x 3 kernel, in place", Role::Operation, "", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values&) { return sharpenStage(); }},
    {"-edgeDetect", "<threshold>", 2, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { edgeDetect(c.image(), v.integer(0)); }, true, "i", "white where the Sobel gradient magnitude exceeds threshold, black elsewhere", Role::Operation, "100", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return edgeDetectStage(v.integer(0)); }, makesGray},
    {"-canny", "<low> <high>", 3, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { canny(c.image(), v.integer(0), v.integer(1)); }, false, "ii",
     "white on the lines of Canny's edge detector, black elsewhere: a binomial blur, Sobel gradients, the ridges of their magnitude above low, kept where joined to one above high", Role::Operation, "40 100", nullptr, nullptr, nullptr, FrameUse::Each, nullptr, makesGray},
    {"-thin", "", 1, Check::None, Use::Picture, [](Context& c, const Values&) { thin(c.image()); }, false, "",
     "thins the black pixels to lines one pixel wide (Zhang and Suen), black on white", Role::Operation, "", nullptr, nullptr, nullptr, FrameUse::Each, nullptr, unknown},
    {"-size", "<sx> <sy>", 3, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { c.replace(resize(c.image(), v.integer(0), v.integer(1))); }, true, "ii", "replaces the picture by one resampled to sx x sy with its sampling method; the new picture has sampling method 0", Role::Operation, "300 200", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return resizeStage(v.integer(0), v.integer(1)); }},
    // A JPEG read just before may decode at a smaller scale, toward the box.
    {"-thumbnail", "<width> <height>", 3, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { c.replace(thumbnail(c.image(), v.integer(0), v.integer(1))); }, false, "ii", "replaces the picture by the largest one within width x height keeping its aspect ratio (a side of 0 is free), Lanczos-3 in exact fixed point; right after a JPEG is read it may decode it at 1/2, 1/4 or 1/8 first", Role::Operation, "160 160",
     nullptr, [](const Values& v) { return ReadHint{v.integer(0), v.integer(1), 0, 0, 0, 0, false}; }, nullptr, FrameUse::Each,
     [](const Values& v) { return thumbnailStage(v.integer(0), v.integer(1)); }},
    {"-scale", "<factor>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { c.replace(scale(c.image(), v.real(0))); },
     false, "r", "replaces the picture by one of both sides times factor, rounded to nearest, filtered as -thumbnail; the new picture has sampling method 0", Role::Operation, "0.5", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return scaleStage(v.real(0)); }},
    {"-cover", "<width> <height>", 3, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { c.replace(cover(c.image(), v.integer(0), v.integer(1))); }, false, "ii",
     "replaces the picture by exactly width x height: scaled to fill it keeping the aspect ratio, filtered as -thumbnail, its centre cropped", Role::Operation, "160 120", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return coverStage(v.integer(0), v.integer(1)); }},
    {"-pad", "<width> <height> <r> <g> <b> <a>", 7, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { c.replace(pad(c.image(), v.integer(0), v.integer(1), padColour(v))); }, false,
     "iiiiii", "replaces the picture by exactly width x height: fitted within it as -thumbnail, centred on a canvas of colour r g b a (each 0..255)", Role::Operation,
     "160 120 255 255 255 255", checkPadColour, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return padStage(v.integer(0), v.integer(1), padColour(v)); }, padded},
    {"-halve", "<n>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { c.replace(halve(c.image(), v.integer(0))); },
     false, "i", "replaces the picture by one of half the size, n times: each pixel the mean of a 2 x 2 block (of fewer at an odd edge), colour weighted by alpha, rounded; the filter of every -tiles level", Role::Operation, "1", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return halveStage(v.integer(0)); }},
    {"-rotate", "<degrees>", 2, Check::Count, Use::Picture, [](Context& c, const Values& v) { c.replace(rotate(c.image(), v.real(0))); },
     false, "r", "replaces the picture by one turned clockwise: right angles move pixels exactly, other angles resample about the centre with the sampling method onto a canvas that holds it all, the corners transparent", Role::Operation, "90", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return rotateStage(v.real(0)); }, rotated},
    {"-add", "<file>", 2, Check::Setting, Use::Read, addFile, false, "f",
     "adds the picture in the file (every frame of an animation, every page) after the frames of the current picture, for -append and -montage; without a current picture it reads it as -i does", Role::Reads, "",
     nullptr, nullptr, nullptr, FrameUse::Whole},
    {"-append", "<direction> <gap> <r> <g> <b> <a>", 7, Check::Count, Use::Picture,
     [](Context& c, const Values& v) {
         replaceFrames(c, appendPictures(framesOf(c), appendsDown(v), v.integer(1), colourAt(v, 2, "append background")));
     },
     false, "wiiiii", "replaces the frames of the current picture by one picture of them side by side (across) or one above the other (down), each at its own size and centred, gap pixels apart, on a background of colour r g b a", Role::Operation,
     "across 10 255 255 255 255", checkAppend, nullptr, nullptr, FrameUse::Whole, nullptr, unknown},
    {"-montage", "<columns> <width> <height> <gap> <r> <g> <b> <a>", 9, Check::Count, Use::Picture,
     [](Context& c, const Values& v) {
         replaceFrames(c, montage(framesOf(c), v.integer(0), v.integer(1), v.integer(2), v.integer(3), colourAt(v, 4, "montage background")));
     },
     false, "iiiiiiii", "replaces the frames of the current picture by a contact sheet: a grid of columns, row by row, each frame fitted into width x height as -pad fits it, gap pixels between the cells and around them, on a background of colour r g b a", Role::Operation,
     "4 200 150 8 255 255 255 255", checkMontage, nullptr, nullptr, FrameUse::Whole, nullptr, unknown},
    {"-flip", "", 1, Check::None, Use::Picture, [](Context& c, const Values&) { flip(c.image()); }, false, "",
     "mirrors the picture top to bottom, in place", Role::Operation, "", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values&) { return flipStage(); }},
    {"-flop", "", 1, Check::None, Use::Picture, [](Context& c, const Values&) { flop(c.image()); }, false, "",
     "mirrors the picture left to right, in place", Role::Operation, "", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values&) { return flopStage(); }},
    {"-shift", "<tx> <ty>", 3, Check::Count, Use::Picture, [](Context& c, const Values& v) { shift(c.image(), v.real(0), v.real(1)); }, true, "rr", "moves the picture right and down (left and up for negative values), filling with opaque black; fractional offsets resample under methods 1 and 2", Role::Operation, "10.5 -5", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return shiftStage(v.real(0), v.real(1)); }},
    {"-fun", "", 1, Check::None, Use::Picture, [](Context& c, const Values&) { fun(c.image()); }, true, "", "keeps the colour family (green, blue or red) that wins a one-pass majority vote; everything else turns gray", Role::Operation, "", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values&) { return funStage(); }},
    {"-negate", "", 1, Check::None, Use::Picture, [](Context& c, const Values&) { negate(c.image()); }, false, "",
     "every colour component c becomes 255 - c; alpha is kept", Role::Operation, "", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values&) { return negateStage(); }},
    {"-grayscale", "", 1, Check::None, Use::Picture, [](Context& c, const Values&) { grayscale(c.image()); }, false, "",
     "every pixel becomes the gray of its luma (19595 r + 38470 g + 7471 b + 32768) >> 16: black stays 0, white 255", Role::Operation, "", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values&) { return grayscaleStage(); }, makesGray},
    {"-composite", "<bottomMaskFileName> <topImageFileName> <topMaskFileName>", 4, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { compositeFiles(c.image(), v.word(0), v.word(1), v.word(2)); }, true, "fff", "lays a second picture over the current one, each with its alpha from a mask (black opaque, white transparent); of an animation, the first frame (with a warning)", Role::Operation, "", nullptr, nullptr, nullptr, FrameUse::First,
     [](const Values& v) { return compositeFilesStage(v.word(0), v.word(1), v.word(2)); }, unknown},
    {"-morph", "<dstImageFileName> <correspondencesFileName> <t>", 4, Check::Count, Use::Picture,
     [](Context& c, const Values& v) { c.replace(morphFiles(c.image(), v.word(0), v.word(1), v.real(2))); }, true, "ftr", "morphs the current picture toward a second one by line pairs, at time t (0 this one, 1 the other); of an animation, the first frame (with a warning)", Role::Operation, "0.5", nullptr, nullptr, nullptr, FrameUse::First, nullptr, unknown},
    {"-sampling", "<method no>", 2, Check::ReadThenCount, Use::Picture,
     [](Context& c, const Values& v) { setSamplingMethod(c.image(), v.integer(0)); }, true, "i", "sets the current picture's resampling filter for -size, -shift and -morph: 0 point, 1 hat, 2 cubic", Role::Operation, "1", nullptr, nullptr, nullptr, FrameUse::Each,
     [](const Values& v) { return samplingStage(v.integer(0)); }},
    // Files and formats, kept out of the usage text.
    {"-i", "<file>", 2, Check::Setting, Use::Read,
     [](Context& c, const Values& v) {
         c.replace(readInputFile(v.word(0), c.files(), c.outputs(), [&v](const std::string& m) { v.tell(m); }));
     },
     false, "f", "reads the picture in the file (any format) as the current picture, replacing the current one", Role::Reads},
    {"-o", "<file>", 2, Check::Count, Use::WriteFile,
     [](Context& c, const Values& v) {
         const PictureInfo& picture = c.files().picture;
         warnOfFirstFrame(std::string("-o ") + v.word(0), picture, codec::fileHoldsFrames(v.word(0)),
                          [&v](const std::string& m) { v.tell(m); });
         c.outputs().add(c.image(), v.word(0), picture);
     },
     false, "f", "writes the current picture to the file in its extension's format (.bmp .png .jpg/.jpeg .webp .tif/.tiff .gif .heic/.heif .avif .jxl .pnm/.ppm/.pgm/.pam), replacing it only by a complete new file once the whole chain has run; with any -o, nothing goes to standard output; every frame of an animation to GIF and WebP, every page to TIFF, else the first with a warning", Role::Writes, "",
     noteOutput, nullptr, nullptr, FrameUse::Whole},
    {"-tiles", "<layout> <name>", 3, Check::Count, Use::WriteTiles,
     [](Context& c, const Values& v) {
         std::unique_ptr<tiles::Pyramid> pyramid = tiles::makePyramid(v.word(0), v.word(1), tileSettings(c.files()));
         tiles::writeImageTiles(*pyramid, c.image());
         c.outputs().add(std::move(pyramid));
     },
     false, "wf", "writes the current picture as a pyramid of tiles, layout dz (name.dzi and name_files/), zoomify, google or iiif (the folder name/), each in name.zip where name ends in .zip, or tiff (a tiled TIFF of one page a level); put in place once the whole chain has run, never over anything that stands there", Role::Writes, "dz",
     checkTileLine, nullptr, nullptr, FrameUse::First},
    {"-tile-size", "<n>", 2, Check::Setting, Use::Nothing, [](Context&, const Values& v) { v.integer(0); }, false, "i",
     "the side of the tiles of every -tiles of the chain, wherever it stands; default 254 for dz, 256 for the others", Role::Setting, "256", noteTileSize},
    {"-tile-overlap", "<n>", 2, Check::Setting, Use::Nothing, [](Context&, const Values& v) { v.integer(0); }, false, "i",
     "the pixels each dz tile shares with its neighbours, wherever it stands; default 1 for dz, 0 (the only value) for the others", Role::Setting, "1", noteTileOverlap},
    {"-tile-format", "<name>", 2, Check::Setting, Use::Nothing, [](Context&, const Values&) {}, false, "n",
     "the format of the tiles of every -tiles of the chain, wherever it stands, with the chain's -quality; default jpeg; tiff holds JPEG for jpeg and deflate for any other", Role::Setting, "png", noteTileFormat},
    {"-tile-part", "<first> <last> <top> <from> <to> <width> <height>", 8, Check::Setting, Use::Nothing, [](Context&, const Values& v) { for (int k = 0; k < 7; ++k) v.integer(k); }, false, "iiiiiii",
     "for imagecore.dask: the picture is the rows of level first (0 the base) of a width x height picture from row top on, and -tiles writes only the tiles of levels first to last (-1 the top, with the descriptor) whose top row lies in base rows from..to-1, straight into place", Role::Setting, "0 2 0 0 1024 4000 3000", noteTilePart},
    {"-frame", "<n>", 2, Check::Count, Use::Picture,
     [](Context& c, const Values& v) {
         PictureInfo& picture = c.files().picture;
         const int n = v.integer(0);
         const std::size_t count = picture.moreFrames.size() + 1;
         if (n < 0 || static_cast<std::size_t>(n) >= count)
             throw InputError("-frame " + std::to_string(n) + ": the picture has " + std::to_string(count) +
                              (count == 1 ? " frame (0)" : " frames (0 to " + std::to_string(count - 1) + ")"));
         if (n > 0) c.replace(std::make_unique<Image>(std::move(picture.moreFrames[static_cast<std::size_t>(n) - 1])));
         picture.moreFrames.clear();
         picture.delays.clear();
     },
     false, "i", "keeps frame n (0 the first) of an animation, or page n of a TIFF, as the one current picture; the rows before it ran on every frame", Role::Operation, "1", nullptr, nullptr, nullptr, FrameUse::Whole},
    {"-format", "<name>", 2, Check::Setting, Use::Nothing, [](Context& c, const Values& v) { c.files().outputFormat = v.word(0); },
     false, "n", "the format of standard output, one of those -version lists or an extension's name (jpg, tif, ppm, pgm, pam); without it, the format the current picture was read in", Role::Setting, "png",
     [](const Values& v, ChainFiles&) { checkFormatName(v.word(0)); }},
    {"-strip", "[what]", 2, Check::Setting, Use::Nothing, [](Context& c, const Values& v) { noteStrip(v, c.files().picture); }, false, "w",
     "leaves every profile and metadata block (EXIF, XMP, IPTC, ICC, comments) out of the pictures written after it; with a comma-separated list only those named: gps (EXIF's GPS directory and XMP's location), exif, xmp, iptc, icc, comments, all", Role::Setting, "gps",
     nullptr, nullptr, "gps exif xmp iptc icc comments all"},
    {"-info", "[json]", 2, Check::None, Use::WriteFacts,
     [](Context& c, const Values& v) { writeFacts(c.image(), c.files(), v.count > 0); }, false, "w",
     "writes the facts of the current picture to standard output, one a line, or with json as one JSON object; no picture is written there", Role::Writes, "json",
     [](const Values&, ChainFiles& files) { files.writesFacts = true; },
     [](const Values&) { return ReadHint{0, 0, 0, 0, 0, 0, true}; }, "json"},
    {"-profile", "<name>", 2, Check::Count, Use::Picture,
     [](Context& c, const Values& v) {
         // Every frame shares the one profile, dropped once all are converted.
         PictureInfo& picture = c.files().picture;
         for (Image& frame : picture.moreFrames) {
             PictureInfo own;
             own.iccProfile = picture.iccProfile;
             applyProfile(frame, own, v.word(0));
         }
         applyProfile(c.image(), picture, v.word(0));
     },
     false, "w",
     "converts the colours from the picture's embedded profile to sRGB (the one name, srgb, in any case), drops the profile and sets EXIF ColorSpace to sRGB; nothing else without a profile or with sRGB's", Role::Operation, "srgb",
     [](const Values& v, ChainFiles&) { checkProfileName(v.word(0)); }, nullptr, nullptr, FrameUse::Whole, nullptr, unknown},
    {"-quality", "<q>", 2, Check::Setting, Use::Nothing,
     [](Context& c, const Values& v) { c.files().picture.quality = v.integer(0); }, false, "i", "the quality of later lossy writes (JPEG, WebP, HEIC, AVIF, JPEG XL), 1..100, default 90; 100 with WebP, HEIC, AVIF and JPEG XL is lossless", Role::Setting, "90",
     checkQuality},
    {"-bmp-depth", "<bits>", 2, Check::Setting, Use::Nothing, [](Context& c, const Values& v) { c.files().picture.bmpDepth = v.integer(0); },
     false, "i", "the bits a pixel of later BMP writes: 24 (the default), or 1, 4 or 8 with a colour table of the picture's colours (a picture of more colours than it holds is refused)", Role::Setting, "1",
     [](const Values& v, ChainFiles&) {
         const int bits = v.integer(0);
         if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
             throw Error("-bmp-depth " + std::to_string(bits) + ": the depths are 1, 4, 8 and 24");
     }},
    // Converted again in its turn only to warn of a word that is not a number.
    {"-threads", "<n>", 2, Check::Setting, Use::Nothing, [](Context&, const Values& v) { v.integer(0); }, false, "i",
     "the threads of this run, 0..1024, wherever it stands (reading, every option, writing); 0 for the default; IMAGE_THREADS in the environment outranks it", Role::Setting, "2",
     noteThreads},
    {"-memory", "<bytes>", 2, Check::Setting, Use::Nothing, [](Context&, const Values&) {}, false, "w",
     "the bytes the pictures this run must hold whole (-contrast, -fun, -flip, the writers that pick their form from the colours, ...) may take in memory together, wherever it stands; beyond it they go to a temporary file in TMPDIR; 0 for the default, 268435456 (256 MiB); IMAGE_MEMORY in the environment outranks it", Role::Setting, "268435456",
     noteMemory},
};

namespace {

constexpr int countOf(const char* text, char c) {
    int n = 0;
    for (; *text; ++text) n += *text == c;
    return n;
}

constexpr int wordsOf(const char* text) {
    int n = 0;
    for (bool inWord = false; *text; ++text) {
        if (*text != ' ' && !inWord) ++n;
        inWord = *text != ' ';
    }
    return n;
}

constexpr int lengthOf(const char* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

constexpr bool isFile(char kind) { return kind == 'f' || kind == 't'; }

// Each row's word count, value names, kinds and examples tell the same story.
constexpr bool rowsAgree() {
    for (const OptionRow& row : optionTable) {
        const int values = row.valueCount();
        // An optional value is named in brackets: "[json]".
        if (countOf(row.values, '<') + countOf(row.values, '[') != values || lengthOf(row.kinds) != values) return false;
        if (row.optionalWords && countOf(row.values, '[') != 1) return false;
        int examples = 0;
        for (const char* k = row.kinds; *k; ++k) examples += !isFile(*k);
        if (wordsOf(row.examples) != examples) return false;
        if (row.role == Role::Front && row.words != 1) return false;
    }
    return true;
}
static_assert(rowsAgree(), "a row of the option table whose words, values, kinds or examples disagree");

}  // namespace

std::string firstFrameWarning(const std::string& what, std::size_t frameCount) {
    return what + " takes one picture: the first of the " + std::to_string(frameCount) +
           " frames is used (-frame <n> picks another)";
}

Image& Context::image() {
    if (!current_) {
        if (!input_) throw UsageError("no picture to apply the options to");
        current_ = input_();
    }
    return *current_;
}

const int optionTableSize = sizeof optionTable / sizeof optionTable[0];

int wordsTaken(const OptionRow& row, int remaining, const char* const* words) {
    if (!row.optionalWords || row.words < 2) return row.words;
    if (remaining < row.words) return row.words - 1;
    // One of the words, or a comma-separated list of them ("gps,xmp").
    const std::string last = words[row.words - 1];
    const std::string choices = std::string(" ") + row.optionalWords + " ";
    for (std::size_t at = 0; at <= last.size();) {
        const std::size_t end = std::min(last.find(',', at), last.size());
        if (choices.find(" " + last.substr(at, end - at) + " ") == std::string::npos) return row.words - 1;
        at = end + 1;
    }
    return row.words;
}

const OptionRow* findOption(const char* word) {
    for (const OptionRow& row : optionTable)
        if (std::strcmp(row.word, word) == 0) return &row;
    return nullptr;
}

}  // namespace img::api
