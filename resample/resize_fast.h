#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/picture.hpp"

namespace img {


// resize's fast path: the sampler's arithmetic with its per-column and
// per-row weights computed once, rows on several threads. Same bytes as the
// reference; the size has been checked by the caller.
ImagePtr resizeFast(const Image& image, std::int32_t sx, std::int32_t sy);

// The same arithmetic on bands of output rows, for the whole picture and
// for a window of its rows in a streamed chain: output row y reads the
// source rows span(y) gives (its taps of weight not zero).
class ResizeRows {
public:
    // Throws UnknownSamplingMethod for a method other than 0, 1 and 2.
    ResizeRows(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t sx, std::int32_t sy, int method);
    void span(std::int32_t y, std::int32_t& from, std::int32_t& to) const;
    // Output rows [first, last) into out, where window[k] is source row
    // windowTop + k, for every row they read.
    void rows(const Pixel* const* window, std::int32_t windowTop, std::int32_t first, std::int32_t last, Pixel* out,
              bool progress) const;

    struct Tap {
        std::ptrdiff_t offset;  // the column, or the row, of the tap; -1 outside
        float weight;
    };
    // The taps of every destination index along one axis, in the sampler's
    // order: those of index d are taps[begin[d]] .. taps[begin[d + 1] - 1].
    struct AxisTaps {
        std::vector<std::size_t> begin;
        std::vector<Tap> taps;
    };

private:
    template <float (*weight)(float)>
    void taps(std::int32_t sourceHeight, double scaleX, double scaleY);

    int method_;
    std::int32_t sourceWidth_, width_, height_;
    bool bounded_ = false;
    AxisTaps columns_, rows_;
    std::vector<std::int32_t> pointColumns_, pointRows_;
};

}  // namespace img
