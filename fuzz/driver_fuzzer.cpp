// The whole tool, on inputs laid out as fuzz/driver_input.h describes.
//
// Checks beyond the sanitizers: the status is 0 or 1; a failed run writes
// nothing to standard output; a successful one writes a picture that reads
// back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/driver.h"
#include "fuzz/driver_input.h"
#include "fuzz/fuzz_support.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "image/limits.hpp"
#include "resample/thumbnail.h"

namespace {

// The work allowed per input, in pixel-operations, so that a run spends its
// time on new paths rather than on one enormous blur.
constexpr double workBudget = 1 << 25;
constexpr std::int64_t largestPicture = 1 << 16;

const std::uint8_t* bytesOf(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

bool pictureTooLarge(std::string_view section) {
    return img::fuzz::claimedPixels(bytesOf(section), section.size()) > largestPicture;
}

// A rough price of the command line; false when it is beyond the budget.
// It follows the current picture's sizes, since the work of a resize grows
// with the filter's width, that is with the ratio of the sizes.
bool affordable(const std::vector<std::string>& words, std::string_view picture,
                const std::vector<std::string_view>& files) {
    double width = 1, height = 1;
    if (const auto sizes = img::fuzz::claimedSizes(bytesOf(picture), picture.size())) {
        width = static_cast<double>(sizes->first);
        height = static_cast<double>(sizes->second);
    }
    double work = 0;
    std::size_t largestFile = 0;
    for (std::string_view f : files) largestFile = std::max(largestFile, f.size());
    const auto number = [&](std::size_t i) { return i < words.size() ? std::atoi(words[i].c_str()) : 0; };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const double pixels = width * height + 1;
        if (w == "-blur") {
            const double m = number(i + 1);
            if (m > 1 && m <= img::blurMaskSizeCeiling) work += pixels * m * m;
        } else if (w == "-size" || w == "-crop") {
            const bool size = w == "-size";
            const double sx = number(i + (size ? 1 : 3)), sy = number(i + (size ? 2 : 4));
            if (sx < 0 || sy < 0) continue;  // refused at once
            if (sx > largestPicture || sy > largestPicture || sx * sy > largestPicture) return false;
            if (size && width * height > 0) {
                const double tapsX = 2 * std::max(1.0, width / std::max(sx, 1.0)) + 2;
                const double tapsY = 2 * std::max(1.0, height / std::max(sy, 1.0)) + 2;
                work += sx * sy * tapsX * tapsY;
            }
            work += sx * sy;
            width = sx;
            height = sy;
        } else if (w == "-thumbnail") {
            if (width > largestPicture || height > largestPicture) return false;
            img::ThumbnailSize size{};
            try {
                size = img::thumbnailSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                          number(i + 1), number(i + 2));
            } catch (const img::Error&) {
                continue;  // refused at once
            }
            const double ow = size.width, oh = size.height;
            if (ow > largestPicture || oh > largestPicture || ow * oh > largestPicture) return false;
            work += oh * width * 6 * std::max(1.0, height / oh) + ow * oh * 6 * std::max(1.0, width / ow);
            width = ow;
            height = oh;
        } else if (w == "-scale" || w == "-cover" || w == "-pad" || w == "-rotate") {
            // The new picture's size, roughly as each makes it; refused values cost nothing.
            double ow = width, oh = height;
            if (w == "-scale") {
                const double f = i + 1 < words.size() ? std::atof(words[i + 1].c_str()) : 0;
                if (!(f > 0) || f > largestPicture) continue;
                ow = std::max(1.0, std::floor(width * f + 0.5));
                oh = std::max(1.0, std::floor(height * f + 0.5));
            } else if (w == "-rotate") {
                ow = oh = width + height;
            } else {
                ow = number(i + 1);
                oh = number(i + 2);
                if (ow < 1 || oh < 1) continue;
            }
            if (ow > largestPicture || oh > largestPicture || ow * oh > largestPicture) return false;
            // -cover computes only the box, from a scaled picture's rows.
            work += oh * width * 6 * std::max(1.0, height / oh) + ow * oh * 16 * std::max(1.0, width / ow);
            width = ow;
            height = oh;
        } else if (w == "-i") {
            // The file it names, if it is one of the input's: its sizes from now on.
            const std::string name = i + 1 < words.size() ? words[i + 1] : "";
            const std::size_t k = name.size() >= 2 && name[name.size() - 2] == '/' ? name.back() - '1' : files.size();
            if (k < files.size()) {
                if (const auto sizes = img::fuzz::claimedSizes(bytesOf(files[k]), files[k].size())) {
                    width = static_cast<double>(sizes->first);
                    height = static_cast<double>(sizes->second);
                }
            }
            work += width * height + 1;
        } else if (w == "-morph") {
            work += pixels * (static_cast<double>(largestFile) / 8 + 1) * 16;
        } else {
            work += pixels * 100;  // every other operation: a few taps per pixel
        }
        if (work > workBudget) return false;
    }
    return true;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The scratch directory's files by name, with their bytes.
std::map<std::string, std::string> scratchFiles(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = img::fuzz::scratchDirectory();
    const img::fuzz::DriverInput input =
        img::fuzz::parseDriverInput(std::string_view(reinterpret_cast<const char*>(data), size), dir);
    if (!input.usable || input.words.size() > 64) return -1;
    // -o writes only into the scratch directory.
    for (std::size_t i = 0; i < input.words.size(); ++i)
        if (input.words[i] == "-o" && (i + 1 == input.words.size() || input.words[i + 1].rfind(dir + "/", 0) != 0))
            return -1;
    if (pictureTooLarge(input.picture)) return -1;
    for (std::string_view f : input.files)
        if (pictureTooLarge(f)) return -1;
    if (!affordable(input.words, input.picture, input.files)) return -1;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) std::filesystem::remove(entry.path(), ignored);
    if (!img::fuzz::writeDriverFiles(input, dir)) fail("cannot write the scratch files");
    const std::map<std::string, std::string> before = scratchFiles(dir);
    std::vector<std::string> words = input.words;
    const std::string_view picture = input.picture;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("image"));
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    static std::FILE* const errors = std::fopen("/dev/null", "w");
    std::FILE* in = img::fuzz::openPipeStream(bytesOf(picture), picture.size());
    char* out = nullptr;
    std::size_t outLength = 0;
    std::FILE* output = open_memstream(&out, &outLength);
    const int status = img::cli::runImageTool(static_cast<int>(words.size()) + 1, argv.data(), in, output, errors);
    std::fclose(in);
    std::fclose(output);

    if (status != 0 && status != 1) fail("status other than 0 or 1");
    if (status != 0 && outLength != 0) fail("a failed run wrote to standard output");
    // A failed run leaves every file as it was; no run leaves a temporary file.
    const std::map<std::string, std::string> after = scratchFiles(dir);
    if (status != 0 && after != before) fail("a failed run changed a file");
    for (const auto& [name, bytes] : after)
        if (name[0] == '.') fail("a temporary file was left behind");
    // -version writes its text, not a picture.
    bool version = false;
    for (const std::string& w : input.words) version = version || std::strcmp(w.c_str(), "-version") == 0;
    if (status == 0 && outLength != 0 && !version) {
        try {
            img::readPicture(out, outLength);
        } catch (const img::Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            fail("the written picture does not read back");
        }
    }
    std::free(out);
    return 0;
}
