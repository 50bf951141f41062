// -rotate by right angles: pixels move, none is resampled.
#include "resample/quarter_turn.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "core/picture_store.h"

namespace img {

namespace {

// Quarter turns clockwise, 1..3: destination (x, y) reads the source pixel
// (y, h - 1 - x), (w - 1 - x, h - 1 - y) or (w - 1 - y, x).
const Pixel& quarterSource(const Image& image, int quarters, std::int32_t x, std::int32_t y) {
    const std::int32_t w = image.width, h = image.height;
    const std::int32_t sx = quarters == 1 ? y : quarters == 2 ? w - 1 - x : w - 1 - y;
    const std::int32_t sy = quarters == 1 ? h - 1 - x : quarters == 2 ? h - 1 - y : x;
    return image.at(sx, sy);
}

}  // namespace

ImagePtr quarterTurns(const Image& image, int quarters) {
    const bool swap = quarters != 2;
    const std::int32_t width = swap ? image.height : image.width, height = swap ? image.width : image.height;
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    if (executionPath() == ExecutionPath::Reference) {
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) result->at(x, y) = quarterSource(image, quarters, x, y);
        return result;
    }
    // In 32 x 32 tiles, so that the columns read stay in the cache.
    constexpr std::int32_t tile = 32;
    parallelFor((height + tile - 1) / tile, 1, [&](std::int64_t begin, std::int64_t end) {
        for (auto ty = static_cast<std::int32_t>(begin * tile); ty < std::min<std::int64_t>(end * tile, height); ty += tile)
            for (std::int32_t tx = 0; tx < width; tx += tile)
                for (std::int32_t y = ty; y < std::min(ty + tile, height); ++y) {
                    Pixel* row = result->pixels + static_cast<std::size_t>(y) * width;
                    for (std::int32_t x = tx; x < std::min(tx + tile, width); ++x)
                        row[x] = quarterSource(image, quarters, x, y);
                }
    });
    return result;
}

namespace {

// A quarter turn: a column of the source is a row of the canvas. Where the
// canvas fits in the memory budget the source rows go straight to their
// places in it, a block of rows at a time, and the canvas rows are served
// from there. Otherwise the source is kept in a file of column strips and
// each band of canvas rows made from one strip of columns; a half turn
// reads the rows back from the bottom, each mirrored.
class QuarterTurnStage : public pipeline::Stage {
public:
    explicit QuarterTurnStage(int quarters) : quarters_(quarters) {}

    void open() override {
        openUpstream();
        const std::int32_t w = in_->width, h = in_->height;
        const bool swap = quarters_ != 2;
        width = swap ? h : w;
        height = swap ? w : h;
        sampling = 0;  // a new picture
        canvas_ = std::make_unique<PictureStore>(width, height);
        if (canvas_->picture()) {
            turnIntoCanvas();
            in_->finish();
            return;
        }
        canvas_.reset();
        // Strips of four bands of canvas rows (16 MiB), for a source kept in a file.
        strip_ = std::min(std::max(1, w), 4 * pipeline::bandRows(std::max(1, h), std::max(1, w)));
        store_ = std::make_unique<PictureStore>(w, h, false, swap ? strip_ : 0);
        const std::int32_t band = pipeline::bandRows(w, h);
        std::vector<Pixel> block(static_cast<std::size_t>(band) * static_cast<std::size_t>(w));
        for (std::int32_t y = 0; y < h;) {
            const std::int32_t n = std::min(band, h - y);
            for (std::int32_t r = 0; r < n; ++r) {
                const Pixel* row = in_->next();
                if (w > 0) std::copy_n(row, w, block.data() + static_cast<std::size_t>(r) * w);
            }
            if (w > 0) store_->put(block.data(), n);
            y += n;
        }
        in_->finish();
        if (store_->inMemory() || !swap) strip_ = pipeline::bandRows(width, height);
    }

    const Pixel* next() override {
        if (canvas_) return canvas_->picture()->pixels + static_cast<std::size_t>(served_++) * static_cast<std::size_t>(width);
        if (served_ == made_) makeBand();
        return band_.data() + static_cast<std::size_t>(served_++ - bandTop_) * static_cast<std::size_t>(width);
    }
    void finish() override {}

private:
    // The source rows, a block at a time, to their places in the canvas:
    // source (c, sy) goes to canvas (h - 1 - sy, c) a quarter clockwise,
    // (sy, w - 1 - c) three quarters, (w - 1 - c, h - 1 - sy) a half turn.
    // The fast path turns a block in tiles of columns, so that what a tile
    // reads stays in the cache and it writes runs of canvas pixels.
    void turnIntoCanvas() {
        const std::int32_t w = in_->width, h = in_->height;
        Pixel* canvas = canvas_->picture()->pixels;
        const bool reference = executionPath() == ExecutionPath::Reference;
        // A band of rows a block: fewer blocks wake the threads fewer times.
        const std::int32_t blockRows = pipeline::bandRows(w, h);
        constexpr std::int32_t tileColumns = 64;
        std::vector<Pixel> block(static_cast<std::size_t>(blockRows) * static_cast<std::size_t>(w));
        for (std::int32_t y0 = 0; y0 < h; y0 += blockRows) {
            const std::int32_t n = std::min(blockRows, h - y0);
            for (std::int32_t r = 0; r < n; ++r) std::copy_n(in_->next(), w, block.data() + static_cast<std::size_t>(r) * w);
            const auto turnColumns = [&](std::int64_t from, std::int64_t to) {
                for (auto c = static_cast<std::int32_t>(from); c < to; ++c) {
                    const Pixel* source = block.data() + c;
                    if (quarters_ == 1) {
                        Pixel* out = canvas + static_cast<std::size_t>(c) * width + (h - 1 - y0);
                        for (std::int32_t r = 0; r < n; ++r) out[-r] = source[static_cast<std::size_t>(r) * w];
                    } else {
                        Pixel* out = canvas + static_cast<std::size_t>(w - 1 - c) * width + y0;
                        for (std::int32_t r = 0; r < n; ++r) out[r] = source[static_cast<std::size_t>(r) * w];
                    }
                }
            };
            const auto mirrorRows = [&](std::int64_t from, std::int64_t to) {
                for (auto r = static_cast<std::int32_t>(from); r < to; ++r) {
                    const Pixel* source = block.data() + static_cast<std::size_t>(r) * w;
                    std::reverse_copy(source, source + w, canvas + static_cast<std::size_t>(h - 1 - (y0 + r)) * width);
                }
            };
            if (quarters_ == 2) {
                if (reference) mirrorRows(0, n);
                else parallelFor(n, 1, mirrorRows);
            } else if (reference) {
                turnColumns(0, w);
            } else {
                parallelFor(w, tileColumns, turnColumns);
            }
        }
    }

    // Canvas rows from made_ on: those of one strip of source columns (a
    // quarter turn, the strips counted from column 0), or a band.
    void makeBand() {
        const std::int32_t w = in_->width, h = in_->height;
        std::int32_t rows = std::min(strip_, height - made_), first = 0, s = 0;
        if (quarters_ == 1) {
            s = made_ / strip_;
            first = made_;
        } else if (quarters_ == 3) {
            s = (w - 1 - made_) / strip_;
            first = s * strip_;
            rows = w - made_ - first;
        }
        band_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
        bandTop_ = made_;
        if (quarters_ == 2) {
            for (std::int32_t r = 0; r < rows; ++r) {
                const Pixel* source = store_->row(h - 1 - (made_ + r), true);
                Pixel* out = band_.data() + static_cast<std::size_t>(r) * width;
                for (std::int32_t x = 0; x < width; ++x) out[x] = source[w - 1 - x];
            }
        } else {
            // Canvas row y is source column y (a quarter clockwise, read from
            // the bottom) or w - 1 - y (three quarters, from the top): the
            // band is source columns [first, first + rows), strip s.
            const Image* whole = store_->picture();
            std::int32_t stride = w, offset = first;
            const Pixel* base = whole ? whole->pixels : nullptr;
            if (!whole) {
                base = store_->strip(s);
                stride = std::min(strip_, w - s * strip_);
                offset = first - s * strip_;
            }
            const auto turnRows = [&](std::int64_t from, std::int64_t to) {
                for (std::int64_t sy = from; sy < to; ++sy) {
                    const Pixel* source = base + static_cast<std::size_t>(sy) * stride + offset;
                    const std::int32_t x = quarters_ == 1 ? h - 1 - static_cast<std::int32_t>(sy) : static_cast<std::int32_t>(sy);
                    for (std::int32_t c = 0; c < rows; ++c) {
                        const std::int32_t r = quarters_ == 1 ? c : rows - 1 - c;
                        band_[static_cast<std::size_t>(r) * width + x] = source[c];
                    }
                }
            };
            if (executionPath() == ExecutionPath::Reference) turnRows(0, h);
            else parallelFor(h, 256, turnRows);
        }
        made_ += rows;
    }

    int quarters_;
    std::unique_ptr<PictureStore> canvas_;  // the turned picture, where it fits in memory
    std::unique_ptr<PictureStore> store_;
    std::vector<Pixel> band_;
    std::int32_t strip_ = 1, made_ = 0, served_ = 0, bandTop_ = 0;
};

}  // namespace

pipeline::StagePtr quarterTurnStage(int quarters) { return std::make_unique<QuarterTurnStage>(quarters); }

}  // namespace img
