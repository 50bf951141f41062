// One row per option word: its word count, how its values convert, and the
// operation it calls. A new option is one new row here.
#include "cli/options.h"

#include <cstring>
#include <vector>

#include "cli/composite.h"
#include "cli/correspondences.h"
#include "cli/morph.h"
#include "cli/picture_file.h"

namespace img::cli {

const OptionRow optionTable[] = {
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

const int optionTableSize = sizeof optionTable / sizeof optionTable[0];

const OptionRow* findOption(const char* word) {
    for (const OptionRow& row : optionTable)
        if (std::strcmp(row.word, word) == 0) return &row;
    return nullptr;
}

}  // namespace img::cli
