// The tiled, pyramidal TIFF: the tiles of every level are compressed on the
// workers as the level builder cuts them and kept in a temporary file per
// level; once the last row is in, the file is written: every page's
// directory, then the tiles, each copied as it was compressed.
#include "tiles/tiff_pyramid.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tiffio.h>
#include <zlib.h>
#ifdef IMAGE_HAVE_JPEG
#include <jpeglib.h>
#endif

#include "codec/codec.h"
#include "codec/registry.h"
#include "codec/replace_file.h"
#include "codec/byte_io.h"
#include "codec/temporary_file.h"
#include "core/owned.h"
#include "image/error.hpp"
#include "tiles/levels.h"

namespace img::tiles {

namespace {

[[noreturn]] void failTemporary() {
    // A short write can leave errno at zero, which would read as success; EIO stands in for it
    // then.
    throw OutputError(std::string("cannot keep the tiles in a temporary file: ") + std::strerror(errno ? errno : EIO));
}

std::FILE* temporaryFile() {
    std::FILE* file = codec::openTemporaryFile("image-tiles");
    if (!file) failTemporary();
    return file;
}

bool seekTo(std::FILE* file, std::uint64_t offset) { return codec::seekStream(file, static_cast<std::int64_t>(offset)); }

// The compressed tiles of one level, in the order they came.
struct Store {
    std::FILE* file = nullptr;
    // Held by keep() for the file position, end and the two arrays, as tiles of one level may
    // arrive from several workers at once.
    std::mutex lock;
    // Where the next tile goes, which is also the number of bytes stored so far.
    std::uint64_t end = 0;
    // Indexed by row * columns + column, not by order of arrival, so assemble() can walk the tiles
    // in TIFF order whatever order they were finished in.
    std::vector<std::uint64_t> offset, size;
    std::int32_t columns = 0, rows = 0;
    LevelSize level{0, 0};
    ~Store() {
        if (file) std::fclose(file);
    }
};

#ifdef IMAGE_HAVE_JPEG
// The manager has to stay the first member: libjpeg hands back a pointer to it, and jpegFailed()
// casts that to the whole struct.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library.
// This one keeps the text and jumps back into jpegTile().
void jpegFailed(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    info->err->format_message(info, failure->message);
    std::longjmp(failure->jump, 1);
}

// One tile as a whole JPEG stream with its own tables, YCbCr: 4:4:4 from
// quality 90 on, 4:2:0 below (as the JPEG writer chooses).
bool jpegTile(const Image& tile, int quality, std::vector<std::uint8_t>& out, std::string& message) {
    // Zeroed, so that jpeg_destroy_compress() finds nothing to release if jpeg_create_compress()
    // itself fails.
    jpeg_compress_struct info{};
    JpegFailure failure{};
    // jpeg_std_error() fills in the whole manager, so error_exit can be replaced only after it.
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(failure.jump)) {
        message = failure.message;
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    // Starting from a null buffer, libjpeg allocates the memory itself. The final pointer and size
    // are there once jpeg_finish_compress() has run, and freeing the buffer is left to the caller.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(tile.width);
    info.image_height = static_cast<JDIMENSION>(tile.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;  // the pixels as they are, alpha passed over
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Quality 89 gives the first component 2 x 2 samples for each one of the other two, quality 90
    // gives 1 x 1. assemble() repeats this rule for the subsampling tag, so both must change
    // together.
    const int factor = quality < 90 ? 2 : 1;
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = factor;
    info.write_JFIF_header = FALSE;
    // TRUE writes the tables into this stream, so a tile decodes without a table shared by the
    // page.
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The cast drops const because libjpeg's row type lacks it; compression only reads the
        // samples. next_scanline is moved on by jpeg_write_scanlines().
        JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(
            tile.pixels + static_cast<std::size_t>(info.next_scanline) * tile.width));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}
#endif

// libtiff over a staged file's stream, its first error kept.
struct Stream {
    // Borrowed: assemble() owns the file and closes it after libtiff is done.
    std::FILE* file;
    std::string error;
};

tmsize_t readStream(thandle_t h, void* buffer, tmsize_t n) {
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<std::size_t>(n), static_cast<Stream*>(h)->file));
}
tmsize_t writeStream(thandle_t h, void* buffer, tmsize_t n) {
    return static_cast<tmsize_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(n), static_cast<Stream*>(h)->file));
}
toff_t seekStream(thandle_t h, toff_t offset, int whence) {
    std::FILE* file = static_cast<Stream*>(h)->file;
#ifdef _WIN32
    // The 64-bit calls are needed because long is 32 bits on Windows, too short for files past 2
    // GB.
    if (_fseeki64(file, static_cast<__int64>(offset), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(_ftelli64(file));
#else
    if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(file));
#endif
}
// Reports success but leaves the file open, since assemble() still copies from it after
// TIFFClose().
int closeStream(thandle_t) { return 0; }
toff_t sizeStream(thandle_t h) {
    std::FILE* file = static_cast<Stream*>(h)->file;
#ifdef _WIN32
    // The size is found by seeking to the end, so the position is noted first and put back for
    // libtiff's next read or write.
    const __int64 at = _ftelli64(file);
    _fseeki64(file, 0, SEEK_END);
    const __int64 size = _ftelli64(file);
    _fseeki64(file, at, SEEK_SET);
#else
    const off_t at = ftello(file);
    fseeko(file, 0, SEEK_END);
    const off_t size = ftello(file);
    fseeko(file, at, SEEK_SET);
#endif
    return static_cast<toff_t>(size);
}
// Zero says that the file cannot be mapped, and libtiff then uses the read function.
int mapStream(thandle_t, void**, toff_t*) { return 0; }
void unmapStream(thandle_t, void*, toff_t) {}

#if TIFFLIB_VERSION >= 20221213
int streamError(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
    Stream& s = *static_cast<Stream*>(user);
    // Later errors often just follow from the first, so they are dropped. Text beyond the 512 byte
    // buffer is cut off.
    if (s.error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, args);
        s.error = module && *module ? std::string(module) + ": " + text : std::string(text);
    }
    // Nonzero marks the message as handled, which keeps libtiff from passing it on to the global
    // handler.
    return 1;
}
int streamWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
#endif

TIFF* openStream(Stream& s, const char* mode) {
    // These two handlers belong to the whole process, so they are silenced once, however many
    // files are opened. With an older libtiff nothing fills s.error, and assemble() falls back on
    // its own wording.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
#if TIFFLIB_VERSION >= 20221213
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw OutOfMemory("not enough memory to open a TIFF file");
    TIFFOpenOptionsSetErrorHandlerExtR(options, streamError, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(options, streamWarning, &s);
    TIFF* tif = TIFFClientOpenExt("TIFF", mode, &s, readStream, writeStream, seekStream, closeStream, sizeStream,
                                  mapStream, unmapStream, options);
    // libtiff has copied what it needs from the options by now, whether or not the open succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
#else
    return TIFFClientOpen("TIFF", mode, &s, readStream, writeStream, seekStream, closeStream, sizeStream, mapStream,
                          unmapStream);
#endif
}

// write() takes the rows in, fills one Store per level and builds the staged file; commit() then
// puts that file in place. Calling commit() without a write() before it does nothing.
class TiffPyramid : public Pyramid {
public:
    TiffPyramid(const std::string& target, std::int32_t tile, bool jpeg, int quality)
        : target_(target), tile_(tile), jpeg_(jpeg), quality_(quality) {}

    void write(pipeline::RowInput& rows) override {
        if (rows.width == 0 || rows.height == 0) throw Error("-tiles: the picture has no pixels");
        const int count = levelsToOneTile(rows.width, rows.height, tile_);
        const std::vector<LevelSize> sizes = levelSizes(rows.width, rows.height, count);
        stores_.clear();
        for (const LevelSize& size : sizes) {
            auto store = std::make_unique<Store>();
            store->file = temporaryFile();
            store->level = size;
            // Rounded up, so that a partly covered tile counts: 1000 pixels in tiles of 256 give
            // (1000 + 255) / 256 = 4 columns, the last one 232 pixels wide.
            store->columns = (size.width + tile_ - 1) / tile_;
            store->rows = (size.height + tile_ - 1) / tile_;
            const auto n = static_cast<std::size_t>(store->columns) * static_cast<std::size_t>(store->rows);
            store->offset.assign(n, 0);
            store->size.assign(n, 0);
            stores_.push_back(std::move(store));
        }
        // Compression runs outside the store's lock, so workers wait for each other only while a
        // tile is written. stores_ is complete before the run and not resized during it, which
        // lets them index it freely.
        LevelBuilder builder(rows.width, rows.height, count, tile_, 0, Part{},
                             [this](int level, std::int32_t column, std::int32_t row, const Image& tile) {
                                 keep(*stores_[static_cast<std::size_t>(level)], column, row, compress(tile));
                             });
        builder.run(rows);
        // Added up after the run, when the stores no longer grow. The limit below is 3 GiB, which
        // leaves 1 GiB under the 32-bit bound for directories and tile arrays.
        std::uint64_t total = 0;
        for (const auto& s : stores_) total += s->end;
        // Classic TIFF's offsets are 32 bits: far from that, BigTIFF.
        const char* mode = total > (std::uint64_t{3} << 30) ? "w8" : "w";
        staged_ = std::make_unique<codec::StagedFile>(target_, [&](std::FILE* stream) { assemble(stream, mode); });
    }

    void commit() override {
        if (staged_) staged_->commit();
        // Drops the staged file, so a second commit() has nothing to do.
        staged_.reset();
    }

private:
    // JPEG tiles carry no alpha, while deflated ones hold the four bytes of a Pixel.
    int samples() const { return jpeg_ ? 3 : 4; }

    // The tile padded to tile x tile (zero beyond the picture) and compressed.
    std::vector<std::uint8_t> compress(const Image& tile) const {
        // An edge tile padded to the full size (zero beyond the picture);
        // the others compressed from their pixels as they are.
        Image padded;
        // Points at the tile itself or at padded, which is declared out here so that it lives
        // until the compression is over.
        const Image* full = &tile;
        // TIFF tiles all have the same size, so a tile of 232 x 256 is widened to 256 x 256. Its
        // rows are copied one at a time because the two pictures differ in row length.
        if (tile.width < tile_ || tile.height < tile_) {
            padded = Image(tile_, tile_);
            std::fill(padded.pixels, padded.pixels + padded.pixelCount, Pixel{0, 0, 0, 0});
            for (std::int32_t y = 0; y < tile.height; ++y)
                std::copy(tile.pixels + static_cast<std::size_t>(y) * tile.width,
                          tile.pixels + static_cast<std::size_t>(y + 1) * tile.width,
                          padded.pixels + static_cast<std::size_t>(y) * tile_);
            full = &padded;
        }
        std::vector<std::uint8_t> packed;
        if (jpeg_) {
#ifdef IMAGE_HAVE_JPEG
            std::string message;
            if (!jpegTile(*full, quality_, packed, message)) throw OutputError("-tiles tiff: JPEG: " + message);
#endif
            // Without JPEG support this would return nothing, but makeTiffPyramid() throws before
            // such an object is made.
            return packed;
        }
        // RGBA pixels are the page's samples, byte for byte.
        const auto bytes = static_cast<uLong>(sizeof(Pixel) * static_cast<std::size_t>(full->pixelCount));
        // compressBound() gives the worst case to reserve. compress2() then puts the true length
        // in size, and the buffer is cut down to it.
        uLongf size = compressBound(bytes);
        packed.resize(size);
        if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(full->pixels), bytes, 6) != Z_OK)
            throw OutputError("-tiles tiff: deflate failed");
        packed.resize(size);
        return packed;
    }

    static void keep(Store& store, std::int32_t column, std::int32_t row, const std::vector<std::uint8_t>& bytes) {
        // Seek, write and index update form one step: with another worker in between, a tile could
        // land on top of another or be listed at the wrong place.
        const std::lock_guard<std::mutex> hold(store.lock);
        if (!seekTo(store.file, store.end) || std::fwrite(bytes.data(), 1, bytes.size(), store.file) != bytes.size())
            failTemporary();
        // The same numbering TIFFWriteRawTile() takes: with 4 columns, column 2 of row 1 is tile
        // 6.
        const std::size_t i = static_cast<std::size_t>(row) * store.columns + column;
        store.offset[i] = store.end;
        store.size[i] = bytes.size();
        store.end += bytes.size();
    }

    // libtiff reads back what it wrote as it links the pages, which the
    // staged file's stream does not allow: the TIFF is made in a temporary
    // file and copied.
    void assemble(std::FILE* out, const char* mode) {
        std::FILE* file = temporaryFile();
        const Owned<std::FILE, std::fclose> holder(file);
        Stream stream{file, {}};
        TIFF* tif = openStream(stream, mode);
        // Closes the TIFF if it is still open, then throws. libtiff's own message, where there is
        // one, is preferred to the given text.
        const auto fail = [&](const std::string& what) {
            if (tif) TIFFClose(tif);
            throw OutputError("cannot write " + target_ + ": " + (stream.error.empty() ? what : stream.error));
        };
        if (!tif) fail("libtiff cannot open it");
        // Every page's directory first, its tile arrays left for later, so
        // that a reader fetching the first bytes has the whole layout; then
        // the tiles, the smallest level first, each page's arrays after its
        // tiles, the directory entries pointed at them in place.
        for (std::size_t k = 0; k < stores_.size(); ++k) {
            const Store& s = *stores_[k];
            // Level 0 is the picture itself; the others are marked as reduced versions of it,
            // which is how readers recognise a pyramid.
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, k == 0 ? 0 : FILETYPE_REDUCEDIMAGE);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(s.level.width));
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(s.level.height));
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(tile_));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(tile_));
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples());
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
            if (jpeg_) {
                TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
                const int factor = quality_ < 90 ? 2 : 1;
                TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, factor, factor);
            } else {
                TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
                const std::uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
                TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, alpha);
            }
            // Deferring has to come before the directory is written. TIFFWriteCheck() sets up the
            // tile arrays for the page, and TIFFWriteDirectory() writes its tags and begins the
            // next page.
            if (!TIFFDeferStrileArrayWriting(tif) || !TIFFWriteCheck(tif, 1, "pyramid") || !TIFFWriteDirectory(tif))
                fail("a page cannot be written");
        }
        std::vector<std::uint8_t> buffer;
        // Counts down to 0 with an unsigned index: the test is made before the decrement, so 3
        // levels give 2, 1, 0.
        for (std::size_t k = stores_.size(); k-- > 0;) {
            Store& s = *stores_[k];
            if (!TIFFSetDirectory(tif, static_cast<tdir_t>(k))) fail("a page cannot be read back");
            for (std::size_t i = 0; i < s.offset.size(); ++i) {
                buffer.resize(static_cast<std::size_t>(s.size[i]));
                // No lock is taken, because the level builder has finished and only this thread
                // uses the stores now.
                if (!seekTo(s.file, s.offset[i]) || std::fread(buffer.data(), 1, buffer.size(), s.file) != buffer.size())
                    failTemporary();
                // The raw call stores the bytes as they are, without running the page's codec over
                // them again.
                if (TIFFWriteRawTile(tif, static_cast<std::uint32_t>(i), buffer.data(),
                                     static_cast<tmsize_t>(buffer.size())) < 0)
                    fail("a tile cannot be written");
            }
            // Has to happen while this page is the current one, before the next TIFFSetDirectory()
            // loads another.
            if (!TIFFForceStrileArrayWriting(tif)) fail("a page's tiles cannot be listed");
        }
        TIFFClose(tif);
        // Cleared so that fail() does not close the TIFF a second time in the copy below.
        tif = nullptr;
        // TIFFClose() reports no failure, so the stream's error flag is tested and its buffer
        // flushed before the copy starts from the beginning.
        if (std::ferror(file) || std::fflush(file) != 0 || !seekTo(file, 0)) fail(std::strerror(errno ? errno : EIO));
        std::vector<char> block(1 << 20);
        for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), file)) > 0;)
            if (std::fwrite(block.data(), 1, n, out) != n) fail(std::strerror(errno ? errno : EIO));
        // fread() returns 0 both at the end and on an error; only this test tells a complete copy
        // from a broken one.
        if (std::ferror(file)) fail(std::strerror(errno ? errno : EIO));
    }

    std::string target_;
    std::int32_t tile_;
    bool jpeg_;
    int quality_;
    std::vector<std::unique_ptr<Store>> stores_;
    std::unique_ptr<codec::StagedFile> staged_;
};

}  // namespace

void checkTiffPyramid() {}

std::unique_ptr<Pyramid> makeTiffPyramid(const std::string& target, std::int32_t tile, const std::string& format,
                                         int quality) {
    // Unknown names give null, hence the first test. Every format other than JPEG, known or not,
    // leads to deflate.
    const bool jpeg = codec::findByName(format) && codec::findByName(format)->format == codec::Format::Jpeg;
#ifndef IMAGE_HAVE_JPEG
    if (jpeg) throw UnsupportedFormat("-tiles tiff: this build has no JPEG");
#endif
    return std::make_unique<TiffPyramid>(target, tile, jpeg, quality);
}

}  // namespace img::tiles
