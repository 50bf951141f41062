// One row per option word: its word count, how its values convert, and the
// operation it calls. A new option is one new row here.
#include "cli/options.h"

#include <cstring>

#include "resample/crop.h"
#include "resample/resize.h"
#include "resample/shift.h"

namespace img::cli {

const OptionRow optionTable[] = {
    {"-crop", 5, Check::Count,
     [](Context& c, const Values& v) {
         c.replace(crop(c.image(), v.integer(0), v.integer(1), v.integer(2), v.integer(3)));
     }},
    {"-size", 3, Check::Count,
     [](Context& c, const Values& v) { c.replace(resize(c.image(), v.integer(0), v.integer(1))); }},
    {"-shift", 3, Check::Count, [](Context& c, const Values& v) { shift(c.image(), v.real(0), v.real(1)); }},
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
