// The runner's colour type: PNM's form follows what the chain knows before
// its first row, the source file's type carried through each row's declared
// effect, in the streamed and the whole-picture mode alike; a picture in
// memory declares none, and its colours pick the form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "api/options.h"
#include "cli/temp_files.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "core/parallel.h"
#include "core/picture_store.h"
#include "image/image.h"
#include "image/image.hpp"
#include "support/test_support.h"

namespace img::test {
namespace {

using Words = std::vector<std::string>;

class RunChain : public TempFiles {
protected:
    void TearDown() override {
        setExecutionPath(ExecutionPath::Fast);
        TempFiles::TearDown();
    }

    // The PNM the chain writes from the file, in both modes (the same bytes).
    std::string pnmOf(const std::string& in, const Words& chain) {
        Words words = {"-i", in};
        words.insert(words.end(), chain.begin(), chain.end());
        words.insert(words.end(), {"-format", "pnm"});
        std::vector<const char*> p;
        for (const std::string& w : words) p.push_back(w.c_str());
        std::string first;
        for (const ExecutionPath path : {ExecutionPath::Fast, ExecutionPath::Reference}) {
            setExecutionPath(path);
            std::srand(7);  // -randomDither draws the same numbers in both
            std::vector<std::uint8_t> bytes;
            ChainEndpoints endpoints;
            endpoints.outputBytes = &bytes;
            runChain(static_cast<int>(p.size()), p.data(), endpoints);
            const std::string out(bytes.begin(), bytes.end());
            if (path == ExecutionPath::Fast) first = out;
            else EXPECT_TRUE(out == first) << in << " " << (chain.empty() ? "" : chain[0]) << ": the modes differ";
        }
        return first;
    }
};

Image grayImage(std::int32_t width, std::int32_t height) {
    Image image = randomImage(width, height, 3);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i] = {image.pixels[i].g, image.pixels[i].g, image.pixels[i].g, 255};
    return image;
}

std::string bytesOf(const Image& image, codec::Format format) {
    const std::vector<std::uint8_t> b = codec::encodePicture(image, format, {}, {});
    return std::string(b.begin(), b.end());
}

TEST_F(RunChain, PnmFormFollowsTheDeclaredColourType) {
    const Image gray = grayImage(31, 17);
    const std::string grayBmp = file("gray.bmp", bytesOf(gray, codec::Format::Bmp));  // colour type, gray pixels
    const std::string grayPgm = file("gray.pgm", bytesOf(gray, codec::Format::Pnm));
    const std::string colourBmp = file("colour.bmp", encodeBmp(randomImage(31, 17, 4)));
    const std::string p7 = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const std::string opaqueAlpha = file("opaque.pam", p7 + std::string("\x10\x20\x30\xff\x40\x50\x60\xff", 8));
    struct Case {
        std::string in;
        Words chain;
        const char* form;
    };
    for (const Case& c : std::vector<Case>{
             {grayBmp, {}, "P6"},  // a colour file whose pixels happen to be gray
             {grayBmp, {"-grayscale"}, "P5"},
             {colourBmp, {"-edgeDetect", "100"}, "P5"},
             {grayPgm, {"-blur", "3", "-contrast", "1.3", "-thumbnail", "9", "9"}, "P5"},
             {grayPgm, {"-pad", "40", "40", "1", "2", "3", "255"}, "P6"},
             {grayPgm, {"-pad", "40", "40", "9", "9", "9", "255"}, "P5"},
             {grayPgm, {"-rotate", "30"}, "P7"},
             {grayPgm, {"-rotate", "-90", "-flip"}, "P5"},
             {opaqueAlpha, {}, "P7"},
         }) {
        const std::string out = pnmOf(c.in, c.chain);
        EXPECT_EQ(out.substr(0, 2), c.form) << c.in << " with " << c.chain.size() << " words";
    }
    // A picture in memory: its colours decide.
    ImagePtr image = std::make_unique<Image>(gray);
    const std::string out = dir + "/memory.pnm";
    const char* words[] = {"-o", out.c_str()};
    applyOptions(image, 2, words);
    EXPECT_EQ(readFile(out).substr(0, 2), "P5");
}

// Every operation's declared effect holds for its pixels: from an opaque
// gray and an opaque colour file, no row makes a pixel that the declared
// form cannot hold (the PNM writer would refuse it).
TEST_F(RunChain, EveryRowsDeclaredEffectHoldsForItsPixels) {
    const std::string grayPgm = file("gray.pgm", bytesOf(grayImage(240, 180), codec::Format::Pnm));
    const std::string colourPpm = file("colour.ppm", bytesOf(randomImage(240, 180, 8), codec::Format::Pnm));
    // Each row with its examples, and the values whose effect differs.
    std::vector<Words> chains = {{"-pad", "300", "200", "10", "200", "30", "128"}, {"-rotate", "-33"}};
    for (int r = 0; r < api::optionTableSize; ++r) {
        const api::OptionRow& row = api::optionTable[r];
        if (row.use != api::Use::Picture || row.frames == api::FrameUse::Whole) continue;
        if (std::string(row.kinds()).find_first_of("ft") != std::string::npos) continue;
        Words chain = {row.word};
        std::istringstream examples(row.examples());
        for (std::string w; examples >> w;) chain.push_back(w);
        chains.push_back(chain);
    }
    for (const Words& chain : chains) {
        for (const std::string& in : {grayPgm, colourPpm}) {
            try {
                pnmOf(in, chain);
            } catch (const Error& e) {
                ADD_FAILURE() << chain[0] << " on " << in << ": " << e.what();
            }
        }
    }
}

// A PNM of a known type streams to standard output, whose bytes are held
// (in memory, or past the budget in a temporary file) until the read and
// the chain have ended well: all of them then, or none for a file that ends
// early.
TEST_F(RunChain, StreamedStandardOutputIsHeldUntilTheChainEndsWell) {
    const std::string whole = bytesOf(randomImage(300, 200, 6), codec::Format::Pnm);
    for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{1}})
        for (const bool cut : {false, true}) {
            setMemoryBudget(budget);
            const std::string in = whole.substr(0, cut ? whole.size() - 500 : whole.size());
            std::FILE* out = std::tmpfile();
            ASSERT_NE(out, nullptr);
            const char* words[] = {"-negate", "-negate"};
            ChainEndpoints endpoints;
            endpoints.inputData = in.data();
            endpoints.inputSize = in.size();
            endpoints.output = [out] { return out; };
            bool failed = false;
            try {
                runChain(2, words, endpoints);
            } catch (const Error&) {
                failed = true;
            }
            std::fflush(out);
            const long written = std::ftell(out);
            std::rewind(out);
            std::string got(static_cast<std::size_t>(written), '\0');
            if (written > 0) ASSERT_EQ(std::fread(got.data(), 1, got.size(), out), got.size());
            std::fclose(out);
            EXPECT_EQ(failed, cut) << budget;
            EXPECT_TRUE(got == (cut ? std::string() : whole)) << "budget " << budget << (cut ? ", cut" : "");
        }
    setMemoryBudget(0);
}

#ifndef _WIN32
// A BMP from a pipe comes bottom row first: within the budget it is taken
// whole, beyond it its rows wait in the store (here its file) and go on top
// first; both give the reference's bytes.
TEST_F(RunChain, ABmpFromAPipeStreamsThroughTheStore) {
    const std::string bmp = encodeBmp(randomImage(97, 61, 12));
    const char* words[] = {"-blur", "3", "-flop", "-format", "pnm"};
    std::vector<std::uint8_t> reference;
    {
        setExecutionPath(ExecutionPath::Reference);
        ChainEndpoints endpoints;
        endpoints.inputData = bmp.data();
        endpoints.inputSize = bmp.size();
        endpoints.outputBytes = &reference;
        runChain(5, words, endpoints);
        setExecutionPath(ExecutionPath::Fast);
    }
    for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{1}}) {
        setMemoryBudget(budget);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < bmp.size(); at += 4096)
                if (write(fds[1], bmp.data() + at, std::min<std::size_t>(4096, bmp.size() - at)) < 0) break;
            close(fds[1]);
        });
        std::FILE* input = fdopen(fds[0], "rb");
        std::vector<std::uint8_t> bytes;
        ChainEndpoints endpoints;
        endpoints.input = [input] { return input; };
        endpoints.outputBytes = &bytes;
        runChain(5, words, endpoints);
        writer.join();
        std::fclose(input);
        EXPECT_TRUE(bytes == reference) << "budget " << budget;
    }
    setMemoryBudget(0);
}
#endif

// A -crop right after the read has the decoder read that region alone (the
// streamed mode) or the picture whole (the other): the same bytes, the crop
// of the whole, at the edges, of one pixel and of the whole picture; past
// the edge refused alike. From a file, from memory through the C API and
// from img_apply's -i, the streamed read never reaches the damage below the
// region.
TEST_F(RunChain, CropRightAfterTheReadIsTheCropOfTheWhole) {
    const Image image = randomImage(150, 110, 12);
    std::string wide;  // 16-bit gray
    for (int i = 0; i < 150 * 110 * 2; ++i) wide += static_cast<char>((i * 7919 + i / 7 * 31) % 256);
    std::vector<std::string> files = {file("p.ppm", bytesOf(image, codec::Format::Pnm)),
                                      file("w.pgm", "P5 150 110 65535\n" + wide)};
    if (codec::codecOf(codec::Format::Png).decodeRows) files.push_back(file("p.png", bytesOf(image, codec::Format::Png)));
    if (codec::codecOf(codec::Format::Jpeg).decodeRows) files.push_back(file("p.jpg", bytesOf(image, codec::Format::Jpeg)));
    const std::vector<std::vector<std::int32_t>> regions = {
        {0, 0, 1, 1}, {149, 109, 1, 1}, {0, 0, 150, 110}, {50, 36, 50, 27}, {0, 109, 150, 1}, {149, 0, 1, 110}};
    for (const std::string& in : files) {
        const codec::Decoded whole = codec::readPicture(in);
        for (const std::vector<std::int32_t>& r : regions) {
            Image crop(r[2], r[3]);
            for (std::int32_t y = 0; y < r[3]; ++y)
                for (std::int32_t x = 0; x < r[2]; ++x) crop.at(x, y) = whole.image->at(r[0] + x, r[1] + y);
            Words chain = {"-crop"};
            for (const std::int32_t v : r) chain.push_back(std::to_string(v));
            EXPECT_TRUE(pnmOf(in, chain) == bytesOf(crop, codec::Format::Pnm)) << in << " at " << r[0] << ", " << r[1];
        }
        for (const ExecutionPath path : {ExecutionPath::Fast, ExecutionPath::Reference}) {
            setExecutionPath(path);
            const char* words[] = {"-i", in.c_str(), "-crop", "141", "0", "10", "5", "-format", "pnm"};
            std::vector<std::uint8_t> bytes;
            ChainEndpoints endpoints;
            endpoints.outputBytes = &bytes;
            try {
                runChain(9, words, endpoints);
                ADD_FAILURE() << in << ": a crop past the edge was taken";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "crop rectangle 10 x 5 at (141, 0) does not lie inside the 150 x 110 picture") << in;
            }
        }
        setExecutionPath(ExecutionPath::Fast);
    }
    // A sample above the maxval in the last row: the whole read refuses it,
    // the region read of the rows above gives them.
    std::string sound = "P5 150 110 250\n";
    for (int i = 0; i < 150 * 110; ++i) sound += static_cast<char>((i * 7919) % 251);
    const Image whole = *codec::readPicture(reinterpret_cast<const std::uint8_t*>(sound.data()), sound.size()).image;
    std::string damaged = sound;
    damaged.back() = static_cast<char>(255);
    const char* words[] = {"-crop", "3", "4", "20", "10"};
    void* data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(img_run_memory(damaged.data(), damaged.size(), "pnm", 5, words, &data, &size), IMG_OK) << img_last_error_message();
    Image crop(20, 10);
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 20; ++x) crop.at(x, y) = whole.at(3 + x, 4 + y);
    EXPECT_TRUE(std::string(static_cast<const char*>(data), size) == bytesOf(crop, codec::Format::Pnm));
    img_free(data);
    // img_apply from a file, as Python's read(path).crop(...) runs it.
    const std::string path = file("damaged.pgm", damaged);
    const char* fromFile[] = {"-i", path.c_str(), "-crop", "3", "4", "20", "10"};
    img_image* picture = nullptr;
    ASSERT_EQ(img_apply(&picture, 7, fromFile), IMG_OK) << img_last_error_message();
    EXPECT_EQ(std::memcmp(img_pixels(picture), crop.pixels, sizeof(Pixel) * 200), 0);
    img_destroy(picture);
    const ToolRun run = runTool({"-crop", "3", "4", "20", "10", "-format", "pnm"}, damaged);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == bytesOf(crop, codec::Format::Pnm));
    EXPECT_NE(img_run_memory(damaged.data(), damaged.size(), "pnm", 0, words, &data, &size), IMG_OK);
}

}  // namespace
}  // namespace img::test
