// JPEG XL through libjxl: a bare codestream or the container. Reading gives
// the first frame, upright by the file's orientation, as 8-bit r, g, b, a in
// the colour space of the file's data; its ICC profile where that space is
// not sRGB; its EXIF and XMP boxes. The library's threads are the
// scheduler's workers.
//
// Writing: -quality q maps to the butteraugli distance d = 0.1 + (100 - q) *
// 0.09 for q >= 30 and d = 6.4 + (30 - q) * 0.5 below (q 90 is d 1.0); 100 is
// lossless, pixels and alpha as they are. A picture whose alpha is all 255
// has no alpha channel.
#include <jxl/decode.h>
#include <jxl/encode.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/budgets.h"
#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/library_lines.h"
#include "codec/metadata.h"
#include "core/owned.h"
#include "codec/registry.h"
#include "core/parallel.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

using Decoder = Owned<JxlDecoder, JxlDecoderDestroy>;

// Under a limit on the process's address space (ulimit -v), libjxl runs on
// the calling thread alone: each further thread may open a heap of its own
// in the C library, a reservation of addresses nothing here can count
// beforehand, and libjxl aborts where one of its buffers then cannot be had.
// Its pixels are the same on any number of threads.
bool addressSpaceLimited() {
#ifdef _WIN32
    return false;
#else
    static const bool limited = [] {
        rlimit limit{};
        return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    }();
    return limited;
#endif
}

// Runs libjxl's ranges on the scheduler: at most as many blocks as threads,
// each with a thread slot of its own for the library's per-thread state.
JxlParallelRetCode runOnScheduler(void*, void* opaque, JxlParallelRunInit init, JxlParallelRunFunction run,
                                  std::uint32_t start, std::uint32_t end) {
    const std::int64_t count = std::int64_t{end} - start;
    if (count <= 0) return init(opaque, 1) == 0 ? 0 : -1;
    if (addressSpaceLimited()) {
        if (init(opaque, 1) != 0) return -1;
        for (std::uint32_t v = start; v < end; ++v) run(opaque, v, 0);
        return 0;
    }
    const int threads = static_cast<int>(std::min<std::int64_t>(std::max(threadCount(), 1), count));
    if (init(opaque, static_cast<std::size_t>(threads)) != 0) return -1;
    std::vector<std::atomic<bool>> busy(static_cast<std::size_t>(threads));
    parallelFor(count, (count + threads - 1) / threads, [&](std::int64_t begin, std::int64_t stop) {
        std::size_t slot = 0;
        for (bool claimed = false; !claimed;) {
            for (slot = 0; slot < busy.size(); ++slot) {
                bool expected = false;
                if (busy[slot].compare_exchange_strong(expected, true)) {
                    claimed = true;
                    break;
                }
            }
        }
        for (std::int64_t v = begin; v < stop; ++v) run(opaque, static_cast<std::uint32_t>(start + v), slot);
        busy[slot].store(false);
    });
    return 0;
}

// An EXIF or XMP box larger than this is dropped with a warning.
constexpr std::size_t maxMetadataBox = std::size_t{16} << 20;

[[noreturn]] void damaged(Fault kind, const std::string& why) { throw DecodeError(Format::Jxl, kind, why); }
[[noreturn]] void encodeFailed(const std::string& why) { throw EncodeError(Format::Jxl, Fault::Refused, why); }

// What libjxl allocates through its memory manager, counted and refused past
// the allowance: the library then fails with an error of its own where it
// would otherwise go on to an allocation it cannot survive.
struct Allowance {
    std::atomic<std::size_t> left;
    explicit Allowance(std::size_t bytes) : left(bytes) {}
};
// Each block carries its size in front, kept to the alignment malloc gives.
constexpr std::size_t blockHeader = alignof(std::max_align_t);

void* allocate(void* opaque, std::size_t size) {
    auto& allowance = *static_cast<Allowance*>(opaque);
    if (size > SIZE_MAX - blockHeader) return nullptr;
    std::size_t left = allowance.left.load();
    do {
        if (size > left) return nullptr;
    } while (!allowance.left.compare_exchange_weak(left, left - size));
    auto* block = static_cast<unsigned char*>(std::malloc(size + blockHeader));
    if (!block) {
        allowance.left.fetch_add(size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + blockHeader;
}

void release(void* opaque, void* address) {
    if (!address) return;
    auto* block = static_cast<unsigned char*>(address) - blockHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<Allowance*>(opaque)->left.fetch_add(size);
    std::free(block);
}

// What libjxl's encoder takes at most beside the picture, a pixel (its
// lossless and slower lossy efforts work on several float copies).
constexpr std::int64_t jxlEncodeBytesPerPixel = 80;

JxlMemoryManager managerOf(Allowance& allowance) { return JxlMemoryManager{&allowance, allocate, release}; }

// The cost model's heap for a picture of this many pixels.
std::size_t budgetFor(std::int64_t pixels) {
    return static_cast<std::size_t>(4 * 4 * pixels) + (std::size_t{64} << 20);
}

// Most of libjxl's buffers bypass its memory manager, and it cannot survive
// failing to get one. Address space for its working set is asked for once
// before it starts and given back at once, so that too little memory is an
// error here rather than the library's abort: the set, the cost model's 64
// MiB more, and a heap the calling thread may open for its blocks (the C
// library reserves 64 MiB of addresses for one, 1 MiB on 32-bit systems).
// The space is mapped, not allocated: nothing is touched, and no heap
// counts it.
void requireMemory(std::size_t bytes, const char* what) {
    const std::size_t heap = sizeof(void*) >= 8 ? std::size_t{64} << 20 : std::size_t{1} << 20;
    const std::size_t span = bytes + (std::size_t{64} << 20) + heap;
#ifdef _WIN32
    void* block = VirtualAlloc(nullptr, span, MEM_RESERVE, PAGE_NOACCESS);
    if (block) VirtualFree(block, 0, MEM_RELEASE);
#else
    void* block = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) block = nullptr;
    if (block) munmap(block, span);
#endif
    if (!block) throw OutOfMemory(std::string("not enough memory to ") + what + " the JPEG XL picture");
}

// What the headers tell before anything is decoded: the frames libjxl
// blends into the first picture shown (1 for a picture of one frame), and
// the codestream's own orientation (libjxl reports 1 once it applies it).
struct Headers {
    int layers = 1;
    int orientation = 1;
};

Headers readHeaders(const std::uint8_t* data, std::size_t size) {
    Allowance allowance(std::size_t{64} << 20);
    const JxlMemoryManager manager = managerOf(allowance);
    Decoder decoder(JxlDecoderCreate(&manager));
    if (!decoder) throw OutOfMemory("not enough memory to decode the JPEG XL picture");
    JxlDecoder* d = decoder.get();
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        JxlDecoderSetCoalescing(d, JXL_FALSE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d, data, size) != JXL_DEC_SUCCESS)
        damaged(Fault::Unsupported, "the JPEG XL library refused its settings");
    Headers headers;
    for (int layers = 0;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        JxlBasicInfo info;
        JxlFrameHeader header;
        if (status == JXL_DEC_BASIC_INFO && JxlDecoderGetBasicInfo(d, &info) == JXL_DEC_SUCCESS) {
            headers.orientation = static_cast<int>(info.orientation);
            continue;
        }
        // The decoder proper says what is wrong with the file.
        if (status != JXL_DEC_FRAME || JxlDecoderGetFrameHeader(d, &header) != JXL_DEC_SUCCESS) break;
        headers.layers = ++layers;
        if (header.is_last || header.duration > 0) break;
    }
    return headers;
}

bool isSrgb(const JxlColorEncoding& c) {
    return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY) &&
           c.white_point == JXL_WHITE_POINT_D65 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
           (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB);
}

// The file's butteraugli distance for a quality, by the rule above.
float distanceOf(int quality) {
    if (quality >= 30) return 0.1f + static_cast<float>(100 - quality) * 0.09f;
    return 6.4f + static_cast<float>(30 - quality) * 0.5f;
}

}  // namespace

bool detectJxl(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t container[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x0A) return true;
    return size >= 12 && std::memcmp(data, container, 12) == 0;
}

Decoded decodeJxl(const std::uint8_t* data, std::size_t size) {
    if (!detectJxl(data, size)) damaged(Fault::NotAPicture, "not a JPEG XL picture");
    const LibraryLinesOff quiet;
    // Until the picture's size is known, libjxl's own share of the 64 MiB.
    Allowance allowance(std::size_t{64} << 20);
    const JxlMemoryManager manager = managerOf(allowance);
    Decoder decoder(JxlDecoderCreate(&manager));
    if (!decoder) throw OutOfMemory("not enough memory to decode the JPEG XL picture");
    JxlDecoder* d = decoder.get();
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE |
                                         JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(d, runOnScheduler, nullptr) != JXL_DEC_SUCCESS ||
        // Pixels carry straight alpha, whatever the file stores.
        JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d, data, size) != JXL_DEC_SUCCESS)
        damaged(Fault::Unsupported, "the JPEG XL library refused its settings");
    // The input is left open: a file that ends early then asks for more
    // rather than failing with a line of the library's on standard error.
    // After the picture, that request is the file's end.

    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Decoded decoded;
    decoded.format = Format::Jxl;
    ImagePtr image;
    std::int64_t width = 0, height = 0;
    bool animated = false, pictureDone = false;
    // The box being gathered (EXIF or XMP), its bytes so far.
    std::vector<std::uint8_t>* box = nullptr;
    std::vector<std::uint8_t> exif;
    std::size_t boxUsed = 0;
    const auto endBox = [&] {
        if (!box) return;
        const std::size_t left = JxlDecoderReleaseBoxBuffer(d);
        box->resize(box->size() - left);
        box = nullptr;
    };
    const auto finish = [&] {
        endBox();
        // An EXIF box starts with the offset of its TIFF header.
        if (exif.size() >= 4) {
            const std::uint32_t offset = std::uint32_t{exif[0]} << 24 | std::uint32_t{exif[1]} << 16 |
                                         std::uint32_t{exif[2]} << 8 | exif[3];
            if (offset <= exif.size() - 4)
                decoded.metadata.exif = exifBlock(exif.data() + 4 + offset, exif.size() - 4 - offset);
        }
        checkMetadata(decoded.metadata);
        decoded.image = std::move(image);
        return std::move(decoded);
    };
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        if (status == JXL_DEC_ERROR) {
            if (allowance.left.load() < (std::size_t{1} << 20))
                throw OutOfMemory("not enough memory to decode the JPEG XL picture");
            damaged(Fault::Invalid, "damaged JPEG XL file");
        }
        if (status == JXL_DEC_NEED_MORE_INPUT) {
            if (pictureDone) return finish();
            damaged(Fault::Truncated, "the JPEG XL file ends early");
        }
        if (status == JXL_DEC_BOX) {
            endBox();
            JxlBoxType type;
            if (JxlDecoderGetBoxType(d, type, JXL_TRUE) != JXL_DEC_SUCCESS) damaged(Fault::Invalid, "damaged JPEG XL file");
            if (std::memcmp(type, "Exif", 4) == 0 && exif.empty()) box = &exif;
            if (std::memcmp(type, "xml ", 4) == 0 && decoded.metadata.xmp.empty()) box = &decoded.metadata.xmp;
            if (box) {
                box->resize(4096);
                boxUsed = 0;
                JxlDecoderSetBoxBuffer(d, box->data(), box->size());
            }
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            // Grown as its bytes come, up to the metadata limit.
            boxUsed = box->size() - JxlDecoderReleaseBoxBuffer(d);
            if (box->size() >= maxMetadataBox) {
                decoded.metadata.warnings.push_back("a JPEG XL metadata box larger than " +
                                                    std::to_string(maxMetadataBox >> 20) + " MB is dropped");
                box->clear();
                box = nullptr;
                continue;
            }
            box->resize(box->size() * 2);
            JxlDecoderSetBoxBuffer(d, box->data() + boxUsed, box->size() - boxUsed);
        } else if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) damaged(Fault::Invalid, "damaged JPEG XL file");
            animated = info.have_animation;
            // What the codestream itself holds, for -info.
            decoded.metadata.bitsPerSample = static_cast<int>(std::max(info.bits_per_sample, 1u));
            const Headers headers = readHeaders(data, size);
            decoded.metadata.orientation = headers.orientation;
            // Orientations 5..8 turn the picture a quarter: its sides swap.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            width = turned ? info.ysize : info.xsize;
            height = turned ? info.xsize : info.ysize;
            checkedPixelCount(width, height);
            if (width < 1 || height < 1) damaged(Fault::Invalid, "damaged JPEG XL file: the picture has no size");
            const std::int64_t pixels = width * height;
            const int layers = headers.layers;
            const std::int64_t composed = layers > 1 ? jxlLayerBytesPerPixel(layers) * pixels : 0;
            if (layers > 1 && composed + 4 * pixels > static_cast<std::int64_t>(budgetFor(pixels)))
                damaged(Fault::Invalid, "JPEG XL picture of " + std::to_string(layers) + " layers on " +
                                            std::to_string(info.xsize) + " x " + std::to_string(info.ysize) +
                                            " pixels: composing it would take more than 4 x the picture + 64 MB "
                                            "(the layer limit)");
            const std::int64_t channels = std::int64_t{info.num_color_channels} + info.num_extra_channels;
            allowance.left.store(budgetFor(pixels));
            requireMemory(static_cast<std::size_t>(
                              std::max(composed, 4 * (channels + 1) * pixels) + 4 * pixels),
                          "decode");
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            JxlColorEncoding encoding;
            const bool described = JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                                      &encoding) == JXL_DEC_SUCCESS;
            std::size_t n = 0;
            if (!(described && isSrgb(encoding)) &&
                JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &n) == JXL_DEC_SUCCESS &&
                n > 0) {
                decoded.metadata.iccProfile.resize(n);
                if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                   decoded.metadata.iccProfile.data(), n) != JXL_DEC_SUCCESS)
                    damaged(Fault::Invalid, "damaged JPEG XL colour profile");
            }
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // Made once the frame's header has come: a file of a header alone allocates nothing.
            std::size_t needed = 0;
            if (width < 1 || JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS ||
                needed != static_cast<std::size_t>(width * height) * 4)
                damaged(Fault::Invalid, "damaged JPEG XL file: its frame does not match its size");
            image = std::make_unique<Image>(
                Image::uninitialized(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)));
            if (JxlDecoderSetImageOutBuffer(d, &format, image->pixels, needed) != JXL_DEC_SUCCESS)
                damaged(Fault::Invalid, "damaged JPEG XL file");
        } else if (status == JXL_DEC_FULL_IMAGE && image) {
            // The first frame is the picture; a still file goes on to the
            // boxes after its codestream, an animation stops here.
            if (animated) return finish();
            pictureDone = true;
        } else if (status == JXL_DEC_SUCCESS) {
            if (!image) damaged(Fault::Invalid, "the JPEG XL file holds no picture");
            return finish();
        }
    }
}

void encodeJxl(const Image& image, const Metadata& metadata, const WriteOptions& options,
               std::vector<std::uint8_t>& out) {
    if (image.width < 1 || image.height < 1) encodeFailed("a JPEG XL picture cannot be empty");
    const bool lossless = codecOf(Format::Jxl).writesLossless(options);
    bool opaque = true;
    for (std::int32_t i = 0; i < image.pixelCount && opaque; ++i) opaque = image.pixels[i].a == 255;

    const LibraryLinesOff quiet;
    Allowance allowance(budgetFor(image.pixelCount));
    const JxlMemoryManager manager = managerOf(allowance);
    requireMemory(static_cast<std::size_t>(jxlEncodeBytesPerPixel) * static_cast<std::size_t>(image.pixelCount),
                  "encode");
    Owned<JxlEncoder, JxlEncoderDestroy> encoder(JxlEncoderCreate(&manager));
    if (!encoder) throw OutOfMemory("not enough memory to encode the JPEG XL picture");
    JxlEncoder* e = encoder.get();
    const auto ok = [](JxlEncoderStatus s, const char* what) {
        if (s != JXL_ENC_SUCCESS) encodeFailed(std::string("JPEG XL encoding failed: ") + what);
    };
    ok(JxlEncoderSetParallelRunner(e, runOnScheduler, nullptr), "the thread runner");
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(image.width);
    info.ysize = static_cast<std::uint32_t>(image.height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.alpha_bits = opaque ? 0 : 8;
    info.num_extra_channels = opaque ? 0 : 1;
    // Lossless keeps the data in its own colour space, not the encoder's XYB.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    ok(JxlEncoderSetBasicInfo(e, &info), "the picture's size");
    if (!metadata.iccProfile.empty()) {
        ok(JxlEncoderSetICCProfile(e, metadata.iccProfile.data(), metadata.iccProfile.size()), "the ICC profile");
    } else {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        ok(JxlEncoderSetColorEncoding(e, &srgb), "the colour encoding");
    }
    // EXIF (after the offset of its TIFF header, 0) and XMP in boxes of their own.
    if (!metadata.exif.empty() || !metadata.xmp.empty()) {
        ok(JxlEncoderUseBoxes(e), "the metadata boxes");
        if (!metadata.exif.empty()) {
            std::vector<std::uint8_t> exif(4, 0);
            exif.insert(exif.end(), metadata.exif.begin(), metadata.exif.end());
            ok(JxlEncoderAddBox(e, "Exif", exif.data(), exif.size(), JXL_FALSE), "the EXIF box");
        }
        if (!metadata.xmp.empty())
            ok(JxlEncoderAddBox(e, "xml ", metadata.xmp.data(), metadata.xmp.size(), JXL_FALSE), "the XMP box");
        JxlEncoderCloseBoxes(e);
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(e, nullptr);
    if (!settings) throw OutOfMemory("not enough memory to encode the JPEG XL picture");
    if (lossless)
        ok(JxlEncoderSetFrameLossless(settings, JXL_TRUE), "lossless");
    else
        ok(JxlEncoderSetFrameDistance(settings, distanceOf(options.quality)), "the quality");

    const JxlPixelFormat format{opaque ? 3u : 4u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<std::uint8_t> samples;
    const void* pixels = image.pixels;
    std::size_t bytes = static_cast<std::size_t>(image.pixelCount) * 4;
    if (opaque) {
        samples.resize(static_cast<std::size_t>(image.pixelCount) * 3);
        for (std::int32_t i = 0; i < image.pixelCount; ++i) {
            samples[3 * static_cast<std::size_t>(i)] = image.pixels[i].r;
            samples[3 * static_cast<std::size_t>(i) + 1] = image.pixels[i].g;
            samples[3 * static_cast<std::size_t>(i) + 2] = image.pixels[i].b;
        }
        pixels = samples.data();
        bytes = samples.size();
    }
    ok(JxlEncoderAddImageFrame(settings, &format, pixels, bytes), "the frame");
    JxlEncoderCloseInput(e);

    std::vector<std::uint8_t> file(64 * 1024);
    std::size_t used = 0;
    for (;;) {
        std::uint8_t* next = file.data() + used;
        std::size_t room = file.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(e, &next, &room);
        used = static_cast<std::size_t>(next - file.data());
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) encodeFailed("JPEG XL encoding failed");
        file.resize(file.size() * 2);
    }
    out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(used));
}

}  // namespace img::codec
