// PNG through libpng. libpng reports errors by longjmp: the jumps land in
// plain functions that hold no object with a destructor, and the C++ caller
// releases everything afterwards.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/exif.h"
#include "codec/formats.h"
#include "codec/metadata.h"
#include "codec/orientation.h"
#include "codec/picture_rows.h"
#include "codec/png/idat_rows.h"
#include "codec/png/png_format.h"
#include "codec/rows.h"
#include "core/parallel.h"
#include "image/error.hpp"
#include "codec/budgets.h"
#include "image/limits.hpp"

namespace img::codec {

namespace {

// The signature and the IHDR chunk, read before libpng starts.
constexpr std::size_t headBytes = 33;

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ByteSource* in = nullptr;
    std::uint8_t head[headBytes];
    std::size_t headSize = 0;
    std::size_t headPosition = 0;
    // The input's length where known, and where the next chunk starts: no
    // chunk may claim more bytes than the file holds, since libpng
    // allocates some chunks at their stated length before reading them.
    bool sized = false;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::uint64_t nextChunk = 8;
    bool truncated = false;
    bool chunkTooLong = false;
    bool imageData = false;  // an IDAT chunk's header read
    // The metadata kept so far (see priceMetadata), and a limit it reached.
    char chunk[5] = "";
    int profiles = 0, texts = 0, textsCounted = 0;
    std::uint64_t bodyAt = 0, bodyLength = 0;  // of the chunk being read
    std::int64_t metadataBytes = 0;
    const char* limitReached = nullptr;
    std::exception_ptr thrown;  // from the source, kept across libpng
    char message[256] = "";
    char limitText[96] = "";
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    int fileBitDepth = 0;  // before any expansion
    std::size_t rowBytes = 0;
};

void onError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message ? message : "damaged PNG data");
    png_longjmp(png, 1);
}

const char* textLimit() {
    static const std::string text = "PNG text chunks inflate past " + std::to_string(maxPngMetadataBytes >> 20) + " MB";
    return text.c_str();
}

const char* profileLimit() {
    static const std::string text = "the PNG ICC profile inflates past " + std::to_string(maxPngMetadataBytes >> 20) + " MB";
    return text.c_str();
}

[[noreturn]] void limitReached(png_structp png, PngRead* r, const char* what) {
    r->limitReached = what;
    png_error(png, what);
}

// libpng drops a chunk that passes its limits with a warning (the ICC
// profile, the chunk cache): here that ends the reading, with the limit named.
void onWarning(png_structp png, png_const_charp message) {
    if (!message) return;
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    if (std::strstr(message, "exceeds application limits") || std::strstr(message, "chunk cache") ||
        std::strstr(message, "nsufficient memory"))
        limitReached(png, r, std::strcmp(r->chunk, "iCCP") == 0 ? profileLimit() : textLimit());
}

// The bytes a zlib stream inflates to, counted without keeping them; stops
// once past limit.
std::int64_t inflatedSize(const std::uint8_t* data, std::size_t size, std::int64_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
    std::uint8_t scratch[1 << 16];
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::int64_t total = 0;
    for (int status = Z_OK; status == Z_OK && total <= limit;) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        status = inflate(&z, Z_NO_FLUSH);
        total += static_cast<std::int64_t>(sizeof scratch - z.avail_out);
    }
    inflateEnd(&z);
    return total;
}

// The metadata libpng keeps (text chunks inflated, the ICC profile, EXIF),
// priced as each chunk begins and an iTXt chunk's text before libpng
// inflates it: within maxPngMetadataBytes in all, at most maxPngTextChunks
// text chunks and one profile.
std::int64_t metadataKept(png_structp png, PngRead* r) {
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, r->info, &text, &count);
    for (; r->textsCounted < count; ++r->textsCounted) {
        const png_text& t = text[r->textsCounted];
        r->metadataBytes += static_cast<std::int64_t>(t.compression > 0 ? t.itxt_length : t.text_length);
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0, exifSize = 0;
    png_bytep exif = nullptr;
    png_get_iCCP(png, r->info, &name, &compression, &profile, &profileSize);
    png_get_eXIf_1(png, r->info, &exifSize, &exif);
    return r->metadataBytes + profileSize + exifSize;
}

void priceChunk(png_structp png, PngRead* r, const std::uint8_t* type, std::uint32_t length) {
    if (metadataKept(png, r) > maxPngMetadataBytes) limitReached(png, r, textLimit());
    std::memcpy(r->chunk, type, 4);
    r->bodyAt = r->position + 8;
    r->bodyLength = length;
    if (std::memcmp(type, "iCCP", 4) == 0 && ++r->profiles > 1)
        limitReached(png, r, "damaged PNG: more than one ICC profile (iCCP chunk)");
    const bool text = std::memcmp(type, "iTXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
                      std::memcmp(type, "tEXt", 4) == 0;
    // libpng allocates a kept chunk's whole body before reading it: where the
    // stream's size is unknown, its length is all there is to price.
    const bool kept = text || std::memcmp(type, "iCCP", 4) == 0 || std::memcmp(type, "eXIf", 4) == 0;
    if (kept && static_cast<std::int64_t>(length) > maxPngMetadataBytes - metadataKept(png, r)) {
        if (text) limitReached(png, r, textLimit());
        std::snprintf(r->limitText, sizeof r->limitText, "PNG metadata past %d MB (a %.4s chunk of %u bytes)",
                      static_cast<int>(maxPngMetadataBytes >> 20), reinterpret_cast<const char*>(type), length);
        limitReached(png, r, r->limitText);
    }
    if (text && ++r->texts > maxPngTextChunks)
        limitReached(png, r, "a PNG holds more than 1024 text chunks");
    // libpng allocates some of the chunks it keeps at their stated length
    // before reading them; from a pipe nothing says the file is that long.
    const bool profile = std::memcmp(type, "iCCP", 4) == 0;
    if ((text || profile || std::memcmp(type, "eXIf", 4) == 0) && length > maxPngMetadataBytes)
        limitReached(png, r, profile ? profileLimit() : textLimit());
}

// A text chunk's body, read whole before libpng handles it. iTXt: keyword,
// NUL, compressed flag, method, language, NUL, translated keyword, NUL, text;
// zTXt: keyword, NUL, method, compressed text; tEXt: keyword, NUL, text.
void priceText(png_structp png, PngRead* r, const std::uint8_t* body, std::size_t length) {
    const auto afterNul = [&](std::size_t from) {
        const void* nul = from < length ? std::memchr(body + from, 0, length - from) : nullptr;
        return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - body) + 1 : length;
    };
    const std::size_t keywordEnd = afterNul(0);
    bool compressed = false;
    std::size_t start = keywordEnd;
    if (std::memcmp(r->chunk, "iTXt", 4) == 0) {
        compressed = keywordEnd < length && body[keywordEnd] != 0;
        start = afterNul(afterNul(keywordEnd + 2));
    } else if (std::memcmp(r->chunk, "zTXt", 4) == 0) {
        compressed = true;
        start = keywordEnd + 1;
    }
    start = std::min(start, length);
    const std::int64_t left = maxPngMetadataBytes - metadataKept(png, r);
    const std::int64_t text =
        compressed ? inflatedSize(body + start, length - start, left) : static_cast<std::int64_t>(length - start);
    if (text > left) limitReached(png, r, textLimit());
}

void onRead(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    std::size_t got = std::min(n, r->headSize - r->headPosition);
    std::memcpy(out, r->head + r->headPosition, got);
    r->headPosition += got;
    try {
        if (got < n) got += readFully(*r->in, out + got, n - got);
    } catch (...) {
        r->thrown = std::current_exception();
    }
    // The jumps leave from outside the handler, which has ended.
    if (r->thrown) png_error(png, "read error");
    if (got < n) {
        r->truncated = true;
        png_error(png, "the file ends early");
    }
    // libpng reads each chunk's length and type in one piece.
    if (r->position == r->nextChunk && n >= 8) {
        const std::uint32_t length = (std::uint32_t{out[0]} << 24) | (out[1] << 16) | (out[2] << 8) | out[3];
        if (r->sized && length > r->size - r->position - 8) {
            r->chunkTooLong = true;
            png_error(png, "a chunk runs past the end of the file");
        }
        r->nextChunk += 12 + std::uint64_t{length};
        // Nothing after the image data is kept (the metadata is taken before
        // the rows), so nothing there is priced: the text and the profile
        // there are passed over unread (readHeader).
        if (!r->imageData) priceChunk(png, r, out + 4, length);
        r->imageData |= std::memcmp(out + 4, "IDAT", 4) == 0;
    } else if (r->position == r->bodyAt && n == r->bodyLength &&
               (std::memcmp(r->chunk, "iTXt", 4) == 0 || std::memcmp(r->chunk, "zTXt", 4) == 0 ||
                std::memcmp(r->chunk, "tEXt", 4) == 0)) {
        priceText(png, r, out, n);
    }
    r->position += n;
}

bool readHeader(PngRead* r) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, r, onRead);
    // The picture limits are ours, checked once the sizes are known.
    png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);
    // The metadata's (priceChunk, priceText, onWarning): libpng's own limit
    // is reached only by the ICC profile. Unknown chunks and sPLT are
    // skipped without being inflated.
    png_set_chunk_cache_max(r->png, maxPngTextChunks + 16);
    png_set_chunk_malloc_max(r->png, static_cast<png_alloc_size_t>(maxPngMetadataBytes + (1 << 16)));
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static const png_byte skipped[] = "sPLT";
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, skipped, 1);
    png_read_info(r->png, r->info);
    // What png_read_end would keep of the chunks after the image data.
    static const png_byte late[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf";
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, late, sizeof late / 5);
    png_get_IHDR(r->png, r->info, &r->width, &r->height, &r->fileBitDepth, &r->colourType, &r->interlace, nullptr,
                 nullptr);
    r->bitDepth = r->fileBitDepth;
    // Everything to RGBA of 8 or 16 bits; 16-bit samples are scaled by us.
    if (r->colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
    if (!(r->colourType & PNG_COLOR_MASK_COLOR) && r->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
    const bool transparency = png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(r->png);
    if (!(r->colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r->png);
    if (!(r->colourType & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(r->png, 0xffff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    r->bitDepth = png_get_bit_depth(r->png, r->info);
    r->rowBytes = png_get_rowbytes(r->png, r->info);
    return true;
}

inline std::uint8_t scale16(const png_byte* p) { return static_cast<std::uint8_t>((((p[0] << 8) | p[1]) * 255u + 32767u) / 65535u); }

void sixteenToPixels(const png_byte* row, Pixel* out, png_uint_32 width) {
    for (png_uint_32 x = 0; x < width; ++x, row += 8)
        out[x] = Pixel{scale16(row), scale16(row + 2), scale16(row + 4), scale16(row + 6)};
}

// rows: one pointer per row, into the picture (8 bits) or into a buffer of
// the whole 16-bit picture; interlaced pictures only.
bool readInterlaced(PngRead* r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_image(r->png, rows);
    png_read_end(r->png, r->info);
    return true;
}

// Hands the rows of part to out as they are decoded: into the sink's place
// for a row where it has one, else through row (a whole row of the file);
// 16-bit rows through line. The rows above part are inflated and dropped;
// the reading stops after its last row, and reads on to the end of the file
// only where that is the picture's last.
bool readRows(PngRead* r, RowSink* out, const Region& part, Pixel* row, png_bytep line) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    const bool wholeRows = part.x == 0 && static_cast<png_uint_32>(part.width) == r->width;
    const auto end = static_cast<png_uint_32>(part.y + part.height);
    for (png_uint_32 y = 0; y < end; ++y) {
        if (y < static_cast<png_uint_32>(part.y)) {
            png_read_row(r->png, line ? line : reinterpret_cast<png_bytep>(row), nullptr);
            continue;
        }
        const auto at = static_cast<std::int32_t>(y) - part.y;
        Pixel* target = line || wholeRows ? out->place(at) : nullptr;
        if (line) {
            if (!target) target = row;
            png_read_row(r->png, line, nullptr);
            sixteenToPixels(line + std::size_t{8} * static_cast<std::size_t>(part.x), target,
                            static_cast<png_uint_32>(part.width));
        } else if (target) {
            png_read_row(r->png, reinterpret_cast<png_bytep>(target), nullptr);
        } else {
            png_read_row(r->png, reinterpret_cast<png_bytep>(row), nullptr);
            target = row + part.x;
        }
        out->row(at, target);
    }
    if (end == r->height) png_read_end(r->png, r->info);
    return true;
}

struct ReadGuard {
    PngRead& r;
    ~ReadGuard() { png_destroy_read_struct(&r.png, &r.info, nullptr); }
};

[[noreturn]] void failed(const PngRead& r) {
    if (r.thrown) std::rethrow_exception(r.thrown);
    throw DecodeError(Format::Png, r.truncated ? Fault::Truncated : Fault::Invalid,
                      std::string("damaged PNG: ") + r.message);
}

}  // namespace

bool detectPng(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof pngSignature && std::memcmp(data, pngSignature, sizeof pngSignature) == 0;
}

void decodeRowsPng(ByteSource& in, const DecodeOptions& options, RowSink& out) {
    auto r = std::make_unique<PngRead>();
    r->in = &in;
    // Measured before the head is read: the whole file, as position counts it.
    r->sized = in.remaining(r->size);
    r->headSize = readFully(in, r->head, headBytes);
    const std::uint8_t* head = r->head;
    // The sizes first, before libpng reads on to the first image data.
    if (r->headSize >= 24 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        const auto be32 = [&](std::size_t at) {
            return (std::uint32_t{head[at]} << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
        };
        checkedPixelCount(be32(16), be32(20));
    }
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r.get(), onError, onWarning);
    if (!r->png) throw std::bad_alloc();
    ReadGuard guard{*r};
    r->info = png_create_info_struct(r->png);
    if (!r->info) throw std::bad_alloc();
    const auto fail = [&] {
        if (r->chunkTooLong) throw DecodeError(Format::Png, Fault::Truncated, "damaged PNG: a chunk runs past the end of the file");
        if (r->limitReached) throw DecodeError(Format::Png, Fault::Invalid, r->limitReached);
        failed(*r);
    };
    if (!readHeader(r.get())) fail();
    checkedPixelCount(r->width, r->height);
    if (r->rowBytes != static_cast<std::size_t>(r->width) * (r->bitDepth == 16 ? 8 : 4))
        throw Error("damaged PNG: unexpected row layout");

    PictureHeader header;
    header.format = Format::Png;
    header.metadata.colourType = {true, !(r->colourType & PNG_COLOR_MASK_COLOR),
                                  (r->colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(r->png, r->info, PNG_INFO_tRNS)};
    header.width = static_cast<std::int32_t>(r->width);
    header.height = static_cast<std::int32_t>(r->height);
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(r->png, r->info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        header.metadata.xResolution = xppm;
        header.metadata.yResolution = yppm;
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(r->png, r->info, &name, &compression, &profile, &profileSize) && profile)
        header.metadata.iccProfile.assign(profile, profile + profileSize);
    // The orientation of an eXIf chunk before the image data: a streaming
    // reader has handed its rows on by the time it would see a later one.
    Metadata& m = header.metadata;
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(r->png, r->info, &exifSize, &exif) && exif) m.exif = exifBlock(exif, exifSize);
    // libpng's copies of the two go now, still counted against the limit.
    r->metadataBytes += static_cast<std::int64_t>(profileSize) + exifSize;
    png_free_data(r->png, r->info, PNG_FREE_ICCP | PNG_FREE_EXIF, -1);
    png_textp texts = nullptr;
    const int textCount = png_get_text(r->png, r->info, &texts, nullptr);
    for (int k = 0; k < textCount; ++k) {
        const bool international = texts[k].compression >= PNG_ITXT_COMPRESSION_NONE;
        if (international && std::strcmp(texts[k].key, xmpKeyword) == 0) {
            if (m.xmp.empty()) m.xmp.assign(texts[k].text, texts[k].text + texts[k].itxt_length);
        } else if (texts[k].text) {
            addText(m, texts[k].key, texts[k].text, international ? texts[k].itxt_length : texts[k].text_length,
                    international);
        }
    }
    checkMetadata(m);
    m.bitsPerSample = r->fileBitDepth;
    m.orientation = exifOrientation(m.exif.data(), m.exif.size());
    const int orientation = m.orientation;
    const bool upright = orientation < 2 || orientation > 8;

    std::vector<png_byte> line(r->bitDepth == 16 ? r->rowBytes : 0);
    std::vector<Pixel> row(r->width);
    const Region all{0, 0, header.width, header.height};
    if (!r->interlace && upright) {
        // A region asked for is read by itself: the rows above it are
        // inflated only, and none below it.
        const bool part = regionWithin(options.region, header.width, header.height);
        if (part) {
            header.region = options.region;
            header.width = options.region.width;
            header.height = options.region.height;
        }
        out.begin(header);
        const Region& rows = part ? options.region : all;
        // 8-bit gray and colour, with alpha or without (the photographs),
        // through our own inflate and unfilter, once libpng has stopped at
        // the first image data.
        const bool ownRows = executionPath() == ExecutionPath::Fast && r->fileBitDepth == 8 &&
                             r->colourType != PNG_COLOR_TYPE_PALETTE &&
                             !png_get_valid(r->png, r->info, PNG_INFO_tRNS) && r->headPosition == r->headSize &&
                             std::memcmp(r->chunk, "IDAT", 4) == 0 && r->position == r->bodyAt;
        if (ownRows) {
            const int channels = r->colourType == PNG_COLOR_TYPE_GRAY         ? 1
                                 : r->colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                 : r->colourType == PNG_COLOR_TYPE_RGB        ? 3
                                                                              : 4;
            const IdatLayout layout{r->width, r->height, channels,
                                    static_cast<std::uint32_t>(r->bodyLength), r->position, r->sized ? r->size : 0};
            readIdatRows(in, layout, rows, out);
        } else if (!readRows(r.get(), &out, rows, row.data(), line.empty() ? nullptr : line.data())) {
            fail();
        }
        out.end();
        return;
    }
    // Interlaced or turned: the whole picture first.
    ImagePtr image;
    if (!r->interlace) {
        ImageSink whole;
        whole.begin(header);
        if (!readRows(r.get(), &whole, all, row.data(), line.empty() ? nullptr : line.data())) fail();
        image = whole.release();
    } else {
        image = std::make_unique<Image>(Image::uninitialized(header.width, header.height));
        std::vector<png_bytep> rows(r->height);
        std::vector<png_byte> buffer(r->bitDepth == 16 ? r->rowBytes * r->height : 0);
        for (png_uint_32 y = 0; y < r->height; ++y)
            rows[y] = buffer.empty() ? reinterpret_cast<png_bytep>(image->pixels + static_cast<std::size_t>(y) * r->width)
                                     : buffer.data() + r->rowBytes * y;
        if (!readInterlaced(r.get(), rows.data())) fail();
        if (!buffer.empty())
            for (png_uint_32 y = 0; y < r->height; ++y)
                sixteenToPixels(rows[y], image->pixels + static_cast<std::size_t>(y) * r->width, r->width);
    }
    sendPicture({applyOrientation(std::move(image), orientation), Format::Png, header.metadata, {}}, out);
}

Decoded decodePng(const std::uint8_t* data, std::size_t size) {
    MemorySource source(data, size);
    ImageSink sink;
    decodeRowsPng(source, {}, sink);
    return {sink.release(), Format::Png, sink.header().metadata, {}};
}

}  // namespace img::codec
