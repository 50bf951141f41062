#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "image/picture.hpp"

// What the writers need to know about a picture's colours to pick the
// smallest form that holds it exactly.
namespace img::codec {

struct ColourSummary {
    bool opaque = true;  // every alpha is 255
    bool gray = true;    // every pixel has r == g == b
    // Bit v is set when the gray value v occurs (meaningful only when gray).
    std::uint64_t grayLevels[4] = {0, 0, 0, 0};
    // The distinct pixels (with alpha), sorted, when there are at most 256 and
    // they were asked for; empty otherwise.
    std::vector<Pixel> palette;
};

// A palette is gathered only when withPalette is set. The same summary on
// every thread count: the palette is sorted, the rest are unions.
ColourSummary summarizeColours(const Image& image, bool withPalette);

// The same summary taken a block of pixels at a time, in any order: for a
// picture that passes as rows and is never whole.
class ColourTally {
public:
    explicit ColourTally(bool withPalette);
    ~ColourTally();
    void add(const Pixel* pixels, std::int64_t count);
    ColourSummary summary() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The fewest bits (1, 2, 4 or 8) that hold every gray level exactly, as the
// levels 0..2^bits - 1 scaled to 0..255.
int grayBits(const ColourSummary& summary);

}  // namespace img::codec
