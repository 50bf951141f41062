#pragma once
#include <memory>

// An object of a C library owned as a std::unique_ptr whose deleter is the
// library's own release function: Owned<heif_context, heif_context_free>.
// A release function that takes more than the object is wrapped in a
// function of one argument first (GIF's closers, which report an error).
namespace img {

template <auto release>
struct ReleaseWith {
    template <class T>
    void operator()(T* object) const {
        release(object);
    }
};

template <class T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<release>>;

}  // namespace img
