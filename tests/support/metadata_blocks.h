#pragma once
// Metadata blocks made by hand, for the tests of reading and writing them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace img::test {

struct Tag {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> value;  // in the block's byte order; more than 4 bytes go out of line
};

// A block of IFD0 with the tags, and where exif is given, a pointer to an
// Exif directory holding those; values of more than 4 bytes after both.
struct ExifBuilder {
    bool big = false;

    std::vector<std::uint8_t> u16(std::uint32_t v) const {
        return big ? std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v), 0, 0}
                   : std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), 0, 0};
    }
    std::vector<std::uint8_t> u32(std::uint32_t v) const {
        std::vector<std::uint8_t> b(4);
        for (int k = 0; k < 4; ++k) b[big ? 3 - k : k] = std::uint8_t(v >> (8 * k));
        return b;
    }
    Tag shortTag(std::uint16_t tag, std::uint32_t v) const { return {tag, 3, 1, u16(v)}; }
    Tag longTag(std::uint16_t tag, std::uint32_t v) const { return {tag, 4, 1, u32(v)}; }
    static Tag text(std::uint16_t tag, const std::string& s) {
        std::vector<std::uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        const auto count = static_cast<std::uint32_t>(v.size());
        v.resize(std::max<std::size_t>(v.size(), 4), 0);
        return {tag, 2, count, v};
    }

    std::vector<std::uint8_t> build(std::vector<Tag> ifd0, const std::vector<Tag>& exif) const {
        if (!exif.empty()) ifd0.push_back(longTag(0x8769, 0));
        std::vector<std::uint8_t> b = big ? std::vector<std::uint8_t>{'M', 'M', 0, 42} : std::vector<std::uint8_t>{'I', 'I', 42, 0};
        append(b, u32(8));
        const std::size_t first = 8, second = first + 6 + 12 * ifd0.size();
        std::size_t values = second + (exif.empty() ? 0 : 6 + 12 * exif.size());
        std::vector<std::uint8_t> tail;
        const auto directory = [&](const std::vector<Tag>& tags, std::size_t pointer) {
            append(b, u16(static_cast<std::uint32_t>(tags.size())), 2);
            for (const Tag& t : tags) {
                append(b, u16(t.tag), 2);
                append(b, u16(t.type), 2);
                append(b, u32(t.count));
                if (t.tag == 0x8769) {
                    append(b, u32(static_cast<std::uint32_t>(pointer)));
                } else if (t.value.size() > 4) {
                    append(b, u32(static_cast<std::uint32_t>(values + tail.size())));
                    append(tail, t.value);
                } else {
                    append(b, t.value);
                }
            }
            append(b, u32(0));
        };
        directory(ifd0, second);
        if (!exif.empty()) directory(exif, 0);
        append(b, tail);
        return b;
    }
    static void append(std::vector<std::uint8_t>& b, const std::vector<std::uint8_t>& v, std::size_t n = SIZE_MAX) {
        b.insert(b.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
    }
};

// A camera's block: Make out of line, Orientation 6, the pixel dimensions
// as SHORT and LONG.
inline std::vector<std::uint8_t> cameraExif(bool big, std::uint32_t width = 640, std::uint32_t height = 480) {
    const ExifBuilder x{big};
    return x.build({ExifBuilder::text(0x010f, "Camera Co"), x.shortTag(0x0112, 6)},
                   {x.shortTag(0xa002, width), x.longTag(0xa003, height), ExifBuilder::text(0x9003, "2026:12:25 10:00:00")});
}

// A display RGB profile that is only a header and a description, of either
// type, padded with noise to 600 bytes where padded: libpng refuses a small
// profile that compresses to a few bytes.
inline std::vector<std::uint8_t> namedProfile(const std::string& name, bool multiLanguage, bool padded = true) {
    std::vector<std::uint8_t> p(132 + 12, 0);
    p[8] = 2;  // version 2
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);
    std::memcpy(&p[36], "acsp", 4);
    p[131] = 1;
    std::memcpy(&p[132], "desc", 4);
    p[132 + 7] = 144;
    std::vector<std::uint8_t> tag;
    if (multiLanguage) {
        tag = {'m', 'l', 'u', 'c', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12, 'e', 'n', 'U', 'S', 0, 0, 0,
               static_cast<std::uint8_t>(2 * name.size()), 0, 0, 0, 28};
        for (char c : name) tag.insert(tag.end(), {0, static_cast<std::uint8_t>(c)});
    } else {
        tag = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(name.size() + 1)};
        tag.insert(tag.end(), name.begin(), name.end());
        tag.push_back(0);
    }
    p[132 + 11] = static_cast<std::uint8_t>(tag.size());
    p.insert(p.end(), tag.begin(), tag.end());
    while (p.size() % 4) p.push_back(0);
    for (std::uint32_t x = 1; padded && p.size() < 600;) {
        x = x * 1103515245u + 12345u;
        p.push_back(static_cast<std::uint8_t>(x >> 16));
    }
    p[2] = static_cast<std::uint8_t>(p.size() >> 8);
    p[3] = static_cast<std::uint8_t>(p.size());
    return p;
}

}  // namespace img::test
