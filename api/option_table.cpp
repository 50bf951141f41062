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

#include "api/bind.h"
#include "api/chain.h"
#include "api/info.h"
#include "api/picture_file.h"
#include "api/row_operations.h"
#include "codec/format_names.h"
#include "core/picture_store.h"
#include "tiles/pyramid.h"
#include "codec/codec.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "image/limits.hpp"
#include "image/options.hpp"

namespace img::api {

namespace {

// The values, as rows declare them.
constexpr ValueSpec whole(const char* name, const char* example, const ValueRange* range = nullptr) {
    // Without a range argument the pointer stays null. A range that is given must have static
    // storage, since the constexpr table keeps its address, not a copy.
    return {Kind::Whole, name, example, range};
}
// There is no range argument here, so any limit on a real value has to be checked by the row's
// precheck or by the operation itself.
constexpr ValueSpec real(const char* name, const char* example) { return {Kind::Real, name, example}; }
// The example is left at its default, which rowsAgree requires to be the empty text for both file
// kinds and to be something else for every other kind.
constexpr ValueSpec pictureFile(const char* name) { return {Kind::PictureFile, name}; }
constexpr ValueSpec textFile(const char* name) { return {Kind::TextFile, name}; }
constexpr ValueSpec formatName(const char* name, const char* example) { return {Kind::FormatName, name, example}; }
constexpr ValueSpec word(const char* name, const char* example) { return {Kind::Word, name, example}; }
// The trailing true marks the value as one that may be left out. rowsAgree accepts such a value
// only as the last of its row, and only where the row also fills optionalWords, the list
// wordsTaken compares the next word with.
constexpr ValueSpec optionalWord(const char* name, const char* example) {
    return {Kind::Word, name, example, nullptr, true};
}

// A colour's component; colourAt checks the four together (a range without
// words of its own is checked by the row's code, here and in -quality's write options).
constexpr ValueRange colourComponents{0, 255};
// colourComponents carries no message text, so colourAt makes the error, which can then name all
// four components at once.
constexpr ValueSpec component(const char* name) { return whole(name, "255", &colourComponents); }

// The names in braces are places for the refused value and the two limits, so the message follows
// a change of the limits without being edited.
constexpr ValueRange threadCounts{0, maxThreadCount, "thread count {value} out of range ({min}..{max})"};
// With INT32_MAX as the upper limit, the narrowing casts in tileSettings keep the value of each
// number this range has admitted.
constexpr ValueRange tilePartFrom0{0, INT32_MAX, "-tile-part: value {n} is {value}, below {min}"};
// Used for the last level alone, where -1 is a meaningful value and stands for the top level. The
// other six values of -tile-part start at 0.
constexpr ValueRange tilePartFromMinus1{-1, INT32_MAX, "-tile-part: value {n} is {value}, below {min}"};

// A row whose values are all a setting's precheck takes: its run only has
// them converted, and warned of, in its turn.
void nothing(Context&, const Values&) {}

// The name is checked first, so a refused name leaves writesFiles as it was. As a precheck this
// makes it known that the chain writes files before any row has run.
void noteOutput(const Values& v, ChainFiles& files) {
    checkPictureFileName(v.word(0));
    files.writesFiles = true;
}

// A colour of four values from first on (r g b a), each 0..255, checked
// before the chain runs: -pad's canvas, the background of -append and -montage.
Pixel colourAt(const Values& v, int first, const char* what) {
    // All four components are converted before any is tested, because the message quotes the whole
    // colour. For 0 0 300 255 the loop stops at 300 and the text reads "pad colour 0 0 300 255:
    // each value must be 0..255".
    int c[4];
    for (int k = 0; k < 4; ++k) c[k] = v.integer(first + k);
    for (int k : c)
        if (!colourComponents.holds(k))
            throw Error(std::string(what) + " " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) +
                        " " + std::to_string(c[3]) + ": each value must be " + std::to_string(colourComponents.min) + ".." +
                        std::to_string(colourComponents.max));
    // The casts to eight bits lose nothing, as the loop above has let through only values from 0
    // to 255.
    return Pixel{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2]),
                 static_cast<std::uint8_t>(c[3])};
}

// The colour starts at value 2 because -pad's values 0 and 1 are the width and height. Moving the
// row's values means changing this index too.
Pixel padColour(const Values& v) { return colourAt(v, 2, "pad colour"); }

// The colour types the rows make: gray; the type with alpha (-rotate's
// transparent corners) or colour (-pad's canvas) where the values bring
// them; none known where a second picture or a profile decides.
ColourType makesGray(const ColourType& in, const Values&) { return {in.known, true, in.alpha}; }
// A gray picture stays gray only on a canvas with r, g and b equal, and alpha appears once the
// canvas is not fully opaque. So 255 255 255 255 changes nothing, 255 0 0 255 takes gray away, and
// 0 0 0 0 keeps gray but adds alpha.
ColourType padded(const ColourType& in, const Values& v) {
    const Pixel c = padColour(v);
    return {in.known, in.gray && c.r == c.g && c.g == c.b, in.alpha || c.a != 255};
}
// Foretells whether the turn brings in transparent corners from the angle alone. Gray is kept in
// either case, since the corners add alpha but no colour.
ColourType rotated(const ColourType& in, const Values& v) {
    // The angle as rotate() reduces it: a right angle moves pixels only.
    double r = std::fmod(v.real(0), 360.0);
    // fmod keeps the sign of its first argument, so -90 arrives here as -90 and becomes 270, which
    // the test below sees as a right angle.
    if (r < 0) r += 360.0;
    // A tiny negative angle such as -1e-20 rounds to exactly 360 when 360 is added. Setting it to
    // 0 keeps r within 0 up to, but not including, 360.
    if (r >= 360.0) r = 0.0;
    // 90, 180 and 270 leave no remainder and keep alpha as it was; 45 leaves 45 and sets it.
    return {in.known, in.gray, in.alpha || std::fmod(r, 90.0) != 0.0};
}
ColourType unknown(const ColourType&, const Values&) { return {}; }
// Called for the exception alone; the pixel is dropped, and padded works it out again from the
// same values.
void checkPadColour(const Values& v, ChainFiles&) { padColour(v); }

// -append's direction: across or down.
bool appendsDown(const Values& v) {
    // The comparison is exact, so "Down" is refused. Both the precheck and the run of -append come
    // through here, which keeps the check and the meaning of the word in one place.
    const std::string direction = v.word(0);
    if (direction != "across" && direction != "down")
        throw Error("-append: direction " + direction + " is neither across nor down");
    // Past the test above the word is one of the two, so anything but "down" means across.
    return direction == "down";
}
// Both calls are made for their exceptions, direction first, so a line with both wrong reports the
// direction. Value 1, the gap, is covered by the row's own range.
void checkAppend(const Values& v, ChainFiles&) {
    appendsDown(v);
    colourAt(v, 2, "append background");
}
// The colour starts at value 4, after the columns, width, height and gap of the -montage row.
void checkMontage(const Values& v, ChainFiles&) { colourAt(v, 4, "montage background"); }

// The current picture and its further frames, in order, for the rows that
// lay them out; the result goes on as one picture.
std::vector<const Image*> framesOf(Context& c) {
    // The list borrows the pictures and owns none, so it must be used up before the current
    // picture or moreFrames changes. image() is called before moreFrames is walked because it may
    // be the call that reads the picture.
    std::vector<const Image*> all{&c.image()};
    for (const Image& frame : c.files().picture.moreFrames) all.push_back(&frame);
    return all;
}
// Frames and delays are dropped together with the old picture, so that the result counts as a
// single still. Delays left behind would describe frames that are gone. The context takes over
// laidOut.
void replaceFrames(Context& c, ImagePtr laidOut) {
    c.replace(std::move(laidOut));
    c.files().picture.moreFrames.clear();
    c.files().picture.delays.clear();
}

// -add: the picture in the file (all its frames) after the current
// picture's frames; without a current picture it is read as -i reads it.
void addFile(Context& c, const Values& v) {
    // With a current picture the new frames go behind its own and its info stays in force; without
    // one the file's info becomes the chain's. Both ways pass the reader's warnings on through
    // v.tell.
    ChainFiles& files = c.files();
    if (!c.hasImage()) {
        // The reader fills files.picture directly, so frames, delays and the other facts of this
        // file become those of the current picture.
        c.replace(readPicture(v.word(0), files.picture, files.nextRead));
        for (const std::string& warning : files.picture.warnings) v.tell(warning);
        // The warnings have been told at this point; emptying the list keeps them from being told
        // again by later code that goes through it.
        files.picture.warnings.clear();
        return;
    }
    // A separate info keeps the second file from overwriting the facts of the current picture. Its
    // frames, delays and warnings are used below, and whatever else it holds, such as a profile,
    // is dropped on return.
    PictureInfo added;
    ImagePtr first = readPicture(v.word(0), added, files.nextRead);
    for (const std::string& warning : added.warnings) v.tell(warning);
    PictureInfo& picture = files.picture;
    // Counted before anything is added, with 1 for the current picture, which is not in
    // moreFrames. The delays below need this old count.
    const std::size_t frames = picture.moreFrames.size() + 1;
    // The image is moved out of its pointer into the vector. The first picture of the added file
    // comes before its further frames, which keeps the file's own order.
    picture.moreFrames.push_back(std::move(*first));
    for (Image& frame : added.moreFrames) picture.moreFrames.push_back(std::move(frame));
    // An animation's delays go on for the frames added (100 ms where the file had none).
    if (!picture.delays.empty()) {
        // Brings the list to exactly one delay for each old frame, filling with 100 or cutting any
        // excess, so that the delays pushed next line up with the added frames.
        picture.delays.resize(frames, 100);
        // The images of added.moreFrames have been moved from, but the vector keeps its length, so
        // its size still gives the count. Three frames with delays 50 50 50 and an added still
        // without delays give 50 50 50 100. If the current picture had no delays, those of the
        // added file are left out as well.
        for (std::size_t k = 0; k < added.moreFrames.size() + 1; ++k)
            picture.delays.push_back(k < added.delays.size() ? added.delays[k] : 100);
    }
}

// The result is dropped: this call is here to refuse a bad quality before the chain runs. The
// row's run stores the value in its turn, so that it affects the writes after it.
void checkQuality(const Values& v, ChainFiles&) { codec::WriteOptions::checked(v.integer(0), false); }

// -strip, bare or with all: everything; else the parts of its list.
void noteStrip(const Values& v, PictureInfo& picture) {
    // count is the number of values given on the line, so 0 means the bare option and v.word(0)
    // must not be asked for.
    if (v.count == 0) {
        picture.strip = true;
        return;
    }
    // The names here are the same as those in the row's optionalWords, apart from "all", which has
    // no bit and is handled in the loop. A new part needs an entry in both places.
    static constexpr std::pair<const char*, unsigned> parts[] = {
        {"gps", PictureInfo::StripGps},   {"exif", PictureInfo::StripExif}, {"xmp", PictureInfo::StripXmp},
        {"iptc", PictureInfo::StripIptc}, {"icc", PictureInfo::StripIcc},   {"comments", PictureInfo::StripComments},
    };
    const std::string list = v.word(0);
    // Walks the pieces between commas. For "gps,xmp" the piece 0..3 gives gps, at becomes 4, the
    // piece 4..7 gives xmp, and at becomes 8, past the size 7, which ends the loop.
    for (std::size_t at = 0; at <= list.size();) {
        // find returns npos when no comma is left; min turns that into the end of the list, so the
        // last piece is handled like the others and at + 1 cannot wrap round.
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string part = list.substr(at, end - at);
        if (part == "all") picture.strip = true;
        // Bits are added and none is cleared, so several -strip options add up: "-strip gps" and
        // later "-strip xmp" leave both parts set. A piece that matches no name sets nothing.
        for (const auto& [name, bit] : parts)
            if (part == name) picture.stripParts |= bit;
        at = end + 1;
    }
}

// -threads is taken before the chain runs, so that it holds for all of it.
void noteThreads(const Values& v, ChainFiles& files) { files.threads = v.integer(0); }

// -memory, like -threads, holds for the whole chain.
void noteMemory(const Values& v, ChainFiles& files) {
    // A negative result marks a word that is no byte count. 0 passes the test, as it asks for the
    // default.
    const std::int64_t bytes = memoryBytesOf(v.word(0));
    if (bytes < 0)
        throw Error(std::string("memory budget ") + v.word(0) + " is not a byte count (a whole number, 0 for the default)");
    // Reached only with a valid count, so a refused word leaves the earlier budget in place. A
    // second -memory replaces the first.
    files.memory = bytes;
}

// The chain's tile settings as the pyramid writer takes them.
tiles::Settings tileSettings(const ChainFiles& files) {
    // Built afresh at each call from what files holds then. Tile size, overlap, format and part
    // come from prechecks, so they are known before the chain runs; quality is set by -quality's
    // run, so a -tiles row gets the one in force at its turn.
    tiles::Settings settings;
    settings.tile = files.tileSize;
    settings.overlap = files.tileOverlap;
    settings.format = files.tileFormat;
    settings.quality = files.picture.quality;
    // The vector is empty unless -tile-part was given, and noteTilePart puts exactly seven values
    // in it. Otherwise settings.part keeps its default.
    if (files.tilePart.size() == 7) {
        const std::vector<std::int64_t>& v = files.tilePart;
        // The values are matched by position: first, last, top, from, to, width, height, as the
        // row declares them. Changing the order in the row, here or in the part's type needs the
        // same change in the others.
        settings.part = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<std::int32_t>(v[2]), v[3], v[4],
                         static_cast<std::int32_t>(v[5]), static_cast<std::int32_t>(v[6])};
    }
    return settings;
}

void checkTileLine(const Values& v, ChainFiles& files) {
    // Layout, name and settings are judged together, with the settings as noted by the time of
    // this call. The run of -tiles builds its settings again instead of keeping these.
    tiles::checkTiles(v.word(0), v.word(1), tileSettings(files));
    files.writesFiles = true;
}

// The work is done here and not in the row's run, which is nothing. That lets the size hold for a
// -tiles standing earlier on the line; of several -tile-size options the last one noted counts.
void noteTileSize(const Values& v, ChainFiles& files) { files.tileSize = v.integer(0); }
void noteTileOverlap(const Values& v, ChainFiles& files) { files.tileOverlap = v.integer(0); }
void noteTileFormat(const Values& v, ChainFiles& files) {
    // Checked before it is stored, so tileFormat does not take on a name that was refused. The
    // name is kept as it was written.
    checkFormatName(v.word(0));
    files.tileFormat = v.word(0);
}
void noteTilePart(const Values& v, ChainFiles& files) {
    // Without this a second -tile-part would leave fourteen values, and tileSettings, which asks
    // for exactly seven, would ignore them all. With it the later option replaces the earlier one.
    files.tilePart.clear();
    for (int k = 0; k < 7; ++k) files.tilePart.push_back(v.integer(k));
}

}  // namespace

// tileSettings has internal linkage through the unnamed namespace; this passes the same settings
// to callers in other source files, so that there is one place that builds them.
tiles::Settings tileSettingsOf(const ChainFiles& files) { return tileSettings(files); }

// Being constexpr, the table can be checked by rowsAgree and turned into text by makeText during
// the build. Designated fields must follow the order in which OptionRow declares them, and a field
// left out takes its default. The position of a row also links it to its text in tableText, so
// rows belong in this one array.
constexpr OptionRow optionTable[] = {
    {.word = "-help", .check = Check::None, .use = Use::Nothing,
     .run = [](Context&, const Values&) { throw HelpRequested(); }, .inUsage = true,
     .description = "prints the usage text (status 1), wherever it stands on the line", .role = Role::Front},
    {.word = "-version", .check = Check::None, .use = Use::Nothing,
     .run = [](Context&, const Values&) { throw VersionRequested(); },
     .description = "prints image <version> and formats: <list> (those built in) on standard output (status 0), wherever it stands on the line; -help wins over it", .role = Role::Front},
    {.word = "-brightness", .values = {real("factor", "1.3")}, .run = IMG_CALLS(inPlace, brightness), .inUsage = true,
     .description = "blends every pixel with opaque black: 1 keeps it, 0 gives black, above 1 brightens", .stage = stageOf<brightnessStage>},
    {.word = "-contrast", .values = {real("factor", "1.5")}, .run = IMG_CALLS(inPlace, contrast), .inUsage = true,
     .description = "blends every pixel with the opaque gray of the picture's mean luminance", .stage = stageOf<contrastStage>},
    {.word = "-saturation", .values = {real("factor", "1.5")}, .run = IMG_CALLS(inPlace, saturation), .inUsage = true,
     .description = "blends every pixel with the opaque gray of its own luminance", .stage = stageOf<saturationStage>},
    {.word = "-gamma", .values = {real("gamma", "2.2")}, .run = IMG_CALLS(inPlace, gamma), .inUsage = true,
     .description = "each colour component c becomes 255 * (c / 255)^(1 / gamma), truncated", .stage = stageOf<gammaStage>},
    {.word = "-crop", .values = {whole("x", "0"), whole("y", "0"), whole("width", "200"), whole("height", "150")},
     .run = IMG_CALLS(replacing, crop), .inUsage = true, .description = "replaces the picture by the width x height rectangle with top-left pixel (x, y), which must lie inside the picture; the new picture has sampling method 0",
     .readHint = [](const Values& v) { return ReadHint{0, 0, v.integer(0), v.integer(1), v.integer(2), v.integer(3), false}; },
     .stage = stageOf<cropStage>},
    {.word = "-quantize", .values = {whole("nbits", "3")}, .run = IMG_CALLS(inPlace, quantize), .inUsage = true,
     .description = "reduces each colour component to 2^nbits levels", .stage = stageOf<quantizeStage>},
    {.word = "-randomDither", .values = {whole("nbits", "2")}, .run = IMG_CALLS(inPlace, randomDither), .inUsage = true,
     .description = "as -quantize, with one random offset per pixel from the C library's rand() (never seeded)", .stage = stageOf<randomDitherStage>},
    {.word = "-FloydSteinbergDither", .values = {whole("nbits", "1")}, .run = IMG_CALLS(inPlace, floydSteinbergDither),
     .inUsage = true, .description = "as -quantize, spreading each pixel's error over its unvisited neighbours", .stage = stageOf<floydSteinbergDitherStage>},
    {.word = "-blur", .values = {whole("maskSize", "3", &blurMaskSizes)}, .run = IMG_CALLS(inPlace, blur), .inUsage = true,
     .description = "Gaussian blur with a maskSize x maskSize kernel, in place", .stage = stageOf<blurStage>},
    {.word = "-sharpen", .check = Check::None, .run = IMG_CALLS(inPlace, sharpen), .inUsage = true,
     .description = "sharpens with a fixed 3 x 3 kernel, in place", .stage = stageOf<sharpenStage>},
    {.word = "-edgeDetect", .values = {whole("threshold", "100")}, .run = IMG_CALLS(inPlace, edgeDetect), .inUsage = true,
     .description = "white where the Sobel gradient magnitude exceeds threshold, black elsewhere", .stage = stageOf<edgeDetectStage>, .colours = makesGray},
    {.word = "-canny", .values = {whole("low", "40"), whole("high", "100")}, .run = IMG_CALLS(inPlace, canny),
     .description = "white on the lines of Canny's edge detector, black elsewhere: a binomial blur, Sobel gradients, the ridges of their magnitude above low, kept where joined to one above high", .colours = makesGray},
    {.word = "-thin", .check = Check::None, .run = IMG_CALLS(inPlace, thin), .description = "thins the black pixels to lines one pixel wide (Zhang and Suen), black on white", .colours = unknown},
    {.word = "-size", .values = {whole("sx", "300"), whole("sy", "200")}, .run = IMG_CALLS(replacing, resize), .inUsage = true,
     .description = "replaces the picture by one resampled to sx x sy with its sampling method; the new picture has sampling method 0", .stage = stageOf<resizeStage>},
    // A JPEG read just before may decode at a smaller scale, toward the box.
    {.word = "-thumbnail", .values = {whole("width", "160"), whole("height", "160")}, .run = IMG_CALLS(replacing, thumbnail),
     .description = "replaces the picture by the largest one within width x height keeping its aspect ratio (a side of 0 is free), Lanczos-3 in exact fixed point; right after a JPEG is read it may decode it at 1/2, 1/4 or 1/8 first",
     .readHint = [](const Values& v) { return ReadHint{v.integer(0), v.integer(1), 0, 0, 0, 0, false}; },
     .stage = stageOf<thumbnailStage>},
    {.word = "-scale", .values = {real("factor", "0.5")}, .run = IMG_CALLS(replacing, scale), .description = "replaces the picture by one of both sides times factor, rounded to nearest, filtered as -thumbnail; the new picture has sampling method 0",
     .stage = stageOf<scaleStage>},
    {.word = "-cover", .values = {whole("width", "160"), whole("height", "120")}, .run = IMG_CALLS(replacing, cover),
     .description = "replaces the picture by exactly width x height: scaled to fill it keeping the aspect ratio, filtered as -thumbnail, its centre cropped", .stage = stageOf<coverStage>},
    {.word = "-pad",
     .values = {whole("width", "160"), whole("height", "120"), component("r"), component("g"), component("b"), component("a")},
     .run = IMG_CALLS(replacing, pad), .description = "replaces the picture by exactly width x height: fitted within it as -thumbnail, centred on a canvas of colour r g b a (each 0..255)", .precheck = checkPadColour,
     .stage = stageOf<padStage>, .colours = padded},
    {.word = "-halve", .values = {whole("n", "1", &halveCounts)}, .run = IMG_CALLS(replacing, halve), .description = "replaces the picture by one of half the size, n times: each pixel the mean of a 2 x 2 block (of fewer at an odd edge), colour weighted by alpha, rounded; the filter of every -tiles level",
     .stage = stageOf<halveStage>},
    {.word = "-rotate", .values = {real("degrees", "90")}, .run = IMG_CALLS(replacing, rotate), .description = "replaces the picture by one turned clockwise: right angles move pixels exactly, other angles resample about the centre with the sampling method onto a canvas that holds it all, the corners transparent",
     .stage = stageOf<rotateStage>, .colours = rotated},
    {.word = "-add", .values = {pictureFile("file")}, .check = Check::Setting, .use = Use::Read, .run = addFile,
     .description = "adds the picture in the file (every frame of an animation, every page) after the frames of the current picture, for -append and -montage; without a current picture it reads it as -i does", .role = Role::Reads, .frames = FrameUse::Whole},
    {.word = "-append",
     .values = {word("direction", "across"), whole("gap", "10", &appendGaps), component("r"), component("g"),
                component("b"), component("a")},
     .run =
         [](Context& c, const Values& v) {
             // The arguments are worked out before replaceFrames starts, so the pointers from
             // framesOf are still valid while the frames are laid out and are no longer used when
             // the frames are dropped. Direction and colour are parsed again by the functions the
             // precheck used.
             replaceFrames(c, appendPictures(framesOf(c), appendsDown(v), v.integer(1), colourAt(v, 2, "append background")));
         },
     .description = "replaces the frames of the current picture by one picture of them side by side (across) or one above the other (down), each at its own size and centred, gap pixels apart, on a background of colour r g b a", .precheck = checkAppend, .frames = FrameUse::Whole, .colours = unknown},
    {.word = "-montage",
     .values = {whole("columns", "4", &montageColumns), whole("width", "200"), whole("height", "150"),
                whole("gap", "8", &montageGaps), component("r"), component("g"), component("b"), component("a")},
     .run =
         [](Context& c, const Values& v) {
             // As in -append, the sheet is complete before replaceFrames drops the frames it was
             // made from. Should montage throw, the current picture and its frames are left as
             // they were.
             replaceFrames(c, montage(framesOf(c), v.integer(0), v.integer(1), v.integer(2), v.integer(3),
                                      colourAt(v, 4, "montage background")));
         },
     .description = "replaces the frames of the current picture by a contact sheet: a grid of columns, row by row, each frame fitted into width x height as -pad fits it, gap pixels between the cells and around them, on a background of colour r g b a", .precheck = checkMontage, .frames = FrameUse::Whole, .colours = unknown},
    {.word = "-flip", .check = Check::None, .run = IMG_CALLS(inPlace, flip), .description = "mirrors the picture top to bottom, in place", .stage = stageOf<flipStage>},
    {.word = "-flop", .check = Check::None, .run = IMG_CALLS(inPlace, flop), .description = "mirrors the picture left to right, in place", .stage = stageOf<flopStage>},
    {.word = "-shift", .values = {real("tx", "10.5"), real("ty", "-5")}, .run = IMG_CALLS(inPlace, shift), .inUsage = true,
     .description = "moves the picture right and down (left and up for negative values), filling with opaque black; fractional offsets resample under methods 1 and 2", .stage = stageOf<shiftStage>},
    {.word = "-fun", .check = Check::None, .run = IMG_CALLS(inPlace, fun), .inUsage = true, .description = "keeps the colour family (green, blue or red) that wins a one-pass majority vote; everything else turns gray",
     .stage = stageOf<funStage>},
    {.word = "-negate", .check = Check::None, .run = IMG_CALLS(inPlace, negate), .description = "every colour component c becomes 255 - c; alpha is kept",
     .stage = stageOf<negateStage>},
    {.word = "-grayscale", .check = Check::None, .run = IMG_CALLS(inPlace, grayscale), .description = "every pixel becomes the gray of its luma (19595 r + 38470 g + 7471 b + 32768) >> 16: black stays 0, white 255",
     .stage = stageOf<grayscaleStage>, .colours = makesGray},
    {.word = "-composite",
     .values = {pictureFile("bottomMaskFileName"), pictureFile("topImageFileName"), pictureFile("topMaskFileName")},
     .run = IMG_CALLS(inPlace, compositeFiles), .inUsage = true, .description = "lays a second picture over the current one, each with its alpha from a mask (black opaque, white transparent); of an animation, the first frame (with a warning)", .frames = FrameUse::First,
     .stage = stageOf<compositeFilesStage>, .colours = unknown},
    {.word = "-morph", .values = {pictureFile("dstImageFileName"), textFile("correspondencesFileName"), real("t", "0.5")},
     .run = IMG_CALLS(replacing, morphFiles), .inUsage = true, .description = "morphs the current picture toward a second one by line pairs, at time t (0 this one, 1 the other); of an animation, the first frame (with a warning)", .frames = FrameUse::First,
     .colours = unknown},
    {.word = "-sampling", .values = {whole("method no", "1")}, .check = Check::ReadThenCount,
     .run = IMG_CALLS(inPlace, setSamplingMethod), .inUsage = true, .description = "sets the current picture's resampling filter for -size, -shift and -morph: 0 point, 1 hat, 2 cubic", .stage = stageOf<samplingStage>},
    // Files and formats, kept out of the usage text.
    {.word = "-i", .values = {pictureFile("file")}, .check = Check::Setting, .use = Use::Read,
     .run =
         [](Context& c, const Values& v) {
             // The lambda refers to v, which lives for this call, so it must not be kept for later
             // use. It carries warnings to the same place as those of the other rows.
             c.replace(readInputFile(v.word(0), c.files(), c.outputs(), [&v](const std::string& m) { v.tell(m); }));
         },
     .description = "reads the picture in the file (any format) as the current picture, replacing the current one", .role = Role::Reads},
    {.word = "-o", .values = {pictureFile("file")}, .use = Use::WriteFile,
     .run =
         [](Context& c, const Values& v) {
             const PictureInfo& picture = c.files().picture;
             // Whether the format can hold several frames is judged by the file's name alone. The
             // option and its file name form the start of the warning, so that a line with several
             // -o options shows which one it concerns.
             warnOfFirstFrame(std::string("-o ") + v.word(0), picture, codec::fileHoldsFrames(v.word(0)),
                              [&v](const std::string& m) { v.tell(m); });
             // The info goes along with the picture, so settings made by earlier rows, such as
             // -quality, -bmp-depth and -strip, reach this write; the same options further on the
             // line have not run yet.
             c.outputs().add(c.image(), v.word(0), picture);
         },
     .description = "writes the current picture to the file in its extension's format (.bmp .png .jpg/.jpeg .webp .tif/.tiff .gif .heic/.heif .avif .jxl .pnm/.ppm/.pgm/.pam .svg), replacing it only by a complete new file once the whole chain has run; with any -o, nothing goes to standard output; every frame of an animation to GIF and WebP, every page to TIFF, else the first with a warning", .role = Role::Writes, .precheck = noteOutput, .frames = FrameUse::Whole},
    {.word = "-tiles", .values = {word("layout", "dz"), pictureFile("name")}, .use = Use::WriteTiles,
     .run =
         [](Context& c, const Values& v) {
             // Settings are taken at this row's turn, so a -quality that ran before it is
             // included.
             std::unique_ptr<tiles::Pyramid> pyramid = tiles::makePyramid(v.word(0), v.word(1), tileSettings(c.files()));
             tiles::writeImageTiles(*pyramid, c.image());
             // Handed over only after every tile has been written. If writeImageTiles throws, the
             // pyramid is still owned here and is destroyed without reaching the outputs. After
             // the move the pointer is empty.
             c.outputs().add(std::move(pyramid));
         },
     .description = "writes the current picture as a pyramid of tiles, layout dz (name.dzi and name_files/), zoomify, google or iiif (the folder name/), each in name.zip where name ends in .zip, or tiff (a tiled TIFF of one page a level); put in place once the whole chain has run, never over anything that stands there", .role = Role::Writes, .precheck = checkTileLine, .frames = FrameUse::First},
    {.word = "-tile-size", .values = {whole("n", "256")}, .check = Check::Setting, .use = Use::Nothing, .run = nothing,
     .description = "the side of the tiles of every -tiles of the chain, wherever it stands; default 254 for dz, 256 for the others", .role = Role::Setting, .precheck = noteTileSize},
    {.word = "-tile-overlap", .values = {whole("n", "1")}, .check = Check::Setting, .use = Use::Nothing, .run = nothing,
     .description = "the pixels each dz tile shares with its neighbours, wherever it stands; default 1 for dz, 0 (the only value) for the others", .role = Role::Setting, .precheck = noteTileOverlap},
    {.word = "-tile-format", .values = {formatName("name", "png")}, .check = Check::Setting, .use = Use::Nothing,
     .run = nothing, .description = "the format of the tiles of every -tiles of the chain, wherever it stands, with the chain's -quality; default jpeg; tiff holds JPEG for jpeg and deflate for any other", .role = Role::Setting, .precheck = noteTileFormat},
    {.word = "-tile-part",
     .values = {whole("first", "0", &tilePartFrom0), whole("last", "2", &tilePartFromMinus1), whole("top", "0", &tilePartFrom0),
                whole("from", "0", &tilePartFrom0), whole("to", "1024", &tilePartFrom0), whole("width", "4000", &tilePartFrom0),
                whole("height", "3000", &tilePartFrom0)},
     .check = Check::Setting, .use = Use::Nothing, .run = nothing, .description = "for imagecore.dask: the picture is the rows of level first (0 the base) of a width x height picture from row top on, and -tiles writes only the tiles of levels first to last (-1 the top, with the descriptor) whose top row lies in base rows from..to-1, straight into place", .role = Role::Setting,
     .precheck = noteTilePart},
    {.word = "-frame", .values = {whole("n", "1")},
     .run =
         [](Context& c, const Values& v) {
             PictureInfo& picture = c.files().picture;
             const int n = v.integer(0);
             // The current picture is frame 0 and is not in moreFrames, hence the 1 added. Four
             // further frames give a count of 5 and valid numbers 0 to 4.
             const std::size_t count = picture.moreFrames.size() + 1;
             // The negative case is tested while n is still signed, before the cast to an unsigned
             // type. With five frames, 5 is refused with "the picture has 5 frames (0 to 4)".
             if (n < 0 || static_cast<std::size_t>(n) >= count)
                 throw InputError("-frame " + std::to_string(n) + ": the picture has " + std::to_string(count) +
                                  (count == 1 ? " frame (0)" : " frames (0 to " + std::to_string(count - 1) + ")"));
             // Frame n is at n - 1 in moreFrames; frame 0 is current already and needs no move.
             // The image must be moved out before the clear below, which destroys what is left in
             // the vector.
             if (n > 0) c.replace(std::make_unique<Image>(std::move(picture.moreFrames[static_cast<std::size_t>(n) - 1])));
             picture.moreFrames.clear();
             // The one picture left is a still, so the delays go along with the frames they
             // belonged to.
             picture.delays.clear();
         },
     .description = "keeps frame n (0 the first) of an animation, or page n of a TIFF, as the one current picture; the rows before it ran on every frame", .frames = FrameUse::Whole},
    {.word = "-format", .values = {formatName("name", "png")}, .check = Check::Setting, .use = Use::Nothing,
     .run = [](Context& c, const Values& v) { c.files().outputFormat = v.word(0); }, .description = "the format of standard output, one of those -version lists or an extension's name (jpg, tif, ppm, pgm, pam); without it, the format the current picture was read in",
     .role = Role::Setting, .precheck = [](const Values& v, ChainFiles&) { checkFormatName(v.word(0)); }},
    {.word = "-strip", .values = {optionalWord("what", "gps")}, .check = Check::Setting, .use = Use::Nothing,
     .run = [](Context& c, const Values& v) { noteStrip(v, c.files().picture); }, .description = "leaves every profile and metadata block (EXIF, XMP, IPTC, ICC, comments) out of the pictures written after it; with a comma-separated list only those named: gps (EXIF's GPS directory and XMP's location), exif, xmp, iptc, icc, comments, all",
     .role = Role::Setting, .optionalWords = "gps exif xmp iptc icc comments all"},
    {.word = "-info", .values = {optionalWord("json", "json")}, .check = Check::None, .use = Use::WriteFacts,
     .run = [](Context& c, const Values& v) { writeFacts(c.image(), c.files(), v.count > 0); }, .description = "writes the facts of the current picture to standard output, one a line, or with json as one JSON object; no picture is written there",
     .role = Role::Writes, .precheck = [](const Values&, ChainFiles& files) { files.writesFacts = true; },
     .readHint = [](const Values&) { return ReadHint{0, 0, 0, 0, 0, 0, true}; }, .optionalWords = "json"},
    {.word = "-profile", .values = {word("name", "srgb")},
     .run =
         [](Context& c, const Values& v) {
             // Every frame shares the one profile, dropped once all are converted.
             PictureInfo& picture = c.files().picture;
             // The further frames are converted before the current picture, because the last call
             // below works on the shared info and drops the profile from it.
             for (Image& frame : picture.moreFrames) {
                 PictureInfo own;
                 // applyProfile changes the info it is given, so each frame gets a temporary one
                 // holding just the profile. Passing the shared info here would leave the second
                 // frame without a profile to convert from.
                 own.iccProfile = picture.iccProfile;
                 applyProfile(frame, own, v.word(0));
             }
             // This call gets the real info, so it is here that the profile goes and the EXIF
             // entry changes, once for all the frames.
             applyProfile(c.image(), picture, v.word(0));
         },
     .description = "converts the colours from the picture's embedded profile to sRGB (the one name, srgb, in any case), drops the profile and sets EXIF ColorSpace to sRGB; nothing else without a profile or with sRGB's", .precheck = [](const Values& v, ChainFiles&) { checkProfileName(v.word(0)); },
     .frames = FrameUse::Whole, .colours = unknown},
    {.word = "-quality", .values = {whole("q", "90", &codec::qualities)}, .check = Check::Setting, .use = Use::Nothing,
     .run = [](Context& c, const Values& v) { c.files().picture.quality = v.integer(0); }, .description = "the quality of later lossy writes (JPEG, WebP, HEIC, AVIF, JPEG XL), 1..100, default 90; 100 with WebP, HEIC, AVIF and JPEG XL is lossless",
     .role = Role::Setting, .precheck = checkQuality},
    {.word = "-bmp-depth", .values = {whole("bits", "1")}, .check = Check::Setting, .use = Use::Nothing,
     .run = [](Context& c, const Values& v) { c.files().picture.bmpDepth = v.integer(0); }, .description = "the bits a pixel of later BMP writes: 24 (the default), or 1, 4 or 8 with a colour table of the picture's colours (a picture of more colours than it holds is refused)",
     .role = Role::Setting,
     .precheck =
         [](const Values& v, ChainFiles&) {
             // As a precheck this refuses a wrong depth before any picture is converted. The run
             // stores the number later, in its turn, so that it affects the BMP writes after it.
             const int bits = v.integer(0);
             if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
                 throw Error("-bmp-depth " + std::to_string(bits) + ": the depths are 1, 4, 8 and 24");
         }},
    {.word = "-threads", .values = {whole("n", "2", &threadCounts)}, .check = Check::Setting, .use = Use::Nothing,
     .run = nothing, .description = "the threads of this run, 0..1024, wherever it stands (reading, every option, writing); 0 for the default; IMAGE_THREADS in the environment outranks it", .role = Role::Setting, .precheck = noteThreads},
    {.word = "-memory", .values = {word("bytes", "268435456")}, .check = Check::Setting, .use = Use::Nothing,
     .run = nothing, .description = "the bytes the pictures this run must hold whole (-contrast, -fun, -flip, the writers that pick their form from the colours, ...) may take in memory together, wherever it stands; beyond it they go to a temporary file in TMPDIR; 0 for the default, 268435456 (256 MiB); IMAGE_MEMORY in the environment outranks it", .role = Role::Setting, .precheck = noteMemory},
#ifdef IMAGE_ADDED_ROW
// The row one test build adds, to show that a row is all a new option needs.
#include IMAGE_ADDED_ROW
#endif
};

namespace {

// Both kinds of file are treated alike below: neither has an example, and textOf leaves both out
// of the examples text.
constexpr bool isFile(Kind kind) { return kind == Kind::PictureFile || kind == Kind::TextFile; }

// A comparison that can run at compile time, which std::strcmp cannot. The loop stops at the first
// difference or at the end of a, and the texts are equal only if both stand at their terminator
// then: "gps" and "gp" stop at 's' against the end and differ.
constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// A call bound to an operation takes a whole number for each whole value,
// a real one for each real value and a word for each other.
// (No pointer is compared here: under the sanitizers that is no constant.)
constexpr bool callTakes(bool bound, const char* kinds, const OptionRow& row) {
    // A row whose run is a plain lambda or function has no list of kinds to compare, so nothing
    // about it can be checked here.
    if (!bound) return true;
    int n = 0;
    for (; kinds[n]; ++n) {
        // The operation wants more values than the row declares. The test comes before the read of
        // values[n], which keeps the index inside the row.
        if (n >= row.valueCount()) return false;
        const Kind k = row.values[n].kind;
        // File names, format names and words all count as 's'. The -morph row, with two files and
        // a real value, therefore needs an operation whose kinds read "ssr".
        const char want = k == Kind::Whole ? 'i' : k == Kind::Real ? 'r' : 's';
        if (kinds[n] != want) return false;
    }
    // The loop has shown that the operation takes no more than the row gives; this shows that it
    // takes no fewer.
    return n == row.valueCount();
}

// Each row's values, calls, examples and ranges tell the same story.
constexpr bool rowsAgree() {
    // Returns false at the first row that breaks a rule. Since it is evaluated during the build, a
    // contradictory row cannot get as far as a running program.
    for (const OptionRow& row : optionTable) {
        const int n = row.valueCount();
        // Looks at the places after the counted values: a name there means that an empty place was
        // left in between.
        for (int i = n; i < maxValues; ++i)
            if (row.values[i].name) return false;  // no gap among the values
        for (int i = 0; i < n; ++i) {
            const ValueSpec& v = row.values[i];
            // wordsTaken can leave out just the last word of a row and decides by optionalWords,
            // so an optional value anywhere else, or without that list, could not be parsed.
            if (v.optional && (i != n - 1 || !row.optionalWords)) return false;
            // The two sides must agree: a file with an example fails, and so does any other value
            // without one.
            if (isFile(v.kind) != sameText(v.example, "")) return false;
        }
        // The reverse of the rule above: a list of optional words needs a last value that is
        // marked optional, or wordsTaken could drop a value the row requires.
        if (row.optionalWords && (n == 0 || !row.values[n - 1].optional)) return false;
        // The direct call and the stage are two ways to the same operation, so both must accept
        // the row's values. An unbound one passes.
        if (!callTakes(row.run.bound, row.run.kinds, row) || !callTakes(row.stage.bound, row.stage.kinds, row)) return false;
        // Options that the front end answers itself, such as -help and -version, take no values.
        if (row.role == Role::Front && n != 0) return false;
    }
    return true;
}
// The build stops here when rowsAgree is false. The message does not name the row, so look at the
// one changed last.
static_assert(rowsAgree(), "a row of the option table whose values, calls or examples disagree");

// The usage text's names, the kinds and the examples of every row, made
// from its values at compile time.
struct RowText {
    // The array starts zeroed, so the text ends by itself as long as it has at most 159
    // characters. Writing past the end is no constant expression, so a row whose text outgrows its
    // array stops the build.
    char usage[160] = {};
    // One character for each value, and one more place for the terminator.
    char kinds[maxValues + 1] = {};
    char examples[160] = {};
};

// Writes no terminator and relies on the array being zeroed. at is left behind the last character,
// so the next call goes on from there.
constexpr void append(char* to, int& at, const char* text) {
    while (*text) to[at++] = *text++;
}

// For -morph this gives the usage "<dstImageFileName> <correspondencesFileName> <t>", three kinds
// and the examples "0.5". An optional value gets square brackets, as in "[json]".
constexpr RowText textOf(const OptionRow& row) {
    RowText t;
    int u = 0, e = 0;
    for (int i = 0; i < row.valueCount(); ++i) {
        const ValueSpec& v = row.values[i];
        if (i) append(t.usage, u, " ");
        append(t.usage, u, v.optional ? "[" : "<");
        append(t.usage, u, v.name);
        append(t.usage, u, v.optional ? "]" : ">");
        // Set before files are skipped, so kinds has an entry for every value and its index is the
        // value's index. The examples text has no such match.
        t.kinds[i] = static_cast<char>(v.kind);
        if (isFile(v.kind)) continue;
        // Tests e and not i, because files before this value add nothing to the examples. In
        // -morph the first example comes at i = 2, and testing i would start the text with a
        // space.
        if (e) append(t.examples, e, " ");
        append(t.examples, e, v.example);
    }
    return t;
}

// Taken from the array itself, so it also counts a row brought in by IMAGE_ADDED_ROW.
constexpr int rowCount = sizeof optionTable / sizeof optionTable[0];

// An array cannot be returned from a function, so makeText returns it inside this struct.
struct TableText {
    RowText rows[rowCount];
};
constexpr TableText makeText() {
    TableText text;
    // Row i of the text belongs to row i of optionTable; usage(), kinds() and examples() depend on
    // this match.
    for (int i = 0; i < rowCount; ++i) text.rows[i] = textOf(optionTable[i]);
    return text;
}
// Made during the build and fixed from then on, so the pointers handed out into it stay valid for
// the whole run.
constexpr TableText tableText = makeText();

}  // namespace

// what is the option with its values, and frameCount includes the current picture. "-o a.png" and
// 5 give "-o a.png takes one picture: the first of the 5 frames is used (-frame <n> picks
// another)".
std::string firstFrameWarning(const std::string& what, std::size_t frameCount) {
    return what + " takes one picture: the first of the " + std::to_string(frameCount) +
           " frames is used (-frame <n> picks another)";
}

// Reads the input at the first request and not before, so a chain that starts with its own read
// need not touch it. Later calls find current_ set and return the same picture until it is
// replaced.
Image& Context::image() {
    if (!current_) {
        // Neither a picture nor a source to read one from: the line itself is wrong, hence a usage
        // error and not an input error.
        if (!input_) throw UsageError("no picture to apply the options to");
        current_ = input_();
    }
    return *current_;
}

// Gives code outside this source file the number of rows, which rowCount in the unnamed namespace
// cannot.
const int optionTableSize = rowCount;

// The row's distance from the start of the table is its index in tableText. This holds only for
// rows that are elements of optionTable, so use references or pointers to them; calling it on a
// copied row is undefined.
const char* OptionRow::usage() const { return tableText.rows[this - optionTable].usage; }
const char* OptionRow::kinds() const { return tableText.rows[this - optionTable].kinds; }
const char* OptionRow::examples() const { return tableText.rows[this - optionTable].examples; }

// Counts the option word itself, so "-strip gps,xmp" takes 2 and "-strip" followed by "-o" takes
// 1, leaving "-o" to be read as the next option. remaining counts from the option word on.
int wordsTaken(const OptionRow& row, int remaining, const char* const* words) {
    // A row without an optional value takes a fixed number of words, given back without a look at
    // remaining. The caller has to compare the two.
    if (!row.optionalWords || row.words() < 2) return row.words();
    // Must come before words is read: at the end of the line there is no word at that index. The
    // optional value then counts as left out.
    if (remaining < row.words()) return row.words() - 1;
    // One of the words, or a comma-separated list of them ("gps,xmp").
    const std::string last = words[row.words() - 1];
    // The spaces at both ends let every choice be searched for with a space on each side, so "ex"
    // is not taken for "exif" and the first and last choices need no special case.
    const std::string choices = std::string(" ") + row.optionalWords + " ";
    // Using <= lets an empty piece be looked at as well. In "gps," the second piece starts at 4,
    // the size of the word, and searches for two spaces in a row, which the choices do not
    // contain.
    for (std::size_t at = 0; at <= last.size();) {
        const std::size_t end = std::min(last.find(',', at), last.size());
        // One piece that is not among the choices is enough to leave the whole word alone, so
        // "gps,photo.png" is not half taken.
        if (choices.find(" " + last.substr(at, end - at) + " ") == std::string::npos) return row.words() - 1;
        at = end + 1;
    }
    return row.words();
}

// The match is exact, upper and lower case included, and the first row with the word is the one
// found. The pointer leads into optionTable, so usage() and its companions work on it; an unknown
// word gives null.
const OptionRow* findOption(const char* word) {
    for (const OptionRow& row : optionTable)
        if (std::strcmp(row.word, word) == 0) return &row;
    return nullptr;
}

// The word must be in the table and the value at this index must have been declared with a range,
// as neither pointer is tested. It suits fixed pairs such as "-threads" and 0.
const ValueRange& rangeOf(const char* word, int value) { return *findOption(word)->values[value].range; }

}  // namespace img::api
