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

// The kinds of failure a front end may tell apart (the C API's statuses);
// the message alone is what a person reads.
// A picture or data file that cannot be opened, read or decoded.
struct IMG_API InputError : Error {
    using Error::Error;
};
// A picture that cannot be encoded or written.
struct IMG_API OutputError : Error {
    using Error::Error;
};
// A picture format this build does not have, or a name of none.
struct IMG_API UnsupportedFormat : Error {
    using Error::Error;
};
// An allocation that failed; the operation left its picture untouched.
struct IMG_API OutOfMemory : Error {
    using Error::Error;
};

// The sampler's own failure: the driver prints its text exactly, with no
// "image: " prefix and no usage text.
struct IMG_API UnknownSamplingMethod : Error {
    UnknownSamplingMethod() : Error("I don't understand what sampling method is used") {}
};

}  // namespace img
