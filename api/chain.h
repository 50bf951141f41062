#pragma once
// The runner's pieces, private to api/: the plan of a chain, made once from
// the option table, and the two ways it runs (streamed, and each row over
// the whole picture), which meet in runChain (api/run_chain.cpp).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "api/options.h"

namespace img::api {

// One word of a chain and its values, as the table reads them.
struct Step {
    const OptionRow* row;  // null: the word is no option
    int at;                // where the word stands among the words
    int taken;             // the words it takes, its own included
    bool complete;         // every value it takes is there
};

// Every word of the chain as a row of the table, up to and with the first
// that is no option or lacks values (which fails in its turn).
struct Plan {
    const char* const* words = nullptr;
    int count = 0;
    std::vector<Step> steps;

    Values values(const Step& step, const WarningSink* warn) const {
        return Values{words + step.at + 1, words[step.at], warn, step.taken - 1};
    }
    // What the row at words[at] tells a picture read just before it.
    ReadHint hintAt(int at) const;
};
Plan makePlan(int count, const char* const* words);

// Runs the steps on the whole picture, one row after the other, each over
// the whole picture: image is the picture (changed in place), input gives
// one where a row needs it and there is none.
void runWhole(ImagePtr& image, const Plan& plan, const std::function<ImagePtr()>& input, const WarningSink& warn,
              ChainFiles& files);

// The reader's warnings, each once: a file's name leads them, a stream's
// (fileName null) not.
void tellReaderWarnings(ChainFiles& files, const char* fileName, const WarningSink& warn);
// Reads the file of -i (or what an earlier -o of the chain wrote there)
// as the current picture, telling the reader's warnings.
ImagePtr readInputFile(const char* path, ChainFiles& files, ChainOutputs& outputs, const WarningSink& warn);

// Where a streamed chain reads when no -i names a file, and where its last
// picture goes when no -o or -info writes.
struct StreamEnds {
    std::function<std::FILE*()> input;  // a stream, asked for when first needed
    std::string inputName;
    const void* inputData = nullptr;  // or bytes
    std::size_t inputSize = 0;
    bool hasData = false;
    std::function<std::FILE*()> output;            // a stream,
    std::vector<std::uint8_t>* outputBytes = nullptr;  // bytes
    ImagePtr* result = nullptr;                    // or a picture
    // The rest of the chain (the plan without its -i) on a picture read
    // whole, where it cannot stream, and the picture's delivery.
    std::function<void(ImagePtr picture, const Plan& rest)> whole;
};

// Whether the plan streams: every word a complete row that has a stage or
// runs whole at its place, at most one -i before anything needs a picture
// (readsFile then tells whether there is one).
bool streams(const Plan& plan, bool& readsFile);
// Runs a plan that streams, from the reader through the stages to the writers.
void streamChain(const Plan& plan, StreamEnds& ends, const WarningSink& warn, ChainFiles& files);

// The chain's colour type after the row at step (a row that works on the
// picture changes it by its declared effect).
void applyColourEffect(const Plan& plan, const Step& step, ChainFiles& files);

// Warns, where the format written to what cannot hold the frames of
// info, that only the first goes there.
void warnOfFirstFrame(const std::string& what, const PictureInfo& info, bool formatHoldsFrames,
                      const WarningSink& warn);

// The format the chain's own output is written in: -format's, else the one read.
std::string outputFormatOf(const ChainFiles& files);

}  // namespace img::api
