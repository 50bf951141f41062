#include "cli/driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "codec/write.h"
#include "cli/options.h"
#include "cli/picture_file.h"
#include "image/error.h"

namespace img::cli {

namespace {

// Thrown where the tool would end the process; runImageTool returns it.
struct ExitRequest {
    int status;
};

const char* const usageHead = "Usage: image [-option [arg ...] ...]\n";
const char* const usageOptions =
    "-help\n"
    "-brightness <factor>\n"
    "-contrast <factor>\n"
    "-saturation <factor>\n"
    "-gamma <gamma>\n"
    "-crop <x> <y> <width> <height>\n"
    "-quantize <nbits>\n"
    "-randomDither <nbits>\n"
    "-FloydSteinbergDither <nbits>\n"
    "-blur <maskSize>\n"
    "-sharpen\n"
    "-edgeDetect <threshold>\n"
    "-size <sx> <sy>\n"
    "-shift <tx> <ty>\n"
    "-fun\n"
    "-composite <bottomMaskFileName> <topImageFileName> <topMaskFileName>\n"
    "-morph <dstImageFileName> <correspondencesFileName> <t>\n"
    "-sampling <method no>\n";

[[noreturn]] void printUsage(std::FILE* errors) {
    std::fputs(usageHead, errors);
    std::fputs(usageOptions, errors);
    throw ExitRequest{1};
}

void requireArguments(const char* option, int remaining, int needed, std::FILE* errors) {
    if (remaining < needed) {
        std::fprintf(errors, "Too few arguments for %s\n", option);
        printUsage(errors);
    }
}

// Checks the values of the file and format rows before anything is read,
// as far as the chain's words go; true when some -o writes a file.
bool checkChain(int argc, char** argv) {
    bool writesFiles = false;
    for (int cursor = 1; cursor < argc;) {
        const OptionRow* row = argv[cursor][0] == '-' ? findOption(argv[cursor]) : nullptr;
        if (!row || argc - cursor < row->words) break;  // the run reports it in its turn
        const char* word = argv[cursor];
        const char* value = row->words > 1 ? argv[cursor + 1] : nullptr;
        if (std::strcmp(word, "-o") == 0) {
            outputFormatOfFile(value);
            writesFiles = true;
        } else if (std::strcmp(word, "-format") == 0) {
            outputFormatNamed(value);
        } else if (std::strcmp(word, "-quality") == 0) {
            checkQuality(std::atoi(value));
        }
        cursor += row->words;
    }
    return writesFiles;
}

int run(int argc, char** argv, std::FILE* input, std::FILE* output, std::FILE* errors) {
    int cursor = 1;
    int remaining = argc - 1;

    for (int i = cursor; i < argc; ++i)
        if (std::strcmp(argv[i], "-help") == 0) printUsage(errors);

    // A chain with -o writes its files and nothing to standard output.
    const bool toStandardOutput = !checkChain(argc, argv);
    if (toStandardOutput && isTerminal(output))
        throw Error("refusing to write a picture to a terminal; redirect standard output or use -o <file>");

    Context context(input);
    if (remaining == 0) context.image();

    while (remaining > 0) {
        const char* word = argv[cursor];
        const OptionRow* row = word[0] == '-' ? findOption(word) : nullptr;
        if (!row) {
            std::fprintf(errors, "image: invalid option: %s\n", word);
            printUsage(errors);
        }
        switch (row->check) {
            case Check::Count:
                requireArguments(word, remaining, row->words, errors);
                context.image();
                break;
            case Check::ReadThenCount:
                context.image();
                requireArguments(word, remaining, row->words, errors);
                break;
            case Check::None:
                context.image();
                break;
            case Check::Setting:
                requireArguments(word, remaining, row->words, errors);
                break;
        }
        row->run(context, Values{argv + cursor + 1});
        cursor += row->words;
        remaining -= row->words;
    }

    if (toStandardOutput) {
        const Image& image = context.image();
        errno = 0;
        codec::writePicture(image, context.outputFormat(), context.metadata(), context.writeOptions(), output);
        if (std::fflush(output) != 0 || std::ferror(output))
            throw Error(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
    }
    return 0;
}

}  // namespace

Image& Context::image() {
    if (!current_) {
        if (isTerminal(input_))
            throw Error("refusing to read a picture from a terminal; redirect standard input or use -i <file>");
        codec::Decoded picture = readPicture(input_, "standard input", false);
        current_ = std::move(picture.image);
        format_ = picture.format;
        metadata_ = std::move(picture.metadata);
    }
    return *current_;
}

int runImageTool(int argc, char** argv, std::FILE* input, std::FILE* output, std::FILE* errors) {
    try {
        return run(argc, argv, input, output, errors);
    } catch (const ExitRequest& exit) {
        return exit.status;
    } catch (const UnknownSamplingMethod& e) {
        std::fprintf(errors, "%s\n", e.what());
    } catch (const Error& e) {
        std::fprintf(errors, "image: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fputs("image: not enough memory\n", errors);
    }
    return 1;
}

}  // namespace img::cli
