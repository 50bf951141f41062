// The plan of a chain and its whole-picture mode: each row in its turn over
// the whole picture. No word is known here by name: each row says what it
// checks first, what it runs and when.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/info.h"
#include "api/chain.h"
#include "api/options.h"
#include "image/io.hpp"
#include "image/limits.hpp"
#include "image/options.hpp"
#include "core/parallel.h"
#include "core/picture_store.h"

namespace img {

std::string usageText() {
    std::string text = "Usage: image [-option [arg ...] ...]\n";
    for (int i = 0; i < api::optionTableSize; ++i) {
        const api::OptionRow& row = api::optionTable[i];
        if (!row.inUsage) continue;
        text += row.word;
        if (*row.usage()) text += std::string(" ") + row.usage();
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
            api::ChainFiles files;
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
void precheck(int count, const char* const* words, api::ChainFiles& files) {
    for (int cursor = 0; cursor < count;) {
        const api::OptionRow* row = wholeRowAt(count, words, cursor);
        if (!row) return;
        const int taken = api::wordsTaken(*row, count - cursor, words + cursor);
        const api::Values values{words + cursor + 1, row->word, nullptr, taken - 1};
        // A setting's ranges hold for the whole chain; an operation's are checked in its turn.
        if (!row->needsPicture()) api::checkRanges(*row, values);
        if (row->precheck) row->precheck(values, files);
        // The options after the last row that writes (-o, -info), for the
        // front end's warning: with any such row no picture goes to
        // standard output, so they change what nothing gets.
        if (row->writes()) {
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
    if (const char* asked = std::getenv("IMAGE_MEMORY"); warn && asked && *asked && memoryBytesOf(asked) < 0)
        warn("IMAGE_MEMORY \"" + std::string(asked) + "\" is not a byte count; ignored");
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
        if (!later || later->needsPicture()) hint.factsOnly = false;
        else k += api::wordsTaken(*later, count - k, words + k);
    }
    return hint;
}

Plan makePlan(int count, const char* const* words) {
    Plan plan;
    plan.words = words;
    plan.count = count;
    for (int cursor = 0; cursor < count;) {
        const char* word = words[cursor];
        const OptionRow* row = word[0] == '-' ? findOption(word) : nullptr;
        if (!row) {
            plan.steps.push_back({nullptr, cursor, 1, false});
            break;
        }
        const int taken = wordsTaken(*row, count - cursor, words + cursor);
        const bool complete = count - cursor >= taken;
        plan.steps.push_back({row, cursor, taken, complete});
        if (!complete) break;
        cursor += taken;
    }
    return plan;
}

ReadHint Plan::hintAt(int at) const { return readHintAt(count, words, at); }

void runWhole(ImagePtr& image, const Plan& plan, const std::function<ImagePtr()>& input, const WarningSink& warn,
              ChainFiles& files) {
    ChainOutputs outputs;
    Context context(image, input, files, outputs);
    const bool firstFrameOnly = !chainNeedsFrames(plan.count, plan.words, files);
    // The frames after the first (files.picture.moreFrames) go through each run
    // of rows that treat every frame alike once the first frame has been
    // through it, a frame at a time, just before the next row of another kind.
    std::size_t run = plan.steps.size();  // the first step of that run; none when past the end
    std::int32_t runWidth = 0, runHeight = 0;  // the first frame's size before it
    const auto catchUp = [&](std::size_t end) {
        const std::size_t begin = run;
        run = plan.steps.size();
        if (begin >= end) return;
        const char* first = plan.words[plan.steps[begin].at];
        checkFramesAfter(first, files.picture.moreFrames, runWidth, runHeight, context.image());
        const std::function<ImagePtr()> noInput;
        std::int64_t total = context.image().pixelCount;
        for (Image& frame : files.picture.moreFrames) {
            ImagePtr one = std::make_unique<Image>(std::move(frame));
            Context frameContext(one, noInput, files, outputs);
            // Warnings about the values were given on the first frame.
            for (std::size_t s = begin; s < end; ++s) plan.steps[s].row->run(frameContext, plan.values(plan.steps[s], nullptr));
            frame = std::move(*one);
            // Frames of other sizes than the first: counted as they are made.
            checkAnimationPixels(first, total += frame.pixelCount);
        }
    };
    for (std::size_t s = 0; s < plan.steps.size(); ++s) {
        const Step& step = plan.steps[s];
        const char* word = plan.words[step.at];
        const OptionRow* row = step.row;
        if (!row) throw InvalidOption(word);
        if (files.progress) files.progress->option(word);
        // A picture read now meets this row first, or, read by this row, the next.
        files.nextRead = plan.hintAt(row->use == Use::Read ? step.at + row->words() : step.at);
        if (files.keepsPicture) files.nextRead.factsOnly = false;
        files.nextRead.firstFrameOnly = firstFrameOnly;
        switch (row->check) {
            case Check::Count:
                if (!step.complete) throw TooFewArguments(word);
                context.image();
                break;
            case Check::ReadThenCount:
                context.image();
                if (!step.complete) throw TooFewArguments(word);
                break;
            case Check::None:
                context.image();
                break;
            case Check::Setting:
                if (!step.complete) throw TooFewArguments(word);
                break;
        }
        if (row->use == Use::Picture && row->frames == FrameUse::Each) {
            if (run >= plan.steps.size()) {
                run = s;
                runWidth = context.image().width;
                runHeight = context.image().height;
            }
        } else {
            catchUp(s);
        }
        const Values given = plan.values(step, &warn);
        if (row->frames == FrameUse::First && files.picture.frameCount() > 1) {
            given.tell(firstFrameWarning(word, files.picture.frameCount()));
            files.picture.framesNotRead = 0;
            files.picture.moreFrames.clear();
            files.picture.delays.clear();
        }
        const Values values = convertedValues(*row, given);
        checkRanges(*row, values);
        row->run(context, values);
        applyColourEffect(plan, step, files);
    }
    catchUp(plan.steps.size());
    files.nextRead = {};
    files.nextRead.firstFrameOnly = firstFrameOnly;  // the runner's read after the chain
    outputs.commit();
    flushFacts(files);
}

}  // namespace api

void applyOptions(ImagePtr& image, int count, const char* const* words, const std::function<ImagePtr()>& input,
                  const std::function<void(const std::string& message)>& warn) {
    ChainEndpoints endpoints;
    endpoints.picture = &image;
    endpoints.makePicture = input;
    endpoints.warn = warn;
    runChain(count, words, endpoints);
}

}  // namespace img
