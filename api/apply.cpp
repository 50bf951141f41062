// The one loop over option words: the tool's front end and img_apply both
// run it, so a word means the same everywhere. No word is known here by
// name: each row says what it checks first, what it runs and when.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/info.h"
#include "api/options.h"
#include "image/io.hpp"
#include "image/limits.hpp"
#include "image/options.hpp"
#include "core/parallel.h"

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

VersionRequested::VersionRequested()
    : UsageError(std::string("image ") + version() + "\nformats: " + formats() + "\n") {}

void checkFrontWords(int count, const char* const* words) {
    for (int r = 0; r < api::optionTableSize; ++r) {
        const api::OptionRow& row = api::optionTable[r];
        if (row.role != api::Role::Front) continue;
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(words[i], row.word) != 0) continue;
            ImagePtr none;
            const std::function<ImagePtr()> noInput;
            ChainFiles files;
            api::ChainOutputs outputs;
            api::Context context(none, noInput, files, outputs);
            row.run(context, api::Values{words + i + 1, row.word, nullptr});
        }
    }
}

namespace {

// The row at words[at] when its values are all there, else null.
const api::OptionRow* wholeRowAt(int count, const char* const* words, int at) {
    if (at >= count || words[at][0] != '-') return nullptr;
    const api::OptionRow* row = api::findOption(words[at]);
    return row && count - at >= api::wordsTaken(*row, count - at, words + at) ? row : nullptr;
}

// The rows' checks of their values, before anything is read, as far as the
// words go (a bad word is reported in its turn); notes the options after the
// last row that writes.
void precheck(int count, const char* const* words, ChainFiles& files) {
    for (int cursor = 0; cursor < count;) {
        const api::OptionRow* row = wholeRowAt(count, words, cursor);
        if (!row) return;
        const int taken = api::wordsTaken(*row, count - cursor, words + cursor);
        if (row->precheck) row->precheck(api::Values{words + cursor + 1, row->word, nullptr, taken - 1}, files);
        // The options after the last row that writes (-o, -info), for the
        // front end's warning: with any such row no picture goes to
        // standard output, so they change what nothing gets.
        if (row->role == api::Role::Writes) {
            files.lastWriter = row->word;
            files.afterLastOutput.clear();
        } else if (!files.lastWriter.empty()) {
            files.afterLastOutput.push_back(row->word);
        }
        cursor += taken;
    }
}

}  // namespace

namespace api {

void warnOfThreadsFromEnvironment(const WarningSink& warn) {
    if (const char* asked = std::getenv("IMAGE_THREADS"); warn && threadsFromEnvironment(asked) < 0)
        warn("IMAGE_THREADS \"" + std::string(asked) + "\" is not a thread count (0.." + std::to_string(maxThreadCount) +
             "); ignored");
}

void checkChain(int count, const char* const* words, ChainFiles& files) {
    checkFrontWords(count, words);
    precheck(count, words, files);
}

// Without a word of warning: the row itself gives those in its turn.
ReadHint readHintAt(int count, const char* const* words, int at) {
    const api::OptionRow* row = wholeRowAt(count, words, at);
    if (!row || !row->readHint) return {};
    ReadHint hint = row->readHint(api::Values{words + at + 1, row->word, nullptr});
    // Facts alone only where no row after this one needs the picture.
    for (int k = at + api::wordsTaken(*row, count - at, words + at); hint.factsOnly && k < count;) {
        const api::OptionRow* later = wholeRowAt(count, words, k);
        if (!later || later->check != api::Check::Setting) hint.factsOnly = false;
        else k += api::wordsTaken(*later, count - k, words + k);
    }
    return hint;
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
    const bool firstFrameOnly = !api::chainNeedsFrames(count, words, files);
    api::warnOfThreadsFromEnvironment(warn);
    // What a write leaves out is told where the chain's warnings go.
    if (warn && !files.picture.warn) files.picture.warn = warn;

    const api::ChainScope scope(files);

    api::ChainOutputs outputs;
    api::Context context(image, input, files, outputs);
    // The frames after the first (files.picture.moreFrames) go through each run
    // of rows that treat every frame alike once the first frame has been
    // through it, a frame at a time, just before the next row of another kind.
    int run = -1;  // the first word of that run, -1 when there is none
    std::int32_t runWidth = 0, runHeight = 0;  // the first frame's size before it
    const auto catchUp = [&](int end) {
        const int begin = run;
        run = -1;
        if (begin < 0) return;
        api::checkFramesAfter(words[begin], files.picture.moreFrames, runWidth, runHeight, context.image());
        const std::function<ImagePtr()> noInput;
        std::int64_t total = context.image().pixelCount;
        for (Image& frame : files.picture.moreFrames) {
            ImagePtr one = std::make_unique<Image>(std::move(frame));
            api::Context frameContext(one, noInput, files, outputs);
            for (int at = begin; at < end;) {
                const api::OptionRow* row = api::findOption(words[at]);
                const int taken = api::wordsTaken(*row, end - at, words + at);
                // Warnings about the values were given on the first frame.
                row->run(frameContext, api::Values{words + at + 1, words[at], nullptr, taken - 1});
                at += taken;
            }
            frame = std::move(*one);
            // Frames of other sizes than the first: counted as they are made.
            api::checkAnimationPixels(words[begin], total += frame.pixelCount);
        }
    };
    for (int cursor = 0; cursor < count;) {
        const char* word = words[cursor];
        const int remaining = count - cursor;
        const api::OptionRow* row = word[0] == '-' ? api::findOption(word) : nullptr;
        if (!row) throw InvalidOption(word);
        const int taken = api::wordsTaken(*row, remaining, words + cursor);
        if (files.progress) files.progress->option(word);
        // A picture read now meets this row first, or, read by this row, the next.
        files.nextRead = api::readHintAt(count, words, row->role == api::Role::Reads ? cursor + row->words : cursor);
        if (files.keepsPicture) files.nextRead.factsOnly = false;
        files.nextRead.firstFrameOnly = firstFrameOnly;
        switch (row->check) {
            case api::Check::Count:
                if (remaining < taken) throw TooFewArguments(word);
                context.image();
                break;
            case api::Check::ReadThenCount:
                context.image();
                if (remaining < taken) throw TooFewArguments(word);
                break;
            case api::Check::None:
                context.image();
                break;
            case api::Check::Setting:
                if (remaining < taken) throw TooFewArguments(word);
                break;
        }
        const bool touchesPicture = row->check != api::Check::Setting &&
                                    (row->role == api::Role::Operation || row->role == api::Role::Setting);
        if (touchesPicture && row->frames == api::FrameUse::Each) {
            if (run < 0) {
                run = cursor;
                runWidth = context.image().width;
                runHeight = context.image().height;
            }
        } else {
            catchUp(cursor);
        }
        const api::Values values{words + cursor + 1, word, &warn, taken - 1};
        if (row->frames == api::FrameUse::First && files.picture.frameCount() > 1) {
            values.tell(api::firstFrameWarning(word, files.picture.frameCount()));
            files.picture.moreFrames.clear();
            files.picture.framesNotRead = 0;
            files.picture.delays.clear();
        }
        row->run(context, values);
        cursor += taken;
    }
    catchUp(count);
    files.nextRead = {};
    files.nextRead.firstFrameOnly = firstFrameOnly;  // the front end's read after the chain
    outputs.commit();
    api::flushFacts(files);
}

bool streamOptions(int count, const char* const* words, const ChainStreams& streams,
                   const std::function<void(const std::string& message)>& warn, ChainFiles& files) {
    return api::streamChain(count, words, streams, warn, files);
}

}  // namespace img
