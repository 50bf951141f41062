// PNG through libpng for reading. Writing picks the smallest colour type that
// holds the picture exactly and compresses in parallel (codec/png_deflate.h),
// which libpng cannot take, so the writer frames the chunks itself.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/colours.h"
#include "codec/picture_rows.h"
#include "codec/rows.h"
#include "codec/exif.h"
#include "codec/formats.h"
#include "codec/metadata.h"
#include "codec/orientation.h"
#include "codec/png_deflate.h"
#include "image/error.hpp"
#include "image/limits.hpp"
#include "core/parallel.h"

namespace img::codec {

namespace {

// ---- Reading. libpng reports errors by longjmp: the jumps land in the two
// plain functions below, which hold no object with a destructor, and the
// C++ caller releases everything afterwards.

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
        priceChunk(png, r, out + 4, length);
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

// Hands each row to out as it is decoded: into the sink's place for it
// where it has one, else into row; 16-bit rows through line.
bool readRows(PngRead* r, RowSink* out, Pixel* row, png_bytep line) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    for (png_uint_32 y = 0; y < r->height; ++y) {
        Pixel* target = out->place(static_cast<std::int32_t>(y));
        if (!target) target = row;
        if (line) {
            png_read_row(r->png, line, nullptr);
            sixteenToPixels(line, target, r->width);
        } else {
            png_read_row(r->png, reinterpret_cast<png_bytep>(target), nullptr);
        }
        out->row(static_cast<std::int32_t>(y), target);
    }
    png_read_end(r->png, r->info);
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

// ---- Writing.

void putUint32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

// One chunk: length, type, the parts of its data in order, CRC.
void putChunk(std::vector<std::uint8_t>& out, const char* type,
              std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> parts) {
    std::size_t length = 0;
    for (const auto& p : parts) length += p.second;
    putUint32(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    for (const auto& p : parts) out.insert(out.end(), p.first, p.first + p.second);
    putUint32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putChunk(out, type, {{data.data(), data.size()}});
}

enum class Kind { Gray, Palette, Rgb, GrayAlpha, Rgba };

struct Form {
    Kind kind;
    int bits;
    int colourType;
    int channels;  // bytes per pixel at 8 bits
};

Form chooseForm(const ColourSummary& c) {
    const std::size_t n = c.palette.size();
    const int paletteBits = n == 0 ? 0 : n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    if (c.opaque && c.gray) {
        const int bits = grayBits(c);
        if (paletteBits && paletteBits < bits) return {Kind::Palette, paletteBits, 3, 1};
        return {Kind::Gray, bits, 0, 1};
    }
    if (paletteBits) return {Kind::Palette, paletteBits, 3, 1};
    if (c.opaque) return {Kind::Rgb, 8, 2, 3};
    if (c.gray) return {Kind::GrayAlpha, 8, 4, 2};
    return {Kind::Rgba, 8, 6, 4};
}

// Palette indices by colour: a small open-addressing table.
class PaletteIndex {
public:
    explicit PaletteIndex(const std::vector<Pixel>& palette) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const std::uint32_t k = key(palette[i]);
            std::uint32_t slot = hash(k);
            while (used_[slot]) slot = (slot + 1) & 1023;
            used_[slot] = true;
            keys_[slot] = k;
            index_[slot] = static_cast<std::uint8_t>(i);
        }
    }
    std::uint8_t operator()(const Pixel& p) const {
        const std::uint32_t k = key(p);
        std::uint32_t slot = hash(k);
        while (keys_[slot] != k) slot = (slot + 1) & 1023;
        return index_[slot];
    }

private:
    static std::uint32_t key(const Pixel& p) {
        return p.r | (p.g << 8) | (p.b << 16) | (static_cast<std::uint32_t>(p.a) << 24);
    }
    static std::uint32_t hash(std::uint32_t k) { return (k * 2654435761u) >> 22; }
    std::uint32_t keys_[1024] = {};
    bool used_[1024] = {};
    std::uint8_t index_[1024] = {};
};

// One row in the chosen form, packed, without its filter byte.
void rawRow(const Pixel* p, std::int32_t width, const Form& form, const PaletteIndex* palette, std::uint8_t* out) {
    switch (form.kind) {
        case Kind::Rgb:
            for (std::int32_t x = 0; x < width; ++x, out += 3) out[0] = p[x].r, out[1] = p[x].g, out[2] = p[x].b;
            return;
        case Kind::Rgba: std::memcpy(out, p, static_cast<std::size_t>(width) * 4); return;
        case Kind::GrayAlpha:
            for (std::int32_t x = 0; x < width; ++x, out += 2) out[0] = p[x].r, out[1] = p[x].a;
            return;
        case Kind::Gray:
        case Kind::Palette: break;
    }
    const int bits = form.bits;
    const int divisor = form.kind == Kind::Gray ? 255 / ((1 << bits) - 1) : 1;
    if (bits == 8) {
        for (std::int32_t x = 0; x < width; ++x) out[x] = form.kind == Kind::Gray ? p[x].r : (*palette)(p[x]);
        return;
    }
    const int perByte = 8 / bits;
    std::memset(out, 0, (static_cast<std::size_t>(width) * bits + 7) / 8);
    for (std::int32_t x = 0; x < width; ++x) {
        const unsigned v = form.kind == Kind::Gray ? p[x].r / divisor : (*palette)(p[x]);
        out[x / perByte] |= static_cast<std::uint8_t>(v << (8 - bits * (x % perByte + 1)));
    }
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The bytes' sum taken as signed values: the usual measure of a filtered row.
std::uint64_t signedSum(const std::uint8_t* t, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(t[i]))));
    return sum;
}

// Filters one row with each of the five filters and keeps the one whose
// bytes, taken as signed, sum smallest. above is all zeros for the first row.
// scratch holds 4 rows of n bytes.
void filterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp, std::uint8_t* out,
               std::uint8_t* scratch) {
    std::uint8_t* sub = scratch;
    std::uint8_t* up = scratch + n;
    std::uint8_t* avg = scratch + 2 * n;
    std::uint8_t* pth = scratch + 3 * n;
    const std::size_t lead = std::min(bpp, n);
    for (std::size_t i = 0; i < lead; ++i) {
        sub[i] = row[i];
        up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        avg[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
        pth[i] = static_cast<std::uint8_t>(row[i] - above[i]);  // paeth(0, b, 0) is b
    }
    for (std::size_t i = lead; i < n; ++i) {
        sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        avg[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
    }
    for (std::size_t i = lead; i < n; ++i) pth[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
    const std::uint8_t* candidates[5] = {row, sub, up, avg, pth};
    int best = 0;
    std::uint64_t bestSum = signedSum(row, n);
    for (int f = 1; f < 5; ++f) {
        const std::uint64_t sum = signedSum(candidates[f], n);
        if (sum < bestSum) bestSum = sum, best = f;
    }
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, candidates[best], n);
}

}  // namespace

bool detectPng(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

void decodeRowsPng(ByteSource& in, const DecodeOptions&, RowSink& out) {
    auto r = std::make_unique<PngRead>();
    r->in = &in;
    r->sized = in.remaining(r->size);
    r->headSize = readFully(in, r->head, headBytes);
    if (r->sized) r->size += r->headSize;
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
    if (!r->interlace && upright) {
        std::vector<Pixel> row(r->width);
        out.begin(header);
        if (!readRows(r.get(), &out, row.data(), line.empty() ? nullptr : line.data())) fail();
        out.end();
        return;
    }
    // Interlaced or turned: the whole picture first.
    ImagePtr image;
    if (!r->interlace) {
        ImageSink whole;
        whole.begin(header);
        if (!readRows(r.get(), &whole, nullptr, line.empty() ? nullptr : line.data())) fail();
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

namespace {

// The IDAT chunks, written as the filtered rows arrive: every full piece of
// pieceBytes (codec/png_deflate.h) is compressed, a batch of them at once on
// the scheduler's threads, and written once a byte after it shows it is not
// the last; the last is finished with the stream's trailer.
class IdatWriter {
public:
    IdatWriter(ByteSink& out, bool filtered) : out_(out), filtered_(filtered) {}

    // Room for n more filtered bytes, to be filled before the next call.
    std::uint8_t* extend(std::size_t n) {
        const std::size_t at = buffer_.size();
        buffer_.resize(at + n);
        return buffer_.data() + at;
    }

    // Compresses and writes the full pieces that more bytes follow.
    void flush() {
        const std::size_t pending = buffer_.size() - dictionary_;
        const std::size_t count = pending > 0 ? (pending - 1) / pieceBytes : 0;
        if (count) compress(count, false);
    }

    void finish() {
        const std::size_t pending = buffer_.size() - dictionary_;
        compress(std::max<std::size_t>(1, (pending + pieceBytes - 1) / pieceBytes), true);
    }

private:
    void compress(std::size_t count, bool includesLast) {
        const std::size_t end = buffer_.size();
        std::vector<std::vector<std::uint8_t>> pieces(count);
        std::vector<uLong> adlers(count);
        parallelFor(static_cast<std::int64_t>(count), 1, [&](std::int64_t first, std::int64_t last) {
            for (std::int64_t k = first; k < last; ++k) {
                const std::size_t begin = dictionary_ + static_cast<std::size_t>(k) * pieceBytes;
                const std::size_t stop = std::min(end, begin + pieceBytes);
                const bool final = includesLast && static_cast<std::size_t>(k) + 1 == count;
                compressPiece(buffer_.data(), begin, stop, final, 6, filtered_, pieces[k]);
                adlers[k] = adler32(1, buffer_.data() + begin, static_cast<uInt>(stop - begin));
            }
        });
        std::vector<std::uint8_t> chunk;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t begin = dictionary_ + k * pieceBytes;
            const std::size_t length = std::min(end, begin + pieceBytes) - begin;
            adler_ = first_ ? adlers[k] : adler32_combine(adler_, adlers[k], static_cast<z_off_t>(length));
            const bool final = includesLast && k + 1 == count;
            std::uint8_t header[2], trailer[4];
            zlibHeader(6, header);
            for (int i = 0; i < 4; ++i) trailer[i] = static_cast<std::uint8_t>(adler_ >> (24 - 8 * i));
            chunk.clear();
            putChunk(chunk, "IDAT",
                     {{header, first_ ? 2u : 0u}, {pieces[k].data(), pieces[k].size()}, {trailer, final ? 4u : 0u}});
            out_.write(chunk.data(), chunk.size());
            first_ = false;
        }
        // Keep the window the next piece is primed with.
        const std::size_t consumed = std::min(end, dictionary_ + count * pieceBytes);
        const std::size_t keep = std::min<std::size_t>(consumed, 32768);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed - keep));
        dictionary_ = keep;
    }

    ByteSink& out_;
    bool filtered_;
    std::vector<std::uint8_t> buffer_;  // the window, then the bytes not yet compressed
    std::size_t dictionary_ = 0;
    bool first_ = true;
    uLong adler_ = 1;
};

}  // namespace

void encodeRowsPng(RowSource& source, const Metadata& metadata, const WriteOptions&, ByteSink& out) {
    if (source.width() <= 0 || source.height() <= 0)
        throw Error("a PNG cannot hold a picture without pixels (" + std::to_string(source.width()) + " x " +
                    std::to_string(source.height()) + ")");
    withColours(source, true, [&](RowSource& in, const ColourSummary& colours) {
        const Form form = chooseForm(colours);
        const std::size_t width = static_cast<std::size_t>(in.width()), height = static_cast<std::size_t>(in.height());
        const std::size_t rowBytes = (width * form.channels * form.bits + 7) / 8;
        const std::size_t stride = rowBytes + 1;
        const bool filtered = form.bits == 8 && form.kind != Kind::Palette;
        std::optional<PaletteIndex> palette;
        if (form.kind == Kind::Palette) palette.emplace(colours.palette);
        const PaletteIndex* index = palette ? &*palette : nullptr;

        std::vector<std::uint8_t> head;
        static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        head.insert(head.end(), signature, signature + 8);
        std::vector<std::uint8_t> ihdr;
        putUint32(ihdr, static_cast<std::uint32_t>(width));
        putUint32(ihdr, static_cast<std::uint32_t>(height));
        ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(form.bits), static_cast<std::uint8_t>(form.colourType), 0, 0, 0});
        putChunk(head, "IHDR", ihdr);
        if (!metadata.iccProfile.empty()) {
            std::vector<std::uint8_t> iccp = {'I', 'C', 'C', ' ', 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
            uLongf packed = compressBound(static_cast<uLong>(metadata.iccProfile.size()));
            const std::size_t at = iccp.size();
            iccp.resize(at + packed);
            if (compress2(iccp.data() + at, &packed, metadata.iccProfile.data(),
                          static_cast<uLong>(metadata.iccProfile.size()), 6) != Z_OK)
                throw Error("cannot compress the ICC profile");
            iccp.resize(at + packed);
            putChunk(head, "iCCP", iccp);
        }
        if (metadata.xResolution > 0 && metadata.yResolution > 0 && metadata.xResolution < 4e9 &&
            metadata.yResolution < 4e9) {
            std::vector<std::uint8_t> phys;
            putUint32(phys, static_cast<std::uint32_t>(metadata.xResolution + 0.5));
            putUint32(phys, static_cast<std::uint32_t>(metadata.yResolution + 0.5));
            phys.push_back(1);  // per metre
            putChunk(head, "pHYs", phys);
        }
        if (!metadata.exif.empty()) putChunk(head, "eXIf", metadata.exif);
        for (const auto& [keyword, text] : metadata.texts) {
            const char* type = nullptr;
            std::vector<std::uint8_t> chunk;
            if (pngTextChunk(keyword, text, type, chunk)) putChunk(head, type, chunk);
        }
        if (!metadata.xmp.empty()) {
            // iTXt: keyword, 0, uncompressed (0, 0), no language, no translated keyword, the packet.
            std::vector<std::uint8_t> itxt(xmpKeyword, xmpKeyword + sizeof xmpKeyword);
            itxt.insert(itxt.end(), {0, 0, 0, 0});
            itxt.insert(itxt.end(), metadata.xmp.begin(), metadata.xmp.end());
            putChunk(head, "iTXt", itxt);
        }
        if (form.kind == Kind::Palette) {
            std::vector<std::uint8_t> plte, trns;
            for (const Pixel& p : colours.palette) {
                plte.insert(plte.end(), {p.r, p.g, p.b});
                if (p.a != 255) trns.push_back(p.a);  // the translucent entries sort first
            }
            putChunk(head, "PLTE", plte);
            if (!trns.empty()) putChunk(head, "tRNS", trns);
        }
        out.write(head.data(), head.size());

        // The filtered rows, in batches of about a piece per thread, six at
        // the most, so that the pieces in flight do not grow with the thread
        // count; within a batch, a band of rows makes the raw row above it
        // again rather than wait for it.
        IdatWriter idat(out, filtered);
        const std::size_t batchBytes = pieceBytes * static_cast<std::size_t>(std::clamp(threadCount(), 2, 6));
        // The rows a batch takes from a stream are copies: 16 MiB of pixels at
        // the most, whatever few bytes they pack into (a 1-bit edge map).
        const std::size_t pixelRows = (std::size_t{16} << 20) / (width * sizeof(Pixel));
        const std::size_t perBatch = std::min(height, std::max<std::size_t>(1, std::min(batchBytes / stride, pixelRows)));
        SourceBlocks blocks(in, perBatch);
        std::vector<Pixel> previous(width);  // the last row of the batch before
        const std::int64_t grain = std::max<std::int64_t>(1, static_cast<std::int64_t>((1 << 16) / stride));
        for (std::size_t first = 0; first < height; first += perBatch) {
            const auto count = static_cast<std::int32_t>(std::min(perBatch, height - first));
            const Pixel* const* rows = blocks.take(static_cast<std::int32_t>(first), count, false);
            std::uint8_t* filteredRows = idat.extend(stride * static_cast<std::size_t>(count));
            parallelFor(count, grain, [&](std::int64_t from, std::int64_t to) {
                std::vector<std::uint8_t> above(rowBytes), current(rowBytes), scratch(4 * rowBytes);
                if (filtered && (first > 0 || from > 0))
                    rawRow(from > 0 ? rows[from - 1] : previous.data(), in.width(), form, index, above.data());
                for (std::int64_t k = from; k < to; ++k) {
                    std::uint8_t* row = filteredRows + static_cast<std::size_t>(k) * stride;
                    if (!filtered) {
                        row[0] = 0;
                        rawRow(rows[k], in.width(), form, index, row + 1);
                        continue;
                    }
                    rawRow(rows[k], in.width(), form, index, current.data());
                    filterRow(current.data(), above.data(), rowBytes, form.channels, row, scratch.data());
                    std::swap(above, current);
                }
            });
            std::copy_n(rows[count - 1], width, previous.data());
            idat.flush();
        }
        idat.finish();
        std::vector<std::uint8_t> end;
        putChunk(end, "IEND", {});
        out.write(end.data(), end.size());
    });
}

void encodePng(const Image& image, const Metadata& metadata, const WriteOptions& options, std::vector<std::uint8_t>& out) {
    VectorSink sink(out);
    ImageSource rows(image);
    encodeRowsPng(rows, metadata, options, sink);
}

}  // namespace img::codec
