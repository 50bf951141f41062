// The C API's operations, one per option of the tool, and img_apply over
// the tool's own option table.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <memory>
#include <string>

#include "api/c_boundary.h"
#include "api/picture_file.h"
#include "compose/composite_files.h"
#include "compose/morph_files.h"
#include "image/operations.hpp"
#include "image/options.hpp"

using namespace img;
using namespace img::capi;

namespace {

// An operation in place on the handle's picture.
template <typename Operation>
img_status inPlace(img_image* image, Operation&& operation) {
    return guarded(IMG_ERROR_OPERATION, [&] { operation(pictureOf(image)); });
}

// An operation that makes a new picture, which replaces the handle's.
template <typename Operation>
img_status replacing(img_image* image, Operation&& operation) {
    return guarded(IMG_ERROR_OPERATION, [&] {
        Handle& handle = handleOf(image);
        ImagePtr next = operation(*handle.picture);
        handle.picture = std::move(next);
    });
}

// The chain starts from the handle's picture and what its file carried
// (-profile reads its profile), and the handle keeps what the chain read or
// changed; from none, its rows stream and the last picture is gathered.
void applyToHandle(Handle& handle, int count, const char* const* words) {
    ChainEndpoints endpoints;
    endpoints.picture = &handle.picture;
    endpoints.info = &handle.info;
    runChain(count, words, endpoints);
}

}  // namespace

namespace {

void checkWords(int count, const char* const* words) {
    if (count < 0) throw ArgumentError("negative word count " + std::to_string(count));
    if (count > 0) requirePointer(words, "words");
    for (int i = 0; i < count; ++i)
        if (!words[i]) throw ArgumentError("null word " + std::to_string(i));
}

// The words between "-i in" (when in is given) and "-o out" (when out is).
std::vector<const char*> chainOf(const char* in, const char* out, int count, const char* const* words) {
    std::vector<const char*> chain;
    if (in) chain.insert(chain.end(), {"-i", in});
    chain.insert(chain.end(), words, words + count);
    if (out) chain.insert(chain.end(), {"-o", out});
    return chain;
}

}  // namespace

extern "C" {

img_status img_brightness(img_image* image, double factor) {
    return inPlace(image, [&](Image& p) { brightness(p, factor); });
}
img_status img_contrast(img_image* image, double factor) {
    return inPlace(image, [&](Image& p) { contrast(p, factor); });
}
img_status img_saturation(img_image* image, double factor) {
    return inPlace(image, [&](Image& p) { saturation(p, factor); });
}
img_status img_gamma(img_image* image, double gammaValue) {
    return inPlace(image, [&](Image& p) { gamma(p, gammaValue); });
}
img_status img_crop(img_image* image, int32_t x, int32_t y, int32_t width, int32_t height) {
    return replacing(image, [&](const Image& p) { return crop(p, x, y, width, height); });
}
img_status img_quantize(img_image* image, int32_t nbits) {
    return inPlace(image, [&](Image& p) { quantize(p, nbits); });
}
img_status img_random_dither(img_image* image, int32_t nbits) {
    return inPlace(image, [&](Image& p) { randomDither(p, nbits); });
}
img_status img_floyd_steinberg_dither(img_image* image, int32_t nbits) {
    return inPlace(image, [&](Image& p) { floydSteinbergDither(p, nbits); });
}
img_status img_blur(img_image* image, int32_t mask_size) {
    return inPlace(image, [&](Image& p) { blur(p, mask_size); });
}
img_status img_sharpen(img_image* image) {
    return inPlace(image, [](Image& p) { sharpen(p); });
}
img_status img_edge_detect(img_image* image, int32_t threshold) {
    return inPlace(image, [&](Image& p) { edgeDetect(p, threshold); });
}
img_status img_canny(img_image* image, int32_t low, int32_t high) {
    return inPlace(image, [&](Image& p) { canny(p, low, high); });
}
img_status img_thin(img_image* image) {
    return inPlace(image, [](Image& p) { thin(p); });
}
img_status img_size(img_image* image, int32_t sx, int32_t sy) {
    return replacing(image, [&](const Image& p) { return resize(p, sx, sy); });
}
img_status img_thumbnail(img_image* image, int32_t width, int32_t height) {
    return replacing(image, [&](const Image& p) { return thumbnail(p, width, height); });
}
img_status img_scale(img_image* image, double factor) {
    return replacing(image, [&](const Image& p) { return scale(p, factor); });
}
img_status img_cover(img_image* image, int32_t width, int32_t height) {
    return replacing(image, [&](const Image& p) { return cover(p, width, height); });
}
img_status img_pad(img_image* image, int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return replacing(image, [&](const Image& p) { return pad(p, width, height, Pixel{r, g, b, a}); });
}
img_status img_rotate(img_image* image, double degrees) {
    return replacing(image, [&](const Image& p) { return rotate(p, degrees); });
}
img_status img_flip(img_image* image) {
    return inPlace(image, [&](Image& p) { flip(p); });
}
img_status img_flop(img_image* image) {
    return inPlace(image, [&](Image& p) { flop(p); });
}
img_status img_negate(img_image* image) {
    return inPlace(image, [&](Image& p) { negate(p); });
}
img_status img_grayscale(img_image* image) {
    return inPlace(image, [&](Image& p) { grayscale(p); });
}
img_status img_shift(img_image* image, double tx, double ty) {
    return inPlace(image, [&](Image& p) { shift(p, tx, ty); });
}
img_status img_fun(img_image* image) {
    return inPlace(image, [](Image& p) { fun(p); });
}
img_status img_composite(img_image* image, const char* bottom_mask_file, const char* top_image_file,
                         const char* top_mask_file) {
    return inPlace(image, [&](Image& p) {
        requirePointer(bottom_mask_file, "bottom mask file name");
        requirePointer(top_image_file, "top image file name");
        requirePointer(top_mask_file, "top mask file name");
        compositeFiles(p, bottom_mask_file, top_image_file, top_mask_file);
    });
}
img_status img_morph(img_image* image, const char* destination_file, const char* correspondences_file,
                     double t) {
    return replacing(image, [&](const Image& p) {
        requirePointer(destination_file, "destination image file name");
        requirePointer(correspondences_file, "correspondences file name");
        return morphFiles(p, destination_file, correspondences_file, t);
    });
}
img_status img_sampling(img_image* image, int32_t method) {
    return inPlace(image, [&](Image& p) { setSamplingMethod(p, method); });
}

img_status img_apply(img_image** image, int count, const char* const* words) {
    return guarded(IMG_ERROR_OPERATION, [&] {
        requirePointer(image, "image pointer");
        checkWords(count, words);
        if (*image) return applyToHandle(handleOf(*image), count, words);
        // Words that make their own picture start from nothing.
        auto handle = std::make_unique<Handle>();
        try {
            applyToHandle(*handle, count, words);
        } catch (...) {
            if (handle->picture) *image = newHandle(std::move(handle));
            throw;
        }
        if (handle->picture) *image = newHandle(std::move(handle));
    });
}

img_status img_run_file(const char* in, const char* out, int count, const char* const* words) {
    return guarded(IMG_ERROR_OPERATION, [&] {
        requirePointer(in, "input file name");
        requirePointer(out, "output file name");
        checkWords(count, words);
        const std::vector<const char*> chain = chainOf(in, out, count, words);
        ChainEndpoints endpoints;
        runChain(static_cast<int>(chain.size()), chain.data(), endpoints);
    });
}

img_status img_run_memory(const void* data, size_t size, const char* format, int count, const char* const* words,
                          void** out_data, size_t* out_size) {
    return guarded(IMG_ERROR_OPERATION, [&] {
        requirePointer(out_data, "data pointer");
        requirePointer(out_size, "size pointer");
        *out_data = nullptr;
        *out_size = 0;
        if (size > 0) requirePointer(data, "data");
        checkWords(count, words);
        std::vector<const char*> chain = chainOf(nullptr, nullptr, count, words);
        if (format) chain.insert(chain.end(), {"-format", format});
        std::vector<std::uint8_t> bytes;
        ChainEndpoints endpoints;
        static const std::uint8_t nothing = 0;
        endpoints.inputData = size > 0 ? data : &nothing;
        endpoints.inputSize = size;
        endpoints.outputBytes = &bytes;
        runChain(static_cast<int>(chain.size()), chain.data(), endpoints);
        // malloc, so that img_free is free: the caller's memory is plain C memory.
        void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
        if (!copy) throw std::bad_alloc();
        if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
        *out_data = copy;
        *out_size = bytes.size();
    });
}

}  // extern "C"
