/*
 * Turns rows of decoded TIFF samples into 8-bit pixels with straight alpha, in two passes.
 * ownLayout reads the directory's tags into a Layout, or declines the picture; unpackRow then puts
 * raw samples into pixel channels, and finishRow makes colours of them. Between the passes r may
 * hold a palette index and a may hold CMYK's black, so finishRow runs once a row, after all its
 * planes are unpacked. Pixels without an alpha sample, CMYK aside, keep the alpha already in out,
 * so the caller sets it first.
 */
#include "codec/tiff/samples.h"

#include <algorithm>
#include <cstring>

#include "core/vector_clones.h"

#if IMAGE_AVX2_CLONES
#include <immintrin.h>
#endif

namespace img::codec::tiff {

namespace {

// Three 8-bit samples a pixel to r, g, b, alpha as it was.
IMAGE_CLONE_BODY void rgbRowBody(const std::uint8_t* in, std::uint32_t count, Pixel* out) {
    for (std::uint32_t c = 0; c < count; ++c, in += 3) out[c] = Pixel{in[0], in[1], in[2], out[c].a};
}

#if IMAGE_AVX2_CLONES
// Eight pixels a step: each 128-bit half takes the 12 bytes of four pixels
// and spreads them a byte apart, the alpha bytes kept from out. The loads
// read 4 bytes past the eighth pixel, so the last steps go one by one.
IMAGE_AVX2_TARGET void rgbRowAvx2(const std::uint8_t* in, std::uint32_t count, Pixel* out) {
    // An index of -1 makes the shuffle write zero, which leaves the alpha byte free for the OR
    // with the kept one. The shuffle works within each 128-bit half, hence the same pattern twice.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    std::uint32_t c = 0;
    // The second load ends at byte 3 * c + 28, inside the tenth pixel from c, so ten must remain
    // though eight are converted. With count 17 one step runs and nine pixels are left to the
    // plain loop.
    for (; c + 10 <= count; c += 8) {
        const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 3 * c + 12),
                                              reinterpret_cast<const __m128i*>(in + 3 * c));
        auto* at = reinterpret_cast<__m256i*>(out + c);
        const __m256i kept = _mm256_and_si256(_mm256_loadu_si256(at), alpha);
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_shuffle_epi8(v, spread), kept));
    }
    rgbRowBody(in + 3 * c, count - c, out + c);
}
#endif

void rgbRow(const std::uint8_t* in, std::uint32_t count, Pixel* out) {
#if IMAGE_AVX2_CLONES
    if (useAvx2()) return rgbRowAvx2(in, count, out);
#endif
    rgbRowBody(in, count, out);
}

// Where one sample goes: colour samples to r, g, b (CMYK's black to a),
// alpha to a; other extra samples are dropped.
inline void store(Pixel& p, const Layout& l, int sample, std::uint8_t v) {
    // Tested before the colours because the alpha sample's number depends on the kind: 1 for gray,
    // 3 for RGB. An alphaSample of -1 matches no sample.
    if (sample == l.alphaSample) {
        p.a = v;
        return;
    }
    switch (sample) {
        case 0: p.r = v; break;
        case 1: if (l.kind == Kind::Rgb || l.kind == Kind::Cmyk) p.g = v; break;
        case 2: if (l.kind == Kind::Rgb || l.kind == Kind::Cmyk) p.b = v; break;
        case 3: if (l.kind == Kind::Cmyk) p.a = v; break;
        default: break;
    }
}

// Sample i of a row packed at `bits` bits, the first in the high bits of
// the first byte.
inline std::uint32_t packedSample(const std::uint8_t* row, std::uint64_t i, int bits) {
    const std::uint64_t bit = i * static_cast<std::uint64_t>(bits);
    const std::uint8_t* p = row + bit / 8;
    const int shift = static_cast<int>(bit % 8);
    const int span = shift + bits;  // at most 23
    std::uint32_t word = std::uint32_t{p[0]} << 16;
    // Later bytes are read only where the sample reaches into them, so a row's last sample never
    // reads past its end. For 12 bits and i = 1, bit is 12, shift 4 and span 16: the low half of
    // byte 1 and all of byte 2.
    if (span > 8) word |= std::uint32_t{p[1]} << 8;
    if (span > 16) word |= p[2];
    return (word >> (24 - span)) & ((1u << bits) - 1);
}

}  // namespace

bool alphaOf(TIFF* tif, bool& associated) {
    std::uint16_t samples = 1, photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    associated = true;
    if (extraCount >= 1 && extraTypes) {
        // Only the unassociated type clears the flag, so an unspecified extra sample taken as
        // alpha counts as premultiplied.
        associated = extraTypes[0] != EXTRASAMPLE_UNASSALPHA;
        return extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA ||
               (extraTypes[0] == EXTRASAMPLE_UNSPECIFIED && samples > 3);
    }
    return samples == 4 && photometric == PHOTOMETRIC_RGB;
}

// Fills l while it checks the tags, so after false l may be half set and is not to be used.
// alphaSample is written only where alpha is found; pass a fresh Layout, or an earlier picture's
// value stays.
bool ownLayout(TIFF* tif, Layout& l) {
    std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, sampleFormat = 1;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    if (bits < 1 || bits > 16 || (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID))
        return false;
    if (compression == COMPRESSION_OJPEG) return false;
    int colours = 0;
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK: l.kind = Kind::Gray; colours = 1; break;
        case PHOTOMETRIC_MINISWHITE: l.kind = Kind::GrayInverted; colours = 1; break;
        case PHOTOMETRIC_RGB: l.kind = Kind::Rgb; colours = 3; break;
        case PHOTOMETRIC_PALETTE: l.kind = Kind::Palette; colours = 1; break;
        case PHOTOMETRIC_SEPARATED: {
            std::uint16_t inkSet = INKSET_CMYK;
            TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
            if (inkSet != INKSET_CMYK) return false;
            l.kind = Kind::Cmyk;
            colours = 4;
            break;
        }
        default: return false;
    }
    if (samples < colours) return false;
    // Values too wide for the depth stay as they are; packedSample's mask keeps them from being
    // looked up. At 4 bits, 10 becomes (10 * 255 + 7) / 15 = 170.
    for (std::uint32_t v = 0; v < 256; ++v)
        l.eightBits[v] = l.kind == Kind::Palette || bits > 8 || v >> bits ? static_cast<std::uint8_t>(v)
                                                                          : to8(v, bits);
    if (l.kind == Kind::Palette) {
        // The palette has 256 entries, so a deeper index would run past it.
        if (bits > 8) return false;
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
        const int entries = 1 << bits;
        // Some writers store 8-bit values in the 16-bit map, as readers have long allowed.
        bool eightBit = true;
        // One entry of 256 or more in any channel marks the whole map as 16-bit. Scaling an 8-bit
        // map as 16-bit would turn it almost black: 255 would become 1.
        for (int i = 0; i < entries && eightBit; ++i) eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
        for (int i = 0; i < entries; ++i) {
            const std::uint16_t* maps[3] = {red, green, blue};
            for (int c = 0; c < 3; ++c)
                l.palette[i][c] = eightBit ? static_cast<std::uint8_t>(maps[c][i]) : to8(maps[c][i], 16);
        }
    }
    // Gray has alpha only as its second of two samples, palette and CMYK none.
    const bool alpha = alphaOf(tif, l.associated);
    const bool takesAlpha = l.kind == Kind::Rgb || ((l.kind == Kind::Gray || l.kind == Kind::GrayInverted) && samples == 2);
    // Extra samples follow the colours, so the first one's number equals the colour count.
    if (alpha && takesAlpha && samples > colours) l.alphaSample = colours;
    l.bits = bits;
    l.samples = samples;
    // With a single sample both arrangements are the same, so it is handled as one plane.
    l.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    return true;
}

// With separate planes this is called once a plane on the same out, each call filling its own
// channel. Where samples are interleaved, plane must be 0, as it is added to the sample number.
void unpackRow(const Layout& l, const std::uint8_t* row, std::uint32_t first, std::uint32_t count, int plane,
               Pixel* out) {
    const int perPixel = l.perPixel();
    const std::uint64_t start = std::uint64_t{first} * static_cast<std::uint64_t>(perPixel);
    // Three interleaved RGB samples leave no room for alpha, so store and its alpha test can be
    // skipped.
    if (l.bits == 8 && !l.separate && l.kind == Kind::Rgb && perPixel == 3) {
        rgbRow(row + start, count, out);
        return;
    }
    if (l.bits == 8 && perPixel == 1) {
        const std::uint8_t* in = row + start;
        for (std::uint32_t c = 0; c < count; ++c) store(out[c], l, plane, in[c]);
        return;
    }
    std::uint64_t i = start;
    for (std::uint32_t c = 0; c < count; ++c) {
        for (int s = 0; s < perPixel; ++s, ++i) {
            std::uint8_t v;
            if (l.bits == 8) {
                v = row[i];
            } else if (l.bits == 16) {
                std::uint16_t v16;  // libtiff hands out 16-bit samples in the machine's order
                // Copied bytewise since nothing here promises that row is aligned for 16-bit
                // access.
                std::memcpy(&v16, row + 2 * i, 2);
                v = to8(v16, 16);
            } else {
                const std::uint32_t raw = packedSample(row, i, l.bits);
                v = l.bits < 8 ? l.eightBits[raw] : to8(raw, l.bits);
            }
            store(out[c], l, plane + s, v);
        }
    }
}

void finishRow(const Layout& l, Pixel* row, std::uint32_t count) {
    // associated can be true without any alpha, as alphaOf starts from true, so alphaSample has to
    // be tested too.
    const bool premultiplied = l.alphaSample >= 0 && l.associated;
    if (l.kind == Kind::Rgb) {
        if (premultiplied) unpremultiply(row, count);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        Pixel& p = row[i];
        switch (l.kind) {
            case Kind::Gray: p.g = p.b = p.r; break;
            case Kind::GrayInverted: p.r = p.g = p.b = static_cast<std::uint8_t>(255 - p.r); break;
            case Kind::Palette: {
                // The entry is found before r is overwritten, as r holds the index. Being 8 bits
                // wide, it cannot leave the table.
                const std::uint8_t* c = l.palette[p.r];
                p.r = c[0];
                p.g = c[1];
                p.b = c[2];
                break;
            }
            case Kind::Cmyk: {
                // a holds black here, and white is the light it lets through. Cyan 51 with black
                // 55 gives 200 * 204 / 255 = 160 for red. Alpha becomes 255 only after all three
                // channels have used white.
                const int white = 255 - p.a;
                p.r = static_cast<std::uint8_t>(white * (255 - p.r) / 255);
                p.g = static_cast<std::uint8_t>(white * (255 - p.g) / 255);
                p.b = static_cast<std::uint8_t>(white * (255 - p.b) / 255);
                p.a = 255;
                break;
            }
            case Kind::Rgb: break;
        }
    }
    if (premultiplied) unpremultiply(row, count);
}

void unpremultiply(Pixel* row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Pixel& p = row[i];
        // Alpha 0 would divide by zero and has no colour to recover; at 255 the division changes
        // nothing.
        if (p.a == 0 || p.a == 255) continue;
        const auto undo = [a = p.a](std::uint8_t v) {
            // Adding a / 2 rounds to nearest: 64 at alpha 128 gives 16384 / 128 = 128. A colour
            // above its alpha, such as 200 at 128, would give 398 and is held at 255.
            return static_cast<std::uint8_t>(std::min(255, (v * 255 + a / 2) / a));
        };
        p.r = undo(p.r);
        p.g = undo(p.g);
        p.b = undo(p.b);
    }
}

}  // namespace img::codec::tiff
