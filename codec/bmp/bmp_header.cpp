/*
 * Turns the opening bytes of a BMP into a BmpLayout the row decoders can rely on. The steps run in
 * a fixed order over one source, each needing what the one before left: the raw fields give the
 * header size, the format check gives the encoding, the encoding decides which masks to read, and
 * the masks decide where the headers end. Values that need checking before use travel in
 * InfoFields, while the layout is filled in along the way. A value that fails a check ends the run
 * with an exception, so no half-checked layout is returned.
 */
#include "codec/bmp/bmp_header.h"

#include <algorithm>
#include <climits>
#include <string>

#include "codec/bmp/bit_fields.h"
#include "codec/bmp/bmp_format.h"
#include "codec/codec_error.h"
#include "image/error.hpp"
#include "image/picture.hpp"

namespace img {

namespace {

// The pixel data offset fills its last four bytes, from byte 10. Offsets in the file count from
// the start of this header, so it is also part of headersEnd.
constexpr std::uint32_t fileHeaderBytes = 14;

// An accepted size becomes a read length in readFields, so these values also guard memory: none
// may exceed the 124 bytes of InfoFields::bytes, and none may be below 4, or headerSize - 4 would
// wrap.
bool knownHeaderSize(std::uint32_t size) {
    switch (size) {
        case 12:   // OS/2 1.x core header
        case 16:   // OS/2 2.x, shortest form
        case 40:   // Windows information header
        case 52:   // V2: with colour masks
        case 56:   // V3: with an alpha mask
        case 64:   // OS/2 2.x, full form
        case 108:  // V4
        case 124:  // V5
            return true;
        default:
            return false;
    }
}

// Decides both how compression codes 3 and up are read and whether a negative height is allowed.
bool isOs2(std::uint32_t headerSize) { return headerSize == 12 || headerSize == 16 || headerSize == 64; }

// The encoding a compression code stands for; the codes mean different
// things after an OS/2 header.
BmpEncoding encodingOf(std::uint32_t compression, std::uint32_t headerSize) {
    // Codes 0 to 2 mean the same in both header families, so they are settled before the split.
    switch (compression) {
        case 0: return BmpEncoding::Plain;
        case 1: return BmpEncoding::Rle8;
        case 2: return BmpEncoding::Rle4;
        default: break;
    }
    if (isOs2(headerSize)) {
        if (compression == 3) throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Unsupported, "OS/2 Huffman 1D compressed BMP pictures are not supported");
        if (compression == 4) throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Unsupported, "OS/2 RLE24 compressed BMP pictures are not supported");
    } else {
        // Codes 3 and 6 differ only in readMasks, where 6 asks for a fourth mask, alpha.
        if (compression == 3 || compression == 6) return BmpEncoding::BitFields;
        if (compression == 4) throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Unsupported, "JPEG data inside a BMP is not supported");
        if (compression == 5) throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Unsupported, "PNG data inside a BMP is not supported");
    }
    // Reached by codes from 5 up after an OS/2 header and from 7 up after the others.
    throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Unsupported, "unsupported BMP compression " + std::to_string(compression));
}

const char* encodingName(BmpEncoding encoding) {
    switch (encoding) {
        case BmpEncoding::Rle8: return "RLE8";
        case BmpEncoding::Rle4: return "RLE4";
        case BmpEncoding::BitFields: return "bit fields";
        case BmpEncoding::Plain: break;
    }
    return "none";
}

// Plain accepts any depth because checkFormat has already limited the depth to the supported ones.
bool encodingFitsBits(BmpEncoding encoding, std::uint16_t bits) {
    switch (encoding) {
        case BmpEncoding::Plain: return true;
        case BmpEncoding::Rle8: return bits == 8;
        case BmpEncoding::Rle4: return bits == 4;
        case BmpEncoding::BitFields: return bits == 16 || bits == 32;
    }
    return false;
}

// The fields the information header holds, before they are checked.
struct InfoFields {
    // 64 bits hold both the unsigned 16-bit height of the 12-byte header and the signed 32-bit
    // one, and let it be negated without overflow.
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    // False for 12- and 16-byte headers; placeData then works out the table size from the gap
    // before the pixels.
    bool hasColorCount = false;
    // Includes the header's own size field, so an index here equals the offset within the
    // information header.
    std::uint8_t bytes[124] = {};
};

// Reads the file header and the information header into the layout's
// offset, header size, width and bits, and the other fields.
InfoFields readFields(BmpInput& source, BmpLayout& layout) {
    std::uint8_t file[fileHeaderBytes];
    // A short read is accepted here so that the cases can be told apart: no bytes is an empty
    // input, two or more with the wrong letters is not a BMP, and anything else under 14 bytes is
    // a truncated one. A single byte skips the signature test and counts as truncated.
    const std::size_t got = source.readSome(file, sizeof file);
    if (got == 0) throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Empty, "no picture: the input is empty");
    if (got >= 2 && (file[0] != 'B' || file[1] != 'M')) throw Error("not a BMP picture (no \"BM\" signature)");
    if (got < sizeof file) throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Truncated, "the file ends early, in the file header");
    layout.dataOffset = readUint32(file + 10);

    InfoFields f;
    const std::uint8_t* info = f.bytes;
    // The size comes first because it decides how many more bytes belong to this header.
    source.read(f.bytes, 4, "information header");
    layout.headerSize = readUint32(info);
    if (!knownHeaderSize(layout.headerSize))
        throw Error("unknown BMP information header size " + std::to_string(layout.headerSize));
    source.read(f.bytes + 4, layout.headerSize - 4, "information header");

    // This form has unsigned 16-bit sizes and 3-byte colour entries. Compression stays 0, so the
    // encoding becomes Plain.
    if (layout.headerSize == 12) {
        layout.width = readUint16(info + 4);
        f.height = readUint16(info + 6);
        f.planes = readUint16(info + 8);
        layout.bits = readUint16(info + 10);
        layout.paletteEntryBytes = 3;
        return f;
    }
    layout.width = readInt32(info + 4);
    f.height = readInt32(info + 8);
    f.planes = readUint16(info + 12);
    layout.bits = readUint16(info + 14);
    // A 16-byte header ends right after the bit depth, so it has no compression field or colour
    // count to read.
    f.hasColorCount = layout.headerSize >= 40;
    if (f.hasColorCount) {
        f.compression = readUint32(info + 16);
        f.colorsUsed = readUint32(info + 32);
    }
    return f;
}

// Planes, encoding, bit depth and sizes.
void checkFormat(const InfoFields& f, BmpLayout& layout) {
    if (f.planes != 1) throw Error("bad BMP planes " + std::to_string(f.planes) + " (must be 1)");
    layout.encoding = encodingOf(f.compression, layout.headerSize);
    switch (layout.bits) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Unsupported, "unsupported BMP bit depth " + std::to_string(layout.bits));
    }
    if (!encodingFitsBits(layout.encoding, layout.bits))
        throw Error(std::string("BMP compression ") + encodingName(layout.encoding) + " does not apply to " +
                    std::to_string(layout.bits) + "-bit pixels");
    if (layout.width < 0) throw Error("bad BMP width " + std::to_string(layout.width) + " (negative)");
    std::int64_t height = f.height;
    if (height < 0) {
        // Its magnitude, 2147483648, does not fit the 32-bit layout.height.
        if (height == INT32_MIN) throw Error("bad BMP height " + std::to_string(height));
        if (isOs2(layout.headerSize)) throw Error("bad BMP height " + std::to_string(height) + " in an OS/2 header");
        if (layout.encoding == BmpEncoding::Rle8 || layout.encoding == BmpEncoding::Rle4)
            throw Error("a compressed BMP cannot be top-down (negative height)");
        // A stored height of -480 becomes 480 rows with the first stored row at the top.
        layout.topDown = true;
        height = -height;
    }
    layout.height = static_cast<std::int32_t>(height);
    checkedPixelCount(layout.width, layout.height);
    // For 3 pixels of 24 bits: 72 bits, plus 31 is 103, which makes 3 whole words, so 12 bytes.
    layout.rowBytes = storedRowBytes(layout.width, layout.bits);
    if (layout.rowBytes > UINT32_MAX)
        throw Error("picture too large: rows of " + std::to_string(layout.rowBytes) + " bytes");
}

// The colour masks of 16- and 32-bit pixels: in the header from V2 on,
// otherwise right after it (read here). Returns where the headers end.
std::uint64_t readMasks(BmpInput& source, const InfoFields& f, BmpLayout& layout) {
    std::uint64_t headersEnd = fileHeaderBytes + layout.headerSize;
    if (layout.encoding == BmpEncoding::BitFields) {
        const int needed = f.compression == 6 ? 4 : 3;
        // Headers from 56 bytes hold four masks, the 52-byte one three, shorter ones none. The
        // 64-byte OS/2 header cannot get here, since encodingOf never gives it BitFields.
        const int inHeader = layout.headerSize >= 56 ? 4 : layout.headerSize >= 52 ? 3 : 0;
        for (int k = 0; k < inHeader; ++k) layout.masks[k] = readUint32(f.bytes + 40 + 4 * k);
        // Reads only the masks the header lacked. A 40-byte header with compression 3 takes 12
        // more bytes, moving headersEnd from 54 to 66; a 52-byte one with compression 6 takes just
        // the alpha mask.
        for (int k = inHeader; k < needed; ++k) {
            std::uint8_t mask[4];
            source.read(mask, 4, "colour masks");
            layout.masks[k] = readUint32(mask);
            headersEnd += 4;
        }
        checkBitFieldMasks(layout.masks, layout.bits);
    } else if (layout.bits == 16) {
        // Five bits per channel, red highest; the top bit is unused.
        const std::uint32_t defaults[4] = {0x7c00, 0x03e0, 0x001f, 0};
        std::copy(defaults, defaults + 4, layout.masks);
    } else if (layout.bits == 32) {
        const std::uint32_t defaults[4] = {0xff0000, 0x00ff00, 0x0000ff, 0};
        std::copy(defaults, defaults + 4, layout.masks);
    }
    return headersEnd;
}

// The pixel data offset against the headers and the file, and the size of
// the colour table between them.
void placeData(const BmpInput& source, const InfoFields& f, std::uint64_t headersEnd, BmpLayout& layout) {
    // Also keeps the subtraction that gives room below from wrapping.
    if (layout.dataOffset < headersEnd)
        throw Error("BMP pixel data offset " + std::to_string(layout.dataOffset) + " lies inside the headers (they end at " +
                    std::to_string(headersEnd) + ")");
    // Position plus remaining is the whole length of the picture's input. A pipe cannot tell, so
    // there a bad offset shows up only when reading runs short.
    if (source.seekable() && layout.dataOffset > source.position() + source.remaining())
        throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Truncated,
                                 "BMP pixel data offset " + std::to_string(layout.dataOffset) +
                                     " is past the end of the file (" +
                                     std::to_string(source.position() + source.remaining()) + " bytes)");
    // Deeper pictures keep paletteEntries at 0; whatever lies before their pixels is skipped as a
    // gap.
    if (layout.bits > 8) return;

    const std::uint32_t most = 1u << layout.bits;
    const std::uint64_t room = layout.dataOffset - headersEnd;
    if (f.hasColorCount) {
        // Entries past 2^bits cannot be addressed; the offset skips them.
        layout.paletteEntries = f.colorsUsed == 0 || f.colorsUsed > most ? most : f.colorsUsed;
        // Room is exact in a common 8-bit file: headers end at 54, pixels start at 1078, and 256
        // entries of 4 bytes fill the 1024 between. Passing this also means the table read cannot
        // go beyond dataOffset, which the caller subtracts the position from.
        if (std::uint64_t{layout.paletteEntries} * layout.paletteEntryBytes > room)
            throw Error("the BMP colour table (" + std::to_string(layout.paletteEntries) +
                        " entries) runs into the pixel data at offset " + std::to_string(layout.dataOffset));
    } else {
        // Headers without a colour count: the gap before the pixels holds the table.
        layout.paletteEntries = static_cast<std::uint32_t>(std::min<std::uint64_t>(most, room / layout.paletteEntryBytes));
        // Zero means a gap shorter than one entry. With a 12-byte header and offset 32, the gap is
        // 32 - 26 = 6 bytes, giving two 3-byte entries.
        if (layout.paletteEntries == 0) throw Error("the BMP colour table is missing");
    }
}

}  // namespace

BmpLayout readBmpHeaders(BmpInput& source) {
    BmpLayout layout;
    const InfoFields fields = readFields(source, layout);
    checkFormat(fields, layout);
    const std::uint64_t headersEnd = readMasks(source, fields, layout);
    placeData(source, fields, headersEnd, layout);
    return layout;
}

}  // namespace img
