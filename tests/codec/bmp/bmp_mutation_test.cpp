#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/error.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

// The good files of the suite with bytes changed and ends cut off: every
// one is decoded or rejected with img::Error. Under the sanitizers this is
// the reader's fuzz test; a fixed seed keeps it repeatable.
TEST(BmpMutation, DamagedFilesDecodeOrGiveAMessage) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("bmpsuite/g")))
        files.push_back(readFile(entry.path().string()));
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    std::uint32_t state = 12345;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int decoded = 0, rejected = 0;
    for (const std::string& original : files) {
        for (int round = 0; round < 150; ++round) {
            std::string bytes = original;
            const int changes = 1 + static_cast<int>(next() % 4);
            for (int c = 0; c < changes; ++c) {
                // Mostly the headers and tables, where the decisions are made.
                const std::size_t span = next() % 4 == 0 ? bytes.size() : std::min<std::size_t>(bytes.size(), 128);
                bytes[next() % span] = static_cast<char>(next());
            }
            if (next() % 5 == 0) bytes.resize(next() % bytes.size());
            try {
                const ImagePtr image = decodeBmp(bytes);
                EXPECT_EQ(image->pixelCount, image->width * image->height);
                ++decoded;
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()), "");
                ++rejected;
            }
        }
    }
    // Both outcomes occur, so the mutations reach past the first checks.
    EXPECT_GT(decoded, 100);
    EXPECT_GT(rejected, 100);
}
