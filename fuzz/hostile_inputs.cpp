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
#include <tuple>

namespace img::fuzz {

namespace {

// Big-endian, as PNG lengths and checksums and ICC profile fields require; putLe serves the
// little-endian TIFF and GIF.
void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

void putLe(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

#if IMAGE_HAVE_PNG
void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so start is taken after the
    // length has been written. A wrong checksum could get the chunk rejected before its contents
    // are ever inflated.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

Bytes deflated(const Bytes& raw) {
    // compressBound gives the worst case, so the buffer cannot be too small. compress2 then
    // overwrites size with the real length, and the resize below cuts off the unused tail.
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

// Must come last. The image is one row: filter byte 0 and the single gray sample 0x80.
void pngEnd(Bytes& out) {
    chunk(out, "IDAT", deflated({0, 0x80}));
    chunk(out, "IEND", {});
}

#endif

}  // namespace

#if IMAGE_HAVE_PNG
// The text is compressed once and the same body repeated. Deflate shrinks a run of one letter
// roughly a thousandfold, so 1000 chunks of 7,900,000 bytes make a file of some 8 MB that inflates
// to 7.9 GB.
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

Bytes pngExifOfManyEntries(int entries) {
    Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, static_cast<std::uint8_t>(entries >> 8), static_cast<std::uint8_t>(entries)};
    for (int i = 0; i < entries; ++i) exif.insert(exif.end(), {0x01, 0x00, 0, 3, 0, 0, 0, 2, 0, 1, 0, 1});
    put32(exif, 0);
    Bytes out = pngStart();
    chunk(out, "eXIf", exif);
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

// Writes one deflate-compressed 8-bit gray strip that is declared to hold every row but has only
// stripBytes bytes. At 20000 x 20000 and 16 bytes, a 150-byte file claims 400 million pixels.
Bytes tiffClaimingMore(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    // Header 8, entry count 2, ten entries of 12 and the next-directory offset 4 put the strip at
    // 134. Adding a tag means changing entries, and the tags must stay in ascending order.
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
    // The strip is always exactly stripBytes long, as tag 279 states: the compressed data is cut
    // off or padded with zeros to fit.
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
    // After the flags and the code size 2 comes a two-byte block. Its 3-bit codes, lowest bits
    // first, are 4, 0 and 5: 0x44 holds 4, 0 and the low two bits of 5, and 0x01 holds the last.
    out.insert(out.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});  // clear, 0, end
    return out;
}

Bytes bmpWithoutPixels(std::int32_t width, std::int32_t height) {
    Bytes out = {'B', 'M'};
    for (const std::uint32_t v : {54u, 0u, 54u, 40u}) putLe(out, v, 4);
    putLe(out, static_cast<std::uint32_t>(width), 4);
    putLe(out, static_cast<std::uint32_t>(height), 4);
    putLe(out, 1, 2);
    putLe(out, 24, 2);
    for (const std::uint32_t v : {0u, 0u, 2835u, 2835u, 0u, 0u}) putLe(out, v, 4);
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

#if IMAGE_HAVE_HEIF
namespace {

heif_error appendTo(heif_context*, const void* data, size_t size, void* out) {
    auto& bytes = *static_cast<Bytes*>(out);
    bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A flat HEVC picture as libheif writes it: its hvcC box and its coded data.
void flatTile(int side, Bytes& hvcC, Bytes& coded) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* picture = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
              heif_image_create(side, side, heif_colorspace_YCbCr, heif_chroma_420, &picture).code == heif_error_Ok;
    for (const heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
        const int planeSide = channel == heif_channel_Y ? side : (side + 1) / 2;
        ok = ok && heif_image_add_plane(picture, channel, planeSide, planeSide, 8).code == heif_error_Ok;
        int stride = 0;
        std::uint8_t* plane = ok ? heif_image_get_plane(picture, channel, &stride) : nullptr;
        for (int y = 0; plane && y < planeSide; ++y) std::memset(plane + y * stride, 128, static_cast<std::size_t>(planeSide));
    }
    heif_encoder_set_parameter(encoder, "x265:pools", "none");
    Bytes file;
    heif_writer writer{1, appendTo};
    ok = ok && heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code == heif_error_Ok &&
         heif_context_write(context, &writer, &file).code == heif_error_Ok;
    if (picture) heif_image_release(picture);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    if (!ok) throw std::runtime_error("libheif made no HEVC picture");
    // libheif's file holds the one picture: its hvcC under meta/iprp/ipco, its data the whole mdat.
    const auto find = [&](const char* type, std::size_t from, std::size_t to, std::size_t skip) {
        for (std::size_t at = from + skip; at + 8 <= to;) {
            const std::size_t size = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                     std::size_t{file[at + 2]} << 8 | file[at + 3];
            if (size < 8 || size > to - at) break;
            if (std::memcmp(&file[at + 4], type, 4) == 0) return std::pair{at, at + size};
            at += size;
        }
        throw std::runtime_error(std::string("no ") + type + " box");
    };
    const auto meta = find("meta", 0, file.size(), 0);
    const auto iprp = find("iprp", meta.first + 12, meta.second, 0);
    const auto ipco = find("ipco", iprp.first + 8, iprp.second, 0);
    const auto box = find("hvcC", ipco.first + 8, ipco.second, 0);
    hvcC.assign(file.begin() + static_cast<std::ptrdiff_t>(box.first), file.begin() + static_cast<std::ptrdiff_t>(box.second));
    const auto mdat = find("mdat", 0, file.size(), 0);
    coded.assign(file.begin() + static_cast<std::ptrdiff_t>(mdat.first + 8), file.begin() + static_cast<std::ptrdiff_t>(mdat.second));
}

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

Bytes box(const char* type, const Bytes& body) {
    Bytes out;
    out.reserve(body.size() + 8);
    put32(out, static_cast<std::uint32_t>(body.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

Bytes heicGridOfOneTile(int tileSide, int rows, int columns, bool brokenLast, int pictureSide) {
    Bytes hvcC, coded;
    flatTile(tileSide, hvcC, coded);
    const std::uint32_t width = pictureSide ? static_cast<std::uint32_t>(pictureSide) : static_cast<std::uint32_t>(tileSide * columns);
    const std::uint32_t height = pictureSide ? static_cast<std::uint32_t>(pictureSide) : static_cast<std::uint32_t>(tileSide * rows);
    // Item 1 the tile, item 2 the grid; the grid's description and the tile's data in mdat.
    Bytes grid = {0, 0, static_cast<std::uint8_t>(rows - 1), static_cast<std::uint8_t>(columns - 1)};
    put16(grid, width);
    put16(grid, height);
    const Bytes ftyp = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    const Bytes hdlr = box("hdlr", {0, 0, 0, 0, 0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes pitm = box("pitm", {0, 0, 0, 0, 0, 2});
    // Item 3, the broken tile, has the tile's properties and 16 bytes of zeros for data.
    const Bytes iinf = box("iinf", Bytes{0, 0, 0, 0, 0, 3} +
                                       box("infe", {2, 0, 0, 1, 0, 1, 0, 0, 'h', 'v', 'c', '1', 0}) +
                                       box("infe", {2, 0, 0, 0, 0, 2, 0, 0, 'g', 'r', 'i', 'd', 0}) +
                                       box("infe", {2, 0, 0, 1, 0, 3, 0, 0, 'h', 'v', 'c', '1', 0}));
    Bytes dimg;
    put16(dimg, 2);
    put16(dimg, static_cast<std::uint32_t>(rows * columns));
    for (int k = 0; k < rows * columns; ++k) put16(dimg, brokenLast && k == rows * columns - 1 ? 3 : 1);
    const Bytes iref = box("iref", Bytes{0, 0, 0, 0} + box("dimg", dimg));
    const auto ispe = [](std::uint32_t w, std::uint32_t h) {
        Bytes body = {0, 0, 0, 0};
        put32(body, w);
        put32(body, h);
        return box("ispe", body);
    };
    const Bytes iprp = box("iprp", box("ipco", hvcC + ispe(static_cast<std::uint32_t>(tileSide), static_cast<std::uint32_t>(tileSide)) +
                                                   ispe(width, height)) +
                                       box("ipma", {0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 2, 0x81, 2, 0, 2, 1, 3, 0, 3, 2, 0x81, 2}));
    // iloc version 0: 4-byte offsets and lengths, no base offset; the offsets are filled in below.
    const auto ilocOf = [&](std::uint32_t gridAt, std::uint32_t tileAt) {
        Bytes body = {0, 0, 0, 0, 0x44, 0x00};
        put16(body, 3);
        const auto codedSize = static_cast<std::uint32_t>(coded.size());
        for (const auto& [id, at, length] : {std::tuple{1u, tileAt, codedSize},
                                             std::tuple{2u, gridAt, static_cast<std::uint32_t>(grid.size())},
                                             std::tuple{3u, tileAt + codedSize, 16u}}) {
            put16(body, id);
            put16(body, 0);
            put16(body, 1);
            put32(body, at);
            put32(body, length);
        }
        return box("iloc", body);
    };
    const auto metaOf = [&](std::uint32_t gridAt, std::uint32_t tileAt) {
        return box("meta", Bytes{0, 0, 0, 0} + hdlr + pitm + ilocOf(gridAt, tileAt) + iinf + iref + iprp);
    };
    const std::size_t mdatAt = ftyp.size() + metaOf(0, 0).size();
    const auto gridAt = static_cast<std::uint32_t>(mdatAt + 8);
    return ftyp + metaOf(gridAt, gridAt + static_cast<std::uint32_t>(grid.size())) + box("mdat", grid + coded + Bytes(16, 0));
}
#endif

namespace {

// The LZW data of `count` pixels of index 0 at a code size of 2, in
// sub-blocks: each code one pixel longer than the one before.
Bytes flatLzw(std::int64_t count) {
    Bytes packed;
    std::uint32_t bits = 0;
    int held = 0, width = 3, next = 6;  // codes 4 and 5: clear and end
    const auto put = [&](std::uint32_t code) {
        bits |= code << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8) packed.push_back(static_cast<std::uint8_t>(bits));
    };
    put(4);
    // Code 0 is one pixel; code 6 two; code k (k >= 6) is k - 4 pixels.
    std::int64_t run = 1;
    for (std::uint32_t code = 0; count > 0;) {
        const std::int64_t n = std::min(run, count);
        put(n == run ? code : 0);
        count -= n == run ? n : 1;
        if (n != run) continue;
        if (next < 4096) {
            code = static_cast<std::uint32_t>(next);
            ++run;
            if (++next > (1 << width) && width < 12) ++width;
        } else {
            // A full table starts again.
            put(4);
            width = 3;
            next = 6;
            code = 0;
            run = 1;
        }
    }
    put(5);
    if (held > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    Bytes out = {2};
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

}  // namespace

Bytes gifFlatFrames(std::uint16_t side, int frames) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    putLe(out, side, 2);
    putLe(out, side, 2);
    out.insert(out.end(), {0x81, 0, 0, 10, 20, 30, 200, 100, 50, 0, 0, 0, 255, 255, 255});  // four colours
    const Bytes data = flatLzw(std::int64_t{side} * side);
    for (int k = 0; k < frames; ++k) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});  // 100 ms each
        out.push_back(',');
        putLe(out, 0, 4);
        putLe(out, side, 2);
        putLe(out, side, 2);
        out.push_back(0);
        out.insert(out.end(), data.begin(), data.end());
    }
    out.push_back(';');
    return out;
}

std::vector<HostileCase> hostileCases() {
    return {
#if IMAGE_HAVE_PNG
        {"png-1000-ztxt-of-7.9MB.png", pngTextBomb(1000, 7'900'000)},
        {"png-200-ztxt-of-7.9MB.png", pngTextBomb(200, 7'900'000)},
        {"png-1000-itxt-xmp-of-7.9MB.png", pngTextBomb(1000, 7'900'000, true)},
        {"png-1000-iccp.png", pngRepeatedProfile(1000, 1 << 20)},
        {"png-1-iccp.png", pngRepeatedProfile(1, 1 << 20)},
        {"png-exif-of-65535-entries.png", pngExifOfManyEntries(65535)},
#endif
#if IMAGE_HAVE_JPEG
        {"jpeg-4000x4000-999-scans.jpg", jpegManyScans(4000, 4000, 999)},
        {"jpeg-8000x8000-999-scans.jpg", jpegManyScans(8000, 8000, 999)},
#endif
        {"tiff-20000x20000-16-byte-strip.tif", tiffClaimingMore(20000, 20000, 16)},
        {"gif-1x1-frame-on-20000x20000-screen.gif", gifSmallFrameOnLargeScreen(20000, 20000)},
        {"gif-4096-frames-of-256x256.gif", gifFlatFrames(256, 4096)},
#if IMAGE_HAVE_JXL
        {"jxl-2-layers-of-8x8-on-16384x16384.jxl", jxlLayersOnCanvas(16384, 2)},
        {"jxl-2-layers-of-8x8-on-4096x4096.jxl", jxlLayersOnCanvas(4096, 2)},
#endif
#if IMAGE_HAVE_HEIF
        {"heic-grid-32x32-of-one-512-tile-last-broken.heic", heicGridOfOneTile(512, 32, 32, true)},
        {"heic-grid-64x64-of-one-256-tile-last-broken.heic", heicGridOfOneTile(256, 64, 64, true)},
        {"heic-grid-32x32-of-one-512-tile.heic", heicGridOfOneTile(512, 32, 32, false)},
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
#if IMAGE_HAVE_HEIF
        {"heic-grid", heicGridOfOneTile(16, 8, 8, true)},
#endif
#if IMAGE_HAVE_JXL
        {"jxl-layers", jxlLayersOnCanvas(1024, 3)},
#endif
#if IMAGE_HAVE_JPEG
        {"jpeg-scans", jpegManyScans(128, 128, 40)},
#endif
        {"tiff-strip", tiffClaimingMore(2000, 2000, 16)},
        {"gif-screen", gifSmallFrameOnLargeScreen(2000, 2000)},
        // Pictures without pixels once hung a streamed chain.
        {"bmp-0x64-top-down", bmpWithoutPixels(0, -64)},
        {"bmp-64x0", bmpWithoutPixels(64, 0)},
    };
}

}  // namespace img::fuzz
