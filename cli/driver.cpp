// The tool's front end: standard input and output, and the tool's form of
// every failure. The words themselves are the library's (applyOptions).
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
    ImagePtr image;
    ChainFiles files;
    files.facts = output;
    files.progress = &progress.sink();
    // Nothing goes to or comes from a terminal; the chain's -o are known
    // before the first read.
    const auto refuseTerminalOutput = [&] {
        if (!files.writesFiles && !files.writesFacts && isTerminal(output))
            throw OutputError("refusing to write a picture to a terminal; redirect standard output or use -o <file>");
    };
    const std::function<ImagePtr()> readInput = [&] {
        refuseTerminalOutput();
        if (isTerminal(input))
            throw InputError("refusing to read a picture from a terminal; redirect standard input or use -i <file>");
        ImagePtr picture = readPicture(input, "standard input", files.picture, files.nextRead);
        for (const std::string& warning : files.picture.warnings) warn(warning);
        files.picture.warnings.clear();
        return picture;
    };
    if (argc <= 1) {
        // Alone at a terminal: nothing to read, so say how to give a picture.
        if (isTerminal(input))
            throw InputError(
                "no picture to read: standard input is a terminal\n"
                "Give one with -i <file> or < file, e.g. image -i photo.jpg -thumbnail 800 0 -o small.jpg\n"
                "Every option: image -help and man image");
    }
    // Rows stream from the reader through the chain to the writers where
    // the words allow; otherwise the chain runs on whole pictures.
    ChainStreams streams;
    streams.input = [&] {
        refuseTerminalOutput();
        if (isTerminal(input))
            throw InputError("refusing to read a picture from a terminal; redirect standard input or use -i <file>");
        return input;
    };
    streams.output = [&] {
        refuseTerminalOutput();
        errno = 0;
        return output;
    };
    streams.whole = &image;
    const bool streamed = streamOptions(argc - 1, argv + 1, streams, warn, files);
    if (!streamed) {
        if (argc <= 1) image = readInput();
        applyOptions(image, argc - 1, argv + 1, readInput, warn, files);
    }
    // Only the files and facts are written: whatever follows the last of them is lost.
    for (const std::string& word : files.afterLastOutput)
        warn(word + ": follows the last " + files.lastWriter + " and reaches no output");
    // A chain with -o writes its files and nothing to standard output.
    if (!files.writesFiles && !files.writesFacts) {
        // This process is the one run, so -threads may become its own count.
        if (files.threads > 0) img_set_thread_count(files.threads);
        // A streamed chain has written its rows already, unless it ran on a whole picture.
        if (!streamed || image) {
            if (!image) image = readInput();
            refuseTerminalOutput();
            PictureInfo out = std::move(files.picture);
            if (!files.outputFormat.empty()) out.format = files.outputFormat;
            if (out.frameCount() > 1 && !holdsFrames(out.format)) {
                warn("standard output (" + out.format + ") takes one picture: the first of the " +
                     std::to_string(out.frameCount()) + " frames is used (-frame <n> picks another)");
                out.moreFrames.clear();
                out.framesNotRead = 0;
            }
            errno = 0;
            writePicture(*image, output, out);
        }
        if (std::fflush(output) != 0 || std::ferror(output))
            throw OutputError(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
    }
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
