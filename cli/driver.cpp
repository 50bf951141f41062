// The tool's front end: standard input and output, and the tool's form of
// every failure. The words themselves are the library's (applyOptions).
#include "cli/driver.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <image/image.hpp>

namespace img::cli {

namespace {

int run(int argc, char** argv, std::FILE* input, std::FILE* output) {
    ImagePtr image;
    const std::function<ImagePtr()> readInput = [input] { return readPicture(input, "standard input"); };
    if (argc <= 1) image = readInput();
    applyOptions(image, argc - 1, argv + 1, readInput);
    if (image) {
        errno = 0;
        writeBmp(*image, output);
        if (std::fflush(output) != 0 || std::ferror(output))
            throw OutputError(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
    }
    return 0;
}

}  // namespace

int runImageTool(int argc, char** argv, std::FILE* input, std::FILE* output, std::FILE* errors) {
    try {
        return run(argc, argv, input, output);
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
