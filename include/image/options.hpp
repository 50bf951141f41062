#pragma once
// The tool's option words, applied by the library itself: the same table,
// conversions and messages as the command line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/error.hpp"
#include "image/export.h"
#include "image/io.hpp"
#include "image/picture.hpp"
#include "image/progress.hpp"

namespace img {

// Option words the tool refuses. The front end prints the usage text after
// the message (usageText()).
struct IMG_API UsageError : Error {
    using Error::Error;
};
// A word that is no option, "invalid option: <word>".
struct IMG_API InvalidOption : UsageError {
    explicit InvalidOption(const std::string& word) : UsageError("invalid option: " + word) {}
};
// An option with fewer values left than it takes, "Too few arguments for <option>".
struct IMG_API TooFewArguments : UsageError {
    explicit TooFewArguments(const std::string& option) : UsageError("Too few arguments for " + option) {}
};
// "-help" among the words; the message is the usage text.
struct IMG_API HelpRequested : UsageError {
    HelpRequested();
};
// "-version" among the words (and no "-help"); the message is the version
// text, "image <version>\nformats: <formats>\n", for standard output.
struct IMG_API VersionRequested : UsageError {
    VersionRequested();
};

// The front end's own words, which win over the chain wherever they stand,
// even as another option's value: throws HelpRequested for a "-help"
// anywhere, else VersionRequested for a "-version". applyOptions begins
// with this; a front end that does work before it calls it first.
IMG_API void checkFrontWords(int count, const char* const* words);

// The tool's usage text: a head line, then one line per option of the
// table, "-word <value> ...".
IMG_API std::string usageText();

// Applies option words left to right as the tool does, to image: words such
// as {"-blur", "3", "-edgeDetect", "100"}. checkFrontWords comes before
// anything else. A word that needs a picture when image is null gets
// it from input (the tool reads standard input there), or, without input,
// fails with img::Error. Operations that make a new picture replace image.
// On failure the words before the failing one have been applied. A value
// that is not wholly a number converts as the C library's atoi or atof
// converts it; warn, if given, hears of each such value, e.g.
// -blur: "3x" is not a whole number; read as 3
IMG_API void applyOptions(ImagePtr& image, int count, const char* const* words,
                          const std::function<ImagePtr()>& input = {},
                          const std::function<void(const std::string& message)>& warn = {});

// Where a chain reads and writes besides the files its -i and -o name, and
// who hears of it: a front end sets the endpoints it has, and runChain does
// the rest.
struct IMG_API ChainEndpoints {
    // The picture the chain starts from where no -i comes before the first
    // word that needs one, the first of these that is set: a picture in
    // memory (where *picture holds one), changed in place, so that on
    // failure the words before the failing one have been applied; a picture
    // made when first needed; the bytes of a picture file; an open stream,
    // asked for when first needed (a front end refuses a terminal there).
    ImagePtr* picture = nullptr;
    std::function<ImagePtr()> makePicture;
    const void* inputData = nullptr;
    std::size_t inputSize = 0;
    std::function<std::FILE*()> input;
    std::string inputName = "standard input";
    // What the picture carries (its format, resolution, profile, ...): the
    // chain starts from it and leaves here what it read or changed.
    PictureInfo* info = nullptr;
    // Where the last picture goes when no -o or -info writes, in -format's
    // format or the one read: these bytes, else the stream output (asked for
    // when first needed, before the input), else *picture.
    std::vector<std::uint8_t>* outputBytes = nullptr;
    std::function<std::FILE*()> output;
    std::string outputName = "standard output";
    // Hears of a value that is not wholly a number, of what a reader
    // dropped, of frames a format cannot hold, of words that reach no output.
    std::function<void(const std::string& message)> warn;
    // Where the chain tells how far it has got (the front end's own sink,
    // which outlives the call); nowhere when null.
    ProgressSink* progress = nullptr;
    // Where -info writes, once the whole chain has run.
    std::FILE* facts = stdout;
    // Streaming gives the reader, the chain and each writer a thread of its
    // own; false keeps the run to the caller's thread and the shared
    // workers (a plug-in in a host's threads), each row over the whole picture.
    bool pipelineThreads = true;
};

// Runs the words from the endpoints' input, or the files of -i, to their
// output, or the files of -o: the same checks, messages and files wherever
// it is called from. The rows stream from the reader through the
// operations to the writers where the words allow (doc/image.1,
// STREAMING), else each word runs on the whole picture; either gives the
// same bytes. The files of -o are replaced only once every word has run: a
// chain that fails leaves them all as they were.
IMG_API void runChain(int count, const char* const* words, ChainEndpoints& endpoints);

}  // namespace img
