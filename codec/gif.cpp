// GIF through giflib.
//
// Reading gives the first frame as the first frame is shown: placed at its
// offset on the logical screen, which is enlarged where the frame reaches past
// it. Pixels outside the frame and pixels of the frame's transparent index
// (from the Graphics Control Extension before it) are (0, 0, 0, 0): browsers
// show the screen's background as transparent too.
//
// Writing gives one frame with one palette. When every alpha is 0 or 255 and
// the opaque colours, plus one transparent entry where some alpha is 0, fit in
// 256 entries, the palette holds exactly those colours (sorted by r, g, b;
// the transparent entry last) and the file reads back to the same pixels,
// save that a transparent pixel's colour becomes (0, 0, 0). Otherwise the
// picture is quantised: alpha below 128 becomes transparent and the rest
// opaque; if the opaque colours then fit they are kept exactly, else each
// channel becomes a level of a fixed 6 x 7 x 6 cube, without dithering: level
// i = round(v * (n - 1) / 255) of n (6 for red and blue, 7 for green), whose
// value is round(i * 255 / (n - 1)).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_error.h"
#include "codec/formats.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

int readInput(GifFileType* gif, GifByteType* buffer, int n) {
    auto& in = *static_cast<Input*>(gif->UserData);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), in.size - in.pos);
    std::memcpy(buffer, in.data + in.pos, count);
    in.pos += count;
    return static_cast<int>(count);
}

int writeOutput(GifFileType* gif, const GifByteType* buffer, int n) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out.insert(out.end(), buffer, buffer + n);
    return n;
}

std::string reason(int code) {
    if (code == D_GIF_ERR_READ_FAILED) return "the GIF file ends early";
    const char* text = GifErrorString(code);
    return "damaged GIF file: " + std::string(text ? text : "error " + std::to_string(code));
}

[[noreturn]] void failedWith(int code) {
    throw DecodeError(Format::Gif, code == D_GIF_ERR_READ_FAILED ? Fault::Truncated : Fault::Invalid, reason(code));
}

struct DecoderCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

void check(GifFileType* gif, int result) {
    if (result == GIF_ERROR) failedWith(gif->Error);
}

}  // namespace

bool detectGif(const std::uint8_t* data, std::size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

Decoded decodeGif(const std::uint8_t* data, std::size_t size) {
    if (!detectGif(data, size)) throw Error("not a GIF picture");
    Input input{data, size};
    int error = 0;
    std::unique_ptr<GifFileType, DecoderCloser> gif(DGifOpen(&input, readInput, &error));
    if (!gif) failedWith(error);
    GifFileType* g = gif.get();

    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record;
        check(g, DGifGetRecordType(g, &record));
        if (record == TERMINATE_RECORD_TYPE) throw Error("the GIF file holds no picture");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            check(g, DGifGetExtension(g, &code, &block));
            // Only the control block before the first frame counts.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            while (block) check(g, DGifGetExtensionNext(g, &block));
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        check(g, DGifGetImageDesc(g));
        const GifImageDesc& frame = g->Image;
        if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0)
            throw Error("damaged GIF file: bad frame size");
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : g->SColorMap;
        if (!map || !map->Colors) throw Error("damaged GIF file: the first frame has no colour table");
        const std::int64_t width = std::max<std::int64_t>(g->SWidth, std::int64_t{frame.Left} + frame.Width);
        const std::int64_t height = std::max<std::int64_t>(g->SHeight, std::int64_t{frame.Top} + frame.Height);
        checkedPixelCount(width, height);
        auto image = std::make_unique<Image>(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        std::fill_n(image->pixels, image->pixelCount, Pixel{0, 0, 0, 0});

        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width) + 1);
        const auto putRow = [&](int y) {
            check(g, DGifGetLine(g, line.data(), frame.Width));
            for (int x = 0; x < frame.Width; ++x) {
                const int index = line[static_cast<std::size_t>(x)];
                if (index == transparent) continue;
                Pixel& p = image->at(frame.Left + x, frame.Top + y);
                // An index past the table is black, as decoders commonly show it.
                if (index < map->ColorCount)
                    p = Pixel{map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue, 255};
                else
                    p = Pixel{0, 0, 0, 255};
            }
        };
        if (frame.Width == 0 || frame.Height == 0) {
            // nothing of the frame to place
        } else if (frame.Interlace) {
            static constexpr int start[] = {0, 4, 2, 1};
            static constexpr int step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < frame.Height; y += step[pass]) putRow(y);
        } else {
            for (int y = 0; y < frame.Height; ++y) putRow(y);
        }
        Decoded decoded;
        decoded.image = std::move(image);
        decoded.format = Format::Gif;
        return decoded;
    }
}

namespace {

std::uint32_t key(const Pixel& p) { return (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b; }

// The distinct colours of the pixels counted as opaque, sorted; stops (and
// returns more than `limit`) as soon as there are too many.
std::vector<std::uint32_t> distinctColours(const Image& image, bool thresholdAlpha, std::size_t limit) {
    std::vector<std::uint64_t> seen(std::size_t{1} << 18);  // one bit per 24-bit colour
    std::vector<std::uint32_t> colours;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const Pixel& p = image.pixels[i];
        if (thresholdAlpha ? p.a < 128 : p.a == 0) continue;
        const std::uint32_t k = key(p);
        std::uint64_t& word = seen[k >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (k & 63);
        if (word & bit) continue;
        word |= bit;
        colours.push_back(k);
        if (colours.size() > limit) break;
    }
    std::sort(colours.begin(), colours.end());
    return colours;
}

int cubeLevel(int v, int levels) { return (v * (levels - 1) + 127) / 255; }

struct EncoderCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

}  // namespace

void encodeGif(const Image& image, const Metadata&, const WriteOptions&, std::vector<std::uint8_t>& out) {
    if (image.width < 1 || image.height < 1) throw Error("a GIF picture cannot be empty");
    if (image.width > 65535 || image.height > 65535)
        throw Error("picture too large for GIF: " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels (at most 65535 per side)");

    bool twoLevelAlpha = true, anyTransparent = false;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const std::uint8_t a = image.pixels[i].a;
        twoLevelAlpha = twoLevelAlpha && (a == 0 || a == 255);
    }
    // Alpha 0/255 stays as it is; anything else is cut at 128.
    const auto isTransparent = [&](const Pixel& p) { return twoLevelAlpha ? p.a == 0 : p.a < 128; };
    for (std::int32_t i = 0; i < image.pixelCount && !anyTransparent; ++i)
        anyTransparent = isTransparent(image.pixels[i]);
    const std::size_t room = anyTransparent ? 255 : 256;
    const std::vector<std::uint32_t> colours = distinctColours(image, !twoLevelAlpha, room);
    const bool exact = colours.size() <= room;

    std::vector<GifColorType> palette;
    if (exact) {
        for (std::uint32_t c : colours)
            palette.push_back(GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                           static_cast<GifByteType>(c)});
    } else {
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back(GifColorType{static_cast<GifByteType>((r * 255 + 2) / 5),
                                                   static_cast<GifByteType>((g * 255 + 3) / 6),
                                                   static_cast<GifByteType>((b * 255 + 2) / 5)});
    }
    const int transparentIndex = anyTransparent ? static_cast<int>(palette.size()) : NO_TRANSPARENT_COLOR;
    if (anyTransparent) palette.push_back(GifColorType{0, 0, 0});
    const int mapSize = 1 << GifBitSize(static_cast<int>(palette.size()));
    palette.resize(static_cast<std::size_t>(std::max(mapSize, 2)), GifColorType{0, 0, 0});
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(static_cast<int>(palette.size()), palette.data()));
    if (!map) throw Error("not enough memory to write the GIF picture");

    const auto indexOf = [&](const Pixel& p) -> GifPixelType {
        if (isTransparent(p)) return static_cast<GifPixelType>(transparentIndex);
        if (exact)
            return static_cast<GifPixelType>(std::lower_bound(colours.begin(), colours.end(), key(p)) -
                                             colours.begin());
        return static_cast<GifPixelType>((cubeLevel(p.r, 6) * 7 + cubeLevel(p.g, 7)) * 6 + cubeLevel(p.b, 6));
    };

    std::vector<std::uint8_t> file;
    int error = 0;
    std::unique_ptr<GifFileType, EncoderCloser> gif(EGifOpen(&file, writeOutput, &error));
    if (!gif) throw Error("GIF writing failed: " + std::string(GifErrorString(error)));
    GifFileType* g = gif.get();
    const auto put = [&](int result) {
        if (result == GIF_ERROR) throw Error("GIF writing failed: " + std::string(GifErrorString(g->Error)));
    };
    EGifSetGifVersion(g, anyTransparent);
    put(EGifPutScreenDesc(g, image.width, image.height, 8, 0, map.get()));
    if (anyTransparent) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, transparentIndex};
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        put(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, block));
    }
    put(EGifPutImageDesc(g, 0, 0, image.width, image.height, false, nullptr));
    std::vector<GifPixelType> line(static_cast<std::size_t>(image.width));
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) line[static_cast<std::size_t>(x)] = indexOf(image.at(x, y));
        put(EGifPutLine(g, line.data(), image.width));
    }
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR)
        throw Error("GIF writing failed: " + std::string(GifErrorString(error)));
    out.insert(out.end(), file.begin(), file.end());
}

}  // namespace img::codec
