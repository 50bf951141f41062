// The one loop over option words: the tool's front end and img_apply both
// run it, so a word means the same everywhere.
#include <cstring>
#include <string>

#include "api/options.h"
#include "image/options.hpp"
#include "image/progress.h"

namespace img {

std::string usageText() {
    std::string text = "Usage: image [-option [arg ...] ...]\n";
    for (int i = 0; i < api::optionTableSize; ++i) {
        const api::OptionRow& row = api::optionTable[i];
        if (!row.inUsage) continue;
        text += row.word;
        if (*row.values) text += std::string(" ") + row.values;
        text += '\n';
    }
    return text;
}

HelpRequested::HelpRequested() : UsageError(usageText()) {}

void applyOptions(ImagePtr& image, int count, const char* const* words, const std::function<ImagePtr()>& input,
                  const std::function<void(const std::string& message)>& warn) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(words[i], "-help") == 0) throw HelpRequested();

    // The words are the caller's: none is left behind for progressNow().
    struct Done {
        ~Done() { progressOption(""); }
    } done;

    api::Context context(image, input);
    for (int cursor = 0; cursor < count;) {
        const char* word = words[cursor];
        const int remaining = count - cursor;
        const api::OptionRow* row = word[0] == '-' ? api::findOption(word) : nullptr;
        if (!row) throw InvalidOption(word);
        progressOption(word);
        switch (row->check) {
            case api::Check::Count:
                if (remaining < row->words) throw TooFewArguments(word);
                context.image();
                break;
            case api::Check::ReadThenCount:
                context.image();
                if (remaining < row->words) throw TooFewArguments(word);
                break;
            case api::Check::None:
                context.image();
                break;
        }
        row->run(context, api::Values{words + cursor + 1, word, &warn});
        cursor += row->words;
    }
}

}  // namespace img
