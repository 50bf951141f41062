/*
 * Reduces a picture to a small palette and maps its pixels onto one. medianCutPalette counts
 * pixels in a table of coarse colour cells, puts the used cells in one box and splits boxes until
 * the room is used up or none can be split; each box then gives one averaged colour.
 * ditherToPalette walks the picture top-down and left to right, carrying rounding errors to later
 * pixels. The two share no state; given the same alphaCut they agree on which pixels count.
 */
#include "codec/palette.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "image/error.hpp"

namespace img::codec {

namespace {

constexpr int cells = 1 << 15;  // 5 bits per channel

// The sums keep the full 8-bit values, so a palette colour can be finer than the 5-bit grid that
// groups the pixels.
struct Cell {
    std::uint64_t count = 0;
    std::uint64_t sum[3] = {0, 0, 0};
};

// Axis 0 is r, 1 is g, 2 is b. Cell 3137 is 3 << 10 | 2 << 5 | 1, and axis 1 gives 98 & 31 = 2.
int coordinate(int cell, int axis) { return (cell >> (10 - 5 * axis)) & 31; }

struct Box {
    std::vector<int> members;  // cell numbers, r << 10 | g << 5 | b
    std::uint64_t count = 0;
    int extent = 0;  // the largest of max - min over the three coordinates
    int axis = 0;    // where that extent lies, r before g before b on ties
};

// Must run again whenever members changes, since both the splitting and the final means rely on
// count.
void measure(Box& box, const std::vector<Cell>& table) {
    int low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
    box.count = 0;
    for (const int c : box.members) {
        box.count += table[static_cast<std::size_t>(c)].count;
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], coordinate(c, a));
            high[a] = std::max(high[a], coordinate(c, a));
        }
    }
    box.extent = -1;
    for (int a = 0; a < 3; ++a)
        if (high[a] - low[a] > box.extent) {
            box.extent = high[a] - low[a];
            box.axis = a;
        }
}

}  // namespace

std::vector<Colour> medianCutPalette(const Image& image, std::uint8_t alphaCut, int room) {
    if (room < 1 || room > 256) throw Error("a palette holds 1 to 256 colours");
    std::vector<Cell> table(cells);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const Pixel& p = image.pixels[i];
        if (p.a < alphaCut) continue;
        Cell& cell = table[static_cast<std::size_t>((p.r >> 3) << 10 | (p.g >> 3) << 5 | (p.b >> 3))];
        ++cell.count;
        cell.sum[0] += p.r;
        cell.sum[1] += p.g;
        cell.sum[2] += p.b;
    }
    std::vector<Box> boxes(1);
    for (int c = 0; c < cells; ++c)
        if (table[static_cast<std::size_t>(c)].count) boxes[0].members.push_back(c);
    // Past here each box holds at least one used cell, so no count is zero when the means divide
    // by it.
    if (boxes[0].members.empty()) return {};
    measure(boxes[0], table);

    while (static_cast<int>(boxes.size()) < room) {
        // The box of the largest count x (extent + 1), the first on ties.
        std::size_t pick = boxes.size();
        std::uint64_t best = 0;
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            if (boxes[k].members.size() < 2) continue;
            // 100 pixels over an extent of 9 weigh 1000 and are split before 300 pixels over an
            // extent of 2, which weigh 900.
            const std::uint64_t weight = boxes[k].count * static_cast<std::uint64_t>(boxes[k].extent + 1);
            if (pick == boxes.size() || weight > best) {
                pick = k;
                best = weight;
            }
        }
        if (pick == boxes.size()) break;  // every box is one cell
        Box& box = boxes[pick];
        const int axis = box.axis;
        // Ties fall back to the cell number, which is unique, so the order does not depend on the
        // library's sort.
        std::sort(box.members.begin(), box.members.end(), [axis](int a, int b) {
            const int ca = coordinate(a, axis), cb = coordinate(b, axis);
            return ca != cb ? ca < cb : a < b;
        });
        // Cut after the first cell where the running count reaches half the
        // box's, but before its last cell.
        std::size_t cut = 0;
        std::uint64_t running = 0;
        for (; cut + 1 < box.members.size(); ++cut) {
            running += table[static_cast<std::size_t>(box.members[cut])].count;
            if (running * 2 >= box.count) break;
        }
        // Counts 1, 1, 6 do not reach half before the last cell, so cut ends at 2 and is pulled
        // back to 1, leaving the last cell for the second box.
        cut = std::min(cut, box.members.size() - 2);
        Box second;
        second.members.assign(box.members.begin() + static_cast<std::ptrdiff_t>(cut) + 1, box.members.end());
        box.members.resize(cut + 1);
        measure(box, table);
        measure(second, table);
        // push_back may move the boxes and leave the reference box dangling, so it comes last.
        boxes.push_back(std::move(second));
    }

    std::vector<Colour> palette;
    for (const Box& box : boxes) {
        std::uint64_t sum[3] = {0, 0, 0};
        for (const int c : box.members)
            for (int a = 0; a < 3; ++a) sum[a] += table[static_cast<std::size_t>(c)].sum[a];
        // Rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
        const auto mean = [&](int a) { return static_cast<std::uint8_t>((sum[a] + box.count / 2) / box.count); };
        palette.push_back(Colour{mean(0), mean(1), mean(2)});
    }
    return palette;
}

std::vector<std::uint8_t> ditherToPalette(const Image& image, const std::vector<Colour>& palette,
                                          std::uint8_t alphaCut, std::uint8_t transparentIndex) {
    const std::size_t width = static_cast<std::size_t>(std::max(image.width, 0));
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(image.pixelCount));
    if (palette.empty()) {
        std::fill(indices.begin(), indices.end(), transparentIndex);
        return indices;
    }
    const auto search = [&](int r, int g, int b) {
        std::int32_t best = INT32_MAX;
        int found = 0;
        for (std::size_t k = 0; k < palette.size(); ++k) {
            const std::int32_t dr = r - palette[k].r, dg = g - palette[k].g, db = b - palette[k].b;
            const std::int32_t d = dr * dr + dg * dg + db * db;
            // Strictly less, so the lowest index wins a tie.
            if (d < best) {
                best = d;
                found = static_cast<int>(k);
            }
        }
        return found;
    };
    // A large picture keeps the nearest entry of every colour met (index + 1,
    // 0 unknown) in a table of every colour; a small one, a frame of an
    // animation, searches each time rather than clear the table.
    std::vector<std::uint16_t> nearest(image.pixelCount > (1 << 16) ? std::size_t{1} << 24 : 0, 0);
    const auto nearestOf = [&](int r, int g, int b) {
        if (nearest.empty()) return search(r, g, b);
        // With 256 colours, index + 1 reaches 256, which a byte could not hold. The arguments must
        // lie within 0..255 to form a valid position.
        std::uint16_t& known = nearest[static_cast<std::size_t>(r << 16 | g << 8 | b)];
        if (!known) known = static_cast<std::uint16_t>(search(r, g, b) + 1);
        return known - 1;
    };
    // Errors in sixteenths, one row ahead, with a column of room either side.
    std::vector<std::array<std::int32_t, 3>> here(width + 2), below(width + 2);
    for (std::int32_t y = 0; y < image.height; ++y) {
        // After the swap, below still holds the errors of the row just finished.
        std::fill(below.begin(), below.end(), std::array<std::int32_t, 3>{0, 0, 0});
        for (std::size_t x = 0; x < width; ++x) {
            const Pixel& p = image.at(static_cast<std::int32_t>(x), y);
            std::uint8_t& index = indices[static_cast<std::size_t>(y) * width + x];
            if (p.a < alphaCut) {
                index = transparentIndex;
                continue;
            }
            int want[3];
            const std::uint8_t source[3] = {p.r, p.g, p.b};
            for (int a = 0; a < 3; ++a) {
                // floor((16 v + e + 8) / 16), within 0..255
                const std::int32_t t = 16 * source[a] + here[x + 1][static_cast<std::size_t>(a)] + 8;
                // Halves round up: v = 100 with e = -8 gives 1600 / 16 = 100, while e = -9 gives
                // 1599 / 16 = 99.
                want[a] = std::clamp(t >= 0 ? t / 16 : -((-t + 15) / 16), 0, 255);
            }
            const int k = nearestOf(want[0], want[1], want[2]);
            index = static_cast<std::uint8_t>(k);
            const int got[3] = {palette[static_cast<std::size_t>(k)].r, palette[static_cast<std::size_t>(k)].g,
                                palette[static_cast<std::size_t>(k)].b};
            for (std::size_t a = 0; a < 3; ++a) {
                const std::int32_t q = want[a] - got[a];
                // Pixel x has its slot at x + 1. With q = 10 the shares are 70, 30, 50 and 10,
                // together 160 sixteenths, the whole error. q is measured from the clamped value,
                // so what clamping cut off is dropped.
                here[x + 2][a] += 7 * q;
                below[x][a] += 3 * q;
                below[x + 1][a] += 5 * q;
                below[x + 2][a] += q;
            }
        }
        std::swap(here, below);
    }
    return indices;
}

}  // namespace img::codec
