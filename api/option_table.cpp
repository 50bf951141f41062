// One row per option word: its word count, how its values convert, and the
// operation it calls. A new option is one new row here.
#include "api/options.h"

#include <cstring>
#include <vector>

#include "api/picture_file.h"
#include "compose/morph.h"
#include "filters/blur.h"
#include "filters/fun.h"
#include "image/io.hpp"
#include "image/operations.hpp"

namespace img::api {

const OptionRow optionTable[] = {
    {"-brightness", 2, Check::Count, [](Context& c, const Values& v) { brightness(c.image(), v.real(0)); }},
    {"-contrast", 2, Check::Count, [](Context& c, const Values& v) { contrast(c.image(), v.real(0)); }},
    {"-saturation", 2, Check::Count, [](Context& c, const Values& v) { saturation(c.image(), v.real(0)); }},
    {"-gamma", 2, Check::Count, [](Context& c, const Values& v) { gamma(c.image(), v.real(0)); }},
    {"-crop", 5, Check::Count,
     [](Context& c, const Values& v) {
         c.replace(crop(c.image(), v.integer(0), v.integer(1), v.integer(2), v.integer(3)));
     }},
    {"-quantize", 2, Check::Count, [](Context& c, const Values& v) { quantize(c.image(), v.integer(0)); }},
    {"-randomDither", 2, Check::Count, [](Context& c, const Values& v) { randomDither(c.image(), v.integer(0)); }},
    {"-FloydSteinbergDither", 2, Check::Count,
     [](Context& c, const Values& v) { floydSteinbergDither(c.image(), v.integer(0)); }},
    {"-blur", 2, Check::Count, [](Context& c, const Values& v) { blur(c.image(), v.integer(0)); }},
    {"-sharpen", 1, Check::None, [](Context& c, const Values&) { sharpen(c.image()); }},
    {"-edgeDetect", 2, Check::Count,
     [](Context& c, const Values& v) { edgeDetect(c.image(), v.integer(0)); }},
    {"-size", 3, Check::Count,
     [](Context& c, const Values& v) { c.replace(resize(c.image(), v.integer(0), v.integer(1))); }},
    {"-shift", 3, Check::Count, [](Context& c, const Values& v) { shift(c.image(), v.real(0), v.real(1)); }},
    {"-fun", 1, Check::None, [](Context& c, const Values&) { fun(c.image()); }},
    {"-composite", 4, Check::Count,
     [](Context& c, const Values& v) {
         Image& current = c.image();
         applyMaskFile(current, v.word(0));
         const ImagePtr top = readPictureFile(v.word(1));
         applyMaskFile(*top, v.word(2));
         composite(current, *top, current);
     }},
    {"-morph", 4, Check::Count,
     [](Context& c, const Values& v) {
         const ImagePtr destination = readPictureFile(v.word(0));
         std::int32_t lineCount = 0;
         std::vector<LineSegment> sourceLines, destinationLines;
         readCorrespondences(v.word(1), lineCount, sourceLines, destinationLines);
         const double t = v.real(2);
         c.replace(morph(c.image(), *destination, lineCount, sourceLines.data(), destinationLines.data(), t));
     }},
    {"-sampling", 2, Check::ReadThenCount,
     [](Context& c, const Values& v) { setSamplingMethod(c.image(), v.integer(0)); }},
};

Image& Context::image() {
    if (!current_) current_ = readPicture(input_, "standard input", false);
    return *current_;
}

const int optionTableSize = sizeof optionTable / sizeof optionTable[0];

const OptionRow* findOption(const char* word) {
    for (const OptionRow& row : optionTable)
        if (std::strcmp(row.word, word) == 0) return &row;
    return nullptr;
}

}  // namespace img::api
