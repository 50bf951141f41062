// The C API's errors, images and reading and writing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/c_boundary.h"
#include "api/options.h"
#include "api/picture_file.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/codec.h"
#include "codec/metadata.h"
#include "codec/open_file.h"
#include "codec/read.h"
#include "codec/rows.h"
#include "image/io.hpp"
#include "image/limits.hpp"
#include "tiles/pyramid.h"

namespace img::capi {

namespace {

// What the last failure on this thread left. Only fail() writes it, and guarded calls fail() only
// when something was thrown, so a later call that succeeds does not reset it.
struct LastError {
    img_status status = IMG_OK;
    img_fault fault = IMG_FAULT_NONE;
    std::string message;
};
// One per thread, so a failure on one thread neither overwrites nor shows up in the answer another
// thread is about to ask for.
thread_local LastError lastError;

// The last step of the functions that make an image: it moves picture and info into a Handle and
// registers it. picture must not be null, because pictureOf dereferences it unchecked. If
// newHandle throws, the object is still owned by the unique_ptr and is freed.
img_image* wrap(ImagePtr picture, PictureInfo info = {}) {
    auto handle = std::make_unique<Handle>();
    handle->picture = std::move(picture);
    handle->info = std::move(info);
    return newHandle(std::move(handle));
}

// The one validation of write options, told as a bad argument; 0 is the
// default quality.
void checkWriteOptions(const img_write_options* options) {
    // Quality 0 returns before the check because it stands for the default, which infoOf fills in.
    if (!options || options->quality == 0) return;
    try {
        // Called only for what it throws; the result is dropped, and infoOf later copies the raw
        // quality. The writers therefore call this check before infoOf.
        codec::WriteOptions::checked(options->quality, options->lossless != 0);
    } catch (const OutputError& e) {
        // Rethrown as another type so that guarded reports IMG_ERROR_ARGUMENT instead of
        // IMG_ERROR_OUTPUT.
        throw ArgumentError(e.what());
    }
}

// The write settings of the options (0 means the default quality), with
// the handle's profile and metadata.
PictureInfo infoOf(const img_image* image, const img_write_options* options) {
    // A copy, so the settings of one write never stick to the handle.
    PictureInfo info = handleOf(image).info;
    // The quality and lossless flag the handle carries are dropped first, so a write depends on
    // its options alone. Options of quality 0 and lossless 1 give the default quality with
    // lossless on; null options give the default quality and lossless off.
    info.quality = PictureInfo{}.quality;
    info.lossless = false;
    if (options && options->quality) info.quality = options->quality;
    if (options) info.lossless = options->lossless != 0;
    return info;
}

}  // namespace

// Runs inside guarded's handlers, and guarded is noexcept: an exception leaving here would end the
// process. It returns the status it was given so that a handler can record and return in one
// statement.
img_status fail(img_status status, const char* message, img_fault fault) {
    // Keeping the message must not fail in turn; a shorter one beats none.
    try {
        lastError.message = message;
    } catch (...) {
        lastError.message.clear();
    }
    lastError.status = status;
    lastError.fault = fault;
    return status;
}

// The cast goes sideways from std::exception to the CodecFault part of the thrown object, and its
// pointer form yields null instead of throwing when there is no such part.
img_fault faultOf(const std::exception& e) noexcept {
    const auto* fault = dynamic_cast<const codec::CodecFault*>(&e);
    if (!fault) return IMG_FAULT_NONE;
    switch (fault->kind()) {
        case codec::Fault::Invalid: return IMG_FAULT_INVALID;
        case codec::Fault::Truncated: return IMG_FAULT_TRUNCATED;
        case codec::Fault::Unsupported: return IMG_FAULT_UNSUPPORTED;
        case codec::Fault::Empty: return IMG_FAULT_EMPTY;
        case codec::Fault::NotAPicture: return IMG_FAULT_NOT_A_PICTURE;
        case codec::Fault::NoLibrary: return IMG_FAULT_NO_LIBRARY;
        case codec::Fault::Refused: return IMG_FAULT_REFUSED;
    }
    // Reached only by a kind that none of the cases names.
    return IMG_FAULT_NONE;
}

// The Handle comes back writable even from a const img_image *, which is how img_set_block gets at
// the stored blocks through blockOf. The reference holds only until the handle is destroyed.
Handle& handleOf(const img_image* image, const char* what) {
    if (!image) throw ArgumentError(std::string("null ") + what);
    Handle* handle = liveHandle(image);
    if (!handle) throw ArgumentError(std::string("a destroyed or unknown ") + what + " handle");
    return *handle;
}

// The reference goes stale when replacePicture gives the handle a new picture, not only when the
// handle is destroyed.
Image& pictureOf(const img_image* image, const char* what) { return *handleOf(image, what).picture; }

void requirePointer(const void* pointer, const char* what) {
    if (!pointer) throw ArgumentError(std::string("null ") + what);
}

}  // namespace img::capi

using namespace img;
using namespace img::capi;

extern "C" {

// Meaningful after a call that reported a failure; after a success it still gives the earlier
// failure's status.
img_status img_last_error(void) { return lastError.status; }
img_fault img_last_fault(void) { return lastError.fault; }
// The pointer leads into this thread's stored string, so the next failure on the thread may change
// or move the text. A caller that wants to keep it copies it first.
const char* img_last_error_message(void) { return lastError.message.c_str(); }

const char* img_version(void) { return img::version(); }
const char* img_formats(void) { return img::formats(); }

img_status img_read_file(const char* path, img_image** out) {
    return guarded(IMG_ERROR_INPUT, [&] {
        // Checked and cleared before anything else, so that every later failure, a null path
        // included, leaves the caller with a null image and not an old value.
        requirePointer(out, "output pointer");
        *out = nullptr;
        requirePointer(path, "path");
        PictureInfo info;
        ImagePtr picture = readPicture(path, info);
        *out = wrap(std::move(picture), std::move(info));
    });
}

img_status img_read_memory(const void* data, size_t size, img_image** out) {
    return guarded(IMG_ERROR_INPUT, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        // Null data is accepted with size 0; the empty input is then left to readPicture to judge.
        if (size > 0) requirePointer(data, "data");
        PictureInfo info;
        ImagePtr picture = readPicture(data, size, info);
        *out = wrap(std::move(picture), std::move(info));
    });
}

// Reads for a chain that the caller will run afterwards; the words are not run here. All of them
// are needed, not just the first option, because readHintAt looks at the later rows before it lets
// a read deliver facts alone.
img_status img_read_memory_for(const void* data, size_t size, int count, const char* const* words, img_image** out) {
    return guarded(IMG_ERROR_INPUT, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        if (size > 0) requirePointer(data, "data");
        requireWords(count, words);
        // What the first word tells a picture read just before it, as in a chain.
        codec::Decoded decoded = codec::readPicture(static_cast<const std::uint8_t*>(data), size,
                                                    count > 0 ? api::readHintAt(count, words, 0) : ReadHint{});
        PictureInfo info;
        // Fills info from the decoded result before its image is moved out on the next line.
        api::tellRead(decoded, info);
        *out = wrap(std::move(decoded.image), std::move(info));
    });
}

// The handle, path and options are all checked before writePicture is called, so a bad argument is
// refused before any writing starts.
img_status img_write_file(const img_image* image, const char* path, const img_write_options* options) {
    return guarded(IMG_ERROR_OUTPUT, [&] {
        const Image& picture = pictureOf(image);
        requirePointer(path, "path");
        checkWriteOptions(options);
        writePicture(picture, path, infoOf(image, options));
    });
}

namespace {

// Takes the header and stops the decoder there.
struct HeaderOnly : codec::RowSink {
    // Thrown as a signal, not an error. It has no base class, so handlers for std::exception let
    // it pass.
    struct Enough {};
    codec::PictureHeader header;
    // The header is copied before the throw because the sink outlives the decoder's call, and
    // img_picture_size reads the sides from it afterwards.
    void begin(const codec::PictureHeader& h) override {
        header = h;
        throw Enough{};
    }
    void row(std::int32_t, const Pixel*) override {}
    void end() override {}
};

}  // namespace

// Gets the sides by starting a row decode and leaving it at the header, so no row is delivered.
// width and height are written only at the end; a failure leaves the caller's values untouched.
img_status img_picture_size(const char* path, int32_t* width, int32_t* height) {
    return guarded(IMG_ERROR_INPUT, [&] {
        requirePointer(path, "path");
        requirePointer(width, "width pointer");
        requirePointer(height, "height pointer");
        codec::InputFile file(path, "rb");
        codec::FileSource source(file.stream(), path);
        HeaderOnly sink;
        try {
            // The ordinary way out of the decode: HeaderOnly has its header and threw Enough.
            codec::asFile(path, [&] { codec::decodeRows(source, codec::DecodeOptions{}, sink); });
        } catch (const HeaderOnly::Enough&) {
        }
        *width = sink.header.width;
        *height = sink.header.height;
    });
}

// Only the picture goes to the tile writer; the handle's profile and metadata are not passed on.
img_status img_tiles(const img_image* image, const char* layout, const char* name, const img_tile_options* options) {
    return guarded(IMG_ERROR_OUTPUT, [&] {
        const Image& picture = pictureOf(image);
        requirePointer(layout, "layout");
        requirePointer(name, "name");
        tiles::Settings settings;
        // Null options keep every default of tiles::Settings. With options, tile size and overlap
        // are taken as they stand, 0 included, while a null format keeps the default and quality 0
        // becomes 90.
        if (options) {
            settings.tile = options->tile_size;
            settings.overlap = options->tile_overlap;
            if (options->tile_format) settings.format = options->tile_format;
            settings.quality = codec::WriteOptions::checked(options->quality ? options->quality : 90, false).quality;
        }
        tiles::writeTiles(picture, layout, name, settings);
    });
}

// Encodes into a vector first and then copies it to a block the caller owns and releases with
// img_free. data and size are set together at the end, so on failure they stay null and 0.
img_status img_write_memory(const img_image* image, const char* format, const img_write_options* options,
                            void** data, size_t* size) {
    return guarded(IMG_ERROR_OUTPUT, [&] {
        requirePointer(data, "data pointer");
        requirePointer(size, "size pointer");
        *data = nullptr;
        *size = 0;
        const Image& picture = pictureOf(image);
        requirePointer(format, "format");
        checkWriteOptions(options);
        const std::vector<std::uint8_t> bytes = encodePicture(picture, format, infoOf(image, options));
        // malloc, so that img_free is free: the caller's memory is plain C memory.
        void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
        // guarded turns this into IMG_ERROR_MEMORY.
        if (!copy) throw std::bad_alloc();
        if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
        *data = copy;
        *size = bytes.size();
    });
}

// For the blocks handed out by img_write_memory and img_info. The pointers from img_pixels and
// img_get_block belong to their handle and must not come here.
void img_free(void* data) { std::free(data); }

// Copies the caller's rows into a new picture, so the buffer may be freed afterwards. stride is
// the distance in bytes between row starts: with width 3 a row is 12 bytes, and at stride 16 the
// last 4 of each step are skipped.
img_status img_from_rgba(const uint8_t* pixels, int32_t width, int32_t height, ptrdiff_t stride,
                         img_image** out) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        std::int32_t count = 0;
        try {
            count = checkedPixelCount(width, height);
        } catch (const OutOfMemory&) {
            // Passed on unchanged so that it is reported as IMG_ERROR_MEMORY; other size errors
            // become bad arguments below.
            throw;
        } catch (const Error& e) {
            throw ArgumentError(e.what());
        }
        const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(4) * width;  // a side is at most 2^20
        if (stride < 0) throw ArgumentError("negative stride " + std::to_string(stride));
        if (stride < rowBytes)
            throw ArgumentError("stride " + std::to_string(stride) + " below 4 * width (" + std::to_string(rowBytes) + ")");
        // Without pixels nothing is read, so a null pointer is fine then; the stride has been
        // checked all the same.
        if (count > 0) {
            requirePointer(pixels, "pixels");
            // The bytes from the first row's start to the last row's end, which
            // no buffer can hold where they overflow or wrap the address space.
            const auto rowsAfterFirst = static_cast<ptrdiff_t>(height - 1);
            // Dividing avoids the overflow being tested for, and the test for more than one row
            // avoids dividing by 0. The second half may multiply only because the first has shown
            // that the product fits. Three rows of 12 bytes at stride 16 span 2 * 16 + 12 = 44
            // bytes.
            if ((rowsAfterFirst > 0 && stride > (PTRDIFF_MAX - rowBytes) / rowsAfterFirst) ||
                reinterpret_cast<std::uintptr_t>(pixels) >
                    UINTPTR_MAX - static_cast<std::uintptr_t>(rowsAfterFirst * stride + rowBytes))
                throw ArgumentError("stride " + std::to_string(stride) + " for " + std::to_string(height) +
                                    " rows: the rows span more bytes than any buffer holds");
        }
        // Left unfilled because the loop below overwrites every pixel.
        ImagePtr picture = std::make_unique<Image>(Image::uninitialized(width, height));
        // A picture 0 pixels wide has rows but no pixels to copy (and no buffer).
        for (std::int32_t y = 0; count > 0 && y < height; ++y)
            std::memcpy(&picture->at(0, y), pixels + static_cast<ptrdiff_t>(y) * stride, static_cast<std::size_t>(rowBytes));
        *out = wrap(std::move(picture));
    });
}

img_status img_new(int32_t width, int32_t height, img_image** out) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        ImagePtr picture;
        try {
            picture = std::make_unique<Image>(width, height);
        } catch (const OutOfMemory&) {
            // Kept apart from the other size errors so that the status says memory, not argument.
            throw;
        } catch (const Error& e) {
            throw ArgumentError(e.what());
        }
        *out = wrap(std::move(picture));
    });
}

// The new handle gets its own picture and info, so changing or destroying either image leaves the
// other alone.
img_status img_copy(const img_image* image, img_image** out) {
    return guarded(IMG_ERROR_MEMORY, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        const Handle& from = handleOf(image);
        *out = wrap(std::make_unique<Image>(*from.picture), from.info);
    });
}

namespace {

// Gives the handle's own vector, not a copy: img_get_block hands out its data and img_set_block
// replaces it.
std::vector<std::uint8_t>& blockOf(const img_image* image, img_block kind) {
    PictureInfo& info = handleOf(image).info;
    switch (kind) {
        case IMG_BLOCK_EXIF: return info.exif;
        case IMG_BLOCK_XMP: return info.xmp;
        case IMG_BLOCK_IPTC: return info.iptc;
        case IMG_BLOCK_ICC: return info.iccProfile;
    }
    // A C caller can pass any integer as the kind, so values outside the four cases end here.
    throw ArgumentError("no metadata block of kind " + std::to_string(static_cast<int>(kind)));
}

}  // namespace

img_status img_get_block(const img_image* image, img_block kind, const uint8_t** data, size_t* size) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        requirePointer(data, "data pointer");
        requirePointer(size, "size pointer");
        *data = nullptr;
        *size = 0;
        const std::vector<std::uint8_t>& block = blockOf(image, kind);
        // An absent block is no error: the call succeeds with null and 0.
        if (block.empty()) return;
        *data = block.data();
        *size = block.size();
    });
}

// Size 0 removes the block. The new bytes are built and checked apart from the stored ones, so a
// refused block leaves the old one in place. Pointers from an earlier img_get_block of this kind
// are no longer valid after a success.
img_status img_set_block(img_image* image, img_block kind, const void* data, size_t size) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        std::vector<std::uint8_t>& block = blockOf(image, kind);
        if (size > 0) requirePointer(data, "data");
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::vector<std::uint8_t> next(bytes, bytes + size);
        if (kind == IMG_BLOCK_EXIF && !next.empty()) {
            // The check below runs on what exifBlock returns, not on the caller's bytes, since
            // that result is what gets stored.
            next = codec::exifBlock(next.data(), next.size());
            const std::string fault = codec::exifFault(next);
            if (!fault.empty()) throw ArgumentError("not an EXIF block that can be kept: " + fault);
        }
        block = std::move(next);
    });
}

// The text is a malloc copy that the caller releases with img_free; any json value but 0 asks for
// JSON.
img_status img_info(const img_image* image, int json, char** text) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        requirePointer(text, "text pointer");
        *text = nullptr;
        const Handle& handle = handleOf(image);
        const std::string facts = pictureFacts(*handle.picture, handle.info, json != 0);
        auto* copy = static_cast<char*>(std::malloc(facts.size() + 1));
        if (!copy) throw std::bad_alloc();
        // The extra byte is the terminating zero, which size() does not count.
        std::memcpy(copy, facts.c_str(), facts.size() + 1);
        *text = copy;
    });
}

// Null is ignored without an error. Pointers got from img_pixels and img_get_block end with the
// handle.
void img_destroy(img_image* image) {
    // A void function's failure still leaves its message for whoever looks.
    if (image && !destroyHandle(image)) fail(IMG_ERROR_ARGUMENT, "img_destroy: a destroyed or unknown image handle");
}

// Direct access to the handle's pixels, without a copy. The pointer must be fetched again after an
// operation that replaces the picture. A bad handle gives null and leaves its message in the last
// error.
uint8_t* img_pixels(img_image* image) {
    uint8_t* pixels = nullptr;
    guarded(IMG_ERROR_ARGUMENT, [&] { pixels = reinterpret_cast<uint8_t*>(pictureOf(image).pixels); });
    return pixels;
}

// The status of guarded is dropped, so a bad handle shows as 0, which is also the width of an
// empty picture.
int32_t img_width(const img_image* image) {
    int32_t width = 0;
    guarded(IMG_ERROR_ARGUMENT, [&] { width = pictureOf(image).width; });
    return width;
}

int32_t img_height(const img_image* image) {
    int32_t height = 0;
    guarded(IMG_ERROR_ARGUMENT, [&] { height = pictureOf(image).height; });
    return height;
}

int32_t img_sampling_method(const img_image* image) {
    int32_t method = 0;
    guarded(IMG_ERROR_ARGUMENT, [&] { method = pictureOf(image).samplingMethod; });
    return method;
}

}  // extern "C"
