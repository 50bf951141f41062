// One row per option word: its word count, how its values convert, and the
// operation it calls. A new option is one new row here.
#include "cli/options.h"

#include <cstring>

#include "filters/brightness.h"
#include "filters/contrast.h"
#include "filters/floyd_steinberg_dither.h"
#include "filters/fun.h"
#include "filters/gamma.h"
#include "filters/quantize.h"
#include "filters/random_dither.h"
#include "filters/saturation.h"

namespace img::cli {

const OptionRow optionTable[] = {
    {"-brightness", 2, Check::Count, [](Context& c, const Values& v) { brightness(c.image(), v.real(0)); }},
    {"-contrast", 2, Check::Count, [](Context& c, const Values& v) { contrast(c.image(), v.real(0)); }},
    {"-saturation", 2, Check::Count, [](Context& c, const Values& v) { saturation(c.image(), v.real(0)); }},
    {"-gamma", 2, Check::Count, [](Context& c, const Values& v) { gamma(c.image(), v.real(0)); }},
    {"-quantize", 2, Check::Count, [](Context& c, const Values& v) { quantize(c.image(), v.integer(0)); }},
    {"-randomDither", 2, Check::Count, [](Context& c, const Values& v) { randomDither(c.image(), v.integer(0)); }},
    {"-FloydSteinbergDither", 2, Check::Count,
     [](Context& c, const Values& v) { floydSteinbergDither(c.image(), v.integer(0)); }},
    {"-fun", 1, Check::None, [](Context& c, const Values&) { fun(c.image()); }},
    {"-sampling", 2, Check::ReadThenCount,
     [](Context& c, const Values& v) { setSamplingMethod(c.image(), v.integer(0)); }},
};

const int optionTableSize = sizeof optionTable / sizeof optionTable[0];

const OptionRow* findOption(const char* word) {
    for (const OptionRow& row : optionTable)
        if (std::strcmp(row.word, word) == 0) return &row;
    return nullptr;
}

}  // namespace img::cli
