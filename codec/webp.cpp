// WebP through libwebp: still pictures (lossy, lossless, with alpha) and
// animations, every frame as it is shown on the canvas; the EXIF orientation
// and ICC profile chunks. An animation's canvas may exceed its first frame by
// maxCanvasBackground pixels (codec/budgets.h), and its frames together hold
// at most maxAnimationPixels (image/limits.hpp): both are checked from the file's
// headers, before the library allocates its canvas.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "codec/budgets.h"
#include "codec/codec_error.h"
#include "codec/exif.h"
#include "codec/formats.h"
#include "codec/metadata.h"
#include "codec/orientation.h"
#include "codec/picture_rows.h"
#include "core/owned.h"
#include "codec/registry.h"
#include "image/error.hpp"
#include "image/limits.hpp"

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

[[noreturn]] void damaged(Fault kind, const std::string& why) { throw DecodeError(Format::Webp, kind, why); }
[[noreturn]] void refused(const std::string& why) { throw EncodeError(Format::Webp, Fault::Refused, why); }

// Running out of memory is kept apart from faults of the file, and a file that ends early from one
// that is damaged, so callers can tell the three cases apart.
[[noreturn]] void failedWith(VP8StatusCode status) {
    if (status == VP8_STATUS_OUT_OF_MEMORY) throw OutOfMemory(statusText(status));
    throw DecodeError(Format::Webp, status == VP8_STATUS_NOT_ENOUGH_DATA ? Fault::Truncated : Fault::Invalid,
                      statusText(status));
}

// A chunk's bytes, empty where the file has none.
std::vector<std::uint8_t> chunk(const WebPDemuxer* demux, const char fourcc[4]) {
    std::vector<std::uint8_t> bytes;
    WebPChunkIterator it;
    // Takes the first chunk of that name; the demuxer counts from 1. The iterator points into the
    // file's data, so the bytes are copied out before it is released.
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return bytes;
}

ImagePtr decodeStill(const std::uint8_t* data, std::size_t size, const WebPBitstreamFeatures& features) {
    // A picture that claims far more pixels than its bytes plainly hold (64
    // a byte, past 64 MB of pixels) is decoded once at a small scale first:
    // its whole data is checked at the cost of a few rows, and a file that
    // fails there costs no picture.
    const std::int64_t pixels = std::int64_t{features.width} * features.height;
    // Both tests must hold. A picture of 5000 x 5000 has 25,000,000 pixels, or 100,000,000 bytes,
    // which is past 64 MB; it is probed if its file is smaller than 390,625 bytes.
    if (pixels * 4 > (std::int64_t{64} << 20) && pixels > 64 * static_cast<std::int64_t>(size)) {
        WebPDecoderConfig probe;
        if (!WebPInitDecoderConfig(&probe)) damaged(Fault::Unsupported, "the WebP library is of an incompatible version");
        probe.options.use_scaling = 1;
        // At most 16 a side, and a side already shorter than that keeps its length.
        probe.options.scaled_width = std::min(features.width, 16);
        probe.options.scaled_height = std::min(features.height, 16);
        probe.output.colorspace = MODE_RGBA;
        const VP8StatusCode status = WebPDecode(data, size, &probe);
        // libwebp allocated this small output itself. It is freed before the status is looked at,
        // because failedWith() throws.
        WebPFreeDecBuffer(&probe.output);
        if (status != VP8_STATUS_OK) failedWith(status);
    }
    // The pixels need no clearing: a successful decode writes them all, and after a failure the
    // image is discarded.
    auto image = std::make_unique<Image>(Image::uninitialized(features.width, features.height));
    // Pixel is r, g, b, a in that order: libwebp writes straight into it.
    const std::size_t stride = static_cast<std::size_t>(image->width) * 4;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) damaged(Fault::Unsupported, "the WebP library is of an incompatible version");
    config.output.colorspace = MODE_RGBA;
    // Marks the buffer as the caller's, so WebPFreeDecBuffer() below leaves the image's pixels
    // alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(image->pixels);
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * static_cast<std::size_t>(image->height);
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) failedWith(status);
    return image;
}

// Every frame as the animation shows it: composited on a transparent canvas
// of the animation's size; where firstOnly, the first, the others counted.
void decodeFrames(const WebPData& webpData, const WebPDemuxer* demux, Decoded& decoded, bool firstOnly) {
    // Kept in 64 bits so that the products of width, height and frame count below are not computed
    // in 32.
    const std::int64_t width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const std::int64_t height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    const std::int64_t frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    // Comes before width and height are multiplied below and before the decoder allocates its
    // canvas.
    checkedPixelCount(width, height);
    WebPIterator first;
    // Frames are numbered from 1 in the demuxer. Only the first one's size is needed, so its
    // iterator is released straight after.
    if (frames < 1 || !WebPDemuxGetFrame(demux, 1, &first)) damaged(Fault::Invalid, "damaged WebP animation: it has no frame");
    const std::int64_t firstArea = std::int64_t{first.width} * first.height;
    WebPDemuxReleaseIterator(&first);
    // A canvas of 4000 x 3000 with a first frame of 100 x 100 has 12,000,000 - 10,000 = 11,990,000
    // pixels of background.
    if (width * height - firstArea > maxCanvasBackground)
        damaged(Fault::Invalid, "WebP canvas of " + std::to_string(width) + " x " + std::to_string(height) +
                    " is far larger than its first frame: at most " + std::to_string(maxCanvasBackground) +
                    " pixels of background (the canvas limit)");
    // The total counts every frame even where firstOnly asks for one, so both ways of decoding
    // refuse the same files. 100 frames of 1000 x 1000 count as 100,000,000 pixels. A single frame
    // is left to the checks above.
    if (frames > 1 && frames * width * height > maxAnimationPixels)
        damaged(Fault::Invalid, "WebP animation too large: " + std::to_string(frames) + " frames of " + std::to_string(width) +
                    " x " + std::to_string(height) + " hold more than " + std::to_string(maxAnimationPixels) +
                    " pixels together (the animation limit)");

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) damaged(Fault::Unsupported, "the WebP library is of an incompatible version");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // The decoder keeps pointing at the file's bytes, so webpData's data must outlive it.
    Owned<WebPAnimDecoder, WebPAnimDecoderDelete> decoder(WebPAnimDecoderNew(&webpData, &options));
    if (!decoder) damaged(Fault::Invalid, "damaged WebP animation");
    decoded.frames.loops = static_cast<std::int32_t>(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
    // The end of the frame before, from which each delay is taken: timestamps of 100, 250 and 300
    // give delays of 100, 150 and 50 milliseconds.
    int previous = 0;
    for (std::int64_t k = 0; k < frames; ++k) {
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
            damaged(Fault::Invalid, "damaged WebP animation: frame " + std::to_string(k) + " does not decode");
        Image frame = Image::uninitialized(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        // The canvas belongs to the decoder and is drawn over by the next call, so each frame
        // needs a copy of its own.
        if (frame.pixelCount) std::memcpy(frame.pixels, canvas, static_cast<std::size_t>(frame.pixelCount) * 4);
        // A frame's timestamp is when it ends.
        decoded.frames.delays.push_back(timestamp - previous);
        previous = timestamp;
        // The first frame becomes the main image and the others go to moreFrames, while delays has
        // an entry for each frame including the first.
        if (k == 0)
            decoded.image = std::make_unique<Image>(std::move(frame));
        else
            decoded.frames.moreFrames.push_back(std::move(frame));
        if (firstOnly) {
            // Of 12 frames, 11 are reported as not read.
            decoded.frames.framesNotRead = static_cast<std::size_t>(frames - 1);
            break;
        }
    }
}

// Shared by still pictures and animations, so that the same options mean the same compression in
// both.
WebPConfig configOf(const WriteOptions& options) {
    const bool lossless = codecOf(Format::Webp).writesLossless(options);
    WebPConfig config;
    if (!WebPConfigInit(&config)) refused("the WebP library is of an incompatible version");
    config.lossless = lossless ? 1 : 0;
    // Lossless keeps the colour under transparent pixels too: what is written reads back.
    config.exact = lossless ? 1 : 0;
    // For lossless pictures libwebp reads quality as effort, not as loss, so the user's setting is
    // not used there.
    config.quality = lossless ? 75.0f : static_cast<float>(options.quality);
    config.method = 4;
    config.thread_level = 0;
    return config;
}

// Declared ahead because encodeAnimation() calls it and its body comes after encodeWebp().
void addChunks(const WebPData& file, const Metadata& metadata, bool bitstream, std::vector<std::uint8_t>& out);

// The frames on a canvas of the largest frame's size, each at its top left
// corner, shown for its delay; loops as the animation plays them.
void encodeAnimation(const Image& image, const Metadata& metadata, const WriteOptions& options,
                     const WebPConfig& config, std::vector<std::uint8_t>& out) {
    // Pointers only: the frames stay in the caller's image and options, with the main picture
    // first.
    std::vector<const Image*> frames{&image};
    for (const Image& f : options.moreFrames()) frames.push_back(&f);
    // Width and height are taken separately, so the canvas may match no single frame: 300 x 200
    // and 100 x 400 give 300 x 400.
    int width = 0, height = 0;
    for (const Image* f : frames) {
        if (f->width < 1 || f->height < 1) refused("a WebP picture cannot be empty");
        width = std::max(width, f->width);
        height = std::max(height, f->height);
    }
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        refused("animation too large for WebP: " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels (at most " + std::to_string(WEBP_MAX_DIMENSION) + " per side)");
    WebPAnimEncoderOptions animOptions;
    if (!WebPAnimEncoderOptionsInit(&animOptions)) refused("the WebP library is of an incompatible version");
    // Zero means endless in WebP, and negative counts are turned into it.
    animOptions.anim_params.loop_count = std::max(options.loops(), 0);
    // Keeps the encoder from choosing lossy or lossless frame by frame, so the choice made in
    // config holds for them all.
    animOptions.allow_mixed = 0;
    Owned<WebPAnimEncoder, WebPAnimEncoderDelete> encoder(WebPAnimEncoderNew(width, height, &animOptions));
    if (!encoder) throw OutOfMemory("not enough memory to encode the WebP animation");
    int timestamp = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        Image canvas(width, height);
        // Cleared for each frame, so the area a smaller frame does not cover is transparent rather
        // than showing the frame before.
        std::fill_n(canvas.pixels, canvas.pixelCount, Pixel{0, 0, 0, 0});
        for (std::int32_t y = 0; y < frames[k]->height; ++y)
            std::memcpy(&canvas.at(0, y), &frames[k]->at(0, y), static_cast<std::size_t>(frames[k]->width) * 4);
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) refused("the WebP library is of an incompatible version");
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        // Releases the pixels that the import allocates, at the end of each round and also when
        // one of the calls below throws.
        const Owned<WebPPicture, WebPPictureFree> held(&picture);
        if (!WebPPictureImportRGBA(&picture, reinterpret_cast<const std::uint8_t*>(canvas.pixels), width * 4))
            throw OutOfMemory("not enough memory to encode the WebP animation");
        // The encoder wants the time a frame begins, so the timestamp is moved on only after the
        // frame is added.
        if (!WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config))
            refused("WebP animation encoding failed: " + std::string(WebPAnimEncoderGetError(encoder.get())));
        // Frames without a delay of their own last 100 ms, and negative delays count as 0. With
        // delays of 40 and 60 for three frames, they start at 0, 40 and 100 and the animation ends
        // at 200.
        timestamp += k < options.delays().size() ? std::max(options.delays()[k], 0) : 100;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    // The call with a null frame marks the end; its timestamp gives the last frame its duration.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &assembled)) {
        WebPDataClear(&assembled);
        refused("WebP animation encoding failed: " + std::string(WebPAnimEncoderGetError(encoder.get())));
    }
    // Frees the assembled file on every way out from here, also if appending to out throws. On the
    // failure path above it is cleared by hand, since this guard does not exist yet.
    struct Clear {
        WebPData& d;
        ~Clear() { WebPDataClear(&d); }
    } clear{assembled};
    if (metadata.iccProfile.empty() && metadata.exif.empty() && metadata.xmp.empty())
        out.insert(out.end(), assembled.bytes, assembled.bytes + assembled.size);
    else
        addChunks(assembled, metadata, false, out);
}

}  // namespace

bool detectWebp(const std::uint8_t* data, std::size_t size) {
    // The length is tested first, so that the 12 bytes compared here, and the size field
    // decodeFile() reads from bytes 4 to 7, are within the data.
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

namespace {

Decoded decodeFile(const std::uint8_t* data, std::size_t size, bool firstOnly) {
    if (!detectWebp(data, size)) damaged(Fault::NotAPicture, "not a WebP picture");
    // A file shorter than its RIFF header says ends early: refused before
    // anything of the picture's claimed size is allocated.
    const std::uint32_t riffSize = std::uint32_t{data[4]} | std::uint32_t{data[5]} << 8 |
                                   std::uint32_t{data[6]} << 16 | std::uint32_t{data[7]} << 24;
    // The RIFF size leaves out its own 8 byte header: a field of 1000 needs a file of 1008 bytes.
    // The sum is made in 64 bits so that it cannot wrap, and extra bytes after the end are
    // accepted.
    if (std::uint64_t{riffSize} + 8 > size) failedWith(VP8_STATUS_NOT_ENOUGH_DATA);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) failedWith(status);
    // The canvas size, before anything of that size is allocated here or in libwebp.
    checkedPixelCount(features.width, features.height);

    Decoded decoded;
    decoded.format = Format::Webp;
    const WebPData webpData{data, size};
    // May be null if the container cannot be parsed. An animation is refused then, while a still
    // picture is decoded without its metadata.
    Owned<WebPDemuxer, WebPDemuxDelete> demux(WebPDemux(&webpData));
    if (features.has_animation) {
        if (!demux) damaged(Fault::Invalid, "damaged WebP animation");
        decodeFrames(webpData, demux.get(), decoded, firstOnly);
    } else {
        decoded.image = decodeStill(data, size, features);
    }
    if (demux) {
        Metadata& m = decoded.metadata;
        m.iccProfile = chunk(demux.get(), "ICCP");
        const std::vector<std::uint8_t> exif = chunk(demux.get(), "EXIF");
        // exifBlock() runs first because the orientation below is read from its result, not from
        // the raw chunk.
        m.exif = exifBlock(exif.data(), exif.size());
        m.xmp = chunk(demux.get(), "XMP ");
        checkMetadata(m);
        m.orientation = exifOrientation(m.exif.data(), m.exif.size());
        decoded.image = applyOrientation(std::move(decoded.image), m.orientation);
        // Later frames are turned the same way as the first, or they would no longer match it.
        // Each is moved into a pointer for applyOrientation() and moved back out.
        for (Image& frame : decoded.frames.moreFrames)
            frame = std::move(*applyOrientation(std::make_unique<Image>(std::move(frame)), m.orientation));
    }
    return decoded;
}

// Fixes the flag, so that this and decodeWebp() have the same signature and decodeRowsWebp() can
// pass either one as a function.
Decoded decodeFirstFrame(const std::uint8_t* data, std::size_t size) { return decodeFile(data, size, true); }

}  // namespace

Decoded decodeWebp(const std::uint8_t* data, std::size_t size) { return decodeFile(data, size, false); }

void decodeRowsWebp(ByteSource& in, const DecodeOptions& options, RowSink& out) {
    decodeWholeWith(options.next.firstFrameOnly ? decodeFirstFrame : decodeWebp, in, out);
}

void encodeWebp(const Image& image, const Metadata& metadata, const WriteOptions& options,
                std::vector<std::uint8_t>& out) {
    if (image.width < 1 || image.height < 1) refused("a WebP picture cannot be empty");
    if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
        refused("picture too large for WebP: " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels (at most " + std::to_string(WEBP_MAX_DIMENSION) +
                    " per side)");
    const bool lossless = codecOf(Format::Webp).writesLossless(options);
    const WebPConfig config = configOf(options);
    // Any further frame turns the output into an animation, which checks the frames' sizes again
    // and takes its own canvas size from the largest.
    if (!options.moreFrames().empty()) return encodeAnimation(image, metadata, options, config, out);

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) refused("the WebP library is of an incompatible version");
    // Lossless coding works on ARGB pixels, lossy on YUV; with 0 the import converts to YUV
    // directly.
    picture.use_argb = lossless ? 1 : 0;
    picture.width = image.width;
    picture.height = image.height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // The encoded bytes gather in memory that writer owns and enlarges as needed.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // Declared once both structs are initialised, so it can free them on each return and throw
    // below.
    struct Cleanup {
        WebPPicture& picture;
        WebPMemoryWriter& writer;
        ~Cleanup() {
            WebPPictureFree(&picture);
            WebPMemoryWriterClear(&writer);
        }
    } cleanup{picture, writer};

    bool opaque = true;
    // Stops at the first pixel that is not fully opaque, so only an opaque picture is scanned to
    // its end.
    for (std::int32_t i = 0; i < image.pixelCount && opaque; ++i) opaque = image.pixels[i].a == 255;
    const auto* rgba = reinterpret_cast<const std::uint8_t*>(image.pixels);
    const int stride = image.width * 4;
    // The RGBX import passes over the fourth byte, so an opaque picture is encoded without an
    // alpha plane.
    const int imported = opaque ? WebPPictureImportRGBX(&picture, rgba, stride)
                                : WebPPictureImportRGBA(&picture, rgba, stride);
    if (!imported) throw OutOfMemory("not enough memory to encode the WebP picture");
    if (!WebPEncode(&config, &picture))
        refused("WebP encoding failed (error " + std::to_string(static_cast<int>(picture.error_code)) + ")");

    // With nothing to attach, the encoder's output is already a complete file and needs no
    // container work.
    if (metadata.iccProfile.empty() && metadata.exif.empty() && metadata.xmp.empty()) {
        out.insert(out.end(), writer.mem, writer.mem + writer.size);
        return;
    }
    // The WebPData only points at writer's memory, which stays valid until Cleanup runs after this
    // call.
    addChunks(WebPData{writer.mem, writer.size}, metadata, true, out);
}

namespace {

// The file with its profile and metadata in chunks of their own, beside the picture's.
void addChunks(const WebPData& file, const Metadata& metadata, bool bitstream, std::vector<std::uint8_t>& out) {
    // With bitstream, file is one encoded picture to be put into a new container; otherwise it is
    // a finished animation, which is parsed so that its frames are kept.
    Owned<WebPMux, WebPMuxDelete> mux(bitstream ? WebPMuxNew() : WebPMuxCreate(&file, 1));
    if (!mux) throw OutOfMemory("not enough memory to encode the WebP picture");
    // The 0 asks libwebp not to copy: file's bytes have to stay in place until the container is
    // assembled.
    bool added = !bitstream || WebPMuxSetImage(mux.get(), &file, 0) == WEBP_MUX_OK;
    for (const auto& [fourcc, block] : {std::pair{"ICCP", &metadata.iccProfile}, std::pair{"EXIF", &metadata.exif},
                                        std::pair{"XMP ", &metadata.xmp}}) {
        const WebPData data{block->data(), block->size()};
        // Empty blocks get no chunk. After the first failure added stays false and the rest are
        // skipped. These blocks are not copied either, so metadata must outlive the assembly.
        if (added && !block->empty()) added = WebPMuxSetChunk(mux.get(), fourcc, &data, 0) == WEBP_MUX_OK;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    // Assembling writes out the container with its chunks in the order WebP asks for, and it is
    // not tried if a chunk was refused.
    if (!added || WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        refused("WebP encoding failed: the profile or metadata chunks could not be added");
    }
    out.insert(out.end(), assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
}

}  // namespace

}  // namespace img::codec
