#pragma once
#include <tiffio.h>

#include <cstdint>

#include "image/pixel.hpp"

// A TIFF directory's samples as this reader unpacks them itself: gray, RGB,
// palette and CMYK of 1 to 16 bits a sample, unsigned, with or without alpha,
// in one plane or one plane a sample.
namespace img::codec::tiff {

enum class Kind { Gray, GrayInverted, Rgb, Palette, Cmyk };

struct Layout {
    Kind kind = Kind::Gray;
    int bits = 8;
    int samples = 1;           // samples per pixel in the file
    bool separate = false;     // one plane per sample
    int alphaSample = -1;      // the sample holding alpha, -1 where none
    bool associated = false;   // alpha premultiplied into the colour
    std::uint8_t palette[256][3] = {};
    std::uint8_t eightBits[256] = {};  // a sample of up to 8 bits as 8 (a palette index as it is)

    int planes() const { return separate ? samples : 1; }
    int perPixel() const { return separate ? 1 : samples; }
    // The bytes of one row of a block `width` pixels wide, in one plane.
    std::uint64_t rowBytes(std::uint32_t width) const {
        return (std::uint64_t{width} * static_cast<std::uint64_t>(perPixel()) * static_cast<std::uint64_t>(bits) + 7) / 8;
    }
};

// A sample of `bits` bits as 8: round(v * 255 / (2^bits - 1)); no value falls
// on a half.
inline std::uint8_t to8(std::uint32_t v, int bits) {
    if (bits == 8) return static_cast<std::uint8_t>(v);
    const std::uint32_t max = (1u << bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// Whether the current directory has alpha as libtiff's RGBA reader takes
// it: the first extra sample, where it says alpha, or says nothing in a
// picture of more than three samples; a 4-sample RGB picture without the
// tag holds premultiplied alpha. associated: premultiplied.
bool alphaOf(TIFF* tif, bool& associated);

// The layout of the current directory where this reader unpacks it; false
// where libtiff's RGBA reader is to.
bool ownLayout(TIFF* tif, Layout& l);

// Unpacks `count` pixels of one block row (in plane `plane`), from pixel
// `first` of the row, into out: the colour samples to r, g, b (CMYK's black
// to a), alpha to a; other samples are dropped.
void unpackRow(const Layout& l, const std::uint8_t* row, std::uint32_t first, std::uint32_t count, int plane,
               Pixel* out);

// Turns unpacked samples into pixels: gray spread, palette looked up, CMYK
// and premultiplied alpha undone.
void finishRow(const Layout& l, Pixel* row, std::uint32_t count);

// Premultiplied colour back to straight: round(v * 255 / a), at most 255.
void unpremultiply(Pixel* row, std::size_t count);

}  // namespace img::codec::tiff
