#pragma once
#include <cstdlib>
#include <functional>
#include <string>

#include "api/chain_files.h"
#include "api/picture_file.h"
#include "core/parallel.h"
#include "core/pipeline.h"
#include "image/options.hpp"
#include "image/picture.hpp"
#include "tiles/pyramid.h"

namespace img::api {

// What a row may touch: the one current image, and the source of a picture
// for a row that needs one when there is none.
class Context {
public:
    Context(ImagePtr& current, const std::function<ImagePtr()>& input, ChainFiles& files, ChainOutputs& outputs)
        : current_(current), input_(input), files_(files), outputs_(outputs) {}

    // The current image; asks input for one when there is none, and fails
    // when there is no input either.
    Image& image();
    // Whether there is a current image, without asking input for one.
    bool hasImage() const { return current_ != nullptr; }
    // Makes a new image current; the old one is destroyed.
    void replace(ImagePtr next) { current_ = std::move(next); }
    // -i, -o, -format and -quality keep their state here.
    ChainFiles& files() { return files_; }
    // The files of -o, written once the whole chain has run.
    ChainOutputs& outputs() { return outputs_; }

private:
    ImagePtr& current_;
    const std::function<ImagePtr()>& input_;
    ChainFiles& files_;
    ChainOutputs& outputs_;
};

// Hears of a value that is not wholly a number: one message per value,
// without the front end's prefix, e.g.
// -blur: "abc" is not a whole number; read as 0
using WarningSink = std::function<void(const std::string& message)>;

// The words after the option word, converted the way the C library does
// (atoi, atof). A word that is not wholly a number converts all the same,
// and the sink, if there is one, hears of it.
struct Values {
    const char* const* words;
    const char* option = "";
    const WarningSink* warnings = nullptr;
    int count = 0;  // the values given: fewer than the row's where its last may be left out
    const char* word(int i) const { return words[i]; }
    void tell(const std::string& message) const {
        if (warnings && *warnings) (*warnings)(message);
    }
    int integer(int i) const;
    double real(int i) const;
};

// When a row runs, as the front ends list it.
enum class Role {
    Setting,    // changes how later rows read, write or run; needs no picture
    Reads,      // makes the current picture from a file
    Operation,  // works on the current picture
    Writes,     // writes the current picture, or facts about it
    Front,      // handled by the front end before the chain runs (-help, -version)
};

// What a row does with the chain's picture: the runner plans by it.
enum class Use {
    Picture,     // works on the current picture, read first where there is none
    Nothing,     // touches no picture (a setting, a front word)
    Read,        // makes the current picture from a file (-i)
    WriteFile,   // writes the current picture to a file (-o)
    WriteFacts,  // writes the facts of the current picture (-info)
    WriteTiles,  // writes the current picture as a pyramid of tiles (-tiles)
};

enum class Check {
    Count,          // count check, then read the picture if there is none
    ReadThenCount,  // read the picture first, then the count check
    None,           // no count check: the row takes no values
    Setting,        // count check; the row needs no picture
};

// What a row does with the frames of an animation or the pages of a file.
enum class FrameUse {
    Each,   // runs on every frame, as on one picture (rows that touch no picture ignore it)
    First,  // needs one picture: the first frame, with a warning, and the rest dropped
    Whole,  // works on the frames themselves (-frame)
};

// One option word. Rows are aggregates, written in the order of the fields:
//   {"-blur", "<maskSize>", 2, Check::Count, Use::Picture, run, true, "i", "one line", Role::Operation, "3"},
// the fields after examples only where a row needs them. The table checks
// at compile time that words, values, kinds and examples agree.
struct OptionRow {
    const char* word;
    const char* values;  // as the usage text names them: "<x> <y>", "" for none
    int words;           // the option word with its values
    Check check;
    Use use;
    // Runs the row in its turn. A Front row's run throws the front end's
    // request (-help, -version); it runs before anything else when its word
    // stands anywhere among the words, the first such row of the table first.
    void (*run)(Context& context, const Values& values);
    bool inUsage = true;  // listed in the usage text, whose 18 lines stay as they are
    // One letter per value: 'i' whole number, 'r' real number, 'f' picture
    // file, 't' text file, 'n' format name, 'w' word.
    const char* kinds = "";
    const char* description = "";  // one line, for the completion, the page and the manual
    Role role = Role::Operation;
    // A value for each, space-separated, that the page starts from and the
    // completion shows ("" for a file).
    const char* examples = "";
    // Checks the values before any word of the chain runs or reads (a file
    // name, a format name, a range), noting in files what the chain will do.
    void (*precheck)(const Values& values, ChainFiles& files) = nullptr;
    // What a picture read just before this row should know of it (the
    // thumbnail box a JPEG decoder may shrink toward).
    ReadHint (*readHint)(const Values& values) = nullptr;

    // Where set, the last value may be left out ("[json]" in values): it is
    // taken only when it is one of these words, space-separated ("json").
    const char* optionalWords = nullptr;
    FrameUse frames = FrameUse::Each;
    // The operation's stage in a streamed chain, declared in the
    // operation's own file (null: the row runs on the whole picture at its
    // place there); the stage made may be null for values that change nothing.
    pipeline::StagePtr (*stage)(const Values& values) = nullptr;
    // What the row does to the chain's colour type (which a file read
    // declares): null keeps it, gray staying gray and opaque staying opaque.
    ColourType (*colours)(const ColourType& in, const Values& values) = nullptr;

    constexpr int valueCount() const { return words - 1; }
    constexpr bool needsPicture() const { return use != Use::Nothing && use != Use::Read; }
    constexpr bool writes() const { return use == Use::WriteFile || use == Use::WriteFacts || use == Use::WriteTiles; }
};

// The words the row at words[0] takes, its own included, of the count left.
int wordsTaken(const OptionRow& row, int remaining, const char* const* words);
// "<what> takes one picture: the first of the <n> frames is used (-frame <n> picks another)".
std::string firstFrameWarning(const std::string& what, std::size_t frameCount);

// The animation limit on what a run of rows starting at `word` makes of every
// frame, checked before the frames after the first go through it: the first
// went from width x height to `first`, and each frame of that size will too.
void checkFramesAfter(const char* word, const std::vector<Image>& rest, std::int32_t width, std::int32_t height,
                      const Image& first);
// The frames made so far, `pixels` together, within the limit.
void checkAnimationPixels(const char* word, std::int64_t pixels);

// The option table, in the order of the usage text.
extern const OptionRow optionTable[];
extern const int optionTableSize;

const OptionRow* findOption(const char* word);

// A chain's settings while it runs: its progress sink and -threads reach
// every worker, and the sink names no word once the chain is over.
class ChainScope {
public:
    explicit ChainScope(const ChainFiles& files) : sink_(files.progress), scope_(settingsOf(files)) {}
    ~ChainScope() {
        if (sink_) sink_->option("");
    }
    ChainScope(const ChainScope&) = delete;
    ChainScope& operator=(const ChainScope&) = delete;

private:
    static ExecutionContext settingsOf(const ChainFiles& files) {
        ExecutionContext settings;
        settings.progress = files.progress;
        settings.threads = files.threads;
        settings.memory = files.memory;
        return settings;
    }
    ProgressSink* sink_;
    ExecutionScope scope_;
};

// The checks applyOptions makes before anything is read: the front words
// (-help, -version), then each row's check of its values.
void checkChain(int count, const char* const* words, ChainFiles& files);
// Warns once where IMAGE_THREADS holds no thread count, or IMAGE_MEMORY no byte count.
void warnOfThreadsFromEnvironment(const WarningSink& warn);
// What the row at words[at] tells a picture read just before it.
ReadHint readHintAt(int count, const char* const* words, int at);
// Whether the chain needs the frames after the first of what it reads: it
// writes a format that holds frames (to a file, or where the picture passes
// on), or a row works on the frames themselves. Otherwise its reads may set
// ReadHint::firstFrameOnly. After checkChain.
bool chainNeedsFrames(int count, const char* const* words, const ChainFiles& files);

// The chain's tile settings as the pyramid writer of -tiles takes them.
tiles::Settings tileSettingsOf(const ChainFiles& files);

}  // namespace img::api
