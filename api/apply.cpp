// The one loop over option words: the tool's front end and img_apply both
// run it, so a word means the same everywhere.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/options.h"
#include "image/options.hpp"
#include "core/progress.h"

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

namespace {

// The values of the file rows, checked before anything is read, as far as
// the words go (a bad word is reported in its turn); notes any -o.
void checkFiles(int count, const char* const* words, ChainFiles& files) {
    for (int cursor = 0; cursor < count;) {
        const api::OptionRow* row = words[cursor][0] == '-' ? api::findOption(words[cursor]) : nullptr;
        if (!row || count - cursor < row->words) return;
        const char* word = words[cursor];
        if (std::strcmp(word, "-o") == 0) {
            checkPictureFileName(words[cursor + 1]);
            files.writesFiles = true;
        } else if (std::strcmp(word, "-format") == 0) {
            checkFormatName(words[cursor + 1]);
        } else if (std::strcmp(word, "-quality") == 0) {
            const int q = std::atoi(words[cursor + 1]);
            if (q < 1 || q > 100) throw OutputError("quality " + std::to_string(q) + " out of range (1..100)");
        }
        cursor += row->words;
    }
}

}  // namespace

namespace api {

void checkChain(int count, const char* const* words, ChainFiles& files) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(words[i], "-help") == 0) throw HelpRequested();
    checkFiles(count, words, files);
}

// As the row converts it, without a word of warning: the row itself gives those.
ReadHint thumbnailAt(int count, const char* const* words, int at) {
    if (at >= count || std::strcmp(words[at], "-thumbnail") != 0) return {};
    const api::OptionRow* row = api::findOption(words[at]);
    if (count - at < row->words) return {};
    const api::Values values{words + at + 1, words[at], nullptr};
    return {values.integer(0), values.integer(1)};
}

}  // namespace api

void applyOptions(ImagePtr& image, int count, const char* const* words, const std::function<ImagePtr()>& input,
                  const std::function<void(const std::string& message)>& warn) {
    ChainFiles files;
    applyOptions(image, count, words, input, warn, files);
}

void applyOptions(ImagePtr& image, int count, const char* const* words, const std::function<ImagePtr()>& input,
                  const std::function<void(const std::string& message)>& warn, ChainFiles& files) {
    api::checkChain(count, words, files);

    // The words are the caller's: none is left behind for progressNow().
    struct Done {
        ~Done() { progressOption(""); }
    } done;

    api::ChainOutputs outputs;
    api::Context context(image, input, files, outputs);
    for (int cursor = 0; cursor < count;) {
        const char* word = words[cursor];
        const int remaining = count - cursor;
        const api::OptionRow* row = word[0] == '-' ? api::findOption(word) : nullptr;
        if (!row) throw InvalidOption(word);
        progressOption(word);
        // A picture read now meets this row first, or, read by -i, the next.
        files.nextRead = api::thumbnailAt(count, words, std::strcmp(word, "-i") == 0 ? cursor + row->words : cursor);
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
            case api::Check::Setting:
                if (remaining < row->words) throw TooFewArguments(word);
                break;
        }
        row->run(context, api::Values{words + cursor + 1, word, &warn});
        cursor += row->words;
    }
    files.nextRead = {};
    outputs.commit();
}

bool streamOptions(int count, const char* const* words, const ChainStreams& streams,
                   const std::function<void(const std::string& message)>& warn, ChainFiles& files) {
    return api::streamChain(count, words, streams, warn, files);
}

}  // namespace img
