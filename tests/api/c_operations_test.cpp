// The C API's functions of the geometry and colour options: each gives the
// bytes of its option word through img_apply, and refuses what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/registry.h"
#include "image/image.h"
#include "support/test_support.h"

using namespace img::test;

namespace {

// Holds the C functions against the words they stand for. Two equal pictures from newPicture go
// one through the function and one through img_apply, and bytesOf turns both into strings to
// compare. The second test compares a read that knows its coming words with the command line
// tool's output, and the third gives img_check_chain words alone, with no picture, and looks at
// status and message. Since newPicture uses a fixed seed, any two pictures it returns start out
// the same.
img_image* newPicture() {
    const img::Image source = img::test::randomImage(9, 6, 21, true);
    img_image* image = nullptr;
    EXPECT_EQ(img_from_rgba(reinterpret_cast<const uint8_t*>(source.pixels), 9, 6, 36, &image), IMG_OK);
    EXPECT_EQ(img_sampling(image, 2), IMG_OK);
    return image;
}

// Pixels followed by the size, so that a result with the right bytes in the wrong shape, such as a
// picture turned by 270 degrees, cannot pass as equal.
std::string bytesOf(img_image* image) {
    return std::string(reinterpret_cast<const char*>(img_pixels(image)),
                       4 * static_cast<std::size_t>(img_width(image)) * img_height(image)) +
           std::to_string(img_width(image)) + "x" + std::to_string(img_height(image));
}

}  // namespace

TEST(CApi, GeometryAndColourFunctionsMatchTheirWords) {
    struct Case {
        std::vector<const char*> words;
        std::function<img_status(img_image*)> call;
    };
    const std::vector<Case> cases = {
        {{"-scale", "1.5"}, [](img_image* i) { return img_scale(i, 1.5); }},
        {{"-cover", "4", "4"}, [](img_image* i) { return img_cover(i, 4, 4); }},
        {{"-pad", "12", "5", "1", "2", "3", "200"}, [](img_image* i) { return img_pad(i, 12, 5, 1, 2, 3, 200); }},
        {{"-rotate", "-20"}, [](img_image* i) { return img_rotate(i, -20); }},
        {{"-rotate", "270"}, [](img_image* i) { return img_rotate(i, 270); }},
        {{"-flip"}, [](img_image* i) { return img_flip(i); }},
        {{"-flop"}, [](img_image* i) { return img_flop(i); }},
        {{"-negate"}, [](img_image* i) { return img_negate(i); }},
        {{"-grayscale"}, [](img_image* i) { return img_grayscale(i); }},
        {{"-canny", "20", "60"}, [](img_image* i) { return img_canny(i, 20, 60); }},
        {{"-thin"}, [](img_image* i) { return img_thin(i); }},
        {{"-halve", "2"}, [](img_image* i) { return img_halve(i, 2); }},
    };
    for (const Case& c : cases) {
        // Both pictures are made anew for each case, because the operations change them in place
        // and one case must not feed the next.
        img_image* called = newPicture();
        img_image* applied = newPicture();
        ASSERT_EQ(c.call(called), IMG_OK) << c.words[0];
        ASSERT_EQ(img_apply(&applied, static_cast<int>(c.words.size()), c.words.data()), IMG_OK) << c.words[0];
        EXPECT_EQ(bytesOf(called), bytesOf(applied)) << c.words[0];
        img_destroy(called);
        img_destroy(applied);
    }
    // Refused values leave the image as it was.
    img_image* image = newPicture();
    // One picture serves all the refusals that follow, and a single comparison after the last of
    // them shows that none left a mark.
    const std::string before = bytesOf(image);
    EXPECT_EQ(img_scale(image, 0), IMG_ERROR_OPERATION);
    EXPECT_EQ(img_cover(image, 0, 3), IMG_ERROR_OPERATION);
    EXPECT_EQ(img_pad(image, 3, -1, 0, 0, 0, 0), IMG_ERROR_OPERATION);
    // Setting method 5 succeeds; it is the rotation after it, which has to sample, that is
    // refused. The status of img_sampling alone therefore does not tell whether a method can be
    // used.
    EXPECT_EQ(img_sampling(image, 5), IMG_OK);
    EXPECT_EQ(img_rotate(image, 1), IMG_ERROR_OPERATION);
    EXPECT_EQ(bytesOf(image), before);
    EXPECT_EQ(img_flip(nullptr), IMG_ERROR_ARGUMENT);
    img_destroy(image);
}

TEST(CApi, ReadForItsWordsScalesOnLoadAsTheToolDoes) {
    if (!img::codec::codecOf(img::codec::Format::Jpeg).encodeRows) GTEST_SKIP() << "jpeg is not built in";
    const std::string jpeg = runTool({"-format", "jpeg"}, encodeBmp(randomImage(400, 300, 5))).out;
    const std::vector<const char*> words = {"-thumbnail", "50", "50", "-format", "png"};
    // The tool reads the JPEG at 1/2, 1/4 or 1/8 before its -thumbnail.
    const ToolRun tool = runTool({"-thumbnail", "50", "50", "-format", "bmp"}, jpeg);
    ASSERT_EQ(tool.status, 0) << tool.err;
    img_image* hinted = nullptr;
    img_image* plain = nullptr;
    // The count of 3 passes just -thumbnail 50 50 and leaves the -format words out. The same three
    // words must then be applied to the result, since the read only makes the picture smaller and
    // does not finish the thumbnail.
    ASSERT_EQ(img_read_memory_for(jpeg.data(), jpeg.size(), 3, words.data(), &hinted), IMG_OK) << img_last_error_message();
    ASSERT_EQ(img_read_memory(jpeg.data(), jpeg.size(), &plain), IMG_OK);
    EXPECT_LT(img_width(hinted), img_width(plain)) << "decoded smaller";
    ASSERT_EQ(img_apply(&hinted, 3, words.data()), IMG_OK);
    const img::ImagePtr fromTool = decodeBmp(tool.out);
    // 400 x 300 fitted into 50 x 50 is 50 wide and 300 * 50 / 400 = 37.5 high, which comes out as
    // 38. The size is written out here to match the ending that bytesOf adds.
    EXPECT_EQ(bytesOf(hinted), std::string(reinterpret_cast<const char*>(fromTool->pixels), 4 * static_cast<std::size_t>(fromTool->pixelCount)) + "50x38");
    img_destroy(hinted);
    img_destroy(plain);
    EXPECT_EQ(img_read_memory_for(jpeg.data(), jpeg.size(), -1, nullptr, &plain), IMG_ERROR_ARGUMENT);
}

TEST(CApi, CheckChainRefusesWhatTheToolRefusesBeforeReading) {
    struct Case {
        std::vector<const char*> words;
        img_status status;
        std::string message;
    };
    // The statuses tell the kinds of refusal apart: a misspelt or short option is a usage error,
    // an unknown format is unsupported, and a quality outside 1..100 counts as an output error.
    const std::vector<Case> cases = {
        {{"-blur", "3", "-o", "x.bmp"}, IMG_OK, ""},
        {{"-strip", "gps", "-o", "x.ppm"}, IMG_OK, ""},
        {{"-thumbnial", "3"}, IMG_ERROR_USAGE, "invalid option: -thumbnial"},
        {{"-blur"}, IMG_ERROR_USAGE, "Too few arguments for -blur"},
        {{"-format", "jpeg2"}, IMG_ERROR_UNSUPPORTED, "unknown picture format jpeg2"},
        {{"-crop", "0", "0", "5"}, IMG_ERROR_USAGE, "Too few arguments for -crop"},
        {{"-quality", "0"}, IMG_ERROR_OUTPUT, "quality 0 out of range (1..100)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(img_check_chain(static_cast<int>(c.words.size()), c.words.data()), c.status) << c.words[0];
        // Only the start of the message is compared, as long as the expected text. For the two
        // accepted chains that text is empty, so their status alone decides.
        EXPECT_EQ(std::string(img_last_error_message()).substr(0, c.message.size()), c.message) << c.words[0];
    }
}
