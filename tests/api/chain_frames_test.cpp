// Which chains need the frames after the first of what they read: only those
// that write a format holding frames, or work on the frames themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/options.h"
#include "codec/registry.h"
#include "image/options.hpp"

namespace img::api {
namespace {

TEST(ChainFrames, OnlyChainsThatKeepFramesNeedThem) {
    for (const codec::Format f : {codec::Format::Png, codec::Format::Gif, codec::Format::Webp, codec::Format::Tiff})
        if (!codec::codecOf(f).encodeRows) GTEST_SKIP() << "the chains name PNG, GIF, WebP and TIFF, which this build does not all write";
    const struct {
        std::vector<const char*> words;
        bool keepsPicture;
        bool needs;
    } cases[] = {
        {{"-format", "pnm"}, false, false},
        {{"-thumbnail", "64", "64", "-o", "x.ppm", "-o", "x.png"}, false, false},
        {{"-info"}, false, false},
        {{"-tiles", "dz", "name"}, false, false},
        {{"-format", "png"}, true, false},
        // Standard output in the format read, which may hold frames.
        {{}, false, true},
        {{"-blur", "3"}, false, true},
        {{"-o", "x.png"}, true, true},
        {{"-format", "gif"}, false, true},
        {{"-format", "tif", "-format", "png"}, false, false},
        {{"-format", "png", "-format", "webp"}, false, true},
        {{"-o", "x.png", "-o", "x.gif"}, false, true},
        {{"-o", "x.tiff"}, false, true},
        {{"-frame", "1", "-format", "png"}, false, true},
        {{"-append", "across", "0", "0", "0", "0", "0", "-o", "x.png"}, false, true},
    };
    for (const auto& c : cases) {
        ChainFiles files;
        files.keepsPicture = c.keepsPicture;
        const int count = static_cast<int>(c.words.size());
        checkChain(count, c.words.data(), files);
        std::string chain;
        for (const char* word : c.words) chain += std::string(word) + " ";
        EXPECT_EQ(chainNeedsFrames(count, c.words.data(), files), c.needs) << chain << c.keepsPicture;
    }
}

}  // namespace
}  // namespace img::api
