#include <algorithm>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "core/picture_store.h"
#include "image/operations.hpp"
#include "resample/stages.h"

namespace img {

// Whole picture: row y trades places with row height - 1 - y.
void flip(Image& image) {
    const std::int32_t w = image.width, h = image.height;
    if (executionPath() == ExecutionPath::Reference) {
        for (std::int32_t y = 0; y < h / 2; ++y)
            for (std::int32_t x = 0; x < w; ++x) std::swap(image.at(x, y), image.at(x, h - 1 - y));
        return;
    }
    parallelRows(h / 2, w, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y)
            std::swap_ranges(image.pixels + y * w, image.pixels + (y + 1) * w, image.pixels + (h - 1 - y) * w);
    });
}

namespace {

// Where the picture fits in the memory budget, each row goes straight to
// its place counted from the bottom and the rows are served from there, one
// copy in all; otherwise they are kept in a file and read back from the
// bottom.
class FlipStage : public pipeline::Stage {
public:
    void open() override {
        openUpstream();
        store_ = std::make_unique<PictureStore>(width, height);
        const auto w = static_cast<std::size_t>(width);
        if (Image* whole = store_->picture()) {
            for (std::int32_t y = height - 1; y >= 0; --y) std::copy_n(in_->next(), w, whole->pixels + y * w);
        } else {
            const std::int32_t band = pipeline::bandRows(width, height);
            std::vector<Pixel> block(static_cast<std::size_t>(band) * w);
            for (std::int32_t y = 0; y < height;) {
                const std::int32_t n = std::min(band, height - y);
                for (std::int32_t r = 0; r < n; ++r) std::copy_n(in_->next(), w, block.data() + r * w);
                if (w > 0) store_->put(block.data(), n);
                y += n;
            }
        }
        in_->finish();
    }

    const Pixel* next() override {
        const std::int32_t y = served_++;
        if (const Image* whole = store_->picture()) return whole->pixels + static_cast<std::size_t>(y) * w();
        return store_->row(height - 1 - y, true);
    }
    void finish() override {}

private:
    std::size_t w() const { return static_cast<std::size_t>(width); }
    std::unique_ptr<PictureStore> store_;
    std::int32_t served_ = 0;
};

}  // namespace

pipeline::StagePtr flipStage() { return std::make_unique<FlipStage>(); }

}  // namespace img
