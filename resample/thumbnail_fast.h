#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "image/picture.hpp"
#include "resample/thumbnail.h"

namespace img {

// thumbnail's fast path: the vertical pass a whole row at a time, rows on
// several threads. Same bytes as the reference.
ImagePtr thumbnailFast(const Image& image, const ThumbnailAxis& columns, const ThumbnailAxis& rows);

// Output rows [first, last) into result (row first at result), reading the
// source rows of the picture from source, whose first row is picture row
// sourceTop. opaque: every source row read has alpha 255 throughout, so
// the plain sums stand for the premultiplied ones. progress: counts rows.
void thumbnailRowsFast(const Pixel* source, std::int32_t sourceWidth, std::int32_t sourceTop,
                       const ThumbnailAxis& columns, const ThumbnailAxis& rows, std::int64_t first, std::int64_t last,
                       bool opaque, Pixel* result, bool progress);

// The thumbnail's vertical sums built as the source rows come, top first,
// for a stream that shrinks the picture's height: each batch of rows is
// added to the sums of every output row whose taps reach it, and an output
// row is made once its last tap has come, so only the sums of the rows in
// between are kept, never the source rows of a whole tap span. Integer sums
// are exact in any order: the bytes are thumbnailFast's.
class ThumbnailSums {
public:
    ThumbnailSums(std::int32_t sourceWidth, const ThumbnailAxis& columns, const ThumbnailAxis& rows);
    // Starts the sums of output rows up to (not including) end, zero.
    void openTo(std::int64_t end);
    // Adds source rows [top, top + count) (count rows sourceWidth apart) to
    // the open output rows whose taps reach them. A batch with alpha below
    // 255 turns every sum, then and after, premultiplied.
    void add(const Pixel* source, std::int32_t top, std::int32_t count);
    // Makes the oldest open output rows, [first, last), whose taps have all
    // been added, into result (row first at result), and drops their sums.
    void make(std::int64_t first, std::int64_t last, Pixel* result);

private:
    struct Sums {
        std::int64_t row;
        std::vector<std::int32_t> plain;  // opaque so far: w * c
        std::vector<std::int64_t> wide;   // premultiplied: w * (a * c), w * a
    };
    void premultiply();

    std::int32_t sourceWidth_;
    const ThumbnailAxis& columns_;
    const ThumbnailAxis& rows_;
    bool premultiplied_ = false;
    bool pairs_;  // every row weight fits 16 bits: the AVX2 clone's multiply-adds take them
    std::int64_t opened_ = 0;
    std::deque<Sums> open_;
    std::vector<Sums> spare_;
};

}  // namespace img
