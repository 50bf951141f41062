#include "codec/exif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace img::codec {
namespace {

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;
};

// A TIFF header and one directory holding the entries; a value of type SHORT
// sits in the first two bytes of the entry's value field.
std::vector<std::uint8_t> exifBlock(bool bigEndian, bool prefix, const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> b;
    if (prefix) b = {'E', 'x', 'i', 'f', 0, 0};
    const auto put16 = [&](std::uint32_t v) {
        if (bigEndian) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    const auto put32 = [&](std::uint32_t v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xffff);
        } else {
            put16(v & 0xffff);
            put16(v >> 16);
        }
    };
    b.push_back(bigEndian ? 'M' : 'I');
    b.push_back(bigEndian ? 'M' : 'I');
    put16(42);
    put32(8);
    put16(static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        if (e.type == 3) {
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0);  // no next directory
    return b;
}

int orientationOf(const std::vector<std::uint8_t>& b) { return exifOrientation(b.data(), b.size()); }

TEST(ExifOrientation, ReadsTheTagInEitherByteOrderWithOrWithoutPrefix) {
    for (bool bigEndian : {false, true})
        for (bool prefix : {false, true})
            for (int value = 1; value <= 8; ++value) {
                // Another tag before it, as cameras write the make and model first.
                const auto b = exifBlock(bigEndian, prefix,
                                         {{0x010f, 2, 4, 0}, {0x0112, 3, 1, static_cast<std::uint32_t>(value)}});
                EXPECT_EQ(orientationOf(b), value) << bigEndian << prefix;
            }
    EXPECT_EQ(orientationOf(exifBlock(true, false, {{0x0112, 4, 1, 6}})), 6) << "as LONG";
}

TEST(ExifOrientation, OneWhereTheTagIsAbsentOrMeaningless) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> block;
    } cases[] = {
        {"no entries", exifBlock(false, true, {})},
        {"other tags only", exifBlock(false, true, {{0x010f, 2, 4, 0}})},
        {"value 0", exifBlock(false, true, {{0x0112, 3, 1, 0}})},
        {"value 9", exifBlock(true, true, {{0x0112, 3, 1, 9}})},
        {"large value", exifBlock(true, false, {{0x0112, 4, 1, 0x10006}})},
        {"count 2", exifBlock(false, false, {{0x0112, 3, 2, 6}})},
        {"type ASCII", exifBlock(false, false, {{0x0112, 2, 1, 6}})},
        {"bad magic", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}},
        {"bad byte order", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}},
        {"directory past the end", {'I', 'I', 42, 0, 0xf0, 0xff, 0xff, 0xff, 0, 0}},
        {"empty", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(orientationOf(c.block), 1) << c.what;
    EXPECT_EQ(exifOrientation(nullptr, 0), 1);
}

TEST(ExifOrientation, ACutBlockNeverReadsPastItsEnd) {
    // Run under the address sanitizer, each cut is its own heap block, so a
    // read one byte too far is caught.
    const auto whole = exifBlock(true, true, {{0x010f, 2, 4, 0}, {0x0112, 3, 1, 8}});
    const std::size_t entryEnd = 6 + 8 + 2 + 24;
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(orientationOf(cut), n >= entryEnd ? 8 : 1) << n << " bytes";
    }
    // A directory claiming more entries than the block holds still yields the ones there.
    auto overlong = exifBlock(false, false, {{0x0112, 3, 1, 3}});
    overlong[8] = 0xff;
    overlong[9] = 0xff;
    EXPECT_EQ(orientationOf(overlong), 3);
}

}  // namespace
}  // namespace img::codec
