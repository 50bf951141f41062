// TIFF through libtiff, from and into memory. The first page is read; 8- and
// 16-bit gray, RGB, palette and CMYK pictures are unpacked here (so that
// 16-bit samples round as every other format's do and alpha stays straight),
// every other kind through libtiff's RGBA reader.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/metadata.h"
#include "codec/picture_rows.h"
#include "codec/rows.h"
#include "codec/orientation.h"
#include "image/error.hpp"
#include "image/limits.hpp"

namespace img::codec {

namespace {

// The file in memory, the position libtiff is at, and the first error
// libtiff reported on this file.
struct Io {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::vector<std::uint8_t>* out = nullptr;  // writing: the growing file
    std::uint64_t pos = 0;
    std::string error;
};

Io& io(thandle_t handle) { return *static_cast<Io*>(handle); }

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t n) {
    Io& f = io(handle);
    const std::uint64_t total = f.out ? f.out->size() : f.size;
    const std::uint8_t* base = f.out ? f.out->data() : f.data;
    if (n <= 0 || f.pos >= total) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), total - f.pos);
    std::memcpy(buffer, base + f.pos, count);
    f.pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t n) {
    Io& f = io(handle);
    if (!f.out || n < 0) return -1;
    const std::uint64_t end = f.pos + static_cast<std::uint64_t>(n);
    if (end > f.out->size()) f.out->resize(end);
    std::memcpy(f.out->data() + f.pos, buffer, static_cast<std::size_t>(n));
    f.pos = end;
    return n;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    Io& f = io(handle);
    const std::uint64_t total = f.out ? f.out->size() : f.size;
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = f.pos;
    else if (whence == SEEK_END) base = total;
    else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
    // Offsets come from the file: refuse anything past what one picture can need.
    if (offset > (std::uint64_t{1} << 40) || base + offset > (std::uint64_t{1} << 40))
        return static_cast<toff_t>(-1);
    f.pos = base + offset;
    return f.pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) {
    const Io& f = io(handle);
    return f.out ? f.out->size() : f.size;
}
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

std::string format(const char* module, const char* fmt, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    return module && *module ? std::string(module) + ": " + text : std::string(text);
}

#if TIFFLIB_VERSION >= 20221213
int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
    Io& f = *static_cast<Io*>(user);
    if (f.error.empty()) f.error = format(module, fmt, args);
    return 1;
}
int warningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }
#endif

// libtiff's own handlers print to standard error: none of its text may reach it.
void silenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr open(Io& f, const char* mode) {
    silenceLibrary();
#if TIFFLIB_VERSION >= 20221213
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                          TIFFOpenOptionsFree);
    if (!options) throw Error("not enough memory to open a TIFF file");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &f);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &f);
    return TiffPtr(TIFFClientOpenExt("TIFF", mode, &f, readProc, writeProc, seekProc, closeProc, sizeProc,
                                     mapProc, unmapProc, options.get()));
#else
    return TiffPtr(TIFFClientOpen("TIFF", mode, &f, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc));
#endif
}

[[noreturn]] void fail(const Io& f, const std::string& what) {
    throw Error(f.error.empty() ? what : what + ": " + f.error);
}

std::uint8_t to8(std::uint32_t v, int bits) {
    // round(v * 255 / 65535); no value falls on a half.
    return bits == 16 ? static_cast<std::uint8_t>((v * 255 + 32767) / 65535) : static_cast<std::uint8_t>(v);
}

enum class Kind { Gray, GrayInverted, Rgb, Palette, Cmyk };

struct Layout {
    Kind kind = Kind::Gray;
    int bits = 8;
    int samples = 1;           // samples per pixel in the file
    bool separate = false;     // one plane per sample
    int alphaSample = -1;      // the sample holding alpha, -1 where none
    bool associated = false;   // alpha premultiplied into the colour
    std::uint8_t palette[256][3] = {};
};

// Where one sample of the file goes while unpacking: colour samples in r, g, b
// (CMYK's black in a), alpha in a; other extra samples are dropped.
void store(Pixel& p, const Layout& l, int sample, std::uint8_t v) {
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

void finish(Image& image, const Layout& l) {
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        Pixel& p = image.pixels[i];
        switch (l.kind) {
            case Kind::Gray: p.g = p.b = p.r; break;
            case Kind::GrayInverted: p.r = p.g = p.b = static_cast<std::uint8_t>(255 - p.r); break;
            case Kind::Palette: {
                const std::uint8_t* c = l.palette[p.r];
                p.r = c[0];
                p.g = c[1];
                p.b = c[2];
                break;
            }
            case Kind::Cmyk: {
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
}

// Premultiplied colour back to straight: round(v * 255 / a), at most 255.
void unpremultiply(Image& image) {
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        Pixel& p = image.pixels[i];
        if (p.a == 0 || p.a == 255) continue;
        const auto undo = [a = p.a](std::uint8_t v) {
            return static_cast<std::uint8_t>(std::min(255, (v * 255 + a / 2) / a));
        };
        p.r = undo(p.r);
        p.g = undo(p.g);
        p.b = undo(p.b);
    }
}

// The layout where this reader unpacks the picture itself; false where
// libtiff's RGBA reader is to do it.
bool ownLayout(TIFF* tif, Layout& l) {
    std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, sampleFormat = 1;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    if ((bits != 8 && bits != 16) || sampleFormat != SAMPLEFORMAT_UINT) return false;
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
    if (l.kind == Kind::Palette) {
        if (bits != 8) return false;
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
        // Some writers store 8-bit values in the 16-bit map, as readers have long allowed.
        bool eightBit = true;
        for (int i = 0; i < 256 && eightBit; ++i) eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
        for (int i = 0; i < 256; ++i) {
            const std::uint16_t* maps[3] = {red, green, blue};
            for (int c = 0; c < 3; ++c)
                l.palette[i][c] = eightBit ? static_cast<std::uint8_t>(maps[c][i]) : to8(maps[c][i], 16);
        }
    }
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    if (l.kind != Kind::Cmyk && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes)) {
        for (int i = 0; i < extraCount && colours + i < samples; ++i) {
            if (extraTypes[i] == EXTRASAMPLE_ASSOCALPHA || extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
                l.alphaSample = colours + i;
                l.associated = extraTypes[i] == EXTRASAMPLE_ASSOCALPHA;
                break;
            }
        }
    }
    l.bits = bits;
    l.samples = samples;
    l.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    return true;
}

// One decoded strip or tile: `rows` x `columns` pixels of `perPixel`
// samples each, landing at (x0, y0); `firstSample` is the plane's sample.
void unpack(Image& image, const Layout& l, const std::uint8_t* block, std::uint32_t blockWidth, std::uint32_t x0,
            std::uint32_t y0, std::uint32_t columns, std::uint32_t rows, int perPixel, int firstSample) {
    const std::size_t bytes = static_cast<std::size_t>(l.bits / 8);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* in = block + static_cast<std::size_t>(r) * blockWidth * perPixel * bytes;
        Pixel* out = &image.at(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0 + r));
        for (std::uint32_t c = 0; c < columns; ++c, ++out) {
            for (int s = 0; s < perPixel; ++s, in += bytes) {
                std::uint32_t v = in[0];
                if (bytes == 2) {
                    std::uint16_t v16;  // libtiff hands out samples in the machine's order
                    std::memcpy(&v16, in, 2);
                    v = v16;
                }
                store(*out, l, firstSample + s, to8(v, l.bits));
            }
        }
    }
}

std::uint32_t rowsPerStripOf(TIFF* tif, std::uint32_t h) {
    std::uint32_t rowsPerStrip = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max<std::uint32_t>(h, 1));
}

// Decodes the strips of a w x h picture in the file's order, plane by plane,
// calling use(samples, first row, rows, plane) for each.
template <class Use>
void forEachStrip(TIFF* tif, Io& f, const Layout& l, std::uint32_t w, std::uint32_t h, Use&& use) {
    const int planes = l.separate ? l.samples : 1;
    const int perPixel = l.separate ? 1 : l.samples;
    const std::uint64_t bytes = static_cast<std::uint64_t>(l.bits / 8) * static_cast<std::uint64_t>(perPixel);
    const std::uint32_t rowsPerStrip = rowsPerStripOf(tif, h);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * rowsPerStrip * bytes);
    for (int plane = 0; plane < planes; ++plane)
        for (std::uint32_t y = 0; y < h; y += rowsPerStrip) {
            const std::uint32_t rows = std::min(rowsPerStrip, h - y);
            const std::uint32_t strip = TIFFComputeStrip(tif, y, static_cast<std::uint16_t>(plane));
            const tmsize_t want = static_cast<tmsize_t>(static_cast<std::uint64_t>(w) * rows * bytes);
            const tmsize_t got = TIFFReadEncodedStrip(tif, strip, buffer.data(), want);
            if (got < 0) fail(f, "damaged TIFF file");
            if (got < want)
                throw DecodeError(Format::Tiff, Fault::Truncated,
                                  f.error.empty() ? "the TIFF file ends early, in strip " + std::to_string(strip)
                                                  : "the TIFF file ends early, in strip " + std::to_string(strip) +
                                                        ": " + f.error);
            use(buffer.data(), y, rows, plane);
        }
}

// Hands on the rows of a strip-by-strip picture of one plane as each strip
// is decoded, through a band of pixels one strip high.
void streamStrips(TIFF* tif, Io& f, const Layout& l, std::uint32_t w, std::uint32_t h, RowSink& out) {
    Image band(static_cast<std::int32_t>(w), static_cast<std::int32_t>(std::min(rowsPerStripOf(tif, h), h)));
    forEachStrip(tif, f, l, w, h, [&](const std::uint8_t* strip, std::uint32_t y, std::uint32_t rows, int plane) {
        // The fill gives opaque pixels where the file has no alpha.
        std::fill_n(band.pixels, band.pixelCount, Pixel{});
        unpack(band, l, strip, w, 0, 0, w, rows, l.samples, plane);
        finish(band, l);
        if (l.alphaSample >= 0 && l.associated) unpremultiply(band);
        for (std::uint32_t r = 0; r < rows; ++r)
            out.row(static_cast<std::int32_t>(y + r), &band.at(0, static_cast<std::int32_t>(r)));
    });
}

void readOwn(TIFF* tif, Io& f, Image& image, const Layout& l) {
    const std::uint32_t w = static_cast<std::uint32_t>(image.width);
    const std::uint32_t h = static_cast<std::uint32_t>(image.height);
    const int planes = l.separate ? l.samples : 1;
    const int perPixel = l.separate ? 1 : l.samples;
    const std::uint64_t bytes = static_cast<std::uint64_t>(l.bits / 8) * static_cast<std::uint64_t>(perPixel);
    std::vector<std::uint8_t> buffer;
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || !tw || !th)
            fail(f, "damaged TIFF file: no tile size");
        // One tile's buffer may not exceed what the picture itself needs (or
        // a few MB): a tiny file must not claim memory the picture does not.
        if (static_cast<std::uint64_t>(tw) * th > std::max<std::uint64_t>(std::uint64_t{w} * h, 1 << 20))
            throw Error("damaged TIFF file: tiles of " + std::to_string(tw) + " x " + std::to_string(th) +
                        " pixels for a picture of " + std::to_string(w) + " x " + std::to_string(h));
        buffer.resize(static_cast<std::size_t>(tw) * th * bytes);
        for (int plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < h; y += th)
                for (std::uint32_t x = 0; x < w; x += tw) {
                    const std::uint32_t tile = TIFFComputeTile(tif, x, y, 0, static_cast<std::uint16_t>(plane));
                    if (TIFFReadEncodedTile(tif, tile, buffer.data(), static_cast<tmsize_t>(buffer.size())) < 0)
                        fail(f, "damaged TIFF file");
                    unpack(image, l, buffer.data(), tw, x, y, std::min(tw, w - x), std::min(th, h - y), perPixel,
                           plane);
                }
        return;
    }
    forEachStrip(tif, f, l, w, h, [&](const std::uint8_t* strip, std::uint32_t y, std::uint32_t rows, int plane) {
        unpack(image, l, strip, w, 0, y, w, rows, perPixel, plane);
    });
}

// Everything else (YCbCr, old-style JPEG, 1/2/4-bit, Lab, ...) through
// libtiff's RGBA reader, in the file's own row order: the Orientation tag is
// applied afterwards like for every other picture.
void readRgba(TIFF* tif, Io& f, Image& image) {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif, message)) fail(f, std::string("unsupported TIFF picture: ") + message);
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageBegin(&rgba, tif, 0, message)) fail(f, std::string("unsupported TIFF picture: ") + message);
    rgba.req_orientation = rgba.orientation;
    // The raster is the picture's own array: one 32-bit word per pixel, unpacked in place.
    auto* raster = reinterpret_cast<std::uint32_t*>(image.pixels);
    const int ok = image.pixelCount == 0 ||
                   TIFFRGBAImageGet(&rgba, raster, static_cast<std::uint32_t>(image.width),
                                    static_cast<std::uint32_t>(image.height));
    const bool alpha = rgba.alpha != 0;
    TIFFRGBAImageEnd(&rgba);
    if (!ok) fail(f, "damaged TIFF file");
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        std::uint32_t v;
        std::memcpy(&v, &image.pixels[i], 4);
        image.pixels[i] = Pixel{static_cast<std::uint8_t>(TIFFGetR(v)), static_cast<std::uint8_t>(TIFFGetG(v)),
                                static_cast<std::uint8_t>(TIFFGetB(v)), static_cast<std::uint8_t>(TIFFGetA(v))};
    }
    // The RGBA reader premultiplies; pictures here hold straight alpha.
    if (alpha) unpremultiply(image);
}

// The strip or tile data must be in the file, and enough of it for the
// picture claimed, before the picture is allocated: a few bytes of file may
// not cost gigabytes. Strips that share bytes count them once.
void checkDataPresent(TIFF* tif, const Io& f, std::uint32_t width, std::uint32_t height) {
    std::uint64_t present = 0;
    const std::uint32_t count = TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < count && present < f.size; ++i) {
        const std::uint64_t at = TIFFGetStrileOffset(tif, i), n = TIFFGetStrileByteCount(tif, i);
        if (at < f.size) present += std::min(n, f.size - at);
    }
    present = std::min(present, f.size);
    // Both the pixels and the samples unpacked: a strip of many samples a
    // pixel is buffered whole.
    std::uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t unpacked = (std::uint64_t{width} * height * bits * samples + 7) / 8;
    if (std::uint64_t{width} * height > present * maxTiffPixelsPerByte + (1 << 18) ||
        unpacked > present * maxTiffUnpackedPerByte + (1 << 20))
        throw DecodeError(Format::Tiff, Fault::Invalid,
                          "damaged TIFF file: " + std::to_string(present) + " bytes of " +
                              (TIFFIsTiled(tif) ? "tiles" : "strips") + " for a picture of " + std::to_string(width) +
                              " x " + std::to_string(height));
}

double pixelsPerMetre(float value, std::uint16_t unit) {
    if (!(value > 0.0f)) return 0.0;
    if (unit == RESUNIT_INCH) return value / 0.0254;
    if (unit == RESUNIT_CENTIMETER) return value * 100.0;
    return 0.0;  // no unit: only an aspect ratio
}

// libtiff before 4.5 takes IPTC as LONGs, counted as such and swapped to
// the machine's order; later ones as bytes.
bool iptcAsWords(TIFF* tif) {
    const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
    return field && TIFFFieldDataType(field) == TIFF_LONG;
}

void swapWords(std::vector<std::uint8_t>& bytes) {
    for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) {
        std::swap(bytes[k], bytes[k + 3]);
        std::swap(bytes[k + 1], bytes[k + 2]);
    }
}

void readBlocks(TIFF* tif, Metadata& metadata) {
    std::uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) && data && count) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        metadata.xmp.assign(bytes, bytes + count);
    }
    count = 0;
    data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &count, &data) && data && count && count < (1u << 28)) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const bool words = iptcAsWords(tif);
        metadata.iptc.assign(bytes, bytes + (words ? 4 : 1) * std::size_t{count});
        if (words && TIFFIsByteSwapped(tif)) swapWords(metadata.iptc);
    }
}

void writeBlocks(TIFF* tif, const Metadata& metadata) {
    if (!metadata.xmp.empty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata.xmp.size()), metadata.xmp.data());
    if (!metadata.iptc.empty()) {
        std::vector<std::uint8_t> bytes = metadata.iptc;
        const bool words = iptcAsWords(tif);
        // As LONGs, the records padded with zeros to whole ones.
        if (words) bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        if (words && TIFFIsByteSwapped(tif)) swapWords(bytes);
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(bytes.size() / (words ? 4 : 1)),
                     bytes.data());
    }
}

}  // namespace

bool detectTiff(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return false;
    // Classic TIFF (42) and BigTIFF (43), either byte order.
    return (data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
           (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

namespace {

// The current directory's page, whole and upright: its size checked, and its
// data known to be in the file, before anything of that size is allocated.
Image readPage(TIFF* tif, Io& f) {
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        fail(f, "damaged TIFF file: a page has no picture size");
    checkedPixelCount(width, height);
    checkDataPresent(tif, f, width, height);
    auto image = std::make_unique<Image>(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    Layout layout;
    if (ownLayout(tif, layout)) {
        readOwn(tif, f, *image, layout);
        finish(*image, layout);
        if (layout.alphaSample >= 0 && layout.associated) unpremultiply(*image);
    } else {
        readRgba(tif, f, *image);
    }
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    return std::move(*applyOrientation(std::move(image), orientation));
}

// The pages after the first (reduced copies, thumbnails, are no pages), or
// null for a file of one; the file is left at its first directory.
std::shared_ptr<Frames> readMorePages(TIFF* tif, Io& f, std::int64_t firstPixels) {
    if (TIFFNumberOfDirectories(tif) < 2) return nullptr;
    auto pages = std::make_shared<Frames>();
    std::int64_t total = firstPixels;
    while (TIFFReadDirectory(tif)) {
        std::uint32_t kind = 0;
        if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) && (kind & FILETYPE_REDUCEDIMAGE)) continue;
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        total += std::int64_t{width} * height;
        if (total > maxAnimationPixels)
            throw Error("TIFF pages too large: they hold more than " + std::to_string(maxAnimationPixels) +
                        " pixels together (the animation limit)");
        pages->rest.push_back(readPage(tif, f));
    }
    if (!TIFFSetDirectory(tif, 0)) fail(f, "damaged TIFF file");
    return pages->rest.empty() ? nullptr : pages;
}

// Decodes a TIFF file in memory, streaming its rows where its strips allow.
void decodeTiffRows(const std::uint8_t* data, std::size_t size, RowSink& out) {
    if (!detectTiff(data, size)) throw Error("not a TIFF picture");
    Io f;
    f.data = data;
    f.size = size;
    TiffPtr tif = open(f, "rm");
    if (!tif) fail(f, "damaged TIFF file");

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        fail(f, "damaged TIFF file: no picture size");
    checkedPixelCount(width, height);
    checkDataPresent(tif.get(), f, width, height);

    PictureHeader header;
    header.format = Format::Tiff;
    header.width = static_cast<std::int32_t>(width);
    header.height = static_cast<std::int32_t>(height);
    float xres = 0.0f, yres = 0.0f;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres)) {
        header.metadata.xResolution = pixelsPerMetre(xres, unit);
        header.metadata.yResolution = pixelsPerMetre(yres, unit);
    }
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc);
        header.metadata.iccProfile.assign(bytes, bytes + iccSize);
    }
    readBlocks(tif.get(), header.metadata);
    header.metadata.exif = exifFromTiff(data, size);
    checkMetadata(header.metadata);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    header.metadata.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    std::uint16_t bits = 8;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    header.metadata.bitsPerSample = bits;
    header.metadata.animation = readMorePages(tif.get(), f, std::int64_t{width} * height);

    Layout layout;
    const bool own = ownLayout(tif.get(), layout);
    if (own && !layout.separate && !TIFFIsTiled(tif.get()) && orientation == ORIENTATION_TOPLEFT) {
        out.begin(header);
        streamStrips(tif.get(), f, layout, width, height, out);
        out.end();
        return;
    }
    // Tiled, planar, turned, or unpacked by libtiff: the whole picture first.
    sendPicture({std::make_unique<Image>(readPage(tif.get(), f)), Format::Tiff, std::move(header.metadata), {}}, out);
}

}  // namespace

void decodeRowsTiff(ByteSource& in, const DecodeOptions&, RowSink& out) {
    // libtiff reads where the file's offsets point: the file comes in whole,
    // the picture goes out strip by strip.
    const std::vector<std::uint8_t> bytes = readAll(in);
    decodeTiffRows(bytes.data(), bytes.size(), out);
}

Decoded decodeTiff(const std::uint8_t* data, std::size_t size) {
    ImageSink sink;
    decodeTiffRows(data, size, sink);
    return withFrames({sink.release(), Format::Tiff, sink.header().metadata, {}});
}

void encodeTiff(const Image& picture, const Metadata& metadata, const WriteOptions& options,
                std::vector<std::uint8_t>& out) {
    std::vector<const Image*> pages{&picture};
    if (options.frames)
        for (const Image& page : *options.frames) pages.push_back(&page);
    for (const Image* page : pages)
        if (page->width < 1 || page->height < 1) throw Error("a TIFF picture cannot be empty");

    std::vector<std::uint8_t> file;
    Io f;
    f.out = &file;
    {
        // In the EXIF block's byte order, so that its tags go in as they are.
        TiffPtr tif = open(f, exifBigEndian(metadata.exif) ? "wb" : "wl");
        if (!tif) fail(f, "TIFF writing failed");
        TIFF* t = tif.get();
        for (std::size_t k = 0; k < pages.size(); ++k) {
            const Image& image = *pages[k];
            bool gray = true, alpha = false;
            for (std::int32_t i = 0; i < image.pixelCount; ++i) {
                const Pixel& p = image.pixels[i];
                gray = gray && p.r == p.g && p.g == p.b;
                alpha = alpha || p.a != 255;
            }
            const int samples = (gray ? 1 : 3) + (alpha ? 1 : 0);
            if (pages.size() > 1) {
                TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
                TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(k),
                             static_cast<std::uint16_t>(pages.size()));
            }
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            if (alpha) {
                const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
            }
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
            if (metadata.xResolution > 0.0 && metadata.yResolution > 0.0) {
                TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
                TIFFSetField(t, TIFFTAG_XRESOLUTION, metadata.xResolution * 0.0254);
                TIFFSetField(t, TIFFTAG_YRESOLUTION, metadata.yResolution * 0.0254);
            }
            if (k == 0 && !metadata.iccProfile.empty())
                TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(metadata.iccProfile.size()),
                             metadata.iccProfile.data());
            if (k == 0) writeBlocks(t, metadata);
            std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * samples);
            for (std::int32_t y = 0; y < image.height; ++y) {
                std::uint8_t* o = row.data();
                for (std::int32_t x = 0; x < image.width; ++x) {
                    const Pixel& p = image.at(x, y);
                    *o++ = p.r;
                    if (!gray) {
                        *o++ = p.g;
                        *o++ = p.b;
                    }
                    if (alpha) *o++ = p.a;
                }
                if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) fail(f, "TIFF writing failed");
            }
            if (!TIFFWriteDirectory(t)) fail(f, "TIFF writing failed");
        }
    }  // closing flushes the last of the file
    if (!f.error.empty()) fail(f, "TIFF writing failed");
    if (!metadata.exif.empty()) addExifToTiff(file, metadata.exif);
    out.insert(out.end(), file.begin(), file.end());
}

}  // namespace img::codec


namespace img::codec {

void encodeRowsTiff(RowSource& in, const Metadata& metadata, const WriteOptions& options, ByteSink& out) {
    encodeWholeWith(encodeTiff, in, metadata, options, out);
}

}  // namespace img::codec
