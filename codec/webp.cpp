// WebP through libwebp: still pictures (lossy, lossless, with alpha) and the
// first frame of an animation; the EXIF orientation and ICC profile chunks.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <string>

#include "codec/codec_error.h"
#include "codec/exif.h"
#include "codec/formats.h"
#include "codec/orientation.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

std::string statusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "not enough memory to decode the WebP picture";
        case VP8_STATUS_INVALID_PARAM: return "bad WebP decoding parameters";
        case VP8_STATUS_BITSTREAM_ERROR: return "damaged WebP data (bitstream error)";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the WebP file ends early";
        default: return "WebP decoding failed (status " + std::to_string(static_cast<int>(status)) + ")";
    }
}

[[noreturn]] void failedWith(VP8StatusCode status) {
    throw DecodeError(Format::Webp, status == VP8_STATUS_NOT_ENOUGH_DATA ? Fault::Truncated : Fault::Invalid,
                      statusText(status));
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct MuxDeleter {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// A chunk's bytes, empty where the file has none.
std::vector<std::uint8_t> chunk(const WebPDemuxer* demux, const char fourcc[4]) {
    std::vector<std::uint8_t> bytes;
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return bytes;
}

ImagePtr decodeStill(const std::uint8_t* data, std::size_t size, const WebPBitstreamFeatures& features) {
    auto image = std::make_unique<Image>(Image::uninitialized(features.width, features.height));
    // Pixel is r, g, b, a in that order: libwebp writes straight into it.
    const std::size_t stride = static_cast<std::size_t>(image->width) * 4;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw Error("the WebP library is of an incompatible version");
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(image->pixels);
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * static_cast<std::size_t>(image->height);
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) failedWith(status);
    return image;
}

// The first frame as the animation shows it: composited on a transparent
// canvas of the animation's size.
ImagePtr decodeFirstFrame(const WebPData& webpData) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw Error("the WebP library is of an incompatible version");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&webpData, &options));
    if (!decoder) throw Error("damaged WebP animation");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) throw Error("damaged WebP animation");
    auto image = std::make_unique<Image>(Image::uninitialized(static_cast<std::int32_t>(info.canvas_width),
                                                              static_cast<std::int32_t>(info.canvas_height)));
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        throw Error("damaged WebP animation: its first frame does not decode");
    if (image->pixelCount)
        std::memcpy(image->pixels, canvas, static_cast<std::size_t>(image->pixelCount) * 4);
    return image;
}

}  // namespace

bool detectWebp(const std::uint8_t* data, std::size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

Decoded decodeWebp(const std::uint8_t* data, std::size_t size) {
    if (!detectWebp(data, size)) throw Error("not a WebP picture");
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) failedWith(status);
    // The canvas size, before anything of that size is allocated here or in libwebp.
    checkedPixelCount(features.width, features.height);

    Decoded decoded;
    decoded.format = Format::Webp;
    const WebPData webpData{data, size};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&webpData));
    if (features.has_animation) {
        if (!demux) throw Error("damaged WebP animation");
        decoded.image = decodeFirstFrame(webpData);
    } else {
        decoded.image = decodeStill(data, size, features);
    }
    if (demux) {
        decoded.metadata.iccProfile = chunk(demux.get(), "ICCP");
        const std::vector<std::uint8_t> exif = chunk(demux.get(), "EXIF");
        decoded.image = applyOrientation(std::move(decoded.image), exifOrientation(exif.data(), exif.size()));
    }
    return decoded;
}

void encodeWebp(const Image& image, const Metadata& metadata, const WriteOptions& options,
                std::vector<std::uint8_t>& out) {
    if (image.width < 1 || image.height < 1) throw Error("a WebP picture cannot be empty");
    if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
        throw Error("picture too large for WebP: " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels (at most " + std::to_string(WEBP_MAX_DIMENSION) +
                    " per side)");
    const bool lossless = options.webpLossless();

    WebPConfig config;
    if (!WebPConfigInit(&config)) throw Error("the WebP library is of an incompatible version");
    config.lossless = lossless ? 1 : 0;
    // Lossless keeps the colour under transparent pixels too: what is written reads back.
    config.exact = lossless ? 1 : 0;
    config.quality = lossless ? 75.0f : static_cast<float>(options.quality);
    config.method = 4;
    config.thread_level = 0;

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw Error("the WebP library is of an incompatible version");
    picture.use_argb = lossless ? 1 : 0;
    picture.width = image.width;
    picture.height = image.height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    struct Cleanup {
        WebPPicture& picture;
        WebPMemoryWriter& writer;
        ~Cleanup() {
            WebPPictureFree(&picture);
            WebPMemoryWriterClear(&writer);
        }
    } cleanup{picture, writer};

    bool opaque = true;
    for (std::int32_t i = 0; i < image.pixelCount && opaque; ++i) opaque = image.pixels[i].a == 255;
    const auto* rgba = reinterpret_cast<const std::uint8_t*>(image.pixels);
    const int stride = image.width * 4;
    const int imported = opaque ? WebPPictureImportRGBX(&picture, rgba, stride)
                                : WebPPictureImportRGBA(&picture, rgba, stride);
    if (!imported) throw Error("not enough memory to encode the WebP picture");
    if (!WebPEncode(&config, &picture))
        throw Error("WebP encoding failed (error " + std::to_string(static_cast<int>(picture.error_code)) + ")");

    if (metadata.iccProfile.empty()) {
        out.insert(out.end(), writer.mem, writer.mem + writer.size);
        return;
    }
    // The profile goes into its own chunk, beside the picture's.
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
    if (!mux) throw Error("not enough memory to encode the WebP picture");
    const WebPData bitstream{writer.mem, writer.size};
    const WebPData icc{metadata.iccProfile.data(), metadata.iccProfile.size()};
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxSetImage(mux.get(), &bitstream, 0) != WEBP_MUX_OK ||
        WebPMuxSetChunk(mux.get(), "ICCP", &icc, 0) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        throw Error("WebP encoding failed: the ICC profile chunk could not be added");
    }
    out.insert(out.end(), assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
}

}  // namespace img::codec
