// JPEG through libjpeg-turbo. The library reports errors by longjmp: each
// jump lands in one of the plain functions below, which hold no object with
// a destructor; the C++ callers release the library's state afterwards.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "codec/budgets.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/colours.h"
#include "codec/picture_rows.h"
#include "codec/rows.h"
#include "codec/exif.h"
#include "codec/formats.h"
#include "codec/metadata.h"
#include "codec/orientation.h"
#include "image/error.hpp"
#include "image/limits.hpp"
#include "core/thumbnail_size.h"

namespace img::codec {

namespace {

// A progressive file may hold any number of scans, each a pass over the
// whole picture; real encoders write about ten.
constexpr int maxScans = 1000;

struct ErrorState {
    jpeg_error_mgr manager;  // first, so the library's pointer is ours too
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
    // The first warning of damaged data decoded all the same, and their count.
    char warning[JMSG_LENGTH_MAX];
    int warnings;
    // What the byte source or sink threw inside the library: kept, the
    // library left by its error exit, and thrown again outside it.
    std::exception_ptr thrown;
};

[[noreturn]] void jumpOut(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorState*>(c->err);
    (*c->err->format_message)(c, e->message);
    e->truncated = c->err->msg_code == JWRN_JPEG_EOF;
    std::longjmp(e->jump, 1);
}

void onError(j_common_ptr c) { jumpOut(c); }

bool restartMarker(int marker) { return marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7; }

// Warnings never reach standard error. Data that end before the picture does
// end the reading: the end of the input, or a marker other than a restart
// met inside a scan (what follows would be made up). Damage the library
// decodes past, as its own tools do (bad codes, stray bytes, a restart out
// of step), is kept to be told.
void onMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    const int marker = c->is_decompressor ? reinterpret_cast<j_decompress_ptr>(c)->unread_marker : 0;
    switch (c->err->msg_code) {
        case JWRN_JPEG_EOF: jumpOut(c);
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
            if (!restartMarker(marker)) jumpOut(c);
            break;
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION: break;
        default: c->err->num_warnings++; return;  // not of the data: passed over as before
    }
    auto* e = reinterpret_cast<ErrorState*>(c->err);
    if (e->warnings++ == 0) (*c->err->format_message)(c, e->warning);
    c->err->num_warnings++;
}

// The warning told for a picture decoded from damaged data.
std::string damageWarning(const ErrorState& e) {
    std::string text = e.warning;
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (e.warnings > 1) text += " (and " + std::to_string(e.warnings - 1) + " more)";
    return text;
}

// The blocks the scans have covered so far, and how many they may cover; the
// monitor sees each scan's header before any of its data is decoded.
struct ScanWork {
    int scan = 0;
    std::int64_t blocks = 0, budget = 0;
};

void onProgress(j_common_ptr c) {
    if (!c->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    auto* e = reinterpret_cast<ErrorState*>(c->err);
    if (d->input_scan_number > maxScans) {
        std::snprintf(e->message, sizeof e->message, "more than %d scans", maxScans);
        std::longjmp(e->jump, 1);
    }
    auto* work = static_cast<ScanWork*>(d->client_data);
    if (!work || d->input_scan_number == work->scan) return;
    work->scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i)
        work->blocks += std::int64_t{d->cur_comp_info[i]->width_in_blocks} * d->cur_comp_info[i]->height_in_blocks;
    if (work->blocks > work->budget) {
        std::snprintf(e->message, sizeof e->message, "its scans decode past %d passes over the picture",
                      maxJpegPassesPerBlock);
        std::longjmp(e->jump, 1);
    }
}

void initErrors(ErrorState& e) {
    jpeg_std_error(&e.manager);
    e.manager.error_exit = onError;
    e.manager.emit_message = onMessage;
    e.message[0] = 0;
    e.truncated = false;
    e.warning[0] = 0;
    e.warnings = 0;
}

// A failure of the library's (or of a callback's, kept in thrown) as a
// typed error.
[[noreturn]] void failed(const ErrorState& e, const char* what) {
    if (e.thrown) std::rethrow_exception(e.thrown);
    throw (e.truncated ? DecodeError(Format::Jpeg, Fault::Truncated, std::string(what) + e.message)
                       : DecodeError(Format::Jpeg, Fault::Invalid, std::string(what) + e.message));
}

// The compressed data from a ByteSource, a buffer at a time.
struct SourceManager {
    jpeg_source_mgr manager;  // first, so the library's pointer is ours too
    ByteSource* in;
    ErrorState* errors;
    JOCTET buffer[1 << 16];
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr d) {
    auto* m = reinterpret_cast<SourceManager*>(d->src);
    std::size_t got = 0;
    try {
        got = m->in->read(m->buffer, sizeof m->buffer);
    } catch (...) {
        m->errors->thrown = std::current_exception();
    }
    // The jump leaves from outside the handler, which has ended.
    if (m->errors->thrown) (*d->err->error_exit)(reinterpret_cast<j_common_ptr>(d));
    if (got == 0) {
        // The end of the data before the picture's: a warning that ends the
        // reading (onMessage), as the library's own sources give it.
        WARNMS(d, JWRN_JPEG_EOF);
        static const JOCTET end[2] = {0xff, JPEG_EOI};
        m->manager.next_input_byte = end;
        m->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    m->manager.next_input_byte = m->buffer;
    m->manager.bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr d, long count) {
    auto* m = reinterpret_cast<SourceManager*>(d->src);
    while (count > 0) {
        if (m->manager.bytes_in_buffer == 0) fillInput(d);
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), m->manager.bytes_in_buffer);
        m->manager.next_input_byte += n;
        m->manager.bytes_in_buffer -= n;
        count -= static_cast<long>(n);
    }
}

void termSource(j_decompress_ptr) {}

// The file to a ByteSink, a buffer at a time.
struct DestinationManager {
    jpeg_destination_mgr manager;
    ByteSink* out;
    ErrorState* errors;
    JOCTET buffer[1 << 16];
};

void put(j_compress_ptr c, std::size_t count) {
    auto* m = reinterpret_cast<DestinationManager*>(c->dest);
    try {
        m->out->write(m->buffer, count);
    } catch (...) {
        m->errors->thrown = std::current_exception();
    }
    if (m->errors->thrown) (*c->err->error_exit)(reinterpret_cast<j_common_ptr>(c));
    m->manager.next_output_byte = m->buffer;
    m->manager.free_in_buffer = sizeof m->buffer;
}

void initDestination(j_compress_ptr c) {
    auto* m = reinterpret_cast<DestinationManager*>(c->dest);
    m->manager.next_output_byte = m->buffer;
    m->manager.free_in_buffer = sizeof m->buffer;
}

boolean emptyOutput(j_compress_ptr c) {
    put(c, sizeof reinterpret_cast<DestinationManager*>(c->dest)->buffer);
    return TRUE;
}

void termDestination(j_compress_ptr c) {
    auto* m = reinterpret_cast<DestinationManager*>(c->dest);
    put(c, sizeof m->buffer - m->manager.free_in_buffer);
}

// ---- Reading.

struct JpegRead {
    jpeg_decompress_struct cinfo;
    ErrorState errors;
    jpeg_progress_mgr progress;
    SourceManager source;
    JOCTET* icc;
    unsigned int iccSize;
    bool cmyk;
    ScanWork work;
};

bool readHeader(JpegRead* r) {
    if (setjmp(r->errors.jump)) return false;
    jpeg_create_decompress(&r->cinfo);
    r->progress.progress_monitor = onProgress;
    r->cinfo.progress = &r->progress;
    r->source.manager.init_source = initSource;
    r->source.manager.fill_input_buffer = fillInput;
    r->source.manager.skip_input_data = skipInput;
    r->source.manager.resync_to_restart = jpeg_resync_to_restart;
    r->source.manager.term_source = termSource;
    r->source.errors = &r->errors;
    r->cinfo.src = &r->source.manager;
    jpeg_save_markers(&r->cinfo, JPEG_APP0 + 1, 0xffff);  // EXIF, XMP
    jpeg_save_markers(&r->cinfo, JPEG_APP0 + 2, 0xffff);  // ICC profile
    jpeg_save_markers(&r->cinfo, JPEG_APP0 + 13, 0xffff);  // IPTC
    jpeg_save_markers(&r->cinfo, JPEG_COM, 0xffff);
    jpeg_read_header(&r->cinfo, TRUE);
    r->cmyk = r->cinfo.jpeg_color_space == JCS_CMYK || r->cinfo.jpeg_color_space == JCS_YCCK;
    r->cinfo.out_color_space = r->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    if (!jpeg_read_icc_profile(&r->cinfo, &r->icc, &r->iccSize)) r->icc = nullptr;
    std::int64_t blocks = 0;
    for (int i = 0; i < r->cinfo.num_components; ++i)
        blocks += std::int64_t{r->cinfo.comp_info[i].width_in_blocks} * r->cinfo.comp_info[i].height_in_blocks;
    r->work.budget = blocks * maxJpegPassesPerBlock + (1 << 20);
    r->cinfo.client_data = &r->work;
    return true;
}

// Decoding at 1/denominator of the size (1, 2, 4 or 8). Every scale runs an
// integer inverse DCT: the accurate one at full size, and at the reduced
// sizes the library's reduced ones, which are integer whatever the method.
bool setScale(JpegRead* r, unsigned int denominator) {
    if (setjmp(r->errors.jump)) return false;
    r->cinfo.dct_method = JDCT_ISLOW;
    r->cinfo.scale_num = 1;
    r->cinfo.scale_denom = denominator;
    jpeg_calc_output_dimensions(&r->cinfo);
    return true;
}

// The first EXIF, XMP and IPTC segments.
void blocksOf(const jpeg_decompress_struct& cinfo, Metadata& metadata) {
    const auto starts = [](jpeg_saved_marker_ptr m, const char* signature, std::size_t size) {
        return m->data_length >= size && std::memcmp(m->data, signature, size) == 0;
    };
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && metadata.exif.empty() && starts(m, exifSignature, exifSignatureSize))
            metadata.exif = exifBlock(m->data, m->data_length);
        else if (m->marker == JPEG_APP0 + 1 && metadata.xmp.empty() && starts(m, xmpSignature, xmpSignatureSize))
            metadata.xmp.assign(m->data + xmpSignatureSize, m->data + m->data_length);
        else if (m->marker == JPEG_APP0 + 13 && metadata.iptc.empty())
            metadata.iptc = iptcFromPhotoshop(m->data, m->data_length);
        else if (m->marker == JPEG_COM)
            metadata.texts.emplace_back(commentKeyword,
                                        std::string(reinterpret_cast<const char*>(m->data), m->data_length));
    }
}

// Adobe's CMYK files store each ink inverted (255 is no ink).
void cmykToPixels(const JSAMPLE* in, Pixel* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[x] = Pixel{static_cast<std::uint8_t>((c * k + 127) / 255), static_cast<std::uint8_t>((m * k + 127) / 255),
                       static_cast<std::uint8_t>((y * k + 127) / 255), 255};
    }
}

// Hands the rows of part to out as they are decoded: into the sink's place
// for a row where it has one, else through row (wide enough for a whole
// row). Where part is less than the picture (a baseline file at full
// size), only the columns of whole iMCUs about it are decoded, and the rows
// above it skipped, each with a margin of an iMCU or two so that the
// upsampling has the neighbours it has in the whole picture; the reading
// stops after part's last row.
bool readRows(JpegRead* r, RowSink* out, const Region& part, Pixel* row, JSAMPLE* line) {
    if (setjmp(r->errors.jump)) return false;
    jpeg_decompress_struct& c = r->cinfo;
    jpeg_start_decompress(&c);
    JDIMENSION left = 0;
    if (static_cast<JDIMENSION>(part.width) < c.output_width || static_cast<JDIMENSION>(part.height) < c.output_height) {
        const auto x = static_cast<JDIMENSION>(part.x), y = static_cast<JDIMENSION>(part.y);
        const JDIMENSION across = static_cast<JDIMENSION>(c.max_h_samp_factor * c.min_DCT_scaled_size);
        const JDIMENSION down = static_cast<JDIMENSION>(2 * c.max_v_samp_factor * c.min_DCT_scaled_size);
        left = x > across ? x - across : 0;
        const JDIMENSION right = std::min(c.output_width, x + static_cast<JDIMENSION>(part.width) + across);
        JDIMENSION width = right - left;
        if (width < c.output_width) jpeg_crop_scanline(&c, &left, &width);
        const JDIMENSION top = y > down ? y - down : 0;
        if (top && jpeg_skip_scanlines(&c, top) != top) {
            std::snprintf(r->errors.message, sizeof r->errors.message, "the file ends early");
            r->errors.truncated = true;
            return false;
        }
    }
    const JDIMENSION shift = static_cast<JDIMENSION>(part.x) - left;
    const bool wholeRows = shift == 0 && c.output_width == static_cast<JDIMENSION>(part.width);
    const auto end = static_cast<JDIMENSION>(part.y + part.height);
    while (c.output_scanline < end) {
        const auto y = static_cast<std::int32_t>(c.output_scanline) - part.y;
        Pixel* target = y >= 0 && (line || wholeRows) ? out->place(y) : nullptr;
        JSAMPROW samples = line ? line : reinterpret_cast<JSAMPROW>(target ? target : row);
        if (jpeg_read_scanlines(&c, &samples, 1) != 1) {
            std::snprintf(r->errors.message, sizeof r->errors.message, "the file ends early");
            r->errors.truncated = true;
            return false;
        }
        if (y < 0) continue;  // above part: dropped
        if (!target) target = line ? row : row + shift;
        if (line) cmykToPixels(line + std::size_t{4} * shift, target, static_cast<JDIMENSION>(part.width), c.saw_Adobe_marker);
        out->row(y, target);
    }
    return true;
}

struct ReadGuard {
    JpegRead& r;
    ~ReadGuard() {
        jpeg_destroy_decompress(&r.cinfo);
        std::free(r.icc);
    }
};

// ---- Writing.

struct JpegWrite {
    jpeg_compress_struct cinfo;
    ErrorState errors;
    DestinationManager destination;
};

struct WriteJob {
    RowSource* rows;
    int quality;
    bool gray;
    std::uint8_t densityUnit;
    std::uint16_t xDensity, yDensity;
    const std::uint8_t* icc;
    unsigned int iccSize;
    const Metadata* metadata;
    JSAMPLE* line;  // one gray row, for gray pictures
};

// A segment holds at most 65533 bytes after its length: a longer block is
// left out.
constexpr std::size_t maxSegment = 65533;
// A profile goes in APP2 segments of 65519 bytes each, counted in one byte.
constexpr std::size_t maxProfile = std::size_t{255} * 65519;

void writeSegment(j_compress_ptr cinfo, int marker, const char* signature, std::size_t signatureSize,
                  const std::vector<std::uint8_t>& block) {
    if (block.empty() || block.size() > maxSegment - signatureSize) return;
    jpeg_write_m_header(cinfo, marker, static_cast<unsigned int>(signatureSize + block.size()));
    for (std::size_t k = 0; k < signatureSize; ++k) jpeg_write_m_byte(cinfo, static_cast<unsigned char>(signature[k]));
    for (std::uint8_t b : block) jpeg_write_m_byte(cinfo, b);
}

void writeBlocks(j_compress_ptr cinfo, const Metadata& metadata) {
    writeSegment(cinfo, JPEG_APP0 + 1, exifSignature, exifSignatureSize, metadata.exif);
    writeSegment(cinfo, JPEG_APP0 + 1, xmpSignature, xmpSignatureSize, metadata.xmp);
    if (!metadata.iptc.empty()) writeSegment(cinfo, JPEG_APP0 + 13, "", 0, photoshopWithIptc(metadata.iptc));
    // The comments; other texts have no place in a JPEG.
    for (const auto& [keyword, text] : metadata.texts)
        if (keyword == commentKeyword) writeSegment(cinfo, JPEG_COM, "", 0, {text.begin(), text.end()});
}

bool writeAll(JpegWrite* w, const WriteJob* job) {
    if (setjmp(w->errors.jump)) return false;
    jpeg_create_compress(&w->cinfo);
    w->destination.manager.init_destination = initDestination;
    w->destination.manager.empty_output_buffer = emptyOutput;
    w->destination.manager.term_destination = termDestination;
    w->destination.errors = &w->errors;
    w->cinfo.dest = &w->destination.manager;
    RowSource& rows = *job->rows;
    const std::int32_t width = rows.width();
    w->cinfo.image_width = static_cast<JDIMENSION>(width);
    w->cinfo.image_height = static_cast<JDIMENSION>(rows.height());
    w->cinfo.input_components = job->gray ? 1 : 4;
    w->cinfo.in_color_space = job->gray ? JCS_GRAYSCALE : JCS_EXT_RGBX;
    jpeg_set_defaults(&w->cinfo);
    jpeg_set_quality(&w->cinfo, job->quality, TRUE);
    if (!job->gray) {
        // 4:2:0 below quality 90, 4:4:4 from there on.
        const int factor = job->quality < 90 ? 2 : 1;
        w->cinfo.comp_info[0].h_samp_factor = factor;
        w->cinfo.comp_info[0].v_samp_factor = factor;
        for (int k = 1; k < 3; ++k) w->cinfo.comp_info[k].h_samp_factor = w->cinfo.comp_info[k].v_samp_factor = 1;
    }
    if (job->densityUnit) {
        w->cinfo.density_unit = job->densityUnit;
        w->cinfo.X_density = job->xDensity;
        w->cinfo.Y_density = job->yDensity;
    }
    jpeg_start_compress(&w->cinfo, TRUE);
    writeBlocks(&w->cinfo, *job->metadata);
    if (job->icc) jpeg_write_icc_profile(&w->cinfo, job->icc, job->iccSize);
    while (w->cinfo.next_scanline < w->cinfo.image_height) {
        const Pixel* in = rows.row(static_cast<std::int32_t>(w->cinfo.next_scanline));
        JSAMPROW row;
        if (job->gray) {
            for (std::int32_t x = 0; x < width; ++x) job->line[x] = in[x].r;
            row = job->line;
        } else {
            row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(in));
        }
        jpeg_write_scanlines(&w->cinfo, &row, 1);
    }
    jpeg_finish_compress(&w->cinfo);
    return true;
}

struct WriteGuard {
    JpegWrite& w;
    ~WriteGuard() { jpeg_destroy_compress(&w.cinfo); }
};

// The JFIF density of a resolution in pixels per metre: dots per inch where
// that is a whole number, else dots per centimetre.
void density(double xppm, double yppm, WriteJob& job) {
    if (!(xppm > 0 && yppm > 0)) return;
    const double xi = xppm * 0.0254, yi = yppm * 0.0254;
    if (std::fabs(xi - std::round(xi)) < 0.01 && std::fabs(yi - std::round(yi)) < 0.01 && xi < 65535.5 && yi < 65535.5) {
        job.densityUnit = 1;
        job.xDensity = static_cast<std::uint16_t>(std::round(xi));
        job.yDensity = static_cast<std::uint16_t>(std::round(yi));
    } else if (xppm / 100 < 65535.5 && yppm / 100 < 65535.5) {
        job.densityUnit = 2;
        job.xDensity = static_cast<std::uint16_t>(std::round(xppm / 100));
        job.yDensity = static_cast<std::uint16_t>(std::round(yppm / 100));
    }
}

}  // namespace

bool detectJpeg(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

void decodeRowsJpeg(ByteSource& in, const DecodeOptions& options, RowSink& out) {
    const ReadHint& next = options.next;
    auto r = std::make_unique<JpegRead>();
    r->source.in = &in;
    r->cinfo.err = &r->errors.manager;
    initErrors(r->errors);
    ReadGuard guard{*r};
    if (!readHeader(r.get())) failed(r->errors, "damaged JPEG: ");
    // The limits are the whole picture's, whatever scale it is decoded at.
    checkedPixelCount(r->cinfo.image_width, r->cinfo.image_height);
    // Every block of the first scan takes at least one bit of Huffman code: a
    // file known to be too short for its picture is refused before the
    // picture is allocated.
    std::uint64_t rest = 0;
    const bool sized = in.remaining(rest);
    rest += r->cinfo.src->bytes_in_buffer;
    // A file of several scans keeps every block's coefficients (128 bytes a
    // block) for the whole picture; no real file holds more than a few
    // blocks a byte, so one claiming far more is refused before they are made.
    if (sized && jpeg_has_multiple_scans(&r->cinfo)) {
        std::uint64_t coefficients = 0;
        for (int i = 0; i < r->cinfo.num_components; ++i)
            coefficients += std::uint64_t{r->cinfo.comp_info[i].width_in_blocks} * r->cinfo.comp_info[i].height_in_blocks * 128;
        if (coefficients > (std::uint64_t{64} << 20) + rest * 65536)
            throw DecodeError(Format::Jpeg, Fault::Truncated,
                              "damaged JPEG: " + std::to_string(rest) + " bytes of data for a picture of " +
                                  std::to_string(r->cinfo.image_width) + " x " + std::to_string(r->cinfo.image_height));
    }
    if (!r->cinfo.arith_code && sized) {
        std::uint64_t blocks = 0;
        for (int i = 0; i < r->cinfo.comps_in_scan; ++i)
            blocks += std::uint64_t{r->cinfo.cur_comp_info[i]->width_in_blocks} * r->cinfo.cur_comp_info[i]->height_in_blocks;
        if (blocks > rest * 8)
            throw DecodeError(Format::Jpeg, Fault::Truncated,
                              "damaged JPEG: " + std::to_string(rest) + " bytes of data for a picture of " +
                                  std::to_string(r->cinfo.image_width) + " x " + std::to_string(r->cinfo.image_height));
    }
    Metadata blocks;
    blocksOf(r->cinfo, blocks);
    checkMetadata(blocks);
    const int orientation = exifOrientation(blocks.exif.data(), blocks.exif.size());
    const bool turned = orientation >= 5 && orientation <= 8;
    const auto width = static_cast<std::int32_t>(turned ? r->cinfo.image_height : r->cinfo.image_width);
    const auto height = static_cast<std::int32_t>(turned ? r->cinfo.image_width : r->cinfo.image_height);
    const int denominator =
        next.thumbnailWidth || next.thumbnailHeight
            ? thumbnailDecodeScale(width, height, next.thumbnailWidth, next.thumbnailHeight)
            : 1;
    if (!setScale(r.get(), static_cast<unsigned int>(denominator))) failed(r->errors, "damaged JPEG: ");

    PictureHeader header;
    header.metadata = std::move(blocks);
    header.format = Format::Jpeg;
    header.width = static_cast<std::int32_t>(r->cinfo.output_width);
    header.height = static_cast<std::int32_t>(r->cinfo.output_height);
    // A progressive file gives its first row once every scan is in.
    header.whole = jpeg_has_multiple_scans(&r->cinfo) != 0;
    if (r->cinfo.saw_JFIF_marker && r->cinfo.X_density && r->cinfo.Y_density) {
        const double perMetre = r->cinfo.density_unit == 1 ? 1 / 0.0254 : r->cinfo.density_unit == 2 ? 100 : 0;
        header.metadata.xResolution = r->cinfo.X_density * perMetre;
        header.metadata.yResolution = r->cinfo.Y_density * perMetre;
    }
    if (r->icc) header.metadata.iccProfile.assign(r->icc, r->icc + r->iccSize);
    header.metadata.orientation = orientation;
    header.metadata.bitsPerSample = r->cinfo.data_precision;
    header.metadata.colourType = {true, r->cinfo.jpeg_color_space == JCS_GRAYSCALE, false};

    std::vector<JSAMPLE> line(r->cmyk ? static_cast<std::size_t>(r->cinfo.output_width) * 4 : 0);
    std::vector<Pixel> row(r->cinfo.output_width);
    JSAMPLE* cmykLine = r->cmyk ? line.data() : nullptr;
    const Region all{0, 0, header.width, header.height};
    if (orientation == 1 || orientation < 1 || orientation > 8) {
        // A region asked for of a baseline file at full size is decoded by itself.
        const bool part = !header.whole && denominator == 1 && regionWithin(options.region, header.width, header.height);
        if (part) {
            header.region = options.region;
            header.width = options.region.width;
            header.height = options.region.height;
        }
        out.begin(header);
        if (!readRows(r.get(), &out, part ? options.region : all, row.data(), cmykLine))
            failed(r->errors, "damaged JPEG: ");
        if (r->errors.warnings) out.warn(damageWarning(r->errors));
        out.end();
        return;
    }
    // A picture stored turned or mirrored is decoded whole and put upright.
    ImageSink whole;
    whole.begin(header);
    if (!readRows(r.get(), &whole, all, row.data(), cmykLine)) failed(r->errors, "damaged JPEG: ");
    if (r->errors.warnings) header.metadata.warnings.push_back(damageWarning(r->errors));
    sendPicture({applyOrientation(whole.release(), orientation), Format::Jpeg, header.metadata, {}}, out);
}

Decoded decodeJpeg(const std::uint8_t* data, std::size_t size) {
    MemorySource source(data, size);
    ImageSink sink;
    decodeRowsJpeg(source, {}, sink);
    return {sink.release(), Format::Jpeg, sink.header().metadata, {}};
}

void encodeRowsJpeg(RowSource& source, const Metadata& metadata, const WriteOptions& options, ByteSink& out) {
    if (source.width() <= 0 || source.height() <= 0)
        throw Error("a JPEG cannot hold a picture without pixels (" + std::to_string(source.width()) + " x " +
                    std::to_string(source.height()) + ")");
    withColours(source, false, [&](RowSource& in, const ColourSummary& colours) {
        WriteJob job{};
        job.rows = &in;
        job.quality = options.quality;
        job.gray = colours.gray;
        job.metadata = &metadata;
        density(metadata.xResolution, metadata.yResolution, job);
        if (metadata.iccProfile.size() > maxProfile) {
            if (options.warn)
                options.warn("the ICC profile of " + std::to_string(metadata.iccProfile.size()) +
                             " bytes is left out: a JPEG holds one of " + std::to_string(maxProfile) + " bytes at most");
        } else if (!metadata.iccProfile.empty()) {
            job.icc = metadata.iccProfile.data();
            job.iccSize = static_cast<unsigned int>(metadata.iccProfile.size());
        }
        std::vector<JSAMPLE> line(job.gray ? static_cast<std::size_t>(in.width()) : 0);
        job.line = line.data();

        auto w = std::make_unique<JpegWrite>();
        w->destination.out = &out;
        w->cinfo.err = &w->errors.manager;
        initErrors(w->errors);
        WriteGuard guard{*w};
        if (!writeAll(w.get(), &job)) {
            if (w->errors.thrown) std::rethrow_exception(w->errors.thrown);
            throw Error(std::string("cannot write the JPEG: ") + w->errors.message);
        }
    });
}

}  // namespace img::codec
