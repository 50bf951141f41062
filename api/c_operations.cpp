// img_apply and the runs over the tool's own option table; the functions of
// the operations are written from the table (c_operations_table.cpp).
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

// Checked before any chain runs, because the option loop compares and indexes the words without
// testing them for null. A null array is accepted when the count is 0.
void checkWords(int count, const char* const* words) {
    if (count < 0) throw ArgumentError("negative word count " + std::to_string(count));
    if (count > 0) requirePointer(words, "words");
    for (int i = 0; i < count; ++i)
        if (!words[i]) throw ArgumentError("null word " + std::to_string(i));
}

// The words between "-i in" (when in is given) and "-o out" (when out is).
std::vector<const char*> chainOf(const char* in, const char* out, int count, const char* const* words) {
    // With in "a.png", out "b.png" and the words -blur 3, the chain is -i a.png -blur 3 -o b.png.
    // Only pointers are stored, so the strings must outlive the chain.
    std::vector<const char*> chain;
    if (in) chain.insert(chain.end(), {"-i", in});
    chain.insert(chain.end(), words, words + count);
    if (out) chain.insert(chain.end(), {"-o", out});
    return chain;
}

}  // namespace

extern "C" {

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
