// The checks a chain passes before anything is read, without running it:
// for a front end that runs one chain over many files and should refuse a
// bad one once, before the first.
#include <string>

#include "api/c_boundary.h"
#include "api/chain.h"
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
        // Every word an option with its values, as the runner's plan finds them.
        for (const api::Step& step : api::makePlan(count, words).steps) {
            if (!step.row) throw InvalidOption(words[step.at]);
            if (!step.complete) throw TooFewArguments(words[step.at]);
        }
        api::ChainFiles files;
        api::checkChain(count, words, files);
    });
}

}  // extern "C"
