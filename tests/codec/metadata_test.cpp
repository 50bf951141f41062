// EXIF, XMP and IPTC blocks: the checks a block read passes, the EXIF
// written with an upright picture, and each format's round trip.
#include "codec/metadata.h"

#include <gtest/gtest.h>
#if IMAGE_HAVE_PNG
#include <zlib.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/exif.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "support/metadata_blocks.h"
#include "support/test_support.h"

namespace img::codec {
namespace {

using test::cameraExif;
using test::ExifBuilder;
using test::namedProfile;

// The value of a SHORT or LONG tag in the directory holding it, or -1.
long tagValue(const std::vector<std::uint8_t>& block, std::uint16_t wanted) {
    // Offsets are followed without bounds checks, so pass only blocks that exifFault accepts.
    const bool big = block[0] == 'M';
    const auto u16 = [&](std::size_t at) { return big ? block[at] << 8 | block[at + 1] : block[at + 1] << 8 | block[at]; };
    const auto u32 = [&](std::size_t at) {
        return big ? std::uint32_t(u16(at)) << 16 | u16(at + 2) : std::uint32_t(u16(at + 2)) << 16 | u16(at);
    };
    // A work list that starts with the directory named at byte 4 and grows when an Exif pointer is
    // met. Links to a next directory are not followed.
    std::vector<std::size_t> directories{u32(4)};
    // Walks by index because push_back may move the vector's storage during the loop.
    for (std::size_t d = 0; d < directories.size(); ++d) {
        const std::size_t at = directories[d];
        for (int i = 0; i < u16(at); ++i) {
            // An entry takes 12 bytes after the 2-byte count: tag at 0, type at 2, count at 4,
            // value at 8. Entry 1 of a directory at 8 thus starts at 22.
            const std::size_t e = at + 2 + 12 * i;
            if (u16(e) == 0x8769) directories.push_back(u32(e + 8));
            // Type 3 is SHORT and fills only the first two of the four value bytes. Read as a
            // LONG, a big-endian 480 (01 E0 00 00) would come out as 31457280.
            if (u16(e) == wanted) return u16(e + 2) == 3 ? u16(e + 8) : static_cast<long>(u32(e + 8));
        }
    }
    return -1;
}

TEST(ExifBlock, KeptWhenSoundRefusedWhenHostile) {
    EXPECT_EQ(exifFault(cameraExif(false)), "");
    EXPECT_EQ(exifFault(cameraExif(true)), "");
    const std::vector<std::uint8_t> good = cameraExif(false);
    // IFD0 at 8 holds 3 entries (Make, Orientation, the Exif pointer): its
    // link at 8 + 2 + 36, the Exif pointer's value at 8 + 2 + 24 + 8, Make's offset at 8 + 2 + 8.
    const struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        const char* fault;
    } cases[] = {
        {"no header", [](auto& b) { b[0] = 'X'; }, "no TIFF header"},
        {"IFD0 past the end", [](auto& b) { b[4] = 0xf0; }, "a directory lies outside the block"},
        {"a huge count", [](auto& b) { b[8] = 0xff, b[9] = 0xff; }, "a directory's 65535 entries run past the block"},
        {"a value past the end", [](auto& b) { b[8 + 2 + 8] = 0xf0, b[8 + 2 + 9] = 0xff; }, "a value lies outside the block"},
        {"IFD0 chained to itself", [](auto& b) { b[8 + 2 + 36] = 8; }, "a directory is reached twice"},
        {"Exif pointing at IFD0", [](auto& b) { b[8 + 2 + 24 + 8] = 8; }, "a directory is reached twice"},
        {"Exif inside IFD0", [](auto& b) { b[8 + 2 + 24 + 8] = 12; }, "two directories overlap"},
        {"a cut block", [](auto& b) { b.resize(40); }, "a directory's 3 entries run past the block"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> block = good;
        c.spoil(block);
        EXPECT_EQ(exifFault(block), c.fault) << c.what;
        // A block that fails is never written.
        EXPECT_TRUE(exifForWriting(block, 10, 10).empty()) << c.what;
    }
}

TEST(ExifBlock, WrittenUprightWithThePicturesSize) {
    for (const bool big : {false, true}) {
        const std::vector<std::uint8_t> in = cameraExif(big);
        const std::vector<std::uint8_t> out = exifForWriting(in, 480, 640);
        // Changing orientation and size leaves the block's length as it was.
        ASSERT_EQ(out.size(), in.size());
        EXPECT_EQ(exifFault(out), "");
        // 1 means upright. The pixels are written already turned, so keeping the camera's value
        // would make a viewer turn them again.
        EXPECT_EQ(exifOrientation(out.data(), out.size()), 1);
        EXPECT_EQ(tagValue(out, 0xa002), 480);
        EXPECT_EQ(tagValue(out, 0xa003), 640);

        // A width past a SHORT takes that tag out; the rest stays readable.
        const std::vector<std::uint8_t> wide = exifForWriting(in, 70000, 5);
        // 70000 exceeds 65535, the largest SHORT. Dropping the tag must still leave a block that
        // passes every check.
        EXPECT_EQ(exifFault(wide), "");
        EXPECT_EQ(tagValue(wide, 0xa002), -1);
        EXPECT_EQ(tagValue(wide, 0xa003), 5);
        // The last 20 bytes are the date, 19 characters and a NUL. They are searched for, so the
        // test does not depend on where they end up.
        EXPECT_NE(std::search(wide.begin(), wide.end(), in.end() - 20, in.end()), wide.end()) << "the date is kept";
    }
    // The length is passed because the text contains NULs: 6 bytes of "Exif" prefix, which are
    // stripped, and 4 that remain.
    const std::vector<std::uint8_t> prefixed = exifBlock(reinterpret_cast<const std::uint8_t*>("Exif\0\0II*\0"), 10);
    EXPECT_EQ(prefixed, (std::vector<std::uint8_t>{'I', 'I', '*', 0}));
}

// Tags whose value cannot hold the size are taken out in one pass, however
// many: the later entries and the link move up, the bytes freed are zeroed.
TEST(ExifBlock, ManySizeTagsTakenOutTogether) {
    const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag), 0,
                                         static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(count >> 24),
                                         static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 8),
                                         static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(value >> 24),
                                         static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                                         static_cast<std::uint8_t>(value)};
    };
    for (const int removed : {3, 65534}) {
        std::vector<std::uint8_t> in = {'M', 'M', 0, 42, 0, 0, 0, 8, static_cast<std::uint8_t>((removed + 1) >> 8),
                                        static_cast<std::uint8_t>(removed + 1)};
        const auto make = entry(0x010f, 2, 4, 0x41424300);  // Make "ABC", in the entry
        for (int i = 0; i < removed; ++i) {
            const auto width = entry(0x0100, 3, 2, 0x00010001);  // two SHORTs: no room for one width
            in.insert(in.end(), width.begin(), width.end());
            if (i == 1) in.insert(in.end(), make.begin(), make.end());
        }
        // The link to an empty IFD1 after it, kept as it is.
        const auto ifd1 = static_cast<std::uint32_t>(in.size() + 4);
        in.insert(in.end(), {static_cast<std::uint8_t>(ifd1 >> 24), static_cast<std::uint8_t>(ifd1 >> 16),
                             static_cast<std::uint8_t>(ifd1 >> 8), static_cast<std::uint8_t>(ifd1), 0, 0, 0, 0, 0, 0});
        const std::vector<std::uint8_t> out = exifForWriting(in, 300, 200);
        std::vector<std::uint8_t> expected = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1};
        expected.insert(expected.end(), make.begin(), make.end());
        expected.insert(expected.end(), in.end() - 10, in.end() - 6);
        expected.resize(in.size() - 6, 0);
        expected.resize(in.size(), 0);
        EXPECT_EQ(out, expected) << removed << " taken out";
    }
}

// Past 16 MB in all, the largest blocks go first, each with a warning.
TEST(MetadataRead, BlocksPastTheLimitAreDropped) {
    Metadata m;
    m.iccProfile.assign(std::size_t{10} << 20, 1);
    m.xmp.assign(std::size_t{7} << 20, 2);
    m.texts.emplace_back("Comment", "kept");
    checkMetadata(m);
    EXPECT_TRUE(m.iccProfile.empty());
    EXPECT_EQ(m.xmp.size(), std::size_t{7} << 20);
    EXPECT_EQ(m.texts.size(), 1u);
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_EQ(m.warnings[0], "the ICC profile (10485760 bytes) is dropped: a picture's metadata hold at most 16 MB "
                             "in all (the metadata limit)");
    m.iccProfile.assign(std::size_t{9} << 20, 1);
    m.texts.clear();
    m.warnings.clear();
    checkMetadata(m);
    EXPECT_EQ(m.iccProfile.size() + m.xmp.size(), std::size_t{16} << 20) << "16 MB is within the limit";
    EXPECT_TRUE(m.warnings.empty());
}

TEST(ExifBlock, TiffTagsGoIntoAFileAndComeBack) {
    const ExifBuilder x{false};
    // A file's first directory (ImageWidth alone), cut right after its
    // entries: the link to a next directory is missing.
    std::vector<std::uint8_t> file = x.build({x.longTag(0x0100, 9)}, {});
    // 8 bytes of header, 2 of count and 12 for the single entry.
    file.resize(8 + 2 + 12);
    addExifToTiff(file, cameraExif(false));
    const std::vector<std::uint8_t> back = exifFromTiff(file.data(), file.size());
    EXPECT_EQ(exifFault(back), "");
    EXPECT_EQ(tagValue(back, 0xa003), 480);
    // ImageWidth describes how this file stores its own pixels, so it must not travel in the EXIF
    // block.
    EXPECT_EQ(tagValue(back, 0x0100), -1) << "the layout tags stay the file's";
    const std::string text(back.begin(), back.end());
    EXPECT_NE(text.find("Camera Co"), std::string::npos);
    // Values that share their bytes cost no more than the file: 1000 Makes
    // of 4 KB each, all at one offset, are refused, not copied 1000 times.
    std::vector<test::Tag> makes(1000, ExifBuilder::text(0x010f, std::string(4096, 'm')));
    // Built with a separate text for each entry; the loop then copies the first entry's offset
    // into the value field, 8 bytes into each of the others.
    std::vector<std::uint8_t> shared = x.build(makes, {});
    for (std::size_t i = 0; i < makes.size(); ++i)
        std::memcpy(&shared[8 + 2 + 12 * i + 8], &shared[8 + 2 + 8], 4);
    // Keeps the header, count, 1000 entries, link and one text with its NUL: 8 + 2 + 12000 + 4 +
    // 4097 = 16111 bytes, where separate copies would need over 4 MB.
    shared.resize(8 + 2 + 12 * makes.size() + 4 + 4097);
    EXPECT_TRUE(exifFromTiff(shared.data(), shared.size()).empty());
    // Of another byte order, the block is not added.
    std::vector<std::uint8_t> other = file;
    addExifToTiff(other, cameraExif(true));
    // The file is little-endian and the block big-endian; the refusal must leave every byte of the
    // file alone.
    EXPECT_EQ(other, file);
}

TEST(IptcBlock, FoundAmongPhotoshopsResources) {
    const std::vector<std::uint8_t> records = {0x1c, 0x02, 0x19, 0x00, 0x03, 'c', 'a', 't'};
    std::vector<std::uint8_t> segment = photoshopWithIptc(records);
    EXPECT_EQ(iptcFromPhotoshop(segment.data(), segment.size()), records);
    // Another resource first, with a name of odd length and data of odd size.
    const std::vector<std::uint8_t> other = {'8', 'B', 'I', 'M', 0x03, 0xed, 1, 'x', 0, 0, 0, 3, 7, 7, 7, 0};
    // Goes in at 14, after "Photoshop 3.0" and its NUL. The 3 data bytes are padded to 4, so a
    // reader that ignores the pad looks for the next resource one byte early.
    segment.insert(segment.begin() + 14, other.begin(), other.end());
    EXPECT_EQ(iptcFromPhotoshop(segment.data(), segment.size()), records);
    // A size past the end finds nothing.
    segment[14 + 11] = 0xff;
    // Byte 11 of a resource is the low byte of its size: 3 became 255, more than the segment has
    // left, so the IPTC resource behind it cannot be reached.
    EXPECT_TRUE(iptcFromPhotoshop(segment.data(), segment.size()).empty());
}

TEST(IccProfileName, FromEitherDescriptionType) {
    EXPECT_EQ(iccProfileName(namedProfile("Display P3", true)), "Display P3");
    EXPECT_EQ(iccProfileName(namedProfile("Adobe RGB (1998)", false)), "Adobe RGB (1998)");
    // The single byte E9 becomes the pair C3 A9.
    EXPECT_EQ(iccProfileName(namedProfile("Caf\xe9", false)), "Caf\xc3\xa9") << "Latin-1 becomes UTF-8";
    std::vector<std::uint8_t> cut = namedProfile("Display P3", true, false);
    // With its last four bytes gone the name is incomplete, and the result is empty, not a
    // shortened name.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(iccProfileName(cut), "");
    // Three bytes are far less than the 128-byte header of an ICC profile.
    EXPECT_EQ(iccProfileName({1, 2, 3}), "");
}

// A format that this build cannot write has a null encodeRows in its codec entry.
bool built(Format format) { return codecOf(format).encodeRows != nullptr; }

TEST(MetadataRoundTrip, EachFormatKeepsTheBlocksItStores) {
    const Image picture = test::randomImage(9, 7, 5);
    Metadata m;
    m.exif = cameraExif(true, 9, 7);
    m.xmp = {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'};
    m.iptc = {0x1c, 0x02, 0x19, 0x00, 0x03, 'c', 'a', 't'};
    m.iccProfile = namedProfile("Test RGB", false);
    // PNG keywords may not begin with a space, so the third text is expected back from no format.
    m.texts = {{"Comment", "a cat"}, {"Author", "Zo\xc3\xab"}, {" bad keyword", "left out"}};
    // Writing adjusts the block, so formats that carry it whole are compared with this and not
    // with m.exif.
    const std::vector<std::uint8_t> exifWritten = exifForWriting(m.exif, 9, 7);
    using Texts = std::vector<std::pair<std::string, std::string>>;
    const Texts comment = {{"Comment", "a cat"}}, both = {{"Comment", "a cat"}, {"Author", "Zo\xc3\xab"}};
    const struct {
        Format format;
        // exifAsBlock is false where the tags live in the file's own directory and the block is
        // rebuilt on reading; iptc tells whether those records come back.
        bool exifAsBlock, iptc;
        Texts texts;
    } formats[] = {{Format::Jpeg, true, true, comment}, {Format::Png, true, false, both}, {Format::Webp, true, false, {}},
                   {Format::Tiff, false, true, {}}};
    // Counts the formats really tested, so a build with none of them reports a skip and not a
    // pass.
    int tried = 0;
    for (const auto& f : formats) {
        const char* name = codecOf(f.format).name;
        if (!built(f.format)) continue;  // a cross build has none of them
        ++tried;
        const std::vector<std::uint8_t> bytes = encodePicture(picture, f.format, m, {});
        const Decoded d = readPicture(bytes.data(), bytes.size());
        EXPECT_EQ(d.metadata.xmp, m.xmp) << name;
        EXPECT_EQ(d.metadata.iccProfile, m.iccProfile) << name;
        // A format without a place for IPTC must give back an empty block.
        EXPECT_EQ(d.metadata.iptc, f.iptc ? m.iptc : std::vector<std::uint8_t>{}) << name;
        EXPECT_EQ(d.metadata.texts, f.texts) << name;
        EXPECT_EQ(d.metadata.orientation, 1) << name;
        EXPECT_TRUE(d.metadata.warnings.empty()) << name;
        if (f.exifAsBlock) {
            EXPECT_EQ(d.metadata.exif, exifWritten) << name;
        } else {
            // Rebuilt from the file's own tags: the same tags, a fixed point from then on.
            EXPECT_EQ(tagValue(d.metadata.exif, 0xa002), 9) << name;
            const std::string text(d.metadata.exif.begin(), d.metadata.exif.end());
            EXPECT_NE(text.find("Camera Co"), std::string::npos) << name;
            // Writes what was just read and reads it once more: the rebuilt block may differ from
            // the first one given, but must not change again on later trips.
            const std::vector<std::uint8_t> again = encodePicture(picture, f.format, d.metadata, {});
            EXPECT_EQ(readPicture(again.data(), again.size()).metadata.exif, d.metadata.exif) << name;
        }
    }
    if (tried == 0) GTEST_SKIP() << "this build has none of the formats that carry the blocks";
}

#if IMAGE_HAVE_PNG
TEST(MetadataRead, PngsLatin1TextBecomesUtf8) {
    std::vector<std::uint8_t> png = encodePicture(test::randomImage(2, 2, 1), Format::Png, {}, {});
    // A tEXt chunk after IHDR (8 + 25 bytes in).
    const std::string body = std::string("tEXtAuthor\0Zo\xeb", 14);
    // A PNG chunk's length counts its data only: "Author", a NUL and three bytes make 10, without
    // the 4-byte type.
    std::vector<std::uint8_t> chunk = {0, 0, 0, 10};
    chunk.insert(chunk.end(), body.begin(), body.end());
    // The CRC covers type and data, hence 14 bytes, but not the length field. A wrong one would
    // make the chunk invalid.
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), 14));
    // PNG stores the CRC with its highest byte first.
    for (int k = 3; k >= 0; --k) chunk.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    // 33 is the 8-byte signature plus IHDR's 25: length 4, type 4, data 13 and CRC 4.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    const Decoded d = readPicture(png.data(), png.size());
    using Texts = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(d.metadata.texts, (Texts{{"Author", "Zo\xc3\xab"}}));
}
#endif

TEST(MetadataRead, AHostileExifBlockIsDroppedWithAWarning) {
#if !IMAGE_HAVE_JPEG
    GTEST_SKIP() << "the block is carried by a JPEG, which this build leaves out";
#endif
    const Image picture = test::randomImage(4, 3, 1);
    Metadata m;
    m.exif = cameraExif(false, 4, 3);
    // The block goes in sound, because the encoder leaves out a faulty one; the damage is done to
    // the finished file.
    std::vector<std::uint8_t> jpeg = encodePicture(picture, Format::Jpeg, m, {});
    // IFD0 chained to itself, in the file as written.
    const std::string signature("Exif\0\0II", 8);
    // Adding 6 skips "Exif" and its two NULs, so at is where the TIFF header starts and the
    // offsets inside the block count from there.
    const auto at = std::search(jpeg.begin(), jpeg.end(), signature.begin(), signature.end()) - jpeg.begin() + 6;
    jpeg[at + 8 + 2 + 36] = 8;
    // The second entry's value field. The encoder wrote 1 for upright; 6 asks for a quarter turn.
    jpeg[at + 8 + 2 + 12 + 8] = 6;  // and Orientation 6 again
    const Decoded d = readPicture(jpeg.data(), jpeg.size());
    EXPECT_TRUE(d.metadata.exif.empty());
    // Asserted, as the next line reads the first warning.
    ASSERT_EQ(d.metadata.warnings.size(), 1u);
    EXPECT_EQ(d.metadata.warnings[0], "the EXIF block is dropped: a directory is reached twice");
    // Had orientation 6 been obeyed, the 4 x 3 picture would come back 3 wide.
    EXPECT_EQ(d.image->width, 4) << "its orientation is not applied";
}

}  // namespace
}  // namespace img::codec
