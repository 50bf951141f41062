// The C API's errors, images and reading and writing.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/c_boundary.h"
#include "api/options.h"
#include "api/picture_file.h"
#include "codec/read.h"
#include "codec/codec.h"
#include "codec/metadata.h"
#include "image/io.hpp"
#include "image/limits.hpp"

namespace img::capi {

namespace {

struct LastError {
    img_status status = IMG_OK;
    std::string message;
};
thread_local LastError lastError;

img_image* wrap(ImagePtr picture) {
    auto handle = std::make_unique<img_image>();
    handle->picture = std::move(picture);
    return handle.release();
}

// The one validation of write options, told as a bad argument; 0 is the
// default quality.
void checkWriteOptions(const img_write_options* options) {
    if (!options || options->quality == 0) return;
    try {
        codec::WriteOptions::checked(options->quality, options->lossless != 0);
    } catch (const OutputError& e) {
        throw ArgumentError(e.what());
    }
}

// The write settings of the options (0 means the default quality), with
// the handle's profile and metadata.
PictureInfo infoOf(const img_image* image, const img_write_options* options) {
    PictureInfo info = image->info;
    info.quality = PictureInfo{}.quality;
    info.lossless = false;
    if (options && options->quality) info.quality = options->quality;
    if (options) info.lossless = options->lossless != 0;
    return info;
}

}  // namespace

img_status fail(img_status status, const char* message) {
    // Keeping the message must not fail in turn; a shorter one beats none.
    try {
        lastError.message = message;
    } catch (...) {
        lastError.message.clear();
    }
    lastError.status = status;
    return status;
}

Image& pictureOf(img_image* image, const char* what) {
    if (!image) throw ArgumentError(std::string("null ") + what);
    return *image->picture;
}

const Image& pictureOf(const img_image* image, const char* what) {
    return pictureOf(const_cast<img_image*>(image), what);
}

void requirePointer(const void* pointer, const char* what) {
    if (!pointer) throw ArgumentError(std::string("null ") + what);
}

}  // namespace img::capi

using namespace img;
using namespace img::capi;

extern "C" {

img_status img_last_error(void) { return lastError.status; }
const char* img_last_error_message(void) { return lastError.message.c_str(); }

const char* img_version(void) { return img::version(); }
const char* img_formats(void) { return img::formats(); }

img_status img_read_file(const char* path, img_image** out) {
    return guarded(IMG_ERROR_INPUT, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        requirePointer(path, "path");
        PictureInfo info;
        ImagePtr picture = readPicture(path, info);
        *out = wrap(std::move(picture));
        (*out)->info = std::move(info);
    });
}

img_status img_read_memory(const void* data, size_t size, img_image** out) {
    return guarded(IMG_ERROR_INPUT, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        if (size > 0) requirePointer(data, "data");
        PictureInfo info;
        ImagePtr picture = readPicture(data, size, info);
        *out = wrap(std::move(picture));
        (*out)->info = std::move(info);
    });
}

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
        api::tellRead(decoded, info);
        *out = wrap(std::move(decoded.image));
        (*out)->info = std::move(info);
    });
}

img_status img_write_file(const img_image* image, const char* path, const img_write_options* options) {
    return guarded(IMG_ERROR_OUTPUT, [&] {
        const Image& picture = pictureOf(image);
        requirePointer(path, "path");
        checkWriteOptions(options);
        writePicture(picture, path, infoOf(image, options));
    });
}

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
        if (!copy) throw std::bad_alloc();
        if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
        *data = copy;
        *size = bytes.size();
    });
}

void img_free(void* data) { std::free(data); }

img_status img_from_rgba(const uint8_t* pixels, int32_t width, int32_t height, ptrdiff_t stride,
                         img_image** out) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        std::int32_t count = 0;
        try {
            count = checkedPixelCount(width, height);
        } catch (const OutOfMemory&) {
            throw;
        } catch (const Error& e) {
            throw ArgumentError(e.what());
        }
        if (stride < static_cast<ptrdiff_t>(4) * width)
            throw ArgumentError("stride " + std::to_string(stride) + " below 4 * width (" +
                                std::to_string(4 * static_cast<std::int64_t>(width)) + ")");
        if (count > 0) requirePointer(pixels, "pixels");
        ImagePtr picture = std::make_unique<Image>(Image::uninitialized(width, height));
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(&picture->at(0, y), pixels + y * stride, 4 * static_cast<std::size_t>(width));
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
            throw;
        } catch (const Error& e) {
            throw ArgumentError(e.what());
        }
        *out = wrap(std::move(picture));
    });
}

img_status img_copy(const img_image* image, img_image** out) {
    return guarded(IMG_ERROR_MEMORY, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        *out = wrap(std::make_unique<Image>(pictureOf(image)));
        (*out)->info = image->info;
    });
}

namespace {

std::vector<std::uint8_t>& blockOf(img_image* image, img_block kind) {
    pictureOf(image);
    switch (kind) {
        case IMG_BLOCK_EXIF: return image->info.exif;
        case IMG_BLOCK_XMP: return image->info.xmp;
        case IMG_BLOCK_IPTC: return image->info.iptc;
        case IMG_BLOCK_ICC: return image->info.iccProfile;
    }
    throw ArgumentError("no metadata block of kind " + std::to_string(static_cast<int>(kind)));
}

}  // namespace

img_status img_get_block(const img_image* image, img_block kind, const uint8_t** data, size_t* size) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        requirePointer(data, "data pointer");
        requirePointer(size, "size pointer");
        *data = nullptr;
        *size = 0;
        const std::vector<std::uint8_t>& block = blockOf(const_cast<img_image*>(image), kind);
        if (block.empty()) return;
        *data = block.data();
        *size = block.size();
    });
}

img_status img_set_block(img_image* image, img_block kind, const void* data, size_t size) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        std::vector<std::uint8_t>& block = blockOf(image, kind);
        if (size > 0) requirePointer(data, "data");
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::vector<std::uint8_t> next(bytes, bytes + size);
        if (kind == IMG_BLOCK_EXIF && !next.empty()) {
            next = codec::exifBlock(next.data(), next.size());
            const std::string fault = codec::exifFault(next);
            if (!fault.empty()) throw ArgumentError("not an EXIF block that can be kept: " + fault);
        }
        block = std::move(next);
    });
}

img_status img_info(const img_image* image, int json, char** text) {
    return guarded(IMG_ERROR_ARGUMENT, [&] {
        requirePointer(text, "text pointer");
        *text = nullptr;
        const std::string facts = pictureFacts(pictureOf(image), image->info, json != 0);
        auto* copy = static_cast<char*>(std::malloc(facts.size() + 1));
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, facts.c_str(), facts.size() + 1);
        *text = copy;
    });
}

void img_destroy(img_image* image) {
    delete image;
}

uint8_t* img_pixels(img_image* image) {
    uint8_t* pixels = nullptr;
    guarded(IMG_ERROR_ARGUMENT, [&] { pixels = reinterpret_cast<uint8_t*>(pictureOf(image).pixels); });
    return pixels;
}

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
