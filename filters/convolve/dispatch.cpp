/*
 * Picks the mirror pass for a kernel by its size and by whether the grouped pass can hold its
 * sums.
 */
#include "filters/convolve/dispatch.h"

#include "core/progress.h"
#include "filters/convolve/passes.h"

namespace img {

using namespace convolution;

void convolveMirrorFast(Image& image, const std::int32_t* kernel, int size, int divisor) {
    if (image.pixelCount == 0) return;
    if (size >= largeMaskSize && !groupedPassFits(kernel, size)) return largeMirrorPass(image, kernel, size, divisor);
    // Opened here for the full height, since a streamed chain may call the row pass on a few rows
    // at a time.
    progressBegin(image.height);
    convolveMirrorRowsFast({image.pixels, 0, image.width, image.height}, 0, image.height, kernel, size, divisor);
}

bool convolveMirrorRowsStream(int size) { return size < largeMaskSize; }

void convolveMirrorRowsFast(const MirrorRows& rows, std::int32_t first, std::int32_t last, const std::int32_t* kernel,
                            int size, int divisor) {
    // Masks below 4 take the small pass without a scan of their weights.
    if (size >= 4 && groupedPassFits(kernel, size)) return groupedMirrorPass(rows, first, last, kernel, size, divisor);
    smallMirrorPass(rows, first, last, kernel, size, divisor);
}

}  // namespace img
