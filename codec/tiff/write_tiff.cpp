// The TIFF writer: deflate strips of 8-bit samples in the smallest layout
// that holds the picture (gray or RGB, alpha only where a pixel is not
// opaque), each page's rows packed and compressed as they come and sent on
// as libtiff writes them; the pages after the first from whole pictures.
#include <tiffio.h>

#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/colours.h"
#include "codec/formats.h"
#include "codec/metadata.h"
#include "codec/picture_rows.h"
#include "codec/rows.h"
#include "codec/tiff/tiff_io.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

using tiff::Io;

// libtiff before 4.5 takes IPTC as LONGs, counted as such and swapped to
// the machine's order; later ones as bytes.
bool iptcAsWords(TIFF* tif) {
    // Asks libtiff's own field table for the declared type instead of comparing version numbers. A
    // tag the table does not hold gives null, which is treated as bytes.
    const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
    return field && TIFFFieldDataType(field) == TIFF_LONG;
}

void writeBlocks(TIFF* tif, const Metadata& metadata) {
    if (!metadata.xmp.empty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata.xmp.size()), metadata.xmp.data());
    if (!metadata.iptc.empty()) {
        std::vector<std::uint8_t> bytes = metadata.iptc;
        const bool words = iptcAsWords(tif);
        // As LONGs, the records padded with zeros to whole ones.
        if (words) bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        // libtiff swaps LONG values when the file's byte order differs from the machine's.
        // Swapping them here first cancels that out: 1C 02 05 00 becomes 00 05 02 1C, and is
        // written as 1C 02 05 00 again.
        if (words && TIFFIsByteSwapped(tif))
            for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) {
                std::swap(bytes[k], bytes[k + 3]);
                std::swap(bytes[k + 1], bytes[k + 2]);
            }
        // The count is in the tag's own unit: 10 bytes padded to 12 are counted as 3 LONGs, or as
        // 10 where the tag takes bytes.
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(bytes.size() / (words ? 4 : 1)),
                     bytes.data());
    }
}

// One page: its tags, then its rows as rows(y) gives them, then its directory.
template <class Rows>
void writePage(TIFF* t, Io& f, std::int32_t width, std::int32_t height, bool gray, bool alpha, std::size_t page,
               std::size_t pages, const Metadata& metadata, Rows&& rows) {
    const int samples = (gray ? 1 : 3) + (alpha ? 1 : 0);
    if (pages > 1) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page), static_cast<std::uint16_t>(pages));
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Must follow the compression tag: libtiff knows the predictor only once the deflate codec is
    // set.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // libtiff works out the strip height from the bytes in a row, so width, bits and samples have
    // to be set by now.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    // Metadata counts pixels per metre and the tag per inch, 0.0254 metres: 11811 becomes about
    // 300. Unless both are positive, no resolution is written.
    if (metadata.xResolution > 0.0 && metadata.yResolution > 0.0) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, metadata.xResolution * 0.0254);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, metadata.yResolution * 0.0254);
    }
    if (page == 0 && !metadata.iccProfile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(metadata.iccProfile.size()),
                     metadata.iccProfile.data());
    if (page == 0) writeBlocks(t, metadata);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(width) * samples);
    f.pixelData(true);
    for (std::int32_t y = 0; y < height; ++y) {
        const Pixel* row = rows(y);
        std::uint8_t* o = packed.data();
        for (std::int32_t x = 0; x < width; ++x) {
            // A gray page keeps the red sample alone, so gray may be passed just for pages whose
            // red, green and blue agree.
            const Pixel& p = row[x];
            *o++ = p.r;
            if (!gray) {
                *o++ = p.g;
                *o++ = p.b;
            }
            if (alpha) *o++ = p.a;
        }
        if (TIFFWriteScanline(t, packed.data(), static_cast<std::uint32_t>(y), 0) < 0)
            tiff::fail(f, "TIFF writing failed");
    }
    // Pushes out the last, perhaps partly filled strip while the pixel data switch is still on.
    if (!TIFFFlushData(t)) tiff::fail(f, "TIFF writing failed");
    f.pixelData(false);
    // This also starts a fresh directory in libtiff, which is why each page sets its tags from the
    // beginning.
    if (!TIFFWriteDirectory(t)) tiff::fail(f, "TIFF writing failed");
}

}  // namespace

void encodeRowsTiff(RowSource& in, const Metadata& metadata, const WriteOptions& options, ByteSink& out) {
    const std::int32_t width = in.width(), height = in.height();
    std::vector<const Image*> rest;
    for (const Image& page : options.moreFrames()) rest.push_back(&page);
    if (width < 1 || height < 1) throw Error("a TIFF picture cannot be empty");
    for (const Image* page : rest)
        if (page->width < 1 || page->height < 1) throw Error("a TIFF picture cannot be empty");

    // The first page's tags depend on its colours, so the summary has to be known before a row is
    // written. The rows then come from the callback's source rather than from in.
    withColours(in, false, [&](RowSource& rows, const ColourSummary& colours) {
        Io f(out);
        {
            // In the EXIF block's byte order, so that its tags go in as they are.
            tiff::TiffPtr tif = tiff::open(f, exifBigEndian(metadata.exif) ? "wb" : "wl");
            if (!tif) tiff::fail(f, "TIFF writing failed");
            const std::size_t pages = rest.size() + 1;
            writePage(tif.get(), f, width, height, colours.gray, !colours.opaque, 0, pages, metadata,
                      [&](std::int32_t y) { return rows.row(y); });
            for (std::size_t k = 0; k < rest.size(); ++k) {
                const Image& image = *rest[k];
                const ColourSummary c = summarizeColours(image, false);
                writePage(tif.get(), f, image.width, image.height, c.gray, !c.opaque, k + 1, pages, metadata,
                          [&](std::int32_t y) { return &image.at(0, y); });
            }
        }  // closing flushes the last of the file
        // TIFFClose returns nothing, so a failure in its last writes shows only in what f
        // recorded.
        if (!f.error.empty() || f.failure) tiff::fail(f, "TIFF writing failed");
        std::vector<std::uint8_t> tail;
        std::uint32_t first = 0;
        const TiffBytes fetch = [&f](std::uint64_t at, std::size_t n, std::uint8_t* bytes) { return f.fetch(at, n, bytes); };
        // exifForTiff reads the written file through fetch, and hands back the bytes to append in
        // tail and the offset to link to in first.
        if (!metadata.exif.empty() && exifForTiff(f.size(), fetch, metadata.exif, tail, first)) {
            const bool big = exifBigEndian(metadata.exif);
            // The offset in the file's byte order: 0x00012345 is 00 01 23 45 big-endian and 45 23
            // 01 00 little-endian.
            const std::uint8_t link[4] = {
                static_cast<std::uint8_t>(big ? first >> 24 : first), static_cast<std::uint8_t>(big ? first >> 16 : first >> 8),
                static_cast<std::uint8_t>(big ? first >> 8 : first >> 16), static_cast<std::uint8_t>(big ? first : first >> 24)};
            f.seek(0, SEEK_END);
            if (f.write(tail.data(), static_cast<std::int64_t>(tail.size())) < 0) tiff::fail(f, "TIFF writing failed");
            // Bytes 4 to 7 of a classic TIFF header hold the first directory's offset. They change
            // after the tail is in place, so the link points at bytes already written.
            f.seek(4, SEEK_SET);
            if (f.write(link, 4) < 0) tiff::fail(f, "TIFF writing failed");
        }
        f.finish();
    });
}

void encodeTiff(const Image& picture, const Metadata& metadata, const WriteOptions& options,
                std::vector<std::uint8_t>& out) {
    ImageSource rows(picture);
    // Encoded apart and appended at the end: TIFF offsets count from the file's start, while out
    // may already hold bytes. If encoding throws, out is unchanged.
    std::vector<std::uint8_t> file;
    VectorSink sink(file);
    encodeRowsTiff(rows, metadata, options, sink);
    out.insert(out.end(), file.begin(), file.end());
}

}  // namespace img::codec
