// The SVG writer: strokes through the centres of the black pixels, and the
// file rasterised again (rsvg-convert) gives the picture back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {


std::string svgOf(const Image& image, codec::Metadata metadata = {}) {
    const std::vector<std::uint8_t> bytes = codec::encodePicture(image, codec::Format::Svg, metadata, {});
    return std::string(bytes.begin(), bytes.end());
}

// The path elements only.
std::string paths(const std::string& svg) {
    std::string out;
    for (std::size_t at = svg.find("<path "); at != std::string::npos; at = svg.find("<path ", at + 1))
        out += svg.substr(at, svg.find('\n', at) - at) + "\n";
    return out;
}

}  // namespace

TEST(Svg, LinesBecomeOneStrokeEachThroughTheirCorners) {
    const Image image = drawnImage({
        "#####.....",
        "....#.....",
        "....#...#.",
        ".........#",
        "..#.......",
        "......###.",
        "......#.#.",
        "......###.",
    });
    const std::string svg = svgOf(image);
    EXPECT_EQ(svg.substr(0, svg.find("<path")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"8\" viewBox=\"0 0 10 8\">\n"
              "<g fill=\"none\" stroke=\"#000\" stroke-width=\"1\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n");
    // An L from its end, a diagonal, a dot, then the closed square.
    EXPECT_EQ(paths(svg),
              "<path d=\"M0.5 0.5L4.5 0.5 4.5 2.5\"/>\n"
              "<path d=\"M8.5 2.5L9.5 3.5\"/>\n"
              "<path d=\"M2.5 4.5h0\"/>\n"
              "<path d=\"M6.5 5.5L8.5 5.5 8.5 7.5 6.5 7.5 6.5 5.5\"/>\n");
    EXPECT_EQ(svg.substr(svg.size() - 12), "</g>\n</svg>\n");
    // With a resolution the sides are millimetres: 10 pixels at 300 dpi.
    codec::Metadata m;
    m.xResolution = m.yResolution = 300 / 0.0254;
    EXPECT_NE(svgOf(image, m).find("width=\"0.847mm\" height=\"0.677mm\""), std::string::npos);
}

TEST(Svg, IsWrittenNotRead) {
    const codec::Codec* svg = codec::findByExtension("lines.SVG");
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(svg->format, codec::Format::Svg);
    EXPECT_EQ(svg->decodeRows, nullptr);
    EXPECT_EQ(codec::builtInFormats().find("svg"), std::string::npos) << "the formats read and written";
    const ToolRun run = runTool({"-o", "/nonexistent-dir/x.svg"}, encodeBmp(drawnImage({"#."})));
    EXPECT_EQ(run.status, 1);
}

#ifndef _WIN32
TEST(Svg, RasterisedAgainGivesThePicture) {
    if (!haveCommand("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    if (!codec::codecOf(codec::Format::Png).decodeRows) GTEST_SKIP() << "png is not built in";
    // The plotter recipe's lines on a corner of the sample.
    const ImagePtr sample = codec::readPicture(std::string(IMAGE_SAMPLES) + "/coffee.bmp").image;
    const ImagePtr picture = crop(*sample, 150, 80, 240, 160);
    canny(*picture, 40, 100);
    negate(*picture);
    thin(*picture);
    const std::string dir = makeTempDir();
    writeFile(dir + "/lines.svg", svgOf(*picture));
    ASSERT_EQ(std::system(("rsvg-convert -b white -o " + dir + "/back.png " + dir + "/lines.svg").c_str()), 0);
    const ImagePtr back = codec::readPicture(dir + "/back.png").image;
    ASSERT_EQ(back->width, picture->width);
    ASSERT_EQ(back->height, picture->height);
    // Every black pixel is drawn; a white one stays white unless black
    // closes it in on four sides (a stroke one pixel wide fills such a hole).
    int black = 0;
    const auto isBlack = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < picture->width && y < picture->height && picture->at(x, y).r == 0;
    };
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            const bool dark = back->at(x, y).r < 128;
            black += isBlack(x, y);
            if (isBlack(x, y)) EXPECT_TRUE(dark) << x << ", " << y;
            else if (!(isBlack(x - 1, y) && isBlack(x + 1, y) && isBlack(x, y - 1) && isBlack(x, y + 1)))
                EXPECT_FALSE(dark) << x << ", " << y;
        }
    EXPECT_GT(black, 500);
    std::filesystem::remove_all(dir);
}
#endif
