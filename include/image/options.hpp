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

// The picture files of a chain: -i reads a file into picture (its format,
// resolution and profile), -format sets outputFormat, -quality
// picture.quality, and writesFiles tells whether the chain holds any -o
// (known before anything is read). A front end that reads its own input
// fills picture there; it writes standard output in outputFormat, or in
// picture.format when that is empty, and not at all when writesFiles is set.
struct IMG_API ChainFiles {
    PictureInfo picture;
    std::string outputFormat;
    bool writesFiles = false;
    // Whether the chain holds any -info (known before anything is read): a
    // front end then writes no picture to standard output.
    bool writesFacts = false;
    // Where -info writes, once the whole chain has run.
    std::FILE* facts = stdout;
    // What -info has to write so far.
    std::string pendingFacts;
    // What follows the picture about to be read, set before every read: a
    // front end reading its own input passes it to readPicture.
    ReadHint nextRead;
    // The front end keeps the chain's last picture (img_apply): no read is
    // then for the file's facts alone (ReadHint::factsOnly).
    bool keepsPicture = false;
    // The last option word that writes (-o, -info), and the option words
    // after it (both known before anything is read): with such a row no
    // picture goes to standard output, so a front end may warn that those
    // words reach no output.
    std::string lastWriter;
    std::vector<std::string> afterLastOutput;
    // Where the chain tells how far it has got (the front end's own sink,
    // which outlives the call); nowhere when null.
    ProgressSink* progress = nullptr;
    // The -threads of the chain, 0 for none; it holds for the whole chain,
    // and a front end that writes the result itself uses it there too.
    int threads = 0;
    // How every -tiles of the chain writes, wherever these stand: the tile's
    // side (0: the layout's), its overlap (-1: the layout's), the tiles'
    // format, and the band of a bigger pyramid (-tile-part's seven values;
    // empty: the whole pyramid).
    int tileSize = 0;
    int tileOverlap = -1;
    std::string tileFormat = "jpeg";
    std::vector<std::int64_t> tilePart;
};
// As above, keeping the chain's files in files. The values of -o, -format
// and -quality are checked before anything is read or run. Each -o encodes
// the picture where it stands, and the files are replaced only once every
// word has run: a chain that fails leaves them all as they were.
IMG_API void applyOptions(ImagePtr& image, int count, const char* const* words, const std::function<ImagePtr()>& input,
                          const std::function<void(const std::string& message)>& warn, ChainFiles& files);

// Where a streamed chain reads and writes when no -i or -o names a file:
// each gives its open stream when first needed (a front end checks for a
// terminal there), or is empty where there is none.
struct IMG_API ChainStreams {
    std::function<std::FILE*()> input;
    std::string inputName = "standard input";
    std::function<std::FILE*()> output;
    // Where set, the chain's last picture is gathered here instead of
    // written to output (img_apply returns it).
    ImagePtr* result = nullptr;
    // Where set, the picture is read from these bytes instead of input...
    const void* inputData = nullptr;
    std::size_t inputSize = 0;
    // ... and written to this vector instead of output.
    std::vector<std::uint8_t>* outputBytes = nullptr;
    // Where set, a chain that ran on a whole picture (one read whole, such
    // as a BMP) leaves the picture here for the caller to write to standard
    // output, as after applyOptions; otherwise it is written to output.
    ImagePtr* whole = nullptr;
};
// Runs the words as applyOptions(image = null, ...) and the tool's final
// write would, but as a pipeline of rows from the reader to the writers:
// operations that need a band of rows hold only that band, and the picture
// is held whole only where an operation needs it so (doc/image.1,
// STREAMING). The same checks, messages and files; standard output (when no
// -o is given) is written as the rows come, in outputFormat or the format
// read. Returns false, having read and written nothing, where the chain must
// run on whole pictures instead (the reference path, a word that is no
// option, -i after a picture was needed, ...): the caller then runs
// applyOptions.
IMG_API bool streamOptions(int count, const char* const* words, const ChainStreams& streams,
                           const std::function<void(const std::string& message)>& warn, ChainFiles& files);

}  // namespace img
