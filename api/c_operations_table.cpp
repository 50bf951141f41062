// The C API's functions of the operations, written by tools/option_files.cpp from the option table:
// each checks its values as the row does and calls the row's function. Not edited by hand.
#include "api/c_boundary.h"
#include "api/options.h"
#include "api/row_operations.h"

using namespace img;
using namespace img::api;
using namespace img::capi;

extern "C" {

// Gives C callers one function per picture operation, each a thin wrapper round a C++ function.
// The helper chosen tells how the result comes back: changeInPlace hands the lambda a picture it
// may write to, while replacePicture hands it a const one and takes the picture it returns. Checks
// that stand in a lambda come before the operation, so a refused value stops the call before any
// pixel work. The helper's status is what the caller gets.
img_status img_brightness(img_image* image, double factor) {
    // The lambda captures by reference, so it may run only while this call is active: the
    // parameters it reads are gone once the function returns.
    return changeInPlace(image, [&](Image& p) {
        brightness(p, factor);
    });
}

img_status img_contrast(img_image* image, double factor) {
    return changeInPlace(image, [&](Image& p) {
        contrast(p, factor);
    });
}

img_status img_saturation(img_image* image, double factor) {
    return changeInPlace(image, [&](Image& p) {
        saturation(p, factor);
    });
}

// The parameter is not called gamma, since that name would hide the function gamma inside the
// lambda and the call to it would not compile.
img_status img_gamma(img_image* image, double gamma_value) {
    return changeInPlace(image, [&](Image& p) {
        gamma(p, gamma_value);
    });
}

// A crop has its own width and height, so the lambda reads p and returns a second picture instead
// of shrinking the one it reads.
img_status img_crop(img_image* image, int32_t x, int32_t y, int32_t width, int32_t height) {
    return replacePicture(image, [&](const Image& p) {
        return crop(p, x, y, width, height);
    });
}

img_status img_quantize(img_image* image, int32_t nbits) {
    return changeInPlace(image, [&](Image& p) {
        quantize(p, nbits);
    });
}

img_status img_random_dither(img_image* image, int32_t nbits) {
    return changeInPlace(image, [&](Image& p) {
        randomDither(p, nbits);
    });
}

img_status img_floyd_steinberg_dither(img_image* image, int32_t nbits) {
    return changeInPlace(image, [&](Image& p) {
        floydSteinbergDither(p, nbits);
    });
}

img_status img_blur(img_image* image, int32_t mask_size) {
    return changeInPlace(image, [&](Image& p) {
        // The bounds are looked up by the option's word and the index of its value, so no limit is
        // written here. This must precede blur, which writes to p.
        rangeOf("-blur", 0).check(mask_size, 1);
        blur(p, mask_size);
    });
}

img_status img_sharpen(img_image* image) {
    return changeInPlace(image, [&](Image& p) {
        sharpen(p);
    });
}

img_status img_edge_detect(img_image* image, int32_t threshold) {
    return changeInPlace(image, [&](Image& p) {
        edgeDetect(p, threshold);
    });
}

img_status img_canny(img_image* image, int32_t low, int32_t high) {
    return changeInPlace(image, [&](Image& p) {
        canny(p, low, high);
    });
}

img_status img_thin(img_image* image) {
    return changeInPlace(image, [&](Image& p) {
        thin(p);
    });
}

img_status img_size(img_image* image, int32_t sx, int32_t sy) {
    return replacePicture(image, [&](const Image& p) {
        return resize(p, sx, sy);
    });
}

img_status img_thumbnail(img_image* image, int32_t width, int32_t height) {
    return replacePicture(image, [&](const Image& p) {
        return thumbnail(p, width, height);
    });
}

img_status img_scale(img_image* image, double factor) {
    return replacePicture(image, [&](const Image& p) {
        return scale(p, factor);
    });
}

img_status img_cover(img_image* image, int32_t width, int32_t height) {
    return replacePicture(image, [&](const Image& p) {
        return cover(p, width, height);
    });
}

img_status img_pad(img_image* image, int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a) {
    return replacePicture(image, [&](const Image& p) {
        // The four channels fill Pixel in the order r, g, b, a: 255, 255, 255, 255 gives opaque
        // white, and an a of 0 is fully transparent.
        return pad(p, width, height, Pixel{r, g, b, a});
    });
}

img_status img_halve(img_image* image, int32_t n) {
    return replacePicture(image, [&](const Image& p) {
        // Tested before halve starts, against the range held for value 0 of -halve.
        rangeOf("-halve", 0).check(n, 1);
        return halve(p, n);
    });
}

img_status img_rotate(img_image* image, double degrees) {
    return replacePicture(image, [&](const Image& p) {
        return rotate(p, degrees);
    });
}

img_status img_flip(img_image* image) {
    return changeInPlace(image, [&](Image& p) {
        flip(p);
    });
}

img_status img_flop(img_image* image) {
    return changeInPlace(image, [&](Image& p) {
        flop(p);
    });
}

img_status img_shift(img_image* image, double tx, double ty) {
    return changeInPlace(image, [&](Image& p) {
        shift(p, tx, ty);
    });
}

img_status img_fun(img_image* image) {
    return changeInPlace(image, [&](Image& p) {
        fun(p);
    });
}

img_status img_negate(img_image* image) {
    return changeInPlace(image, [&](Image& p) {
        negate(p);
    });
}

img_status img_grayscale(img_image* image) {
    return changeInPlace(image, [&](Image& p) {
        grayscale(p);
    });
}

img_status img_composite(img_image* image, const char* bottom_mask_file_name, const char* top_image_file_name,
                         const char* top_mask_file_name) {
    return changeInPlace(image, [&](Image& p) {
        // Each name is tested on its own before compositeFiles is called, so the error says which
        // of the three was null.
        requirePointer(bottom_mask_file_name, "bottom mask file name");
        requirePointer(top_image_file_name, "top image file name");
        requirePointer(top_mask_file_name, "top mask file name");
        compositeFiles(p, bottom_mask_file_name, top_image_file_name, top_mask_file_name);
    });
}

img_status img_morph(img_image* image, const char* dst_image_file_name, const char* correspondences_file_name,
                     double t) {
    return replacePicture(image, [&](const Image& p) {
        // Both names must be non-null before morphFiles gets them; t is passed on as given. The
        // handle's picture is the one morphed from and is only read.
        requirePointer(dst_image_file_name, "dst image file name");
        requirePointer(correspondences_file_name, "correspondences file name");
        return morphFiles(p, dst_image_file_name, correspondences_file_name, t);
    });
}

img_status img_sampling(img_image* image, int32_t method_no) {
    return changeInPlace(image, [&](Image& p) {
        setSamplingMethod(p, method_no);
    });
}

}  // extern "C"
