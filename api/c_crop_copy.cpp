// A crop into a new image, the source left as it is: only the rectangle's
// rows are copied, so a small crop of a big picture costs the crop.
#include <memory>
#include <string>

#include "api/c_boundary.h"
#include "image/operations.hpp"

using namespace img;
using namespace img::capi;

extern "C" {

img_status img_crop_copy(const img_image* image, int32_t x, int32_t y, int32_t width, int32_t height,
                         img_image** out) {
    return guarded(IMG_ERROR_OPERATION, [&] {
        requirePointer(out, "output pointer");
        *out = nullptr;
        const Handle& from = handleOf(image);
        auto handle = std::make_unique<Handle>();
        if (from.info.moreFrames.empty()) {
            handle->picture = crop(*from.picture, x, y, width, height);
            handle->info = from.info;
        } else {
            // The chain crops every frame and checks them against the first.
            handle->picture = std::make_unique<Image>(*from.picture);
            handle->info = from.info;
            const std::string values[] = {std::to_string(x), std::to_string(y), std::to_string(width),
                                          std::to_string(height)};
            const char* words[] = {"-crop", values[0].c_str(), values[1].c_str(), values[2].c_str(),
                                   values[3].c_str()};
            ChainEndpoints endpoints;
            endpoints.picture = &handle->picture;
            endpoints.info = &handle->info;
            runChain(5, words, endpoints);
        }
        *out = newHandle(std::move(handle));
    });
}

}  // extern "C"
