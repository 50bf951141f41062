#pragma once
#include <stdexcept>
#include <string>

#include "image/export.h"

namespace img {

// Every operation reports failure by throwing; the front ends turn it into
// the tool's message and status, or into Trace's 0.
struct IMG_API Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The sampler's own failure: the driver prints its text exactly, with no
// "image: " prefix and no usage text.
struct IMG_API UnknownSamplingMethod : Error {
    UnknownSamplingMethod() : Error("I don't understand what sampling method is used") {}
};

}  // namespace img
