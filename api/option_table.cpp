// One row per option word: its word count, how its values convert, and the
// operation it calls. A new option is one new row here.
#include "api/options.h"

#include <cstring>

#include "api/picture_file.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "image/options.hpp"

namespace img::api {

const OptionRow optionTable[] = {
    {"-help", "", 1, Check::None, nullptr},
    {"-brightness", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { brightness(c.image(), v.real(0)); }},
    {"-contrast", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { contrast(c.image(), v.real(0)); }},
    {"-saturation", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { saturation(c.image(), v.real(0)); }},
    {"-gamma", "<gamma>", 2, Check::Count, [](Context& c, const Values& v) { gamma(c.image(), v.real(0)); }},
    {"-crop", "<x> <y> <width> <height>", 5, Check::Count,
     [](Context& c, const Values& v) {
         c.replace(crop(c.image(), v.integer(0), v.integer(1), v.integer(2), v.integer(3)));
     }},
    {"-quantize", "<nbits>", 2, Check::Count, [](Context& c, const Values& v) { quantize(c.image(), v.integer(0)); }},
    {"-randomDither", "<nbits>", 2, Check::Count, [](Context& c, const Values& v) { randomDither(c.image(), v.integer(0)); }},
    {"-FloydSteinbergDither", "<nbits>", 2, Check::Count,
     [](Context& c, const Values& v) { floydSteinbergDither(c.image(), v.integer(0)); }},
    {"-blur", "<maskSize>", 2, Check::Count, [](Context& c, const Values& v) { blur(c.image(), v.integer(0)); }},
    {"-sharpen", "", 1, Check::None, [](Context& c, const Values&) { sharpen(c.image()); }},
    {"-edgeDetect", "<threshold>", 2, Check::Count,
     [](Context& c, const Values& v) { edgeDetect(c.image(), v.integer(0)); }},
    {"-size", "<sx> <sy>", 3, Check::Count,
     [](Context& c, const Values& v) { c.replace(resize(c.image(), v.integer(0), v.integer(1))); }},
    {"-thumbnail", "<width> <height>", 3, Check::Count,
     [](Context& c, const Values& v) { c.replace(thumbnail(c.image(), v.integer(0), v.integer(1))); }, false},
    {"-shift", "<tx> <ty>", 3, Check::Count, [](Context& c, const Values& v) { shift(c.image(), v.real(0), v.real(1)); }},
    {"-fun", "", 1, Check::None, [](Context& c, const Values&) { fun(c.image()); }},
    {"-composite", "<bottomMaskFileName> <topImageFileName> <topMaskFileName>", 4, Check::Count,
     [](Context& c, const Values& v) { compositeFiles(c.image(), v.word(0), v.word(1), v.word(2)); }},
    {"-morph", "<dstImageFileName> <correspondencesFileName> <t>", 4, Check::Count,
     [](Context& c, const Values& v) { c.replace(morphFiles(c.image(), v.word(0), v.word(1), v.real(2))); }},
    {"-sampling", "<method no>", 2, Check::ReadThenCount,
     [](Context& c, const Values& v) { setSamplingMethod(c.image(), v.integer(0)); }},
    // Files and formats, kept out of the usage text; applyOptions checks their values first.
    {"-i", "<file>", 2, Check::Setting,
     [](Context& c, const Values& v) { c.replace(readPicture(v.word(0), c.files().picture, c.files().nextRead)); }, false},
    {"-o", "<file>", 2, Check::Count,
     [](Context& c, const Values& v) { writePicture(c.image(), v.word(0), c.files().picture); }, false},
    {"-format", "<name>", 2, Check::Setting, [](Context& c, const Values& v) { c.files().outputFormat = v.word(0); },
     false},
    {"-quality", "<q>", 2, Check::Setting,
     [](Context& c, const Values& v) { c.files().picture.quality = v.integer(0); }, false},
};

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
