// Fails the nothrow array allocations of the filters on request, to show
// that a filter whose scratch memory is refused reports it and leaves the
// picture alone.
#include <gtest/gtest.h>

#include <new>

#include "filters/fun.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {
bool refuseArrays = false;

struct RefuseArrays {
    RefuseArrays() { refuseArrays = true; }
    ~RefuseArrays() { refuseArrays = false; }
};
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (refuseArrays) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

TEST(ScratchAllocation, RefusedMemoryIsAnErrorAndThePictureIsUntouched) {
    const Image original = randomImage(8, 8, 12);
    struct Case {
        const char* name;
        void (*run)(Image&);
    };
    const Case cases[] = {
        {"fun", [](Image& image) { fun(image); }},
        {"floydSteinbergDither", [](Image& image) { floydSteinbergDither(image, 1); }},
    };
    for (const Case& c : cases) {
        Image image = original;
        {
            RefuseArrays refuse;
            EXPECT_THROW(c.run(image), Error) << c.name;
        }
        EXPECT_EQ(encodeBmp(image), encodeBmp(original)) << c.name;
        // And with memory the filter does change the picture.
        c.run(image);
        EXPECT_NE(encodeBmp(image), encodeBmp(original)) << c.name;
    }
}
