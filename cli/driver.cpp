#include "cli/driver.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "api/options.h"
#include "api/picture_file.h"
#include "image/error.hpp"
#include "image/io.hpp"

namespace img::cli {

using namespace api;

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

int run(int argc, char** argv, std::FILE* input, std::FILE* output, std::FILE* errors) {
    int cursor = 1;
    int remaining = argc - 1;

    for (int i = cursor; i < argc; ++i)
        if (std::strcmp(argv[i], "-help") == 0) printUsage(errors);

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
        }
        row->run(context, Values{argv + cursor + 1});
        cursor += row->words;
        remaining -= row->words;
    }

    if (ImagePtr image = context.release()) {
        errno = 0;
        writeBmp(*image, output);
        if (std::fflush(output) != 0 || std::ferror(output))
            throw Error(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
    }
    return 0;
}

}  // namespace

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
