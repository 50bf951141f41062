#pragma once
#include <cstdlib>
#include <functional>
#include <string>

#include "api/picture_file.h"
#include "core/pipeline.h"
#include "image/options.hpp"
#include "image/picture.hpp"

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
    const char* word(int i) const { return words[i]; }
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

enum class Check {
    Count,          // count check, then read the picture if there is none
    ReadThenCount,  // read the picture first, then the count check
    None,           // no count check: the row takes no values
    Setting,        // count check; the row needs no picture
};

struct OptionRow {
    const char* word;
    const char* values;  // as the usage text names them: "<x> <y>", "" for none
    int words;           // the option word with its values
    Check check;
    void (*run)(Context& context, const Values& values);  // null for -help, which the loop handles first
    bool inUsage = true;  // listed in the usage text, whose 18 lines stay as they are
    // One letter per value: 'i' whole number, 'r' real number, 'f' file
    // name, 'n' format name, 'w' word.
    const char* kinds = "";
    const char* description = "";  // one line, for the completion, the page and the manual
    Role role = Role::Operation;
    // The operation's stage in a streamed chain (null: the row runs on the
    // whole picture there); the stage itself may be null for values that
    // change nothing.
    pipeline::StagePtr (*stage)(const Values& values) = nullptr;
};

// The option table, in the order of the usage text.
extern const OptionRow optionTable[];
extern const int optionTableSize;

const OptionRow* findOption(const char* word);

// The checks applyOptions makes before anything is read: -help anywhere,
// then the values of the file rows; notes any -o in files.
void checkChain(int count, const char* const* words, ChainFiles& files);
// The thumbnail box of words[at] when it is a whole -thumbnail (a reader's hint).
ReadHint thumbnailAt(int count, const char* const* words, int at);

// Runs the chain as a pipeline from input to output when every word allows
// it (see streamOptions in image/options.hpp); false, with nothing done,
// where it must take the whole-picture loop.
bool streamChain(int count, const char* const* words, const ChainStreams& streams, const WarningSink& warn,
                 ChainFiles& files);

}  // namespace img::api
