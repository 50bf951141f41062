// The GPS directory taken out of an EXIF block, ColorSpace set to sRGB, and
// XMP's location properties taken out of a packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/exif.h"
#include "codec/exif_edit.h"
#include "codec/metadata.h"
#include "codec/xmp_edit.h"
#include "support/metadata_blocks.h"

using namespace img;
using namespace img::test;

namespace {

bool contains(const std::vector<std::uint8_t>& block, const std::string& text) {
    return std::search(block.begin(), block.end(), text.begin(), text.end()) != block.end();
}

// IFD0 (Make, Orientation 6, a pointer) and a second directory it points at,
// which the pointer's tag makes the GPS directory or the Exif one.
std::vector<std::uint8_t> block(bool big, std::uint16_t pointerTag, const std::vector<Tag>& second) {
    const ExifBuilder x{big};
    std::vector<std::uint8_t> b = x.build({ExifBuilder::text(0x010f, "Camera Co"), x.shortTag(0x0112, 6)}, second);
    // The builder's pointer is IFD0's third entry: its tag becomes the one asked for.
    const std::size_t entry = 8 + 2 + 2 * 12;
    b[entry + (big ? 0 : 1)] = static_cast<std::uint8_t>(pointerTag >> 8);
    b[entry + (big ? 1 : 0)] = static_cast<std::uint8_t>(pointerTag);
    return b;
}

}  // namespace

TEST(ExifEdit, GpsDirectoryAndItsValuesGoTheRestStays) {
    for (const bool big : {false, true}) {
        const ExifBuilder x{big};
        std::vector<std::uint8_t> exif =
            block(big, 0x8825, {ExifBuilder::text(0x0001, "N"), ExifBuilder::text(0x001b, "GPS-PROCESSING-SECRET")});
        ASSERT_TRUE(contains(exif, "GPS-PROCESSING-SECRET"));
        const std::size_t size = exif.size();
        codec::removeExifGps(exif);
        EXPECT_EQ(exif.size(), size) << "every other offset stays";
        EXPECT_FALSE(contains(exif, "GPS-PROCESSING-SECRET"));
        EXPECT_EQ(codec::exifFault(exif), "");
        EXPECT_EQ(codec::exifOrientation(exif.data(), exif.size()), 6);
        EXPECT_TRUE(contains(exif, "Camera Co"));
        EXPECT_EQ(exif[8 + (big ? 1 : 0)], 2) << "IFD0 has two entries left";

        // A block without GPS, and one that is no TIFF block, stay as they are.
        std::vector<std::uint8_t> plain = cameraExif(big), before = plain;
        codec::removeExifGps(plain);
        EXPECT_EQ(plain, before);
        std::vector<std::uint8_t> junk{'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f}, junkBefore = junk;
        codec::removeExifGps(junk);
        EXPECT_EQ(junk, junkBefore);
    }
}

TEST(ExifEdit, ColorSpaceBecomesSrgb) {
    for (const bool big : {false, true}) {
        const ExifBuilder x{big};
        std::vector<std::uint8_t> exif = block(big, 0x8769, {x.shortTag(0xa001, 0xffff)});
        codec::markExifSrgb(exif);
        std::vector<std::uint8_t> expected = block(big, 0x8769, {x.shortTag(0xa001, 1)});
        EXPECT_EQ(exif, expected);
    }
}

TEST(XmpEdit, LocationPropertiesGoAsAttributesAndElementsUnderAnyPrefix) {
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        " <rdf:Description xmlns:e=\"http://ns.adobe.com/exif/1.0/\" xmlns:ps='http://ns.adobe.com/photoshop/1.0/'"
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" e:GPSLatitude=\"48,51.0N\" e:ExposureTime=\"1/60\""
        " ps:City='Paris' ps:Credit=\"Ann\">\n"
        "  <e:GPSLongitude>2,21.0E</e:GPSLongitude>\n"
        "  <e:GPSAltitude/>\n"
        "  <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>\n"
        "  <ps:Country>France</ps:Country>\n"
        " </rdf:Description>\n"
        "</rdf:RDF></x:xmpmeta>";
    const std::string expected =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        " <rdf:Description xmlns:e=\"http://ns.adobe.com/exif/1.0/\" xmlns:ps='http://ns.adobe.com/photoshop/1.0/'"
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" e:ExposureTime=\"1/60\" ps:Credit=\"Ann\">\n"
        "  <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>\n"
        " </rdf:Description>\n"
        "</rdf:RDF></x:xmpmeta>";
    std::vector<std::uint8_t> xmp(packet.begin(), packet.end());
    codec::removeXmpLocation(xmp);
    EXPECT_EQ(std::string(xmp.begin(), xmp.end()), expected);

    // Cut short inside an element: what cannot be closed is left alone.
    const std::string cut = "<r xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"><exif:GPSLatitude>48";
    std::vector<std::uint8_t> open(cut.begin(), cut.end());
    codec::removeXmpLocation(open);
    EXPECT_EQ(std::string(open.begin(), open.end()), cut);
}
