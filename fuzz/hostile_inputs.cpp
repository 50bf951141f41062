#include "fuzz/hostile_inputs.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#if IMAGE_HAVE_JPEG
#include <jpeglib.h>
#endif
#if IMAGE_HAVE_PNG
#include <zlib.h>
#endif

#if IMAGE_HAVE_JXL
#include <jxl/encode.h>
#endif
#if IMAGE_HAVE_HEIF
#include <libheif/heif.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace img::fuzz {

namespace {

void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

void putLe(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

#if IMAGE_HAVE_PNG
void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

Bytes deflated(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

// Signature and header of a 1 x 1 gray PNG.
Bytes pngStart() {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32(ihdr, 1);
    put32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    return out;
}

void pngEnd(Bytes& out) {
    chunk(out, "IDAT", deflated({0, 0x80}));
    chunk(out, "IEND", {});
}

#endif

}  // namespace

#if IMAGE_HAVE_PNG
Bytes pngTextBomb(int chunks, std::size_t inflated, bool itxt) {
    const Bytes packed = deflated(Bytes(inflated, 'a'));
    // keyword, NUL, then iTXt's compressed flag, method, empty language and
    // translation, or zTXt's method
    const std::string prefix = itxt ? std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) : std::string("Comment\0\0", 9);
    Bytes body(prefix.size() + packed.size());
    std::copy(prefix.begin(), prefix.end(), body.begin());
    std::copy(packed.begin(), packed.end(), body.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    Bytes out = pngStart();
    for (int i = 0; i < chunks; ++i) chunk(out, itxt ? "iTXt" : "zTXt", body);
    pngEnd(out);
    return out;
}

Bytes pngRepeatedProfile(int copies, std::size_t profileSize) {
    // A gray display profile's header and an empty tag table; the rest zeros.
    Bytes profile(profileSize < 132 ? 132 : profileSize & ~std::size_t{3}, 0);
    const auto at32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) profile[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    at32(0, static_cast<std::uint32_t>(profile.size()));
    at32(8, 0x02100000);
    std::memcpy(&profile[12], "mntrGRAYXYZ ", 12);
    std::memcpy(&profile[36], "acsp", 4);
    at32(68, 0x0000f6d6);
    at32(72, 0x00010000);
    at32(76, 0x0000d32d);
    const char name[] = "profile";
    Bytes body(name, name + sizeof name);
    body.push_back(0);
    const Bytes packed = deflated(profile);
    body.insert(body.end(), packed.begin(), packed.end());
    Bytes out = pngStart();
    for (int i = 0; i < copies; ++i) chunk(out, "iCCP", body);
    pngEnd(out);
    return out;
}

#endif

#if IMAGE_HAVE_JPEG
Bytes jpegManyScans(int width, int height, int scans) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width), 128);
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const Bytes file(buffer, buffer + size);
    std::free(buffer);

    // Split into the part before the first scan and one piece per scan (its
    // tables, its header, its data); the AC scans (Ss > 0) are repeated.
    struct Piece {
        std::size_t from, to;
        bool ac;
    };
    std::vector<Piece> pieces;
    std::size_t at = 2, pieceStart = 0, headerEnd = 0;
    while (at + 4 <= file.size()) {
        const int marker = file[at + 1];
        if (marker == 0xd9) break;
        const std::size_t length = (file[at + 2] << 8) | file[at + 3];
        if (marker != 0xda) {
            at += 2 + length;
            continue;
        }
        if (pieces.empty()) headerEnd = pieceStart = at;  // the tables before it belong to the header
        const bool ac = file[at + 2 + length - 3] > 0;
        std::size_t end = at + 2 + length;
        // The data ends at the first marker other than a stuffed byte or a restart.
        while (end + 1 < file.size() &&
               !(file[end] == 0xff && file[end + 1] != 0 && (file[end + 1] < 0xd0 || file[end + 1] > 0xd7)))
            ++end;
        pieces.push_back({pieceStart, end, ac});
        pieceStart = at = end;
    }
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    int written = 0;
    for (const Piece& p : pieces) {
        if (written == scans) break;
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(p.from), file.begin() + static_cast<std::ptrdiff_t>(p.to));
        ++written;
    }
    for (std::size_t k = 0; written < scans; k = (k + 1) % pieces.size()) {
        if (!pieces[k].ac) continue;
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(pieces[k].from),
                   file.begin() + static_cast<std::ptrdiff_t>(pieces[k].to));
        ++written;
    }
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

#endif

Bytes tiffClaimingMore(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const std::uint32_t entries = 10, dataAt = 8 + 2 + entries * 12 + 4;
    const Entry tags[entries] = {
        {256, 4, width},  {257, 4, height}, {258, 3, 8},      {259, 3, 8},          {262, 3, 1},
        {273, 4, dataAt}, {277, 3, 1},      {278, 4, height}, {279, 4, stripBytes}, {284, 3, 1},
    };
    Bytes out = {'I', 'I', 42, 0};
    putLe(out, 8, 4);
    putLe(out, entries, 2);
    for (const Entry& e : tags) {
        putLe(out, e.tag, 2);
        putLe(out, e.type, 2);
        putLe(out, 1, 4);
        putLe(out, e.value, 4);
    }
    putLe(out, 0, 4);
#if IMAGE_HAVE_PNG
    const Bytes packed = deflated(Bytes(std::min<std::size_t>(std::size_t{width} * height, 1 << 16), 0));
#else
    const Bytes packed;  // without zlib the strip is zeros, refused before it is read
#endif
    for (std::uint32_t i = 0; i < stripBytes; ++i) out.push_back(i < packed.size() ? packed[i] : 0);
    return out;
}

Bytes gifSmallFrameOnLargeScreen(std::uint16_t width, std::uint16_t height) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    putLe(out, width, 2);
    putLe(out, height, 2);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a global table of two colours
    out.push_back(',');
    putLe(out, 0, 4);
    putLe(out, 1, 2);
    putLe(out, 1, 2);
    out.insert(out.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});  // clear, 0, end
    return out;
}

#if IMAGE_HAVE_JXL
Bytes jxlLayersOnCanvas(std::uint32_t side, int layers) {
    JxlEncoder* e = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = info.ysize = side;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_TRUE;
    bool ok = JxlEncoderSetBasicInfo(e, &info) == JXL_ENC_SUCCESS;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    ok = ok && JxlEncoderSetColorEncoding(e, &srgb) == JXL_ENC_SUCCESS;
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(e, nullptr);
    ok = ok && JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS;
    const Bytes pixels(8 * 8 * 3, 200);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (int k = 0; k < layers && ok; ++k) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.layer_info.have_crop = JXL_TRUE;
        header.layer_info.crop_x0 = 8 * k;
        header.layer_info.xsize = header.layer_info.ysize = 8;
        ok = JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS &&
             JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) == JXL_ENC_SUCCESS;
    }
    JxlEncoderCloseInput(e);
    Bytes out(1 << 16);
    std::uint8_t* next = out.data();
    std::size_t room = out.size();
    ok = ok && JxlEncoderProcessOutput(e, &next, &room) == JXL_ENC_SUCCESS;
    JxlEncoderDestroy(e);
    if (!ok) throw std::runtime_error("libjxl refused the layers");
    out.resize(out.size() - room);
    return out;
}
#endif

std::vector<HostileCase> hostileCases() {
    return {
#if IMAGE_HAVE_PNG
        {"png-1000-ztxt-of-7.9MB.png", pngTextBomb(1000, 7'900'000)},
        {"png-200-ztxt-of-7.9MB.png", pngTextBomb(200, 7'900'000)},
        {"png-1000-itxt-xmp-of-7.9MB.png", pngTextBomb(1000, 7'900'000, true)},
        {"png-1000-iccp.png", pngRepeatedProfile(1000, 1 << 20)},
        {"png-1-iccp.png", pngRepeatedProfile(1, 1 << 20)},
#endif
#if IMAGE_HAVE_JPEG
        {"jpeg-4000x4000-999-scans.jpg", jpegManyScans(4000, 4000, 999)},
        {"jpeg-8000x8000-999-scans.jpg", jpegManyScans(8000, 8000, 999)},
#endif
        {"tiff-20000x20000-16-byte-strip.tif", tiffClaimingMore(20000, 20000, 16)},
        {"gif-1x1-frame-on-20000x20000-screen.gif", gifSmallFrameOnLargeScreen(20000, 20000)},
#if IMAGE_HAVE_JXL
        {"jxl-2-layers-of-8x8-on-16384x16384.jxl", jxlLayersOnCanvas(16384, 2)},
        {"jxl-2-layers-of-8x8-on-4096x4096.jxl", jxlLayersOnCanvas(4096, 2)},
#endif
    };
}

std::vector<HostileCase> hostileSeeds() {
    return {
#if IMAGE_HAVE_PNG
        {"png-ztxt", pngTextBomb(3, 1 << 16)},
        {"png-itxt", pngTextBomb(3, 1 << 16, true)},
        {"png-iccp", pngRepeatedProfile(2, 4096)},
#endif
#if IMAGE_HAVE_JPEG
        {"jpeg-scans", jpegManyScans(128, 128, 40)},
#endif
        {"tiff-strip", tiffClaimingMore(2000, 2000, 16)},
        {"gif-screen", gifSmallFrameOnLargeScreen(2000, 2000)},
    };
}

}  // namespace img::fuzz
