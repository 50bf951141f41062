// The TIFF reader: the first page's strips or tiles read by their offsets
// and decoded a band at a time, as rows are asked for (only those of the
// region asked for, where one is); the pages after it whole. Gray, RGB,
// palette and CMYK pictures of 1 to 16 bits a sample are unpacked here
// (codec/tiff/samples.h), every other kind through libtiff's RGBA reader.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/budgets.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/metadata.h"
#include "codec/orientation.h"
#include "codec/picture_rows.h"
#include "codec/rows.h"
#include "codec/tiff/samples.h"
#include "codec/tiff/tiff_io.h"
#include "core/parallel.h"
#include "core/owned.h"
#include "image/error.hpp"
#include "image/limits.hpp"

namespace img::codec {

namespace {

using tiff::Io;
using tiff::Layout;

// What one directory holds, checked before anything of its size is made.
struct Page {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool tiled = false;
    // A tile, or the picture's width by a strip's rows.
    std::uint32_t blockWidth = 0;
    std::uint32_t blockHeight = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    int bits = 8;
    bool own = false;  // unpacked here, in layout
    bool checkFirst = false;  // decoded through once before the picture is made
    Layout layout;
};

[[noreturn]] void damaged(const Io& f, const std::string& what, Fault fault = Fault::Invalid) {
    if (f.failure) std::rethrow_exception(f.failure);
    if (fault == Fault::Invalid && f.readPastEnd) fault = Fault::Truncated;
    throw DecodeError(Format::Tiff, fault, f.error.empty() ? what : what + ": " + f.error);
}

bool faxCoding(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_CCITTRLE: case COMPRESSION_CCITTRLEW: case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: case COMPRESSION_JBIG: return true;
        default: return false;
    }
}

// The most a byte of strip or tile data unpacks to in this coding.
std::uint64_t unpackedPerByte(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: return maxTiffDeflateUnpackedPerByte;
        case COMPRESSION_LZW: return maxTiffLzwUnpackedPerByte;
        case COMPRESSION_PACKBITS: return maxTiffPackBitsUnpackedPerByte;
        default: return maxTiffUnpackedPerByte;
    }
}

// Every strip or tile must be in the file, and enough data for the picture
// claimed, before the picture is made: a few bytes of file may not cost
// gigabytes. Strips that share bytes count them once.
// True where the page packs more pixels a byte than most codings reach (a
// fax or bilevel page).
bool checkData(TIFF* tif, const Io& f, const Page& page) {
    const char* what = page.tiled ? "tile" : "strip";
    const std::uint32_t count = page.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint64_t size = f.size();
    std::uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Uncompressed, a strip or tile holds every byte of its rows.
    const std::uint64_t rowBytes =
        (std::uint64_t{page.blockWidth} * (planar == PLANARCONFIG_SEPARATE ? 1 : samples) * bits + 7) / 8;
    const std::uint32_t stripsPerPlane = (page.height + page.blockHeight - 1) / page.blockHeight;
    std::uint64_t present = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = TIFFGetStrileOffset(tif, i), n = TIFFGetStrileByteCount(tif, i);
        const std::string which = std::string(what) + " " + std::to_string(i);
        if (n == 0) damaged(f, "damaged TIFF file: " + which + " has no data");
        if (at > size || n > size - at) damaged(f, "the TIFF file ends early, in " + which, Fault::Truncated);
        const std::uint32_t first = page.tiled || !stripsPerPlane ? 0 : i % stripsPerPlane * page.blockHeight;
        const std::uint64_t rows = page.tiled ? page.blockHeight : std::min(page.blockHeight, page.height - std::min(first, page.height));
        if (compression == COMPRESSION_NONE && n < rows * rowBytes)
            damaged(f, "damaged TIFF file: " + which + " holds " + std::to_string(n) + " bytes of the " +
                           std::to_string(rows * rowBytes) + " its rows need");
        present = std::min(present + n, size);
    }
    const std::uint64_t pixels = std::uint64_t{page.width} * page.height;
    // Both the pixels and the samples unpacked: a strip of many samples a
    // pixel is buffered whole. The fax codings spend a bit or two on a blank
    // row: their rows count, not their pixels.
    const std::uint64_t unpacked = (pixels * bits * samples + 7) / 8;
    const std::uint64_t perByte = bits * samples == 1 ? maxTiffBilevelPixelsPerByte : maxTiffPixelsPerByte;
    const bool tooMuch = (faxCoding(compression) ? page.height > present * maxTiffFaxRowsPerByte + (1 << 12)
                                                 : pixels > present * perByte + (1 << 18)) ||
                         unpacked > present * unpackedPerByte(compression) + (1 << 20);
    if (tooMuch)
        damaged(f, "damaged TIFF file: " + std::to_string(present) + " bytes of " + what + "s for a picture of " +
                       std::to_string(page.width) + " x " + std::to_string(page.height));
    return pixels > present * maxTiffPixelsPerByte + (1 << 18);
}

// A page that packs far more pixels a byte than most codings can is
// decoded through once, every strip or tile, before its picture is made: a
// small damaged file may not cost the gigabytes a sound one of its size may.
void checkBlocks(TIFF* tif, const Io& f, const Page& page) {
    const std::uint32_t count = page.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint32_t stripsPerPlane = (page.height + page.blockHeight - 1) / page.blockHeight;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(page.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif)));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t first = page.tiled ? 0 : i % stripsPerPlane * page.blockHeight;
        const tmsize_t want = page.tiled ? static_cast<tmsize_t>(block.size())
                                         : TIFFVStripSize(tif, std::min(page.blockHeight, page.height - first));
        const tmsize_t got = page.tiled ? TIFFReadEncodedTile(tif, i, block.data(), want)
                                        : TIFFReadEncodedStrip(tif, i, block.data(), want);
        const std::string where = std::string(page.tiled ? "tile " : "strip ") + std::to_string(i);
        if (got < 0) damaged(f, "damaged TIFF file, in " + where);
        if (got < want) damaged(f, "the TIFF file ends early, in " + where, Fault::Truncated);
    }
}

Page pageOf(TIFF* tif, const Io& f) {
    Page page;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height))
        damaged(f, "damaged TIFF file: a page has no picture size");
    checkedPixelCount(page.width, page.height);
    page.tiled = TIFFIsTiled(tif) != 0;
    if (page.tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &page.blockWidth) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &page.blockHeight) || !page.blockWidth || !page.blockHeight)
            damaged(f, "damaged TIFF file: no tile size");
        // A tile's buffer may not exceed what the picture itself needs (or
        // a few MB): a tiny file must not claim memory the picture does not.
        if (std::uint64_t{page.blockWidth} * page.blockHeight >
            std::max<std::uint64_t>(std::uint64_t{page.width} * page.height, 1 << 20))
            damaged(f, "damaged TIFF file: tiles of " + std::to_string(page.blockWidth) + " x " +
                           std::to_string(page.blockHeight) + " pixels for a picture of " +
                           std::to_string(page.width) + " x " + std::to_string(page.height));
    } else {
        std::uint32_t rowsPerStrip = page.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        page.blockWidth = page.width;
        page.blockHeight = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max<std::uint32_t>(page.height, 1));
    }
    page.checkFirst = checkData(tif, f, page);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &page.orientation);
    std::uint16_t bits = 8;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    page.bits = bits;
    page.own = tiff::ownLayout(tif, page.layout);
    return page;
}

using RowUse = std::function<void(std::uint32_t y, const Pixel* row)>;

// Handles of their own on the same file, at the same directory, for the
// tiles of a band, or the strips ahead, decoded on several workers at once
// (a handle decodes on one thread at a time).
class TileReaders {
public:
    struct Reader {
        std::unique_ptr<Io> io;
        tiff::TiffPtr tif;
        std::vector<std::uint8_t> block;
    };

    TileReaders(TIFF* tif, const Io& f, std::size_t blockBytes) : tif_(tif), f_(f), blockBytes_(blockBytes) {}

    std::unique_ptr<Reader> take() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!free_.empty()) {
                std::unique_ptr<Reader> r = std::move(free_.back());
                free_.pop_back();
                return r;
            }
        }
        auto r = std::make_unique<Reader>();
        r->io = std::make_unique<Io>(f_, Io::Sibling{});
        r->tif = tiff::open(*r->io, "rm");
        if (!r->tif || !TIFFSetDirectory(r->tif.get(), TIFFCurrentDirectory(tif_))) damaged(*r->io, "damaged TIFF file");
        r->block.resize(blockBytes_);
        return r;
    }
    void give(std::unique_ptr<Reader> r) {
        const std::lock_guard<std::mutex> hold(lock_);
        free_.push_back(std::move(r));
    }

private:
    TIFF* tif_;
    const Io& f_;
    std::size_t blockBytes_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Reader>> free_;
};

// The rows of region r (in the file's own order) through a band of one
// strip or tile row, with only the blocks r touches decoded. A strip of one
// plane holds whole rows: each goes out as it is unpacked, through a band of
// one row, not one the strip's height (a strip may be the whole picture).
// The strips of a compressed page from row by on, a few decoded at once on
// the run's workers ahead of their rows (as many as about 64 MiB holds);
// a strip that fails is told when its rows are due, as one at a time would.
class StripsAhead {
public:
    StripsAhead(TIFF* tif, const Io& f, const Page& page, std::uint32_t end, std::uint64_t rowBytes)
        : readers_(tif, f, 0), page_(page), end_(end), rowBytes_(rowBytes) {
        const std::uint64_t stripBytes = std::max<std::uint64_t>(1, rowBytes * page.blockHeight);
        const auto fit = static_cast<std::size_t>(std::max<std::uint64_t>(1, (std::uint64_t{64} << 20) / stripBytes));
        buffers_.resize(std::min<std::size_t>(fit, static_cast<std::size_t>(threadCount())));
        failures_.resize(buffers_.size());
    }

    // The unpacked bytes of the strip starting at row by (a multiple of its height).
    const std::uint8_t* strip(std::uint32_t by) {
        const std::uint32_t bh = page_.blockHeight;
        if (by < first_ || by >= first_ + count_ * bh) fill(by);
        const std::size_t i = (by - first_) / bh;
        if (failures_[i]) std::rethrow_exception(failures_[i]);
        return buffers_[i].data();
    }

private:
    void fill(std::uint32_t by) {
        const std::uint32_t bh = page_.blockHeight;
        first_ = by;
        count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffers_.size(), (end_ - by + bh - 1) / bh));
        parallelFor(count_, 1, [&](std::int64_t begin, std::int64_t end) {
            std::unique_ptr<TileReaders::Reader> reader;
            for (std::int64_t i = begin; i < end; ++i) try {
                    const auto k = static_cast<std::size_t>(i);
                    failures_[k] = nullptr;
                    if (!reader) reader = readers_.take();
                    const std::uint32_t top = first_ + static_cast<std::uint32_t>(i) * bh;
                    const std::uint32_t index = TIFFComputeStrip(reader->tif.get(), top, 0);
                    const auto want = static_cast<tmsize_t>(rowBytes_ * std::min(bh, page_.height - top));
                    buffers_[k].resize(static_cast<std::size_t>(rowBytes_ * bh));
                    const tmsize_t got = TIFFReadEncodedStrip(reader->tif.get(), index, buffers_[k].data(), want);
                    const std::string where = "strip " + std::to_string(index);
                    if (got < 0) damaged(*reader->io, "damaged TIFF file, in " + where);
                    if (got < want) damaged(*reader->io, "the TIFF file ends early, in " + where, Fault::Truncated);
                } catch (...) {
                    failures_[static_cast<std::size_t>(i)] = std::current_exception();
                }
            if (reader) readers_.give(std::move(reader));
        });
    }

    TileReaders readers_;
    const Page& page_;
    std::uint32_t end_;
    std::uint64_t rowBytes_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::vector<std::exception_ptr> failures_;
    std::uint32_t first_ = 0, count_ = 0;
};

void decodeOwn(TIFF* tif, Io& f, const Page& page, const Region& r, const RowUse& use) {
    const Layout& l = page.layout;
    const std::uint32_t bw = page.blockWidth, bh = page.blockHeight;
    const std::uint64_t rowBytes = l.rowBytes(bw);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(rowBytes * bh));
    const auto x0 = static_cast<std::uint32_t>(r.x), x1 = x0 + static_cast<std::uint32_t>(r.width);
    const auto y0 = static_cast<std::uint32_t>(r.y), y1 = y0 + static_cast<std::uint32_t>(r.height);
    const bool rowByRow = !page.tiled && l.planes() == 1;
    Image band(r.width, rowByRow ? 1 : static_cast<std::int32_t>(bh));
    const auto send = [&](std::uint32_t y, Pixel* row) {
        tiff::finishRow(l, row, static_cast<std::uint32_t>(r.width));
        use(y - y0, row);
    };
    // The tiles of a band at once, where it has several and the run has workers.
    std::unique_ptr<TileReaders> readers;
    const std::uint32_t firstColumn = page.tiled ? x0 / bw * bw : 0;
    const std::uint32_t across = (x1 - firstColumn + bw - 1) / bw;
    if (page.tiled && across > 1 && threadCount() > 1) readers = std::make_unique<TileReaders>(tif, f, block.size());
    // Strips that take decoding, several of them, are decoded ahead at once.
    std::unique_ptr<StripsAhead> ahead;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (rowByRow && compression != COMPRESSION_NONE && threadCount() > 1 && y1 - y0 / bh * bh > bh)
        ahead = std::make_unique<StripsAhead>(tif, f, page, y1, rowBytes);
    for (std::uint32_t by = y0 / bh * bh; by < y1; by += bh) {
        const std::uint32_t rows = std::min(bh, page.height - by);
        if (!rowByRow) std::fill_n(band.pixels, band.pixelCount, Pixel{});  // opaque where the file has no alpha
        for (int plane = 0; plane < l.planes(); ++plane) {
            const auto p = static_cast<std::uint16_t>(plane);
            if (readers) {
                // Each tile's columns of the band are its own; a failure is
                // told for the leftmost tile that fails, as one at a time would.
                std::vector<std::exception_ptr> failures(across);
                parallelFor(across, 1, [&](std::int64_t begin, std::int64_t end) {
                    std::unique_ptr<TileReaders::Reader> reader;
                    for (std::int64_t i = begin; i < end; ++i) try {
                            if (!reader) reader = readers->take();
                            const std::uint32_t bx = firstColumn + static_cast<std::uint32_t>(i) * bw;
                            const std::uint32_t index = TIFFComputeTile(reader->tif.get(), bx, by, 0, p);
                            const auto want = static_cast<tmsize_t>(rowBytes * bh);
                            const tmsize_t got = TIFFReadEncodedTile(reader->tif.get(), index, reader->block.data(), want);
                            const std::string where = "tile " + std::to_string(index);
                            if (got < 0) damaged(*reader->io, "damaged TIFF file, in " + where);
                            if (got < want) damaged(*reader->io, "the TIFF file ends early, in " + where, Fault::Truncated);
                            const std::uint32_t c0 = std::max(bx, x0), c1 = std::min({bx + bw, x1, page.width});
                            for (std::uint32_t k = 0; k < rows; ++k)
                                tiff::unpackRow(l, reader->block.data() + k * rowBytes, c0 - bx, c1 - c0, plane,
                                                &band.at(static_cast<std::int32_t>(c0 - x0), static_cast<std::int32_t>(k)));
                        } catch (...) {
                            failures[static_cast<std::size_t>(i)] = std::current_exception();
                        }
                    if (reader) readers->give(std::move(reader));
                });
                for (const std::exception_ptr& failure : failures)
                    if (failure) std::rethrow_exception(failure);
                continue;
            }
            for (std::uint32_t bx = firstColumn; bx < x1; bx += bw) {
                const std::uint32_t index = page.tiled ? TIFFComputeTile(tif, bx, by, 0, p) : TIFFComputeStrip(tif, by, p);
                // A tile is always whole; a strip at the bottom may be shorter.
                const auto want = static_cast<tmsize_t>(rowBytes * (page.tiled ? bh : rows));
                const std::uint8_t* data = block.data();
                if (ahead) {
                    data = ahead->strip(by);
                } else {
                    const tmsize_t got = page.tiled ? TIFFReadEncodedTile(tif, index, block.data(), want)
                                                    : TIFFReadEncodedStrip(tif, index, block.data(), want);
                    const std::string where = std::string(page.tiled ? "tile " : "strip ") + std::to_string(index);
                    if (got < 0) damaged(f, "damaged TIFF file, in " + where);
                    if (got < want) damaged(f, "the TIFF file ends early, in " + where, Fault::Truncated);
                }
                const std::uint32_t c0 = std::max(bx, x0), c1 = std::min({bx + bw, x1, page.width});
                for (std::uint32_t k = 0; k < rows; ++k) {
                    if (rowByRow && (by + k < y0 || by + k >= y1)) continue;
                    Pixel* row = &band.at(static_cast<std::int32_t>(c0 - x0), rowByRow ? 0 : static_cast<std::int32_t>(k));
                    if (rowByRow) std::fill_n(band.pixels, band.pixelCount, Pixel{});  // as above
                    tiff::unpackRow(l, data + k * rowBytes, c0 - bx, c1 - c0, plane, row);
                    if (rowByRow) send(by + k, band.pixels);
                }
            }
        }
        if (rowByRow) continue;
        for (std::uint32_t k = 0; k < rows; ++k)
            if (by + k >= y0 && by + k < y1) send(by + k, &band.at(0, static_cast<std::int32_t>(k)));
    }
}

// Everything else (YCbCr, old-style JPEG, Lab, ...) through libtiff's RGBA
// reader, a band of whole rows at a time in the file's own row order,
// stopping at the first error.
void decodeRgba(TIFF* tif, Io& f, const Page& page, const Region& r, const RowUse& use) {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif, message)) damaged(f, std::string("unsupported TIFF picture: ") + message, Fault::Unsupported);
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageBegin(&rgba, tif, 1, message))
        damaged(f, std::string("unsupported TIFF picture: ") + message, Fault::Unsupported);
    const Owned<TIFFRGBAImage, TIFFRGBAImageEnd> end(&rgba);
    rgba.req_orientation = rgba.orientation;
    const std::uint32_t bh = page.blockHeight;
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(page.width) * bh);
    std::vector<Pixel> row(static_cast<std::size_t>(r.width));
    const auto y0 = static_cast<std::uint32_t>(r.y), y1 = y0 + static_cast<std::uint32_t>(r.height);
    for (std::uint32_t by = y0 / bh * bh; by < y1; by += bh) {
        const std::uint32_t rows = std::min(bh, page.height - by);
        rgba.row_offset = static_cast<int>(by);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, raster.data(), page.width, rows)) damaged(f, "damaged TIFF file");
        for (std::uint32_t k = 0; k < rows; ++k) {
            if (by + k < y0 || by + k >= y1) continue;
            const std::uint32_t* in = raster.data() + static_cast<std::size_t>(k) * page.width + r.x;
            for (std::size_t x = 0; x < row.size(); ++x)
                row[x] = Pixel{static_cast<std::uint8_t>(TIFFGetR(in[x])), static_cast<std::uint8_t>(TIFFGetG(in[x])),
                               static_cast<std::uint8_t>(TIFFGetB(in[x])), static_cast<std::uint8_t>(TIFFGetA(in[x]))};
            // The RGBA reader premultiplies; pictures here hold straight alpha.
            if (rgba.alpha) tiff::unpremultiply(row.data(), row.size());
            use(by + k - y0, row.data());
        }
    }
}

void decodeRegion(TIFF* tif, Io& f, const Page& page, const Region& r, const RowUse& use) {
    if (r.width <= 0 || r.height <= 0) return;
    if (page.own) decodeOwn(tif, f, page, r, use);
    else decodeRgba(tif, f, page, r, use);
}

Region whole(const Page& page) {
    return {0, 0, static_cast<std::int32_t>(page.width), static_cast<std::int32_t>(page.height)};
}

// The current directory's page, whole and upright.
Image readPage(TIFF* tif, Io& f) {
    const Page page = pageOf(tif, f);
    if (page.checkFirst) checkBlocks(tif, f, page);
    auto image = std::make_unique<Image>(static_cast<std::int32_t>(page.width), static_cast<std::int32_t>(page.height));
    decodeRegion(tif, f, page, whole(page), [&](std::uint32_t y, const Pixel* row) {
        std::copy_n(row, page.width, &image->at(0, static_cast<std::int32_t>(y)));
    });
    return std::move(*applyOrientation(std::move(image), page.orientation));
}

// The pages after the first (reduced copies, thumbnails, are no pages), or
// null for a file of one; the file is left at its first directory. Where
// firstOnly, they are counted, not read.
std::shared_ptr<Frames> readMorePages(TIFF* tif, Io& f, std::int64_t firstPixels, bool firstOnly) {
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
        if (firstOnly)
            ++pages->framesNotRead;
        else
            pages->moreFrames.push_back(readPage(tif, f));
    }
    if (!TIFFSetDirectory(tif, 0)) damaged(f, "damaged TIFF file");
    return pages->frameCount() == 1 ? nullptr : pages;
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
        if (words && TIFFIsByteSwapped(tif))
            for (std::size_t k = 0; k + 4 <= metadata.iptc.size(); k += 4) {
                std::swap(metadata.iptc[k], metadata.iptc[k + 3]);
                std::swap(metadata.iptc[k + 1], metadata.iptc[k + 2]);
            }
    }
}

Metadata metadataOf(TIFF* tif, Io& f) {
    Metadata m;
    float xres = 0.0f, yres = 0.0f;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) {
        m.xResolution = pixelsPerMetre(xres, unit);
        m.yResolution = pixelsPerMetre(yres, unit);
    }
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc);
        m.iccProfile.assign(bytes, bytes + iccSize);
    }
    readBlocks(tif, m);
    m.exif = exifFromTiff(f.size(), [&f](std::uint64_t at, std::size_t n, std::uint8_t* out) { return f.fetch(at, n, out); });
    checkMetadata(m);
    return m;
}

// The headers alone: the size, the pages counted and alpha from the colour
// type, told in the metadata, with a stand-in picture of 1 x 1 (only the
// facts are wanted).
void factsOnly(TIFF* tif, const Page& page, PictureHeader& header, RowSink& out) {
    int pages = 1;
    for (tdir_t d = 1; d < TIFFNumberOfDirectories(tif); ++d) {
        std::uint32_t kind = 0;
        if (TIFFSetDirectory(tif, d) && !(TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) && (kind & FILETYPE_REDUCEDIMAGE)))
            ++pages;
    }
    TIFFSetDirectory(tif, 0);
    bool associated = false;
    const bool alpha = page.own ? page.layout.alphaSample >= 0 : tiff::alphaOf(tif, associated);
    const bool turned = page.orientation >= 5 && page.orientation <= 8;
    header.whole = true;
    header.metadata.frames = pages;
    header.metadata.headersOnly = true;
    header.metadata.fileWidth = static_cast<std::int32_t>(turned ? page.height : page.width);
    header.metadata.fileHeight = static_cast<std::int32_t>(turned ? page.width : page.height);
    header.metadata.fileAlpha = alpha;
    header.width = header.height = 1;
    ImagePtr picture = std::make_unique<Image>(1, 1);
    out.begin(header);
    if (!out.take(picture)) out.row(0, picture->pixels);
    out.end();
}

void decodeFile(Io& f, const DecodeOptions& options, RowSink& out) {
    std::uint8_t head[4] = {};
    if (!f.fetch(0, sizeof head, head) || !detectTiff(head, sizeof head)) throw DecodeError(Format::Tiff, Fault::NotAPicture, "not a TIFF picture");
    tiff::TiffPtr tif = tiff::open(f, "rm");
    if (!tif) damaged(f, "damaged TIFF file");
    const Page page = pageOf(tif.get(), f);

    PictureHeader header;
    header.format = Format::Tiff;
    header.metadata = metadataOf(tif.get(), f);
    header.metadata.orientation = page.orientation >= 1 && page.orientation <= 8 ? page.orientation : 1;
    header.metadata.bitsPerSample = page.bits;
    if (options.next.factsOnly) return factsOnly(tif.get(), page, header, out);
    header.metadata.animation = readMorePages(tif.get(), f, std::int64_t{page.width} * page.height,
                                                  options.next.firstFrameOnly);

    if (page.orientation != ORIENTATION_TOPLEFT) {
        // Turned: the whole picture first.
        sendPicture({std::make_unique<Image>(readPage(tif.get(), f)), Format::Tiff, std::move(header.metadata), {}}, out);
        return;
    }
    const Region& asked = options.region;
    // Pages after the first make the reading whole: no region then.
    const bool part = !header.metadata.animation && regionWithin(asked, page.width, page.height);
    const Region r = part ? asked : whole(page);
    header.width = r.width;
    header.height = r.height;
    if (part) header.region = r;
    if (page.checkFirst && !part) checkBlocks(tif.get(), f, page);
    out.begin(header);
    decodeRegion(tif.get(), f, page, r,
                 [&](std::uint32_t y, const Pixel* row) { out.row(static_cast<std::int32_t>(y), row); });
    out.end();
}

}  // namespace

bool detectTiff(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return false;
    // Classic TIFF (42) and BigTIFF (43), either byte order.
    return (data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
           (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

void decodeRowsTiff(ByteSource& in, const DecodeOptions& options, RowSink& out) {
    // libtiff reads where the file's offsets point: a file by those offsets,
    // a pipe once whole into memory.
    std::uint64_t size = 0;
    if (in.remaining(size) && in.seek(0)) {
        Io f(in, size);
        decodeFile(f, options, out);
        return;
    }
    const std::vector<std::uint8_t> bytes = readAll(in);
    Io f(bytes.data(), bytes.size());
    decodeFile(f, options, out);
}

Decoded decodeTiff(const std::uint8_t* data, std::size_t size) {
    Io f(data, size);
    ImageSink sink;
    decodeFile(f, DecodeOptions{}, sink);
    return withFrames({sink.release(), Format::Tiff, sink.header().metadata, {}});
}

}  // namespace img::codec
