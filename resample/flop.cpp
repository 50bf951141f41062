#include "resample/flop.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "image/operations.hpp"
#include "resample/stages.h"

namespace img {

void flopRow(Pixel* row, std::int32_t count) { std::reverse(row, row + count); }

void flop(Image& image) {
    if (executionPath() == ExecutionPath::Reference) {
        for (std::int32_t y = 0; y < image.height; ++y)
            for (std::int32_t x = 0; x < image.width / 2; ++x)
                std::swap(image.at(x, y), image.at(image.width - 1 - x, y));
        return;
    }
    parallelRows(image.height, image.width, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) flopRow(image.pixels + y * image.width, image.width);
    });
}

namespace {

// in mirrored into out, as words: a loop the compiler turns into vector
// shuffles, where a loop of pixel structs stays one pixel at a time.
void mirroredRow(const Pixel* in, Pixel* out, std::int32_t count) {
    static_assert(sizeof(Pixel) == sizeof(std::uint32_t));
    for (std::int32_t x = 0; x < count; ++x) {
        std::uint32_t word;
        std::memcpy(&word, in + (count - 1 - x), sizeof word);
        std::memcpy(static_cast<void*>(out + x), &word, sizeof word);
    }
}

// Each row mirrored as it passes, from the row before straight into a row
// of its own: one pass over the pixels, where a band would first be copied.
class FlopStage : public pipeline::Stage {
public:
    void open() override {
        openUpstream();
        row_.resize(static_cast<std::size_t>(width));
    }
    const Pixel* next() override {
        mirroredRow(in_->next(), row_.data(), width);
        return row_.data();
    }

private:
    std::vector<Pixel> row_;
};

}  // namespace

pipeline::StagePtr flopStage() { return std::make_unique<FlopStage>(); }

}  // namespace img
