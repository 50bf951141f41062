// GIF through giflib.
//
// Reading gives every frame as it is shown: drawn at its offset on the
// logical screen (enlarged where the first frame reaches past it) over what
// the frames before it and their disposal left there. The canvas starts
// (0, 0, 0, 0), as browsers show the screen's background transparent, and so
// are the pixels of a frame's transparent index (from its Graphics Control
// Extension). The canvas is made only once the first frame's data has
// arrived, and may exceed that frame by maxCanvasBackground pixels
// (codec/budgets.h); the frames together hold at most maxAnimationPixels
// (image/limits.hpp).
//
// Writing gives one palette per frame. When every alpha is 0 or 255 and
// the opaque colours, plus one transparent entry where some alpha is 0, fit in
// 256 entries, the palette holds exactly those colours (sorted by r, g, b;
// the transparent entry last) and the file reads back to the same pixels,
// save that a transparent pixel's colour becomes (0, 0, 0). Otherwise alpha
// below 128 becomes transparent and the rest opaque; if the opaque colours
// then fit they are kept exactly, else the palette is the median cut of
// codec/palette.h and the pixels are diffused onto it (doc/image.1, GIF).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/budgets.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/picture_rows.h"
#include "codec/palette.h"
#include "core/owned.h"
#include "image/limits.hpp"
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

void closeDecoder(GifFileType* gif) {
    int error = 0;
    DGifCloseFile(gif, &error);
}

void check(GifFileType* gif, int result) {
    if (result == GIF_ERROR) failedWith(gif->Error);
}

// The number of frames, from the file's block structure alone (no pixel
// data is decoded): counted before any canvas is made. A file that ends
// early counts the frames it has begun; one whose blocks run into a byte
// that starts no block is damaged, and the decoder would fail there after
// making every canvas before it.
std::int64_t countFrames(const std::uint8_t* data, std::size_t size, bool& damaged) {
    damaged = false;
    std::size_t at = 13;
    if (size < at) return 0;
    if (data[10] & 0x80) at += std::size_t{3} << ((data[10] & 7) + 1);
    const auto skipBlocks = [&] {
        while (at < size && data[at] != 0) at += std::size_t{data[at]} + 1;
        ++at;
    };
    std::int64_t frames = 0;
    while (at < size) {
        const std::uint8_t kind = data[at++];
        if (kind == 0x21) {
            ++at;  // the label
            skipBlocks();
        } else if (kind == 0x2C) {
            ++frames;
            if (at + 9 > size) break;
            const std::uint8_t flags = data[at + 8];
            at += 9;
            if (flags & 0x80) at += std::size_t{3} << ((flags & 7) + 1);
            ++at;  // the LZW code size
            skipBlocks();
        } else {
            damaged = kind != 0x3B;  // the trailer, or bytes that are no block
            break;
        }
    }
    return frames;
}

// Pulls the source's bytes one at a time through a buffer.
class Pull {
public:
    explicit Pull(ByteSource& in) : in_(in) {}
    bool next(std::uint8_t& byte) {
        if (pos_ == size_) {
            size_ = in_.read(buffer_, sizeof buffer_);
            pos_ = 0;
            if (size_ == 0) return false;
        }
        byte = buffer_[pos_++];
        return true;
    }
    // n bytes appended to out (or dropped where out is null); false where the data end first.
    bool take(std::size_t n, std::vector<std::uint8_t>* out) {
        for (std::uint8_t byte = 0; n > 0; --n) {
            if (!next(byte)) return false;
            if (out) out->push_back(byte);
        }
        return true;
    }
    void rest(std::vector<std::uint8_t>& out) {
        out.insert(out.end(), buffer_ + pos_, buffer_ + size_);
        pos_ = size_;
        const std::vector<std::uint8_t> more = readAll(in_);
        out.insert(out.end(), more.begin(), more.end());
    }

private:
    ByteSource& in_;
    std::uint8_t buffer_[1 << 16];
    std::size_t size_ = 0, pos_ = 0;
};

// Data sub-blocks up to their terminator, kept or dropped; false where the
// data end first.
bool subBlocks(Pull& in, std::vector<std::uint8_t>* out) {
    for (std::uint8_t size = 0;;) {
        if (!in.next(size)) return false;
        if (out) out->push_back(size);
        if (size == 0) return true;
        if (!in.take(size, out)) return false;
    }
}

// The file's bytes as the decoder reads them, without the blocks it
// ignores: comments and application blocks other than the loop count, of
// any length, are dropped as they arrive rather than held. Where the data
// end inside one, or a byte starts no block, what follows is kept as it
// is, so the decoder fails as it would on the file itself. Where firstOnly,
// the frames after the first keep their headers alone, to be counted.
// ended tells whether the data went on to the trailer (or to a byte that
// starts no block); where not, they end inside the file's blocks.
std::vector<std::uint8_t> withoutIgnoredBlocks(ByteSource& source, bool firstOnly, bool& ended) {
    ended = false;
    Pull in(source);
    std::vector<std::uint8_t> out;
    bool first = true;
    if (!in.take(13, &out)) return out;
    if ((out[10] & 0x80) && !in.take(std::size_t{3} << ((out[10] & 7) + 1), &out)) return out;
    for (std::uint8_t kind = 0; in.next(kind);) {
        out.push_back(kind);
        if (kind == 0x2C) {
            if (!in.take(9, &out)) return out;
            const std::uint8_t flags = out.back();
            if ((flags & 0x80) && !in.take(std::size_t{3} << ((flags & 7) + 1), &out)) return out;
            if (!in.take(1, &out)) return out;  // the LZW code size
            const bool kept = first || !firstOnly;
            first = false;
            if (!subBlocks(in, kept ? &out : nullptr)) return out;
            if (!kept) out.push_back(0);  // the data's terminator alone
        } else if (kind == 0x21) {
            std::uint8_t label = 0;
            if (!in.next(label)) return out;
            out.push_back(label);
            if (label == 0xFE) {
                if (!subBlocks(in, nullptr)) return out;
                out.resize(out.size() - 2);
            } else if (label == 0xFF) {
                // The first sub-block names the application.
                const std::size_t at = out.size();
                if (!in.take(1, &out) || !in.take(out[at], &out)) return out;
                const bool loops = out[at] == 11 && std::memcmp(&out[at + 1], "NETSCAPE2.0", 11) == 0;
                if (!subBlocks(in, loops ? &out : nullptr)) return out;
                if (!loops) out.resize(at - 2);
            } else if (!subBlocks(in, &out)) {
                return out;
            }
        } else {
            // The trailer, or a byte that starts no block: the rest as it is.
            in.rest(out);
            ended = true;
            return out;
        }
    }
    return out;
}

}  // namespace

void decodeRowsGif(ByteSource& in, const DecodeOptions& options, RowSink& out) {
    Decoded decoded;
    {
        bool ended = false;
        const std::vector<std::uint8_t> bytes = withoutIgnoredBlocks(in, options.next.firstFrameOnly, ended);
        try {
            decoded = decodeGifFrames(bytes.data(), bytes.size(), options.next.firstFrameOnly);
        } catch (const DecodeError& e) {
            // What giflib calls damage in data that stop inside a block is the cut.
            if (ended || e.kind() != Fault::Invalid) throw;
            throw DecodeError(Format::Gif, Fault::Truncated, e.detail());
        }
    }
    sendPicture(std::move(decoded), out);
}

bool detectGif(const std::uint8_t* data, std::size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

Decoded decodeGif(const std::uint8_t* data, std::size_t size) { return decodeGifFrames(data, size, false); }

Decoded decodeGifFrames(const std::uint8_t* data, std::size_t size, bool firstOnly) {
    if (!detectGif(data, size)) throw DecodeError(Format::Gif, Fault::NotAPicture, "not a GIF picture");
    Input input{data, size};
    int error = 0;
    Owned<GifFileType, closeDecoder> gif(DGifOpen(&input, readInput, &error));
    if (!gif) failedWith(error);
    GifFileType* g = gif.get();

    Decoded decoded;
    decoded.format = Format::Gif;
    decoded.frames.loops = 1;  // a GIF without a loop extension plays once
    // The control block before a frame is that frame's alone.
    const GraphicsControlBlock noControl{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GraphicsControlBlock control = noControl;
    Image canvas, saved;
    std::int64_t total = 0;
    std::int64_t frames = 0;  // counted from the blocks at the first frame
    for (;;) {
        // A file that ends right after a whole frame lacks only its trailer.
        if (decoded.image && input.pos == input.size) break;
        GifRecordType record;
        check(g, DGifGetRecordType(g, &record));
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            check(g, DGifGetExtension(g, &code, &block));
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                if (DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK) control = noControl;
            }
            const bool looping = code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                                 std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
            while (block) {
                check(g, DGifGetExtensionNext(g, &block));
                // The loop count n repeats the animation n more times; 0 for ever.
                if (looping && block && block[0] >= 3 && block[1] == 1) {
                    const int n = block[2] | block[3] << 8;
                    decoded.frames.loops = n == 0 ? 0 : n + 1;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        check(g, DGifGetImageDesc(g));
        const GifImageDesc frame = g->Image;
        if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0)
            throw DecodeError(Format::Gif, Fault::Invalid, "damaged GIF file: bad frame size");
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : g->SColorMap;
        if (!map || !map->Colors) throw DecodeError(Format::Gif, Fault::Invalid, "damaged GIF file: a frame has no colour table");
        if (decoded.image && total + canvas.pixelCount > maxAnimationPixels)
            throw Error("GIF animation too large: its frames hold more than " + std::to_string(maxAnimationPixels) +
                        " pixels together (the animation limit)");

        // The frame's indices, kept as its rows arrive: no allocation for
        // rows the file does not hold.
        std::vector<GifPixelType> rows;
        std::vector<int> order;
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width) + 1);
        const auto takeRow = [&](int y) {
            check(g, DGifGetLine(g, line.data(), frame.Width));
            rows.insert(rows.end(), line.begin(), line.begin() + frame.Width);
            order.push_back(y);
        };
        if (frame.Width == 0 || frame.Height == 0) {
            // nothing of the frame to place
        } else if (frame.Interlace) {
            static constexpr int start[] = {0, 4, 2, 1};
            static constexpr int step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < frame.Height; y += step[pass]) takeRow(y);
        } else {
            for (int y = 0; y < frame.Height; ++y) takeRow(y);
        }

        if (!decoded.image) {
            const std::int64_t width = std::max<std::int64_t>(g->SWidth, std::int64_t{frame.Left} + frame.Width);
            const std::int64_t height = std::max<std::int64_t>(g->SHeight, std::int64_t{frame.Top} + frame.Height);
            checkedPixelCount(width, height);
            if (width * height - std::int64_t{frame.Width} * frame.Height > maxCanvasBackground)
                throw Error("GIF screen of " + std::to_string(width) + " x " + std::to_string(height) +
                            " is far larger than its first frame (" + std::to_string(frame.Width) + " x " +
                            std::to_string(frame.Height) + "): at most " + std::to_string(maxCanvasBackground) +
                            " pixels of background (the canvas limit)");
            bool damaged = false;
            frames = countFrames(data, size, damaged);
            if (damaged) failedWith(D_GIF_ERR_WRONG_RECORD);
            if (frames > 1 && frames * width * height > maxAnimationPixels)
                throw Error("GIF animation too large: " + std::to_string(frames) + " frames of " +
                            std::to_string(width) + " x " + std::to_string(height) + " hold more than " +
                            std::to_string(maxAnimationPixels) + " pixels together (the animation limit)");
            canvas = Image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
            std::fill_n(canvas.pixels, canvas.pixelCount, Pixel{0, 0, 0, 0});
        }
        if (control.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
        const int transparent = control.TransparentColor;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::int64_t y = std::int64_t{frame.Top} + order[k];
            if (y >= canvas.height) continue;
            const GifPixelType* row = rows.data() + k * static_cast<std::size_t>(frame.Width);
            for (int x = 0; x < frame.Width && std::int64_t{frame.Left} + x < canvas.width; ++x) {
                const int index = row[x];
                if (index == transparent) continue;
                Pixel& p = canvas.at(frame.Left + x, static_cast<std::int32_t>(y));
                // An index past the table is black, as decoders commonly show it.
                if (index < map->ColorCount)
                    p = Pixel{map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue, 255};
                else
                    p = Pixel{0, 0, 0, 255};
            }
        }
        decoded.frames.delays.push_back(control.DelayTime * 10);
        if (!decoded.image && firstOnly) {
            // The others are told by their count alone.
            decoded.image = std::make_unique<Image>(std::move(canvas));
            decoded.frames.framesNotRead = static_cast<std::size_t>(std::max<std::int64_t>(frames - 1, 0));
            break;
        }
        if (!decoded.image)
            decoded.image = std::make_unique<Image>(canvas);
        else
            decoded.frames.moreFrames.push_back(canvas);
        total += canvas.pixelCount;
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            const std::int64_t bottom = std::min<std::int64_t>(canvas.height, std::int64_t{frame.Top} + frame.Height);
            const std::int64_t right = std::min<std::int64_t>(canvas.width, std::int64_t{frame.Left} + frame.Width);
            for (std::int64_t y = frame.Top; y < bottom; ++y)
                for (std::int64_t x = frame.Left; x < right; ++x)
                    canvas.at(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) = Pixel{0, 0, 0, 0};
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(saved);
            saved = Image();
        }
        control = noControl;
    }
    if (!decoded.image) throw DecodeError(Format::Gif, Fault::Invalid, "the GIF file holds no picture");
    return decoded;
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

void closeEncoder(GifFileType* gif) {
    int error = 0;
    EGifCloseFile(gif, &error);
}

// One frame as the file holds it: its colour table and one index per pixel.
struct Indexed {
    Owned<ColorMapObject, GifFreeMapObject> map;
    std::vector<GifPixelType> indices;
    bool anyTransparent = false;
    int transparentIndex = NO_TRANSPARENT_COLOR;
};

Indexed indexed(const Image& image) {
    bool twoLevelAlpha = true;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const std::uint8_t a = image.pixels[i].a;
        twoLevelAlpha = twoLevelAlpha && (a == 0 || a == 255);
    }
    // Alpha 0/255 stays as it is; anything else is cut at 128.
    const std::uint8_t alphaCut = twoLevelAlpha ? 1 : 128;
    Indexed out;
    for (std::int32_t i = 0; i < image.pixelCount && !out.anyTransparent; ++i)
        out.anyTransparent = image.pixels[i].a < alphaCut;
    const std::size_t room = out.anyTransparent ? 255 : 256;
    const std::vector<std::uint32_t> colours = distinctColours(image, !twoLevelAlpha, room);
    const bool exact = colours.size() <= room;

    std::vector<GifColorType> palette;
    std::vector<Colour> adaptive;
    if (exact) {
        for (std::uint32_t c : colours)
            palette.push_back(GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                           static_cast<GifByteType>(c)});
    } else {
        adaptive = medianCutPalette(image, alphaCut, static_cast<int>(room));
        for (const Colour& c : adaptive) palette.push_back(GifColorType{c.r, c.g, c.b});
    }
    if (out.anyTransparent) {
        out.transparentIndex = static_cast<int>(palette.size());
        palette.push_back(GifColorType{0, 0, 0});
    }
    const int mapSize = 1 << GifBitSize(static_cast<int>(palette.size()));
    palette.resize(static_cast<std::size_t>(std::max(mapSize, 2)), GifColorType{0, 0, 0});
    out.map.reset(GifMakeMapObject(static_cast<int>(palette.size()), palette.data()));
    if (!out.map) throw OutOfMemory("not enough memory to write the GIF picture");

    if (!exact) {
        const auto transparent = static_cast<std::uint8_t>(std::max(out.transparentIndex, 0));
        out.indices = ditherToPalette(image, adaptive, alphaCut, transparent);
        return out;
    }
    out.indices.resize(static_cast<std::size_t>(image.pixelCount));
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const Pixel& p = image.pixels[i];
        out.indices[static_cast<std::size_t>(i)] =
            p.a < alphaCut ? static_cast<GifPixelType>(out.transparentIndex)
                           : static_cast<GifPixelType>(std::lower_bound(colours.begin(), colours.end(), key(p)) -
                                                       colours.begin());
    }
    return out;
}

void checkSize(const Image& image) {
    if (image.width < 1 || image.height < 1) throw Error("a GIF picture cannot be empty");
    if (image.width > 65535 || image.height > 65535)
        throw Error("picture too large for GIF: " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels (at most 65535 per side)");
}

}  // namespace

void encodeGif(const Image& image, const Metadata&, const WriteOptions& options, std::vector<std::uint8_t>& out) {
    std::vector<const Image*> frames{&image};
    for (const Image& f : options.moreFrames()) frames.push_back(&f);
    int width = 0, height = 0;
    for (const Image* f : frames) {
        checkSize(*f);
        width = std::max(width, f->width);
        height = std::max(height, f->height);
    }
    const bool animated = frames.size() > 1;

    std::vector<std::uint8_t> file;
    int error = 0;
    Owned<GifFileType, closeEncoder> gif(EGifOpen(&file, writeOutput, &error));
    if (!gif) throw Error("GIF writing failed: " + std::string(GifErrorString(error)));
    GifFileType* g = gif.get();
    const auto put = [&](int result) {
        if (result == GIF_ERROR) throw Error("GIF writing failed: " + std::string(GifErrorString(g->Error)));
    };
    // One picture has the screen's table; the frames of an animation each a
    // table of their own.
    Indexed first = indexed(image);
    EGifSetGifVersion(g, animated || first.anyTransparent);
    put(EGifPutScreenDesc(g, width, height, 8, 0, animated ? nullptr : first.map.get()));
    if (animated) {
        // The loop count repeats the animation that many more times; 0 for ever.
        const int loops = options.loops();
        if (loops != 1) {
            const int n = loops <= 0 ? 0 : std::min(loops - 1, 65535);
            const GifByteType count[3] = {1, static_cast<GifByteType>(n & 255), static_cast<GifByteType>(n >> 8)};
            put(EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE));
            put(EGifPutExtensionBlock(g, 11, "NETSCAPE2.0"));
            put(EGifPutExtensionBlock(g, 3, count));
            put(EGifPutExtensionTrailer(g));
        }
    }
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const Image& f = *frames[k];
        Indexed frame = k == 0 ? std::move(first) : indexed(f);
        if (animated) {
            // Every frame is whole: the one before it is cleared away first.
            const std::vector<std::int32_t>& delays = options.delays();
            const std::int32_t ms = k < delays.size() ? delays[k] : 100;
            GraphicsControlBlock control{DISPOSE_BACKGROUND, false, std::clamp((ms + 5) / 10, 0, 65535),
                                         frame.transparentIndex};
            GifByteType block[4];
            EGifGCBToExtension(&control, block);
            put(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, block));
        } else if (frame.anyTransparent) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparentIndex};
            GifByteType block[4];
            EGifGCBToExtension(&control, block);
            put(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, block));
        }
        put(EGifPutImageDesc(g, 0, 0, f.width, f.height, false, animated ? frame.map.get() : nullptr));
        for (std::int32_t y = 0; y < f.height; ++y)
            put(EGifPutLine(g, frame.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width),
                            f.width));
    }
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR)
        throw Error("GIF writing failed: " + std::string(GifErrorString(error)));
    out.insert(out.end(), file.begin(), file.end());
}

}  // namespace img::codec
