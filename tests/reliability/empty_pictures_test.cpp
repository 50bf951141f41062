// Pictures without pixels (0 wide or 0 high) through every way in: each
// ends at once as the whole-picture loop ends on them, with its bytes or
// its error. A decoder hands on no rows of width 0, so a streamed chain
// that waited for them would hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <image/image.h>

#include "cli/driver.h"
#include "cli/temp_files.h"
#include "core/parallel.h"
#include "fuzz/hostile_inputs.h"

namespace img::test {
namespace {

// Built from the iterator range, not a C string, so the zero bytes of the BMP header stay in. A
// negative height, as in `topdown.bmp`, marks rows stored top to bottom.
std::string emptyBmp(std::int32_t width, std::int32_t height) {
    const fuzz::Bytes b = fuzz::bmpWithoutPixels(width, height);
    return std::string(b.begin(), b.end());
}

struct Input {
    const char* name;
    std::string bytes;
};

// Built once and kept for the whole run. The first entry has to stay the 0 x 64 PPM: the tool test
// compares `inputs()[0]` with exact output and with an error message that names that size.
const std::vector<Input>& inputs() {
    static const std::vector<Input> all = {
        {"in.ppm", "P6\n0 64\n255\n"},        {"high.ppm", "P6\n64 0\n255\n"},
        {"in.pam", "P7\nWIDTH 0\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"},
        {"topdown.bmp", emptyBmp(0, -64)},  {"in.bmp", emptyBmp(0, 64)},
    };
    return all;
}

// Equality covers all three members, so two runs that fail alike but word their errors differently
// count as different.
struct Result {
    int status;
    std::string out, err;
    bool operator==(const Result&) const = default;
};

// GoogleTest calls this when a comparison fails. Output may be binary, so only its size is shown.
void PrintTo(const Result& r, std::ostream* os) { *os << "status " << r.status << ", " << r.out.size() << " bytes, \"" << r.err << '"'; }

// Takes over the stream and closes it, so the caller must not use `f` afterwards. The rewind is
// needed because the position is at the end of what was written.
std::string contentOf(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    std::fclose(f);
    return s;
}

// The tool in this process on the given standard input.
Result tool(std::vector<std::string> words, const std::string& input) {
    // Inserted before the pointers are taken, since growing the vector afterwards would leave
    // `argv` dangling.
    words.insert(words.begin(), "image");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    const int status = cli::runImageTool(static_cast<int>(argv.size()), argv.data(), in, out, err);
    std::fclose(in);
    return {status, contentOf(out), contentOf(err)};
}

class EmptyPictures : public TempFiles {
protected:
    // The execution path outlives a test, so it is put back here in case one ended while Reference
    // was set.
    void TearDown() override {
        setExecutionPath(ExecutionPath::Fast);
        TempFiles::TearDown();
    }
};

// What the whole-picture loop gives (the reference path never streams),
// then the same with rows streamed.
template <typename Run>
void expectAsWhole(const Run& run, const std::string& what) {
    // `run` is called twice and must not depend on what its first call left behind. Fast stays set
    // on return, so direct calls to `tool` after this take the streamed path.
    setExecutionPath(ExecutionPath::Reference);
    const Result whole = run();
    setExecutionPath(ExecutionPath::Fast);
    EXPECT_EQ(run(), whole) << what;
}

TEST_F(EmptyPictures, TheToolStreamedEndsAsWhole) {
    const std::vector<std::vector<std::string>> chains = {
        {}, {"-negate"}, {"-blur", "3", "-flop"}, {"-format", "png"}, {"-thumbnail", "8", "8"}};
    for (const Input& input : inputs()) {
        const std::string path = file(input.name, input.bytes);
        for (const std::vector<std::string>& chain : chains) {
            expectAsWhole([&] { return tool(chain, input.bytes); }, std::string(input.name) + " from standard input");
            std::vector<std::string> named = {"-i", path};
            named.insert(named.end(), chain.begin(), chain.end());
            expectAsWhole([&] { return tool(named, ""); }, std::string(input.name) + " with -i");
        }
        // Runs on the Fast path alone; each input must be writable as PAM with status 0.
        const Result written = tool({"-i", path, "-o", dir + "/out.pam"}, "");
        EXPECT_EQ(written.status, 0) << input.name << ": " << written.err;
    }
    // A picture that a step empties on the way.
    const std::string picture = "P6\n6 3\n255\n" + std::string(54, '\x50');
    // The source is 6 x 3 with 3 bytes a pixel, hence 54 bytes. The first two chains leave no
    // width (0 x 7, 0 x 2), the third no height (6 x 0), and steps after the crop get an empty
    // picture. The file written by `-o` is not read back.
    for (const std::vector<std::string>& chain : std::vector<std::vector<std::string>>{
             {"-size", "0", "7"}, {"-crop", "0", "0", "0", "2", "-blur", "3", "-flop", "-o", dir + "/out.ppm"},
             {"-brightness", "1.1", "-crop", "0", "0", "6", "0", "-sharpen"}})
        expectAsWhole([&] { return tool(chain, picture); }, chain[0] + " emptying a picture");
    // The whole loop's answers themselves: an empty PNM of the colour type
    // read, or the format's refusal.
    EXPECT_EQ(tool({}, inputs()[0].bytes), (Result{0, "P6\n0 64\n255\n", ""}));
#if IMAGE_HAVE_PNG
    EXPECT_EQ(tool({"-format", "png"}, inputs()[0].bytes),
              (Result{1, "", "image: a PNG cannot hold a picture without pixels (0 x 64)\n"}));
#endif
}

// The message is read only after a failure, so text from an earlier error cannot make two
// successes differ.
Result status(img_status s) { return {s, "", s == IMG_OK ? "" : img_last_error_message()}; }

TEST_F(EmptyPictures, TheCApiEndsAsWhole) {
    for (const Input& input : inputs()) {
        const std::string in = file(input.name, input.bytes), out = dir + "/out.pnm";
        const char* negate[] = {"-negate"};
        expectAsWhole(
            [&] {
                // Without this, the second run could read the file left by the first and pass
                // without writing anything.
                std::remove(out.c_str());
                Result r = status(img_run_file(in.c_str(), out.c_str(), 1, negate));
                if (r.status == IMG_OK) r.out = readFile(out);
                return r;
            },
            std::string(input.name) + ": img_run_file");
        expectAsWhole(
            [&] {
                void* data = nullptr;
                std::size_t size = 0;
                Result r = status(img_run_memory(input.bytes.data(), input.bytes.size(), "pnm", 1, negate, &data, &size));
                // Copied by size, since the bytes may hold zeros, and before `img_free` releases
                // them.
                if (data) r.out.assign(static_cast<const char*>(data), size);
                img_free(data);
                return r;
            },
            std::string(input.name) + ": img_run_memory");
        expectAsWhole(
            [&] {
                img_image* image = nullptr;
                const char* words[] = {"-i", in.c_str(), "-negate"};
                Result r = status(img_apply(&image, 3, words));
                // With no pixels to compare, the dimensions stand for the result, such as "0 x 64"
                // for `in.ppm`.
                if (image) r.out = std::to_string(img_width(image)) + " x " + std::to_string(img_height(image));
                img_destroy(image);
                return r;
            },
            std::string(input.name) + ": img_apply");
    }
}

}  // namespace
}  // namespace img::test
