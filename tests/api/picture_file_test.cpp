/*
 * Takes pictures through a read and a write that share one PictureInfo: the read fills the record,
 * and the same record handed to the write puts frames, metadata and settings into the new file.
 * The codec layer below makes the inputs and decodes the results. The GIF goes through files in
 * the fixture's folder, the PNG through bytes in memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "codec/codec_checks.h"
#include "codec/metadata.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "support/metadata_blocks.h"
#include "support/test_support.h"

namespace img {
namespace {

using test::pixelDifference;
using test::uniformImage;

// What a read fills in the one record is what the next write carries.
class PictureRecord : public test::TempFiles {};

TEST_F(PictureRecord, AnAnimationsFramesGoFromTheReadToTheWrite) {
    if (!codec::codecOf(codec::Format::Gif).encodeRows) GTEST_SKIP() << "gif is not built in";
    codec::Frames frames;
    frames.moreFrames = {uniformImage(4, 3, Pixel{0, 0, 255, 255}), uniformImage(4, 3, Pixel{0, 255, 0, 255})};
    frames.delays = {40, 70, 120};
    frames.loops = 3;
    codec::WriteOptions options;
    // The options hold a pointer, so frames must outlive the write.
    options.frames = &frames;
    codec::writePicture(uniformImage(4, 3, Pixel{255, 0, 0, 255}), codec::Format::Gif, {}, options, dir + "/in.gif");

    PictureInfo info;
    const ImagePtr picture = readPicture((dir + "/in.gif").c_str(), info);
    EXPECT_EQ(info.format, "gif");
    ASSERT_EQ(info.frameCount(), 3u);
    EXPECT_EQ(info.delays, frames.delays);
    EXPECT_EQ(info.loops, 3);
    writePicture(*picture, (dir + "/out.gif").c_str(), info);

    const codec::Decoded back = codec::readPicture(dir + "/out.gif");
    // The count includes the first picture: 1 plus the 2 in moreFrames. A wrong count ends the
    // test here, before the loop indexes moreFrames.
    ASSERT_EQ(back.frames.frameCount(), 3u);
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_EQ(pixelDifference(frames.moreFrames[k], back.frames.moreFrames[k]), "") << k;
    EXPECT_EQ(back.frames.delays, frames.delays);
    EXPECT_EQ(back.frames.loops, 3);
}

TEST_F(PictureRecord, BlocksGoOnLessWhatStripLeavesOut) {
    if (!codec::codecOf(codec::Format::Png).encodeRows) GTEST_SKIP() << "png is not built in";
    codec::Metadata blocks;
    blocks.xResolution = blocks.yResolution = 3780;
    blocks.exif = test::cameraExif(false, 5, 4);
    blocks.iccProfile = test::namedProfile("Record", false);
    blocks.texts = {{"Comment", "kept"}};
    const std::vector<std::uint8_t> file = codec::encodePicture(test::randomImage(5, 4, 1), codec::Format::Png, blocks, {});
    // EXIF is compared with what metadataForWriting makes of it for a 5 x 4 picture; the profile
    // and texts must come back as given.
    const codec::Metadata written = codec::metadataForWriting(blocks, 5, 4);

    PictureInfo info;
    const ImagePtr picture = readPicture(file.data(), file.size(), info);
    EXPECT_EQ(info.format, "png");
    EXPECT_EQ(info.exif, written.exif);
    EXPECT_EQ(info.iccProfile, blocks.iccProfile);
    EXPECT_EQ(info.texts, blocks.texts);

    // Set after the read, so the record still holds the EXIF block and the flag alone keeps it out
    // of the write.
    info.stripParts = PictureInfo::StripExif;
    const std::vector<std::uint8_t> again = encodePicture(*picture, "png", info);
    const codec::Decoded back = codec::readPicture(again.data(), again.size());
    EXPECT_TRUE(back.metadata.exif.empty());
    EXPECT_EQ(back.metadata.iccProfile, blocks.iccProfile);
    EXPECT_EQ(back.metadata.texts, blocks.texts);
    EXPECT_NEAR(back.metadata.xResolution, 3780, 1);

    // The write settings are the record's too, checked as every write checks them.
    info.quality = 101;
    // PNG is lossless, yet a quality one past the limit of 100 is still refused.
    EXPECT_THROW(encodePicture(*picture, "png", info), OutputError);
}

}  // namespace
}  // namespace img
