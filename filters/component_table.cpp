/*
 * Runs table lookups over a picture in place, on several threads: applyComponentTables hands its
 * loop to forEachPixelRun, which cuts the pixel array into runs.
 */
#include "filters/component_table.h"

#include "core/parallel.h"

namespace img {

// body can run on several threads at once, so anything it shares between runs must be read-only or
// atomic.
void forEachPixelRun(Image& image, const std::function<void(Pixel*, std::int64_t)>& body) {
    // Runs of 64 Ki pixels: enough to hide the hand-over, small enough to share out.
    parallelFor(image.pixelCount, std::int64_t{1} << 16,
                [&](std::int64_t begin, std::int64_t end) { body(image.pixels + begin, end - begin); });
}

void applyComponentTables(Image& image, const ByteTable& colour, const ByteTable* alpha) {
    forEachPixelRun(image, [&](Pixel* run, std::int64_t count) {
        // Tested once per run rather than per pixel, which keeps the inner loops free of the
        // branch.
        if (alpha) {
            const ByteTable& a = *alpha;
            for (std::int64_t i = 0; i < count; ++i) {
                Pixel& p = run[i];
                p = Pixel{colour[p.r], colour[p.g], colour[p.b], a[p.a]};
            }
        } else {
            for (std::int64_t i = 0; i < count; ++i) {
                Pixel& p = run[i];
                p = Pixel{colour[p.r], colour[p.g], colour[p.b], p.a};
            }
        }
    });
}

}  // namespace img
