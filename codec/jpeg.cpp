// JPEG through libjpeg-turbo. The library reports errors by longjmp: each
// jump lands in one of the plain functions below, which hold no object with
// a destructor; the C++ callers release the library's state afterwards.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/colours.h"
#include "codec/exif.h"
#include "codec/formats.h"
#include "codec/orientation.h"
#include "image/error.hpp"
#include "image/limits.hpp"
#include "resample/thumbnail.h"

namespace img::codec {

namespace {

// A progressive file may hold any number of scans, each a pass over the
// whole picture; real encoders write about ten.
constexpr int maxScans = 1000;

struct ErrorState {
    jpeg_error_mgr manager;  // first, so the library's pointer is ours too
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpOut(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorState*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

void onError(j_common_ptr c) { jumpOut(c); }

// Warnings never reach standard error; those that mean the data is cut
// short or damaged end the reading.
void onMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    switch (c->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE: jumpOut(c);
        default: c->err->num_warnings++;
    }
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
}

// ---- Reading.

struct JpegRead {
    jpeg_decompress_struct cinfo;
    ErrorState errors;
    jpeg_progress_mgr progress;
    const std::uint8_t* data;
    std::size_t size;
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
    jpeg_mem_src(&r->cinfo, r->data, static_cast<unsigned long>(r->size));
    jpeg_save_markers(&r->cinfo, JPEG_APP0 + 1, 0xffff);  // EXIF
    jpeg_save_markers(&r->cinfo, JPEG_APP0 + 2, 0xffff);  // ICC profile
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

int orientationOf(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return exifOrientation(m->data, m->data_length);
    return 1;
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

bool readRows(JpegRead* r, Pixel* pixels, JSAMPLE* line) {
    if (setjmp(r->errors.jump)) return false;
    jpeg_start_decompress(&r->cinfo);
    const JDIMENSION width = r->cinfo.output_width;
    while (r->cinfo.output_scanline < r->cinfo.output_height) {
        Pixel* out = pixels + static_cast<std::size_t>(r->cinfo.output_scanline) * width;
        JSAMPROW row = line ? line : reinterpret_cast<JSAMPROW>(out);
        if (jpeg_read_scanlines(&r->cinfo, &row, 1) != 1) {
            std::snprintf(r->errors.message, sizeof r->errors.message, "the file ends early");
            return false;
        }
        if (line) cmykToPixels(line, out, width, r->cinfo.saw_Adobe_marker);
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
    unsigned char* buffer;
    unsigned long size;
};

struct WriteJob {
    const Image* image;
    int quality;
    bool gray;
    std::uint8_t densityUnit;
    std::uint16_t xDensity, yDensity;
    const std::uint8_t* icc;
    unsigned int iccSize;
    JSAMPLE* line;  // one gray row, for gray pictures
};

bool writeAll(JpegWrite* w, const WriteJob* job) {
    if (setjmp(w->errors.jump)) return false;
    jpeg_create_compress(&w->cinfo);
    jpeg_mem_dest(&w->cinfo, &w->buffer, &w->size);
    const Image& image = *job->image;
    w->cinfo.image_width = static_cast<JDIMENSION>(image.width);
    w->cinfo.image_height = static_cast<JDIMENSION>(image.height);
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
    if (job->icc) jpeg_write_icc_profile(&w->cinfo, job->icc, job->iccSize);
    while (w->cinfo.next_scanline < w->cinfo.image_height) {
        const Pixel* in = image.pixels + static_cast<std::size_t>(w->cinfo.next_scanline) * image.width;
        JSAMPROW row;
        if (job->gray) {
            for (std::int32_t x = 0; x < image.width; ++x) job->line[x] = in[x].r;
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
    ~WriteGuard() {
        jpeg_destroy_compress(&w.cinfo);
        std::free(w.buffer);
    }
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

Decoded decodeJpeg(const std::uint8_t* data, std::size_t size) { return decodeJpegForThumbnail(data, size, {}); }

Decoded decodeJpegForThumbnail(const std::uint8_t* data, std::size_t size, const ReadHint& next) {
    JpegRead r{};
    r.data = data;
    r.size = size;
    r.cinfo.err = &r.errors.manager;
    initErrors(r.errors);
    ReadGuard guard{r};
    if (!readHeader(&r)) throw Error(std::string("damaged JPEG: ") + r.errors.message);
    // The limits are the whole picture's, whatever scale it is decoded at.
    checkedPixelCount(r.cinfo.image_width, r.cinfo.image_height);
    // Every block of the first scan takes at least one bit of Huffman code:
    // a file too short for its picture is refused before it is allocated.
    std::int64_t firstScanBlocks = 0;
    for (int i = 0; i < r.cinfo.comps_in_scan; ++i)
        firstScanBlocks += std::int64_t{r.cinfo.cur_comp_info[i]->width_in_blocks} * r.cinfo.cur_comp_info[i]->height_in_blocks;
    const auto rest = static_cast<std::int64_t>(r.cinfo.src->bytes_in_buffer);
    if (!r.cinfo.arith_code && firstScanBlocks > rest * 8)
        throw Error("damaged JPEG: " + std::to_string(rest) + " bytes of data for a picture of " +
                    std::to_string(r.cinfo.image_width) + " x " + std::to_string(r.cinfo.image_height));
    const int orientation = orientationOf(r.cinfo);
    const bool turned = orientation >= 5 && orientation <= 8;
    const auto width = static_cast<std::int32_t>(turned ? r.cinfo.image_height : r.cinfo.image_width);
    const auto height = static_cast<std::int32_t>(turned ? r.cinfo.image_width : r.cinfo.image_height);
    const int denominator =
        next.thumbnailWidth || next.thumbnailHeight
            ? thumbnailDecodeScale(width, height, next.thumbnailWidth, next.thumbnailHeight)
            : 1;
    if (!setScale(&r, static_cast<unsigned int>(denominator))) throw Error(std::string("damaged JPEG: ") + r.errors.message);

    Decoded out;
    out.format = Format::Jpeg;
    out.image = std::make_unique<Image>(Image::uninitialized(static_cast<std::int32_t>(r.cinfo.output_width),
                                                             static_cast<std::int32_t>(r.cinfo.output_height)));
    std::vector<JSAMPLE> line(r.cmyk ? static_cast<std::size_t>(r.cinfo.output_width) * 4 : 0);
    if (!readRows(&r, out.image->pixels, r.cmyk ? line.data() : nullptr))
        throw Error(std::string("damaged JPEG: ") + r.errors.message);

    if (r.cinfo.saw_JFIF_marker && r.cinfo.X_density && r.cinfo.Y_density) {
        const double perMetre = r.cinfo.density_unit == 1 ? 1 / 0.0254 : r.cinfo.density_unit == 2 ? 100 : 0;
        out.metadata.xResolution = r.cinfo.X_density * perMetre;
        out.metadata.yResolution = r.cinfo.Y_density * perMetre;
    }
    if (r.icc) out.metadata.iccProfile.assign(r.icc, r.icc + r.iccSize);
    out.image = applyOrientation(std::move(out.image), orientation);
    return out;
}

void encodeJpeg(const Image& image, const Metadata& metadata, const WriteOptions& options,
                std::vector<std::uint8_t>& out) {
    if (image.width <= 0 || image.height <= 0)
        throw Error("a JPEG cannot hold a picture without pixels (" + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + ")");
    WriteJob job{};
    job.image = &image;
    job.quality = options.quality < 1 ? 1 : options.quality > 100 ? 100 : options.quality;
    job.gray = summarizeColours(image, false).gray;
    density(metadata.xResolution, metadata.yResolution, job);
    if (!metadata.iccProfile.empty()) {
        job.icc = metadata.iccProfile.data();
        job.iccSize = static_cast<unsigned int>(metadata.iccProfile.size());
    }
    std::vector<JSAMPLE> line(job.gray ? static_cast<std::size_t>(image.width) : 0);
    job.line = line.data();

    JpegWrite w{};
    w.cinfo.err = &w.errors.manager;
    initErrors(w.errors);
    WriteGuard guard{w};
    if (!writeAll(&w, &job)) throw Error(std::string("cannot write the JPEG: ") + w.errors.message);
    out.insert(out.end(), w.buffer, w.buffer + w.size);
}

}  // namespace img::codec
