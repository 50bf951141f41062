// The C API's errors, images and reading and writing.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/c_boundary.h"
#include "codec/codec.h"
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

// The write settings of the options; 0 means the default quality.
PictureInfo infoOf(const img_write_options* options) {
    PictureInfo info;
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
        *out = wrap(readPicture(path));
    });
}

img_status img_read_memory(const void* data, size_t size, img_image** out) {
    return guarded(IMG_ERROR_INPUT, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        if (size > 0) requirePointer(data, "data");
        *out = wrap(readPicture(data, size));
    });
}

img_status img_write_file(const img_image* image, const char* path, const img_write_options* options) {
    return guarded(IMG_ERROR_OUTPUT, [&] {
        const Image& picture = pictureOf(image);
        requirePointer(path, "path");
        checkWriteOptions(options);
        writePicture(picture, path, infoOf(options));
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
        const std::vector<std::uint8_t> bytes = encodePicture(picture, format, infoOf(options));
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
