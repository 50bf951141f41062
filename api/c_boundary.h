#pragma once
// What every C function shares: the image behind the opaque handle, and
// the one place where C++ failures become a status and a message.
#include <exception>
#include <new>
#include <string>

#include "image/error.hpp"
#include "image/image.h"
#include "image/io.hpp"
#include "image/options.hpp"
#include "image/picture.hpp"

#include <memory>

namespace img::capi {

// What a handle holds: a picture that is never null while the handle
// lives, and what the file read carried (profile, metadata blocks, facts),
// written again with the picture. An img_image * is no address of one
// (api/c_handles.cpp): it is only ever looked up.
struct Handle {
    ImagePtr picture;
    PictureInfo info;
};

// A new handle that owns the object.
img_image* newHandle(std::unique_ptr<Handle> object);
// The object of a live handle; null for a null, destroyed or unknown one.
Handle* liveHandle(const img_image* image);
// Frees a live handle's object; false (and nothing done) for any other.
bool destroyHandle(img_image* image);

// A bad pointer, size, count or stride (IMG_ERROR_ARGUMENT).
struct ArgumentError : Error {
    using Error::Error;
};

img_status fail(img_status status, const char* message, img_fault fault = IMG_FAULT_NONE);
// The kind of a codec's failure (codec/codec_error.h); IMG_FAULT_NONE for
// any other.
img_fault faultOf(const std::exception& e) noexcept;

// The object and picture of a handle; throw ArgumentError for a null or a
// destroyed one.
Handle& handleOf(const img_image* image, const char* what = "image");
Image& pictureOf(const img_image* image, const char* what = "image");
void requirePointer(const void* pointer, const char* what);
// Throws ArgumentError for a negative count, null words or a null word.
void requireWords(int count, const char* const* words);

// Runs body, turning what it throws into a status; other is the status for
// a plain img::Error (the kind of failure the function's work is about).
template <typename Body>
img_status guarded(img_status other, Body&& body) noexcept {
    try {
        body();
        return IMG_OK;
    } catch (const ArgumentError& e) {
        return fail(IMG_ERROR_ARGUMENT, e.what());
    } catch (const UsageError& e) {
        return fail(IMG_ERROR_USAGE, e.what());
    } catch (const InputError& e) {
        return fail(IMG_ERROR_INPUT, e.what(), faultOf(e));
    } catch (const OutputError& e) {
        return fail(IMG_ERROR_OUTPUT, e.what(), faultOf(e));
    } catch (const UnsupportedFormat& e) {
        return fail(IMG_ERROR_UNSUPPORTED, e.what());
    } catch (const OutOfMemory& e) {
        return fail(IMG_ERROR_MEMORY, e.what());
    } catch (const std::bad_alloc&) {
        return fail(IMG_ERROR_MEMORY, "not enough memory");
    } catch (const std::exception& e) {
        return fail(other, e.what());
    } catch (...) {
        return fail(other, "an unknown failure");
    }
}

// An operation in place on the handle's picture.
template <typename Operation>
img_status changeInPlace(img_image* image, Operation&& operation) {
    return guarded(IMG_ERROR_OPERATION, [&] { operation(pictureOf(image)); });
}

// An operation that makes a new picture, which replaces the handle's.
template <typename Operation>
img_status replacePicture(img_image* image, Operation&& operation) {
    return guarded(IMG_ERROR_OPERATION, [&] {
        Handle& handle = handleOf(image);
        ImagePtr next = operation(*handle.picture);
        handle.picture = std::move(next);
    });
}

}  // namespace img::capi
