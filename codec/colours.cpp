/*
 * Finds out how simply pixels can be stored: whether they are opaque, whether they are gray and at
 * which levels, and, if asked, their distinct colours up to 256. ColourTally::add scans parts of a
 * block on several threads, each into its own Partial, and merges them under a lock; summary()
 * turns the running total into the result. The order of blocks and parts changes neither the flags
 * nor the palette.
 */
#include "codec/colours.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/parallel.h"

namespace img::codec {

namespace {

constexpr std::size_t maxPalette = 256;

// Red is the low byte, so (1, 2, 3, 255) gives 0xFF030201 and sorted keys run by alpha, then blue,
// green and red. summaryOf unpacks with the same shifts.
std::uint32_t key(const Pixel& p) {
    return static_cast<std::uint32_t>(p.r) | (static_cast<std::uint32_t>(p.g) << 8) |
           (static_cast<std::uint32_t>(p.b) << 16) | (static_cast<std::uint32_t>(p.a) << 24);
}

// A set of at most 257 colours; full() once there are more than a palette holds.
class ColourSet {
public:
    bool full() const { return count_ > maxPalette; }
    // Open addressing with linear probing. Callers stop adding once full(), so at most 257 of the
    // 512 slots are taken and the search ends at the key or a free slot.
    void add(std::uint32_t k) {
        std::uint32_t slot = (k * 2654435761u) >> 23;  // 9 bits: 512 slots
        for (;;) {
            if (!used_[slot]) {
                used_[slot] = true;
                keys_[slot] = k;
                ++count_;
                return;
            }
            if (keys_[slot] == k) return;
            slot = (slot + 1) & 511;
        }
    }
    template <typename F>
    void forEach(F&& f) const {
        for (int i = 0; i < 512; ++i)
            if (used_[i]) f(keys_[i]);
    }

private:
    // Left unset; a key counts only where used_ is true, since 0 is itself a colour (transparent
    // black).
    std::uint32_t keys_[512];
    bool used_[512] = {};
    std::size_t count_ = 0;
};

struct Partial {
    bool opaque = true;
    bool gray = true;
    std::uint64_t levels[4] = {0, 0, 0, 0};
    ColourSet colours;
};

void scan(const Pixel* p, std::int64_t n, bool withPalette, Partial& out) {
    std::int64_t i = 0;
    bool palette = withPalette;
    for (; i < n; ++i) {
        const Pixel& q = p[i];
        if (q.a != 255) out.opaque = false;
        // Level 200 sets bit 8 of word 3.
        if (q.r == q.g && q.g == q.b)
            out.levels[q.r >> 6] |= std::uint64_t{1} << (q.r & 63);
        else
            out.gray = false;
        if (palette) {
            out.colours.add(key(q));
            palette = !out.colours.full();
        }
        // Nothing left to learn: colour with alpha and too many colours.
        if (!palette && !out.opaque && !out.gray) break;
    }
}

// Adds a part's findings to the total; the palette dies once either holds
// more colours than a palette can.
void merge(Partial& total, bool& paletteAlive, const Partial& part) {
    total.opaque = total.opaque && part.opaque;
    total.gray = total.gray && part.gray;
    for (int k = 0; k < 4; ++k) total.levels[k] |= part.levels[k];
    if (paletteAlive) {
        // A full part may have stopped gathering early, so its set is incomplete, but it already
        // proves there are too many colours.
        if (part.colours.full()) paletteAlive = false;
        part.colours.forEach([&](std::uint32_t k) {
            if (!total.colours.full()) total.colours.add(k);
        });
        if (total.colours.full()) paletteAlive = false;
    }
}

ColourSummary summaryOf(const Partial& total, bool paletteAlive) {
    ColourSummary summary;
    summary.opaque = total.opaque;
    summary.gray = total.gray;
    std::memcpy(summary.grayLevels, total.levels, sizeof total.levels);
    if (paletteAlive) {
        std::vector<std::uint32_t> keys;
        total.colours.forEach([&](std::uint32_t k) { keys.push_back(k); });
        std::sort(keys.begin(), keys.end());
        for (const std::uint32_t k : keys)
            summary.palette.push_back(Pixel{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                                            static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)});
    }
    return summary;
}

}  // namespace

ColourSummary summarizeColours(const Image& image, bool withPalette) {
    ColourTally tally(withPalette);
    tally.add(image.pixels, image.pixelCount);
    return tally.summary();
}

struct ColourTally::State {
    Partial total;
    bool paletteAlive;
};

ColourTally::ColourTally(bool withPalette) : state_(std::make_unique<State>()) {
    state_->paletteAlive = withPalette;
}

// Defined here because unique_ptr needs the complete State to destroy it.
ColourTally::~ColourTally() = default;

void ColourTally::add(const Pixel* pixels, std::int64_t count) {
    // Parts on several threads, merged in any order: the findings are unions.
    const bool withPalette = state_->paletteAlive;
    // Guards the total and paletteAlive; the parts use the copy of the flag taken above, so none
    // reads it while another changes it.
    std::mutex lock;
    parallelFor(count, std::int64_t{1} << 18, [&](std::int64_t begin, std::int64_t end) {
        auto part = std::make_unique<Partial>();
        scan(pixels + begin, end - begin, withPalette, *part);
        const std::lock_guard<std::mutex> hold(lock);
        merge(state_->total, state_->paletteAlive, *part);
    });
}

ColourSummary ColourTally::summary() const { return summaryOf(state_->total, state_->paletteAlive); }

// Meaningful for a gray summary only, as coloured pixels leave no level behind. With no levels at
// all the answer is 1.
int grayBits(const ColourSummary& summary) {
    for (const int bits : {1, 2, 4}) {
        // The steps are 255, 85 and 17: level 170 is 2 * 85 and fits two bits, while 100 is a
        // multiple of none and needs eight.
        const int step = 255 / ((1 << bits) - 1);
        bool fits = true;
        for (int v = 0; v < 256 && fits; ++v)
            if ((summary.grayLevels[v >> 6] >> (v & 63)) & 1) fits = v % step == 0;
        if (fits) return bits;
    }
    return 8;
}

}  // namespace img::codec
