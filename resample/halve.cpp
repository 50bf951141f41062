/*
 * Shrinks a picture to half its width and height, as many times as asked, by averaging blocks of 2
 * x 2 pixels, or smaller ones at an odd right or bottom edge. Whole pictures go through halve and
 * rows on demand through halveStage; both end in halveRow, so they round alike. Colours are
 * weighted by alpha, so transparent pixels do not tint the result. Each further halving works on
 * the rounded pixels of the one before.
 */
#include "resample/halve.h"

#include <vector>

#include "core/parallel.h"
#include "image/error.hpp"

namespace img {

namespace {

// Rounds up, so an odd last row or column still gets an output pixel: 5 gives 3, and 1 stays 1.
// Adding 1 before dividing could overflow.
std::int32_t halfOf(std::int32_t n) { return n / 2 + n % 2; }

// One output pixel from the sums of its block of n pixels: a the alphas,
// r, g, b the colours times their alphas.
Pixel mean(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t n) {
    // Rounds sum / a to the nearest value. One pixel of red 200 and alpha 255 among three of alpha
    // 0 has a = 255 and sum = 51000: (102000 + 255) / 510 gives 200, while the alpha becomes (255
    // + 2) / 4 = 64.
    const auto colour = [a](std::uint32_t sum) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : (2 * sum + a) / (2 * a));
    };
    return Pixel{colour(r), colour(g), colour(b), static_cast<std::uint8_t>((a + n / 2) / n)};
}

// An opaque block: the same value, (2 * 255 * s + 255 n) / (2 * 255 n) =
// (2 s + n) / (2 n), without the products.
Pixel opaqueMean(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t n) {
    return Pixel{static_cast<std::uint8_t>((2 * r + n) / (2 * n)), static_cast<std::uint8_t>((2 * g + n) / (2 * n)),
                 static_cast<std::uint8_t>((2 * b + n) / (2 * n)), 255};
}

Pixel blockMean(const Pixel* const* block, std::uint32_t n) {
    std::uint32_t a = 0, r = 0, g = 0, b = 0;
    for (std::uint32_t i = 0; i < n; ++i) a += block[i]->a;
    // No alpha exceeds 255, so the sum reaches 255 * n only when every pixel is opaque.
    if (a == 255 * n) {
        for (std::uint32_t i = 0; i < n; ++i) {
            r += block[i]->r;
            g += block[i]->g;
            b += block[i]->b;
        }
        return opaqueMean(r, g, b, n);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const Pixel& p = *block[i];
        r += std::uint32_t{p.r} * p.a;
        g += std::uint32_t{p.g} * p.a;
        b += std::uint32_t{p.b} * p.a;
    }
    return mean(a, r, g, b, n);
}

// A row in, two rows each output row; the last output row from one where
// the height is odd.
class HalveStage : public pipeline::Stage {
public:
    void open() override {
        openUpstream();
        sourceHeight_ = height;
        height = halfOf(height);
        sourceWidth_ = width;
        width = halfOf(width);
        sampling = 0;
        out_.resize(static_cast<std::size_t>(width));
        top_.resize(static_cast<std::size_t>(sourceWidth_));
    }
    const Pixel* next() override {
        const Pixel* first = in_->next();
        // The input may reuse its row buffer on the following call, so the first row is saved
        // before the second is fetched.
        std::copy(first, first + sourceWidth_, top_.begin());
        // Of 5 source rows, the third output row would need row 2 * 2 + 1 = 5, which does not
        // exist, so it is made from row 4 alone.
        const Pixel* second = 2 * served_ + 1 < sourceHeight_ ? in_->next() : nullptr;
        halveRow(top_.data(), second, sourceWidth_, out_.data());
        if (++served_ == height) in_->finish();
        return out_.data();
    }
    void finish() override {
        // After the last row next() has already finished the input; this serves a reader that
        // stops early.
        if (served_ < height) in_->finish();
    }

private:
    std::int32_t sourceWidth_ = 0, sourceHeight_ = 0, served_ = 0;
    std::vector<Pixel> top_, out_;
};

}  // namespace

void halveRow(const Pixel* top, const Pixel* bottom, std::int32_t width, Pixel* out) {
    const std::int32_t pairs = width / 2;
    if (bottom) {
        // Whole blocks of four first: opaque ones (the common case) by plain sums.
        for (std::int32_t x = 0; x < pairs; ++x) {
            const Pixel *p = top + 2 * x, *q = bottom + 2 * x;
            // The AND keeps all eight bits only if all four alphas are 255.
            if ((p[0].a & p[1].a & q[0].a & q[1].a) == 255) {
                out[x] = Pixel{static_cast<std::uint8_t>((p[0].r + p[1].r + q[0].r + q[1].r + 2) >> 2),
                               static_cast<std::uint8_t>((p[0].g + p[1].g + q[0].g + q[1].g + 2) >> 2),
                               static_cast<std::uint8_t>((p[0].b + p[1].b + q[0].b + q[1].b + 2) >> 2), 255};
            } else {
                const Pixel* block[4] = {p, p + 1, q, q + 1};
                out[x] = blockMean(block, 4);
            }
        }
    } else {
        for (std::int32_t x = 0; x < pairs; ++x) {
            const Pixel* block[2] = {top + 2 * x, top + 2 * x + 1};
            out[x] = blockMean(block, 2);
        }
    }
    if (width % 2) {
        // The odd last column has no right neighbour: its block is one pixel wide, and a single
        // pixel in the corner, where the null entry is not read.
        const Pixel* block[2] = {top + width - 1, bottom ? bottom + width - 1 : nullptr};
        out[pairs] = blockMean(block, bottom ? 2 : 1);
    }
}

ImagePtr halve(const Image& image, std::int32_t times) {
    ImagePtr result = std::make_unique<Image>(image);
    for (std::int32_t t = 0; t < times; ++t) {
        const Image& source = *result;
        if (source.width == 0 || source.height == 0) break;
        auto next = std::make_unique<Image>(Image::uninitialized(halfOf(source.width), halfOf(source.height)));
        parallelRows(next->height, next->width, 16384, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t y = begin; y < end; ++y) {
                const Pixel* top = source.pixels + 2 * y * source.width;
                const Pixel* bottom = 2 * y + 1 < source.height ? top + source.width : nullptr;
                halveRow(top, bottom, source.width, next->pixels + y * next->width);
            }
        });
        result = std::move(next);
    }
    return result;
}

pipeline::StagePtr halveStage(std::int32_t times) {
    if (times == 0) return nullptr;
    // Stages in a row: each halves the one before. A stage that holds them.
    class Chain : public pipeline::Stage {
    public:
        explicit Chain(std::int32_t times) : stages_(static_cast<std::size_t>(times)) {
            for (auto& s : stages_) s = std::make_unique<HalveStage>();
        }
        void open() override {
            pipeline::RowInput* last = in_;
            // Each stage is connected before it is opened, because open() takes its size from its
            // input. Rows are then pulled through the last stage.
            for (auto& s : stages_) {
                s->connect(*last);
                s->open();
                last = s.get();
            }
            width = last->width;
            height = last->height;
            sampling = 0;
        }
        const Pixel* next() override { return stages_.back()->next(); }
        void finish() override { stages_.back()->finish(); }

    private:
        std::vector<std::unique_ptr<HalveStage>> stages_;
    };
    return std::make_unique<Chain>(times);
}

}  // namespace img
