// The checks a chain passes before anything is read, without running it:
// for a front end that runs one chain over many files and should refuse a
// bad one once, before the first.
#include <string>

#include "api/c_boundary.h"
#include "api/options.h"

using namespace img;
using namespace img::capi;

void img::capi::requireWords(int count, const char* const* words) {
    if (count < 0) throw ArgumentError("negative word count " + std::to_string(count));
    if (count > 0) requirePointer(words, "words");
    for (int i = 0; i < count; ++i)
        if (!words[i]) throw ArgumentError("null word " + std::to_string(i));
}

extern "C" {

img_status img_check_chain(int count, const char* const* words) {
    return guarded(IMG_ERROR_OPERATION, [&] {
        requireWords(count, words);
        // Every word an option with its values, as the loop would find them.
        for (int cursor = 0; cursor < count;) {
            const api::OptionRow* row = words[cursor][0] == '-' ? api::findOption(words[cursor]) : nullptr;
            if (!row) throw InvalidOption(words[cursor]);
            const int taken = api::wordsTaken(*row, count - cursor, words + cursor);
            if (count - cursor < taken) throw TooFewArguments(words[cursor]);
            cursor += taken;
        }
        ChainFiles files;
        api::checkChain(count, words, files);
    });
}

}  // extern "C"
