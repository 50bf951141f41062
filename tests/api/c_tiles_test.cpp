// img_tiles and img_picture_size: the tool's pyramid from a picture in
// memory, the size from a file's header, and failures as statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/temp_files.h"
#include "image/image.h"
#include "support/test_support.h"
#include "tiles/tiles_test_support.h"

namespace img::test {
namespace {

using CTiles = TempFiles;

// Writes one zoomify pyramid with the tool and one with img_tiles from the same bitmap, each into
// its own directory, and compares the files found below the two. The same handle then goes through
// the refusals: a target already written, an unknown layout and a null image. The size check works
// from file names alone and needs no handle.
TEST_F(CTiles, WritesTheToolsPyramidAndTellsASize) {
    const std::string in = file("in.bmp", encodeBmp(randomImage(150, 97, 3)));
    std::filesystem::create_directory(dir + "/tool");
    std::filesystem::create_directory(dir + "/c");
    const ToolRun run = runTool({"-i", in, "-tile-size", "32", "-tile-format", "pam", "-tiles", "zoomify", dir + "/tool/z"}, "");
    ASSERT_EQ(run.status, 0) << run.err;

    img_image* image = nullptr;
    ASSERT_EQ(img_read_file(in.c_str(), &image), IMG_OK);
    // The 32 and "pam" repeat the tool's -tile-size and -tile-format words above; the two pyramids
    // can only agree while both places are changed together.
    const img_tile_options options{32, -1, "pam", 0};
    EXPECT_EQ(img_tiles(image, "zoomify", (dir + "/c/z").c_str(), &options), IMG_OK) << img_last_error_message();
    EXPECT_TRUE(filesBelow(dir + "/tool") == filesBelow(dir + "/c"));
    // Two empty listings would be equal too, so this makes sure that there was something to
    // compare.
    EXPECT_GT(filesBelow(dir + "/c").size(), 5u);

    EXPECT_NE(img_tiles(image, "zoomify", (dir + "/c/z").c_str(), &options), IMG_OK);
    EXPECT_NE(std::string(img_last_error_message()).find("exists"), std::string::npos) << img_last_error_message();
    EXPECT_NE(img_tiles(image, "maps", (dir + "/c/m").c_str(), nullptr), IMG_OK);
    EXPECT_NE(std::string(img_last_error_message()).find("no such layout"), std::string::npos);
    EXPECT_EQ(img_tiles(nullptr, "dz", (dir + "/c/n").c_str(), nullptr), IMG_ERROR_ARGUMENT);
    img_destroy(image);

    std::int32_t w = 0, h = 0;
    EXPECT_EQ(img_picture_size(in.c_str(), &w, &h), IMG_OK);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 97);
    EXPECT_EQ(img_picture_size((dir + "/none.png").c_str(), &w, &h), IMG_ERROR_INPUT);
    const std::string bad = file("bad.bmp", "BM this is no picture");
    EXPECT_EQ(img_picture_size(bad.c_str(), &w, &h), IMG_ERROR_INPUT);
}

}  // namespace
}  // namespace img::test
