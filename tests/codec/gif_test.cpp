/*
 * Checks decodeGif and encodeGif against giflib called directly. For reading, giflibFile writes
 * small files whose every pixel can be worked out from its position, and giflibReading turns the
 * first frame of a file into an Image to compare with the decoder's. For writing, generated
 * pictures go through encodeGif and are read back, in several tests by giflibReading as well as by
 * decodeGif. The later tests cover cut, garbled and oversized files, the frames after the first,
 * delays, loop counts and extension blocks. Without IMAGE_HAVE_GIF a single skipped test takes the
 * place of all of this.
 */
#ifdef IMAGE_HAVE_GIF
#include <gif_lib.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec_checks.h"
#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/palette.h"
#include "codec/read.h"
#include "image/error.hpp"
#include "support/test_support.h"

namespace img::codec {
namespace {

using test::pixelDifference;

#ifndef IMAGE_HAVE_GIF

TEST(Gif, NotBuiltIn) { GTEST_SKIP() << "GIF is left out of this build: giflib was not found"; }

#else

using Bytes = std::vector<std::uint8_t>;

// One frame for giflibFile to write, placed in screen pixels. The cases fill it by position, so
// the order of the fields matters: {2, 3, 5, 4, false, true, 3} is a 5 x 4 frame at (2, 3), not
// interlaced, with a local table and index 3 transparent.
struct Frame {
    int left, top, width, height;
    // Changes only the order in which rows are stored, so the picture read back must be the same
    // with or without it.
    bool interlace = false;
    bool localMap = false;
    int transparent = NO_TRANSPARENT_COLOR;
};

// Entry of the fixture tables for an index from 0 to 15. Red alone tells all entries apart, and
// the local table has 5 more red than the global one, so a pixel looked up in the wrong table
// shows. Index 8 gives (128, 183, 24) globally and (133, 183, 24) locally.
GifColorType colour(int index, bool local) {
    return GifColorType{static_cast<GifByteType>(index * 16 + (local ? 5 : 0)), static_cast<GifByteType>(255 - index * 9),
                        static_cast<GifByteType>(index * 3)};
}

// Palette index of a frame's pixel, counted from the frame's own corner and not the screen's.
// Steps of 3 along a row and 5 down a column make neighbours differ, so a shifted or swapped row
// is noticed. Pixel (1, 1) has index 8.
int indexAt(int x, int y) { return (x * 3 + y * 5) % 16; }

// Output callback for giflib: UserData is the vector handed to EGifOpen, and each call appends to
// it. giflib compares the returned count with the one it asked for, so returning n reports
// success.
int writeToVector(GifFileType* gif, const GifByteType* bytes, int n) {
    auto& out = *static_cast<Bytes*>(gif->UserData);
    out.insert(out.end(), bytes, bytes + n);
    return n;
}

// giflib 5.2 loses its copy of a frame's local table when the next frame
// begins or the file closes: the writer of these fixtures frees it itself.
void dropLocalTable(GifFileType* gif) {
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
}

// A GIF written by giflib itself: a 16-colour global table, then the frames.
Bytes giflibFile(int screenWidth, int screenHeight, const std::vector<Frame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, writeToVector, &error);
    EXPECT_NE(gif, nullptr);
    // Asks for GIF89a, the version that defines the graphics control extension written before each
    // frame below.
    EGifSetGifVersion(gif, true);
    const auto table = [](bool local) {
        GifColorType colours[16];
        for (int i = 0; i < 16; ++i) colours[i] = colour(i, local);
        return GifMakeMapObject(16, colours);
    };
    // giflib keeps its own copy of the table, so this one is freed as soon as the screen
    // descriptor is written.
    ColorMapObject* global = table(false);
    EXPECT_EQ(EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global), GIF_OK);
    GifFreeMapObject(global);
    for (const Frame& f : frames) {
        // Disposal, user input flag, delay and transparent index, in that order. The block is
        // written even for a frame without transparency, and it has to come before the image
        // descriptor it applies to.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block), GIF_OK);
        dropLocalTable(gif);
        // With no local table the null pointer makes giflib write a frame that uses the global
        // one, and GifFreeMapObject below accepts null.
        ColorMapObject* local = f.localMap ? table(true) : nullptr;
        EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local), GIF_OK);
        GifFreeMapObject(local);
        std::vector<int> rows;
        // giflib stores lines in the order it is given them, so the caller has to interlace. The
        // four passes start at rows 0, 4, 2 and 1 and step by 8, 8, 4 and 2: for 11 rows that
        // gives 0 8, 4, 2 6 10, 1 3 5 7 9.
        if (f.interlace) {
            for (int pass : {0, 1, 2, 3})
                for (int y = (int[]){0, 4, 2, 1}[pass]; y < f.height; y += (int[]){8, 8, 4, 2}[pass]) rows.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) rows.push_back(y);
        }
        std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
        // Indices come from the row's place in the picture, y, and not from its turn in the file;
        // that is what makes an interlaced fixture show the same picture as a plain one.
        for (int y : rows) {
            for (int x = 0; x < f.width; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(indexAt(x, y));
            EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
        }
    }
    dropLocalTable(gif);
    // Closing writes the trailer byte through writeToVector, so it must come before out is
    // returned.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return out;
}

// The first frame as giflib's own full read gives it, placed on the screen.
Image giflibReading(const Bytes& file) {
    // Read position in the file, shared with the callback through UserData. It lives on this stack
    // frame, which is enough because gif is closed before the function returns.
    struct Source {
        const Bytes* bytes;
        std::size_t pos;
    } source{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source,
                                [](GifFileType* g, GifByteType* out, int n) {
                                    auto& s = *static_cast<Source*>(g->UserData);
                                    // Near the end of the bytes the callback hands over fewer than
                                    // asked, down to 0, which giflib takes as a failed read.
                                    const int count = std::min<int>(n, static_cast<int>(s.bytes->size() - s.pos));
                                    std::copy_n(s.bytes->data() + s.pos, count, out);
                                    s.pos += static_cast<std::size_t>(count);
                                    return count;
                                },
                                &error);
    EXPECT_NE(gif, nullptr);
    // DGifSlurp reads every frame and puts interlaced rows back in picture order, so RasterBits
    // can be indexed by y * Width + x below.
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    const SavedImage& frame = gif->SavedImages[0];
    const GifImageDesc& d = frame.ImageDesc;
    GraphicsControlBlock control;
    // Where the frame has no graphics control extension, giflib fills in NO_TRANSPARENT_COLOR,
    // which is negative and so matches no index.
    DGifSavedExtensionToGCB(gif, 0, &control);
    // A frame's local table takes the place of the global one for that frame.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // The canvas grows to hold a frame that reaches past the screen: a 5 x 5 frame at (2, 1) on a
    // 4 x 4 screen gives max(4, 7) by max(4, 6), so 7 x 6.
    Image image(std::max(gif->SWidth, d.Left + d.Width), std::max(gif->SHeight, d.Top + d.Height));
    // Whatever the frame leaves uncovered, and its transparent pixels, stay at zero in all four
    // components, which is also what the decoder is expected to give.
    std::fill_n(image.pixels, image.pixelCount, Pixel{0, 0, 0, 0});
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            const int index = frame.RasterBits[y * d.Width + x];
            if (index == control.TransparentColor) continue;
            const GifColorType& c = map->Colors[index];
            image.at(d.Left + x, d.Top + y) = Pixel{c.Red, c.Green, c.Blue, 255};
        }
    DGifCloseFile(gif, &error);
    return image;
}

// Each case is checked twice: the whole picture against giflibReading, then single pixels against
// values computed here, so that an error shared by both readers would still show.
TEST(Gif, FirstFramePlacedOnTheScreenAsGiflibReadsIt) {
    const struct {
        const char* what;
        int screenWidth, screenHeight;
        std::vector<Frame> frames;
        int width, height;
    } cases[] = {
        {"frame fills the screen", 7, 5, {{0, 0, 7, 5}}, 7, 5},
        {"offset frame, local table, transparency, a second frame", 9, 8,
         {{2, 3, 5, 4, false, true, 3}, {0, 0, 9, 8}}, 9, 8},
        {"interlaced", 6, 11, {{0, 0, 6, 11, true}}, 6, 11},
        {"frame reaching past the screen", 4, 4, {{2, 1, 5, 5}}, 7, 6},
    };
    for (const auto& c : cases) {
        const Bytes file = giflibFile(c.screenWidth, c.screenHeight, c.frames);
        ASSERT_TRUE(detectGif(file.data(), file.size()));
        const Decoded decoded = decodeGif(file.data(), file.size());
        EXPECT_EQ(decoded.format, Format::Gif);
        EXPECT_EQ(decoded.image->width, c.width) << c.what;
        EXPECT_EQ(decoded.image->height, c.height) << c.what;
        const Image reference = giflibReading(file);
        EXPECT_EQ(pixelDifference(reference, *decoded.image), "") << c.what;
        // The reference itself: one pixel of the frame and one outside it.
        const Frame& f = c.frames[0];
        // indexAt(1, 1) is 8, which is not the transparent index of any first frame in the cases,
        // so this pixel is always opaque.
        const GifColorType expected = colour(indexAt(1, 1), f.localMap);
        EXPECT_EQ(decoded.image->at(f.left + 1, f.top + 1), (Pixel{expected.Red, expected.Green, expected.Blue, 255}));
        // Only a frame set in from the left leaves (0, 0) uncovered. In the second case a later
        // frame does cover it, so a clear pixel here also shows that image holds the first frame
        // alone.
        if (f.left > 0) {
            EXPECT_EQ(decoded.image->at(0, 0), (Pixel{0, 0, 0, 0})) << c.what;
        }
    }
}

// A picture with fewer than or exactly the given number of colours, at most 256. Red equals c and
// keeps the colours apart even where c * 3 wraps around in green. Every fifth pixel can be a hole,
// with a colour of 9, 9, 9 beneath that a GIF has no way to keep.
Image paletted(int width, int height, int colours, bool withHoles) {
    Image image(width, height);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        // 37 shares no factor with 256, so the 512 pixels of a 32 x 16 picture go through all 256
        // colours exactly twice.
        const int c = (i * 37) % colours;
        image.pixels[i] = Pixel{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c * 3), 200, 255};
        if (withHoles && i % 5 == 0) image.pixels[i] = Pixel{9, 9, 9, 0};
    }
    return image;
}

// What a pixel reads back as when the picture fits the palette exactly.
Image cleared(Image image) {
    for (std::int32_t i = 0; i < image.pixelCount; ++i)
        if (image.pixels[i].a == 0) image.pixels[i] = Pixel{0, 0, 0, 0};
    return image;
}

TEST(Gif, WriterPaletteIsExactWhereItFits) {
    const struct {
        const char* what;
        Image image;
    } cases[] = {
        {"256 opaque colours", paletted(32, 16, 256, false)},
        {"255 colours and transparency", paletted(32, 16, 255, true)},
        {"one pixel", paletted(1, 1, 1, false)},
        {"two colours", paletted(3, 2, 2, false)},
    };
    for (const auto& c : cases) {
        Bytes file;
        encodeGif(c.image, {}, {}, file);
        EXPECT_EQ(pixelDifference(cleared(c.image), *decodeGif(file.data(), file.size()).image), "") << c.what;
        EXPECT_EQ(pixelDifference(giflibReading(file), *decodeGif(file.data(), file.size()).image), "") << c.what;
    }
    // Partial alpha is cut at 128; the colours still fit, so they stay.
    Image soft = paletted(8, 8, 40, false);
    // Alpha runs from 0 to 252 in steps of 4, so pixel 31 has 124 and is cleared, while pixel 32
    // has exactly 128 and must become opaque.
    for (std::int32_t i = 0; i < soft.pixelCount; ++i) soft.pixels[i].a = static_cast<std::uint8_t>(i * 4);
    Bytes file;
    encodeGif(soft, {}, {}, file);
    const ImagePtr back = decodeGif(file.data(), file.size()).image;
    for (std::int32_t i = 0; i < soft.pixelCount; ++i) {
        Pixel expected = soft.pixels[i];
        expected.a = expected.a < 128 ? 0 : 255;
        if (expected.a == 0) expected = Pixel{0, 0, 0, 0};
        EXPECT_EQ(back->pixels[i], expected) << i;
    }
}

// A smooth picture of far more than 256 colours, as photographs are.
Image gradient(int width, int height) {
    // Both sides must be at least 2, since the red and green ramps divide by the side less one.
    Image image(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.at(x, y) = Pixel{static_cast<std::uint8_t>(x * 255 / (width - 1)),
                                   static_cast<std::uint8_t>(y * 255 / (height - 1)),
                                   static_cast<std::uint8_t>((x + y) * 255 / (width + height - 2)), 255};
    return image;
}

// Too many colours: the file holds the median-cut palette and the diffused
// indices of codec/palette.h, exactly; a pixel below alpha 128 is transparent.
TEST(Gif, WriterDiffusesManyColoursOntoAnAdaptivePalette) {
    for (const bool holes : {false, true}) {
        Image many = gradient(40, 30);
        if (holes)
            for (std::int32_t i = 0; i < many.pixelCount; i += 7) many.pixels[i].a = 100;
        Bytes file;
        encodeGif(many, {}, {}, file);
        // With holes one of the 256 indices, 255, is set aside for transparent pixels, which
        // leaves 255 for colours; without holes all 256 hold colours.
        const std::vector<Colour> palette = medianCutPalette(many, 128, holes ? 255 : 256);
        const std::vector<std::uint8_t> indices = ditherToPalette(many, palette, 128, 255);
        const ImagePtr back = decodeGif(file.data(), file.size()).image;
        EXPECT_EQ(pixelDifference(giflibReading(file), *back), "");
        for (std::int32_t i = 0; i < many.pixelCount; ++i) {
            const std::uint8_t k = indices[static_cast<std::size_t>(i)];
            // Alpha is looked at first, so the index of a transparent pixel is never used to look
            // up a colour.
            const Pixel expected = many.pixels[i].a < 128 ? Pixel{0, 0, 0, 0}
                                                          : Pixel{palette[k].r, palette[k].g, palette[k].b, 255};
            ASSERT_EQ(back->pixels[i], expected) << "pixel " << i << (holes ? " with holes" : "");
        }
    }
    Bytes out;
    EXPECT_THROW(encodeGif(Image(0, 2), {}, {}, out), Error);
    // A GIF stores each side in 16 bits, so 65535 is the largest it can hold. A refused picture
    // must also leave the output without a single byte.
    EXPECT_THROW(encodeGif(Image(65536, 1), {}, {}, out), Error);
    EXPECT_TRUE(out.empty());
}

// No bands: every 8 x 8 block keeps its mean colour within two levels, where
// a fixed palette without diffusion is off by up to 25; the blocks along the
// border, where error leaves the picture, within six.
TEST(Gif, SmoothPicturesKeepTheirLocalMeans) {
    const Image smooth = gradient(256, 128);
    Bytes file;
    encodeGif(smooth, {}, {}, file);
    const ImagePtr back = decodeGif(file.data(), file.size()).image;
    // worst collects the blocks inside the picture and edge those on its border, since the two
    // have different bounds.
    int worst = 0, edge = 0;
    for (std::int32_t by = 0; by < 128; by += 8)
        for (std::int32_t bx = 0; bx < 256; bx += 8)
            for (const auto c : {&Pixel::r, &Pixel::g, &Pixel::b}) {
                // Sums of one component over the 64 pixels of a block. The division by 64 further
                // down drops the remainder, so a summed gap of 191 counts as 2 and passes, while
                // 192 counts as 3 and fails.
                int a = 0, b = 0;
                for (std::int32_t y = by; y < by + 8; ++y)
                    for (std::int32_t x = bx; x < bx + 8; ++x) {
                        a += smooth.at(x, y).*c;
                        b += back->at(x, y).*c;
                    }
                const bool border = bx == 0 || by == 0 || bx == 248 || by == 120;
                (border ? edge : worst) = std::max(border ? edge : worst, std::abs(a - b) / 64);
            }
    EXPECT_LE(worst, 2);
    EXPECT_LE(edge, 6);
}

TEST(Gif, DamagedAndOversizedFilesFail) {
    for (bool interlace : {false, true}) {
        const Bytes file = giflibFile(6, 5, {{1, 1, 5, 4, interlace, true, 2}});
        // Only the last byte, the trailer, is not needed for the first frame.
        test::expectCutsFail(decodeGif, file, giflibReading(file), 1);
    }
    // The first half is left alone, so the signature and the screen size still read as a GIF and
    // the failure has to come from what follows.
    Bytes garbled = giflibFile(6, 5, {{0, 0, 6, 5}});
    for (std::size_t at = garbled.size() / 2; at < garbled.size(); ++at) garbled[at] = 0xff;
    EXPECT_THROW(decodeGif(garbled.data(), garbled.size()), Error);

    // A well-formed file with nothing in it: signature, 1 x 1 screen without a global table, then
    // the trailer at once. With no frame there is no picture to return, so it must fail.
    const Bytes noFrame = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    EXPECT_THROW(decodeGif(noFrame.data(), noFrame.size()), Error);

    // Claims the data cannot back: refused before the canvas is made.
    const struct {
        const char* what;
        Bytes file;
        // Text that must occur in the error message, so that a file refused by some other check
        // does not pass for the one meant.
        const char* reason;
    } hostile[] = {
        {"65535 x 65535 screen", giflibFile(65535, 65535, {{0, 0, 1, 1}}), "too large"},
        {"1 x 1 frame on a 20000 x 20000 screen", giflibFile(20000, 20000, {{0, 0, 1, 1}}), "canvas limit"},
        {"17 frames of 1 x 1 on a 4096 x 4096 screen",
         giflibFile(4096, 4096, std::vector<Frame>(17, Frame{0, 0, 1, 1})), "canvas limit"},
        // A first frame big enough for the canvas, then frames of a pixel each.
        {"33 frames on a 2900 x 2900 screen", [] {
             // Each of the 33 frames would be shown on a full canvas of 8,410,000 pixels,
             // 277,530,000 in all, though the file holds data for the first frame's 4,350,000 and
             // one pixel for each of the others.
             std::vector<Frame> frames(33, Frame{0, 0, 1, 1});
             frames[0] = Frame{0, 0, 2900, 1500};
             return giflibFile(2900, 2900, frames);
         }(), "animation limit"},
    };
    for (const auto& c : hostile) {
        try {
            decodeGif(c.file.data(), c.file.size());
            ADD_FAILURE() << c.what << " decoded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// Asked for the first frame alone, the decoder stops after it and counts the
// others from their blocks: a file cut inside its last frame, which a whole
// read refuses, still gives its first frame and the count.
TEST(Gif, FirstFrameOnlyCountsTheOthers) {
    // The middle frame has a local table, so counting it without decoding means stepping over that
    // table as well as its data blocks.
    const Bytes file = giflibFile(6, 5, {{0, 0, 6, 5}, {2, 1, 3, 2, false, true, 4}, {0, 0, 6, 5}});
    const Decoded whole = decodeGif(file.data(), file.size());
    ASSERT_EQ(whole.frames.frameCount(), 3u);
    const Decoded first = test::firstFrameOnly(file);
    EXPECT_EQ(pixelDifference(*whole.image, *first.image), "");
    EXPECT_TRUE(first.frames.moreFrames.empty());
    EXPECT_EQ(first.frames.frameCount(), 3u);
    EXPECT_EQ(first.metadata.frames, 3);
    // The six bytes are the trailer, the zero that ends the last frame's data and four bytes of
    // the data itself, so the cut falls inside that frame.
    const Bytes cut(file.begin(), file.end() - 6);
    EXPECT_THROW(decodeGif(cut.data(), cut.size()), Error);
    EXPECT_EQ(test::firstFrameOnly(cut).frames.frameCount(), 3u);
    EXPECT_EQ(test::firstFrameOnly(giflibFile(6, 5, {{0, 0, 6, 5}})).frames.frameCount(), 1u);
}

// Each frame is drawn over what the one before left, a transparent index
// letting it show through.
TEST(Gif, FramesAreReadAsTheyAreShown) {
    const Bytes file = giflibFile(6, 5, {{0, 0, 6, 5}, {2, 1, 3, 2, false, true, 4}});
    const Decoded decoded = decodeGif(file.data(), file.size());
    ASSERT_EQ(decoded.frames.frameCount(), 2u);
    EXPECT_EQ(decoded.frames.loops, 1);  // no loop extension: it plays once
    // The second frame covers only part of the screen, so the expected picture starts as a copy of
    // the first and only the 3 x 2 area at (2, 1) is drawn over. Frame pixel (1, 1), of index 8,
    // lands at (3, 2) as (133, 183, 24).
    Image expected = *decoded.image;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            if (indexAt(x, y) == 4) continue;
            const GifColorType c = colour(indexAt(x, y), true);
            expected.at(2 + x, 1 + y) = Pixel{c.Red, c.Green, c.Blue, 255};
        }
    EXPECT_EQ(pixelDifference(expected, decoded.frames.moreFrames[0]), "");
    // Missing only its trailer, the file still gives both frames.
    const Bytes cut(file.begin(), file.end() - 1);
    EXPECT_EQ(decodeGif(cut.data(), cut.size()).frames.frameCount(), 2u);
}

// An animation written reads back frame for frame, with its delays (in
// hundredths of a second) and loop count.
TEST(Gif, AnimationsRoundTrip) {
    // The holes of the first of these lie over opaque pixels of the frame before it. They must
    // read back clear, so the writer cannot simply leave the earlier frame showing through.
    const std::vector<Image> rest = {paletted(9, 7, 30, true), cleared(paletted(9, 7, 200, false))};
    const struct {
        std::int32_t loops;
        // One delay for each of the three frames, starting with the picture passed to encodeGif
        // itself, which is not part of moreFrames.
        std::vector<std::int32_t> delays;
    } cases[] = {{0, {40, 1000, 70}}, {1, {10, 20, 30}}, {5, {0, 100, 250}}};
    for (const auto& c : cases) {
        Frames frames;
        frames.moreFrames = rest;
        frames.delays = c.delays;
        frames.loops = c.loops;
        WriteOptions options;
        // options holds only a pointer, so frames has to stay alive until encodeGif returns.
        options.frames = &frames;
        Bytes file;
        encodeGif(cleared(paletted(9, 7, 12, false)), {}, options, file);
        const Decoded back = decodeGif(file.data(), file.size());
        ASSERT_EQ(back.frames.frameCount(), 3u);
        EXPECT_EQ(pixelDifference(cleared(paletted(9, 7, 12, false)), *back.image), "");
        for (std::size_t k = 0; k < rest.size(); ++k)
            EXPECT_EQ(pixelDifference(cleared(rest[k]), back.frames.moreFrames[k]), "") << k;
        EXPECT_EQ(back.frames.delays, c.delays);
        EXPECT_EQ(back.frames.loops, c.loops);
    }
}

// Comments and the application blocks the reader ignores, of any length,
// are dropped as they arrive; the loop count's block is kept.
TEST(Gif, IgnoredBlocksAreNotHeld) {
    const std::vector<Image> rest = {paletted(9, 7, 30, true)};
    Frames frames;
    frames.moreFrames = rest;
    frames.delays = {40, 70};
    frames.loops = 5;
    WriteOptions options;
    options.frames = &frames;
    Bytes file;
    encodeGif(cleared(paletted(9, 7, 12, false)), {}, options, file);
    // Builds one extension block: introducer 0x21, label, an optional first sub-block, then full
    // sub-blocks of 255 bytes and a zero to end them. first must fit its one-byte length.
    const auto blocks = [](std::uint8_t label, const std::string& first, std::size_t bytes) {
        Bytes out = {0x21, label};
        if (!first.empty()) {
            out.push_back(static_cast<std::uint8_t>(first.size()));
            out.insert(out.end(), first.begin(), first.end());
        }
        // A remainder below 255 is left out, so 300000 gives 1176 sub-blocks holding 299,880
        // bytes.
        for (; bytes >= 255; bytes -= 255) {
            out.push_back(255);
            out.insert(out.end(), 255, 'c');
        }
        out.push_back(0);
        return out;
    };
    // Signature and screen descriptor take 13 bytes. Bit 7 of the flags at byte 10 says whether a
    // global table follows, and the low three bits n give its 2^(n+1) entries of 3 bytes: n = 3
    // means 48 bytes, so the blocks would start at 61.
    const std::size_t screenEnd = 13 + ((file[10] & 0x80) ? std::size_t{3} << ((file[10] & 7) + 1) : 0);
    // The extra blocks go between the global table and the first block of the original file, the
    // earliest place where extensions may stand, so the reader meets them before any frame or the
    // loop count.
    Bytes padded(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(screenEnd));
    for (const Bytes& b : {blocks(0xFE, "", 300000), blocks(0xFF, "XMP DataXMP", 3000)}) padded.insert(padded.end(), b.begin(), b.end());
    padded.insert(padded.end(), file.begin() + static_cast<std::ptrdiff_t>(screenEnd), file.end());

    const Decoded plain = readPicture(file.data(), file.size());
    const Decoded read = readPicture(padded.data(), padded.size());
    EXPECT_EQ(pixelDifference(*plain.image, *read.image), "");
    ASSERT_EQ(read.frames.frameCount(), 2u);
    EXPECT_EQ(pixelDifference(plain.frames.moreFrames[0], read.frames.moreFrames[0]), "");
    EXPECT_EQ(read.frames.delays, plain.frames.delays);
    EXPECT_EQ(read.frames.loops, 5);
    try {
        // Ends about 1000 bytes into the long comment, before any frame. Skipping a block must
        // still notice that the data ran out, and report it as truncated.
        readPicture(padded.data(), screenEnd + 1000);
        ADD_FAILURE() << "a file cut in its comment decoded";
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.kind(), Fault::Truncated) << e.what();
    }
}

#endif

}  // namespace
}  // namespace img::codec
