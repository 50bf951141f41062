// One row per option word: its values, what it does, when it runs and the
// operation it calls. Every front end lists the options from here. A new
// option is one new row here plus its operation's file.
#include "api/options.h"

#include <cstring>
#include <string>

#include "api/picture_file.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "image/operations.hpp"
#include "image/options.hpp"

namespace img::api {

namespace {

void noteOutput(const Values& v, ChainFiles& files) {
    checkPictureFileName(v.word(0));
    files.writesFiles = true;
}

void checkQuality(const Values& v, ChainFiles&) {
    const int q = v.integer(0);
    if (q < 1 || q > 100) throw OutputError("quality " + std::to_string(q) + " out of range (1..100)");
}

}  // namespace

constexpr OptionRow optionTable[] = {
    {"-help", "", 1, Check::None, [](Context&, const Values&) { throw HelpRequested(); }, true, "",
     "print the usage text", Role::Front},
    {"-version", "", 1, Check::None, [](Context&, const Values&) { throw VersionRequested(); }, false, "",
     "print the version and the formats built in", Role::Front},
    {"-brightness", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { brightness(c.image(), v.real(0)); }, true, "r", "scale every colour component by the factor", Role::Operation, "1.3"},
    {"-contrast", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { contrast(c.image(), v.real(0)); }, true, "r", "move every colour component away from the mean luminance by the factor", Role::Operation, "1.5"},
    {"-saturation", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { saturation(c.image(), v.real(0)); }, true, "r", "move every colour component away from its pixel's luminance by the factor", Role::Operation, "1.5"},
    {"-gamma", "<gamma>", 2, Check::Count, [](Context& c, const Values& v) { gamma(c.image(), v.real(0)); }, true, "r", "apply the gamma curve to every colour component", Role::Operation, "2.2"},
    {"-crop", "<x> <y> <width> <height>", 5, Check::Count,
     [](Context& c, const Values& v) {
         c.replace(crop(c.image(), v.integer(0), v.integer(1), v.integer(2), v.integer(3)));
     }, true, "iiii", "keep the rectangle at x, y of width x height", Role::Operation, "0 0 200 150"},
    {"-quantize", "<nbits>", 2, Check::Count, [](Context& c, const Values& v) { quantize(c.image(), v.integer(0)); }, true, "i", "keep nbits bits of every component", Role::Operation, "3"},
    {"-randomDither", "<nbits>", 2, Check::Count, [](Context& c, const Values& v) { randomDither(c.image(), v.integer(0)); }, true, "i", "quantize to nbits bits with random noise", Role::Operation, "2"},
    {"-FloydSteinbergDither", "<nbits>", 2, Check::Count,
     [](Context& c, const Values& v) { floydSteinbergDither(c.image(), v.integer(0)); }, true, "i", "quantize to nbits bits with Floyd-Steinberg error diffusion", Role::Operation, "1"},
    {"-blur", "<maskSize>", 2, Check::Count, [](Context& c, const Values& v) { blur(c.image(), v.integer(0)); }, true, "i", "Gaussian blur with a mask of maskSize x maskSize", Role::Operation, "3"},
    {"-sharpen", "", 1, Check::None, [](Context& c, const Values&) { sharpen(c.image()); }, true, "", "sharpen with a 3 x 3 mask", Role::Operation},
    {"-edgeDetect", "<threshold>", 2, Check::Count,
     [](Context& c, const Values& v) { edgeDetect(c.image(), v.integer(0)); }, true, "i", "Sobel edges above the threshold, white on black", Role::Operation, "100"},
    {"-size", "<sx> <sy>", 3, Check::Count,
     [](Context& c, const Values& v) { c.replace(resize(c.image(), v.integer(0), v.integer(1))); }, true, "ii", "resize to sx x sy with the sampling method", Role::Operation, "300 200"},
    // A JPEG read just before may decode at a smaller scale, toward the box.
    {"-thumbnail", "<width> <height>", 3, Check::Count,
     [](Context& c, const Values& v) { c.replace(thumbnail(c.image(), v.integer(0), v.integer(1))); }, false, "ii", "shrink to fit within width x height, keeping the aspect ratio", Role::Operation, "160 160",
     nullptr, [](const Values& v) { return ReadHint{v.integer(0), v.integer(1)}; }},
    {"-shift", "<tx> <ty>", 3, Check::Count, [](Context& c, const Values& v) { shift(c.image(), v.real(0), v.real(1)); }, true, "rr", "move the picture by tx, ty with the sampling method", Role::Operation, "10.5 -5"},
    {"-fun", "", 1, Check::None, [](Context& c, const Values&) { fun(c.image()); }, true, "", "the swirl of the fun filter", Role::Operation},
    {"-composite", "<bottomMaskFileName> <topImageFileName> <topMaskFileName>", 4, Check::Count,
     [](Context& c, const Values& v) { compositeFiles(c.image(), v.word(0), v.word(1), v.word(2)); }, true, "fff", "composite a top picture over the current one through two masks", Role::Operation},
    {"-morph", "<dstImageFileName> <correspondencesFileName> <t>", 4, Check::Count,
     [](Context& c, const Values& v) { c.replace(morphFiles(c.image(), v.word(0), v.word(1), v.real(2))); }, true, "ftr", "morph toward a destination picture along line correspondences, at t", Role::Operation, "0.5"},
    {"-sampling", "<method no>", 2, Check::ReadThenCount,
     [](Context& c, const Values& v) { setSamplingMethod(c.image(), v.integer(0)); }, true, "i", "choose the sampling method: 0 point, 1 bilinear, 2 Gaussian", Role::Setting, "1"},
    // Files and formats, kept out of the usage text.
    {"-i", "<file>", 2, Check::Setting,
     [](Context& c, const Values& v) {
         ChainFiles& files = c.files();
         ImagePtr written = c.outputs().read(v.word(0), files.picture, files.nextRead);
         c.replace(written ? std::move(written) : readPicture(v.word(0), files.picture, files.nextRead));
     },
     false, "f", "read the picture from a file", Role::Reads},
    {"-o", "<file>", 2, Check::Count,
     [](Context& c, const Values& v) { c.outputs().add(c.image(), v.word(0), c.files().picture); }, false, "f", "write the current picture to a file, its format named by the extension", Role::Writes, "",
     noteOutput},
    {"-format", "<name>", 2, Check::Setting, [](Context& c, const Values& v) { c.files().outputFormat = v.word(0); },
     false, "n", "the format of the picture written to standard output", Role::Setting, "png",
     [](const Values& v, ChainFiles&) { checkFormatName(v.word(0)); }},
    {"-quality", "<q>", 2, Check::Setting,
     [](Context& c, const Values& v) { c.files().picture.quality = v.integer(0); }, false, "i", "the quality of lossy writes, 1..100 (100: lossless WebP)", Role::Setting, "90",
     checkQuality},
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
        if (countOf(row.values, '<') != values || lengthOf(row.kinds) != values) return false;
        int examples = 0;
        for (const char* k = row.kinds; *k; ++k) examples += !isFile(*k);
        if (wordsOf(row.examples) != examples) return false;
        if (row.role == Role::Front && row.words != 1) return false;
    }
    return true;
}
static_assert(rowsAgree(), "a row of the option table whose words, values, kinds or examples disagree");

}  // namespace

Image& Context::image() {
    if (!current_) {
        if (!input_) throw UsageError("no picture to apply the options to");
        current_ = input_();
    }
    return *current_;
}

const int optionTableSize = sizeof optionTable / sizeof optionTable[0];

const OptionRow* findOption(const char* word) {
    for (const OptionRow& row : optionTable)
        if (std::strcmp(row.word, word) == 0) return &row;
    return nullptr;
}

}  // namespace img::api
