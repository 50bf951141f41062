// The tool's front end: standard input and output, and the tool's form of
// every failure. The words themselves are the library's (runChain).
#include "cli/driver.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <image/image.h>
#include <image/image.hpp>

#include "cli/progress_line.h"

namespace img::cli {

namespace {

int run(int argc, char** argv, std::FILE* input, std::FILE* output, std::FILE* errors) {
    // The words that win over every other word, before anything is read.
    try {
        checkFrontWords(argc - 1, argv + 1);
    } catch (const VersionRequested& version) {
        errno = 0;
        if (std::fputs(version.what(), output) < 0 || std::fflush(output) != 0)
            throw OutputError(std::string("cannot write the version: ") + std::strerror(errno ? errno : EIO));
        return 0;
    }
    // Erased on every way out, before the caller prints an error.
    ProgressLine progress(errors);
    const auto warn = [&progress](const std::string& message) { progress.print("image: warning: " + message + "\n"); };
    if (argc <= 1) {
        // Alone at a terminal: nothing to read, so say how to give a picture.
        if (isTerminal(input))
            throw InputError(
                "no picture to read: standard input is a terminal\n"
                "Give one with -i <file> or < file, e.g. image -i photo.jpg -thumbnail 800 0 -o small.jpg\n"
                "Every option: image -help and man image");
    }
    // Nothing goes to or comes from a terminal. The chain asks for standard
    // output (only where no -o or -info writes) before standard input.
    ChainEndpoints endpoints;
    endpoints.input = [&] {
        if (isTerminal(input))
            throw InputError("refusing to read a picture from a terminal; redirect standard input or use -i <file>");
        return input;
    };
    endpoints.output = [&] {
        if (isTerminal(output))
            throw OutputError("refusing to write a picture to a terminal; redirect standard output or use -o <file>");
        errno = 0;
        return output;
    };
    endpoints.warn = warn;
    endpoints.progress = &progress.sink();
    endpoints.facts = output;
    runChain(argc - 1, argv + 1, endpoints);
    progress.finish();
    return 0;
}

}  // namespace

int runImageTool(int argc, char** argv, std::FILE* input, std::FILE* output, std::FILE* errors) {
    try {
        return run(argc, argv, input, output, errors);
    } catch (const HelpRequested& help) {
        std::fputs(help.what(), errors);
    } catch (const InvalidOption& e) {
        std::fprintf(errors, "image: %s\n%s", e.what(), usageText().c_str());
    } catch (const UsageError& e) {
        std::fprintf(errors, "%s\n%s", e.what(), usageText().c_str());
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
