#pragma once
#include <cstdlib>
#include <functional>
#include <string>

#include "api/chain_files.h"
#include "api/picture_file.h"
#include "core/parallel.h"
#include "core/pipeline.h"
#include "core/value_range.h"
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
    bool told = false;  // converted and warned of once already: quiet from then on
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

// What a value is, and so how the row converts it: one letter each in the
// kinds the C API lists.
enum class Kind : char {
    Whole = 'i',        // a whole number, as atoi reads it
    Real = 'r',         // a real number, as atof reads it
    PictureFile = 'f',  // a picture file's name
    TextFile = 't',     // a text file's name
    FormatName = 'n',   // a format's name
    Word = 'w',         // any other word
};

// One value of a row, declared once: the usage text's name, the example
// the page starts from and the completion shows ("" for a file), and the
// range the row checks before the operation runs (an operation's own,
// declared beside it, which it checks as well where it is called directly).
struct ValueSpec {
    Kind kind = Kind::Word;
    const char* name = nullptr;  // null: no value here
    const char* example = "";
    const ValueRange* range = nullptr;  // a whole number's only
    // May be left out, last of its row: it is taken only when it is one of
    // the row's optionalWords ("[json]" in the usage text).
    bool optional = false;
};

inline constexpr int maxValues = 8;

using RowRun = void (*)(Context& context, const Values& values);
using RowStage = pipeline::StagePtr (*)(const Values& values);

// How a row runs: the function and, where it is bound to an operation's
// signature (api/bind.h), the kinds its parameters take, which the table
// checks against the row's values at compile time.
struct RunCall {
    RowRun run = nullptr;
    const char* kinds = "";  // bound: the letters its parameters take
    bool bound = false;      // false: written by hand
    bool replaces = false;   // the operation makes a new picture
    const char* function = nullptr;  // the operation's name, for the API docs
    constexpr RunCall() = default;
    constexpr RunCall(RowRun f, const char* k, bool r) : run(f), kinds(k), bound(true), replaces(r) {}
    template <typename F>
    constexpr RunCall(F f) : run(static_cast<RowRun>(f)) {}
    constexpr RunCall named(const char* name) const {
        RunCall call = *this;
        call.function = name;
        return call;
    }
    void operator()(Context& context, const Values& values) const { run(context, values); }
};
struct StageCall {
    RowStage make = nullptr;
    const char* kinds = "";
    bool bound = false;
    constexpr StageCall() = default;
    constexpr StageCall(RowStage f, const char* k) : make(f), kinds(k), bound(true) {}
    template <typename F>
    constexpr StageCall(F f) : make(static_cast<RowStage>(f)) {}
    constexpr explicit operator bool() const { return make != nullptr; }
    pipeline::StagePtr operator()(const Values& values) const { return make(values); }
};

// One option word, written with designated initializers:
//   {.word = "-blur",
//    .values = {{Kind::Whole, "maskSize", "3", &blurMaskSizes}},
//    .run = inPlace<blur>, .description = "...", .stage = stageOf<blurStage>},
// The usage text's value names, the kinds and the examples are made from
// the values; the table checks at compile time that they and the calls agree.
struct OptionRow {
    const char* word;
    ValueSpec values[maxValues] = {};
    Check check = Check::Count;
    Use use = Use::Picture;
    // Runs the row in its turn, its values converted (and warned of) and
    // checked against their ranges first. A Front row's run throws the
    // front end's request (-help, -version); it runs before anything else
    // when its word stands anywhere among the words, the first such row of
    // the table first.
    RunCall run;
    bool inUsage = false;  // listed in the usage text, whose 18 lines stay as they are
    const char* description = "";  // one line, for the completion, the page and the manual
    Role role = Role::Operation;
    // Checks the values before any word of the chain runs or reads (a file
    // name, a format name), noting in files what the chain will do. A
    // setting's ranges are checked then too.
    void (*precheck)(const Values& values, ChainFiles& files) = nullptr;
    // What a picture read just before this row should know of it (the
    // thumbnail box a JPEG decoder may shrink toward).
    ReadHint (*readHint)(const Values& values) = nullptr;
    // The words an optional last value may be, space-separated ("json").
    const char* optionalWords = nullptr;
    FrameUse frames = FrameUse::Each;
    // The operation's stage in a streamed chain, declared in the
    // operation's own file (null: the row runs on the whole picture at its
    // place there); the stage made may be null for values that change nothing.
    StageCall stage{};
    // What the row does to the chain's colour type (which a file read
    // declares): null keeps it, gray staying gray and opaque staying opaque.
    ColourType (*colours)(const ColourType& in, const Values& values) = nullptr;

    constexpr int valueCount() const {
        int n = 0;
        while (n < maxValues && values[n].name) ++n;
        return n;
    }
    constexpr int words() const { return 1 + valueCount(); }
    // The values as the usage text names them, "<x> <y>", "[json]", "" for none.
    const char* usage() const;
    // One letter per value (Kind).
    const char* kinds() const;
    // A value for each that is not a file, space-separated.
    const char* examples() const;
    constexpr bool needsPicture() const { return use != Use::Nothing && use != Use::Read; }
    constexpr bool writes() const { return use == Use::WriteFile || use == Use::WriteFacts || use == Use::WriteTiles; }
};

// Converts every value given (telling the sink of a word that is not wholly
// a number, in the order of the values) and checks each against its range;
// the values returned convert again without a word.
Values convertedValues(const OptionRow& row, const Values& values);
// The ranges of the row's values, checked quietly (a setting's, before the chain).
void checkRanges(const OptionRow& row, const Values& values);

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
// The range of value (from 0) of the row of word, which has one.
const ValueRange& rangeOf(const char* word, int value);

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
