// HEIC (HEVC) and AVIF (AV1) through libheif: the primary image, turned
// upright by the file's own rotation and mirror boxes (a HEIF file's EXIF
// orientation only repeats them, so it is not applied again), with its ICC
// profile and its EXIF and XMP items.
//
// Writing: -quality is the encoder's quality 1..100; 100 is lossless, in
// 4:4:4 with the identity matrix (the pixels go in as r, g, b and come back
// the same). A picture with alpha other than 255 gets an alpha plane.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "codec/budgets.h"
#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/heif_items.h"
#include "codec/metadata.h"
#include "core/owned.h"
#include "codec/registry.h"
#include "core/parallel.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

using Context = Owned<heif_context, heif_context_free>;
using Handle = Owned<heif_image_handle, heif_image_handle_release>;
using Picture = Owned<heif_image, heif_image_release>;

// libheif's reason, without the line ends some of its messages carry.
std::string reasonOf(const heif_error& error) {
    std::string reason = error.message && *error.message ? error.message : "error " + std::to_string(error.code);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

// A failure while reading: libheif's kind of fault, told as ours.
void check(const heif_error& error, const char* what, Format format) {
    if (error.code == heif_error_Ok) return;
    // libheif reports its security limits as allocation failures, and says so.
    if (error.subcode == heif_suberror_Security_limit_exceeded) {
        std::string reason = reasonOf(error);
        if (const std::string told = "Memory allocation error: "; reason.rfind(told, 0) == 0) reason.erase(0, told.size());
        throw DecodeError(format, Fault::Invalid,
                          std::string(what) + ": beyond libheif's security limits (" + std::to_string(maxHeifSide) +
                              " pixels a side, and the memory one plane may take): " + reason);
    }
    if (error.code == heif_error_Memory_allocation_error) throw OutOfMemory("not enough memory for the HEIF picture");
    const bool cut = error.subcode == heif_suberror_End_of_data;
    const Fault kind = cut ? Fault::Truncated
                       : error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype
                           ? Fault::Unsupported
                           : Fault::Invalid;
    throw DecodeError(format, kind, std::string(cut ? "the HEIF file ends early" : what) + ": " + reasonOf(error));
}

// A failure while writing.
void checkWrite(const heif_error& error, const std::string& what, Format format) {
    if (error.code == heif_error_Ok) return;
    if (error.code == heif_error_Memory_allocation_error) throw OutOfMemory("not enough memory for the HEIF picture");
    throw EncodeError(format, Fault::Refused, what + ": " + reasonOf(error));
}

// A grid's picture, priced before libheif makes its canvas: it may hold at
// most maxHeifGridPixelsPerByte pixels a byte of the file.
void checkGrid(const std::uint8_t* data, std::size_t size, std::int64_t width, std::int64_t height, Format format) {
    const HeifItems items = heifItems(data, size);
    if (items.type != "grid" && items.type != "iovl") return;
    for (std::size_t k = 0; k < items.references.size(); ++k)
        if (items.typeOf(items.references[k]).empty())
            throw DecodeError(format, Fault::Invalid,
                              "damaged HEIF file: tile " + std::to_string(k + 1) + " of the grid names item " +
                                  std::to_string(items.references[k]) + ", which the file does not hold");
    const std::int64_t allowed = maxHeifGridPixelsPerByte * static_cast<std::int64_t>(size) + (std::int64_t{1} << 22);
    // The canvas is made as the grid's own description says (each side at
    // most 2^32 - 1, so a product is compared by division).
    const auto over = [allowed](std::int64_t w, std::int64_t h) { return w > 0 && h > allowed / w; };
    if (over(items.gridWidth, items.gridHeight) && !over(width, height)) {
        width = items.gridWidth;
        height = items.gridHeight;
    }
    if (over(width, height))
        throw DecodeError(format, Fault::Invalid,
                          "HEIF grid of " + std::to_string(items.references.size()) + " tiles for a picture of " +
                              std::to_string(width) + " x " + std::to_string(height) + " in " + std::to_string(size) +
                              " bytes: more than " + std::to_string(maxHeifGridPixelsPerByte) +
                              " pixels a byte of the file (the grid limit)");
}

// The brand at bytes 8..11 of an ISO base media file, after "ftyp" at 4..7.
bool brandIs(const std::uint8_t* data, std::size_t size, std::initializer_list<const char*> brands) {
    // Twelve bytes cover the box size, "ftyp" and the major brand, so neither comparison reads
    // past the end of a shorter buffer.
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
    // Exactly four bytes are compared, so each brand in the list must have four characters. Only
    // the major brand counts here; the compatible brands that follow it are not looked at.
    return std::any_of(brands.begin(), brands.end(),
                       [&](const char* b) { return std::memcmp(data + 8, b, 4) == 0; });
}

// AV1 is decoded by libaom where libheif has it: it runs on the calling
// thread, where dav1d starts a pool of its own (only the scheduler makes
// threads). Both give the same pixels: AV1 decoding is exact.
bool haveAomDecoder() {
    // The static is initialised once, on first use, and the language makes that wait for
    // concurrent callers. The decoder list is therefore searched a single time per process.
    static const bool have = [] {
        const heif_decoder_descriptor* decoders[16];
        // The call writes at most 16 descriptors, matching the array, and returns how many it
        // stored; the loop reads no further than that.
        const int n = heif_get_decoder_descriptors(heif_compression_AV1, decoders, 16);
        for (int k = 0; k < n; ++k)
            if (const char* id = heif_decoder_descriptor_get_id_name(decoders[k]); id && std::strcmp(id, "aom") == 0)
                return true;
        return false;
    }();
    return have;
}

// The first metadata item of the type (and content type) given, empty where
// there is none.
std::vector<std::uint8_t> firstBlock(const heif_image_handle* handle, const char* type, const char* contentType) {
    // A null contentType accepts any item of the type. The "Exif" lookup uses that, while "mime"
    // items need their content type to tell XMP from other data.
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    // With no items the vector is empty, so the listing call is skipped and the loop below does
    // not run.
    const int listed = count > 0 ? heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count) : 0;
    for (int k = 0; k < listed; ++k) {
        const char* content = heif_image_handle_get_metadata_content_type(handle, ids[static_cast<std::size_t>(k)]);
        // When a content type is wanted, an item that states none counts as no match.
        if (contentType && (!content || std::strcmp(content, contentType) != 0)) continue;
        std::vector<std::uint8_t> bytes(heif_image_handle_get_metadata_size(handle, ids[static_cast<std::size_t>(k)]));
        // A failed read gives an empty result at once instead of trying later items, so unreadable
        // metadata is treated as absent and does not stop the picture from decoding.
        if (heif_image_handle_get_metadata(handle, ids[static_cast<std::size_t>(k)], bytes.data()).code != heif_error_Ok)
            return {};
        return bytes;
    }
    return {};
}

// EXIF (after its 4-byte offset to the TIFF header) and XMP.
void readBlocks(const heif_image_handle* handle, Metadata& metadata) {
    const std::vector<std::uint8_t> exif = firstBlock(handle, "Exif", nullptr);
    if (exif.size() >= 4) {
        // The offset is stored big-endian and counts from the byte after itself. In a 20-byte item
        // starting 0, 0, 0, 6 the TIFF header begins at byte 10 and 10 bytes are passed on.
        const std::uint32_t offset = std::uint32_t{exif[0]} << 24 | std::uint32_t{exif[1]} << 16 |
                                     std::uint32_t{exif[2]} << 8 | exif[3];
        // The subtraction cannot wrap because the size is at least 4 here. Comparing this way
        // round also avoids adding to an offset taken from the file, and an offset past the end
        // leaves the EXIF empty.
        if (offset <= exif.size() - 4) metadata.exif = exifBlock(exif.data() + 4 + offset, exif.size() - 4 - offset);
    }
    metadata.xmp = firstBlock(handle, "mime", "application/rdf+xml");
}

Decoded decodeHeifFile(const std::uint8_t* data, std::size_t size, Format format) {
    if (size > static_cast<std::size_t>(INT32_MAX))
        throw DecodeError(format, Fault::Unsupported, "the HEIF file is too large");
    Context context(heif_context_alloc());
    if (!context) throw OutOfMemory("not enough memory for the HEIF picture");
    // The library keeps its own bound on a side, within ours.
    heif_context_set_maximum_image_size_limit(context.get(), maxHeifSide);
    // Threads are the scheduler's alone.
    heif_context_set_max_decoding_threads(context.get(), 0);
    check(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr), "damaged HEIF file", format);

    heif_image_handle* rawHandle = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &rawHandle), "damaged HEIF file", format);
    Handle handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width < 1 || height < 1) throw DecodeError(format, Fault::Invalid, "damaged HEIF file: the picture has no size");
    checkedPixelCount(width, height);
    checkGrid(data, size, width, height, format);

    Decoded decoded;
    decoded.format = format;
    // A profile of the 'prof' or 'rICC' kind is an ICC profile; 'nclx' is not.
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle.get());
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const std::size_t n = heif_image_handle_get_raw_color_profile_size(handle.get());
        decoded.metadata.iccProfile.resize(n);
        if (n) check(heif_image_handle_get_raw_color_profile(handle.get(), decoded.metadata.iccProfile.data()),
                     "damaged HEIF colour profile", format);
    }

    readBlocks(handle.get(), decoded.metadata);
    checkMetadata(decoded.metadata);
    decoded.metadata.bitsPerSample = std::max(heif_image_handle_get_luma_bits_per_pixel(handle.get()), 1);

    Owned<heif_decoding_options, heif_decoding_options_free> options(heif_decoding_options_alloc());
    if (!options) throw OutOfMemory("not enough memory for the HEIF picture");
    options->ignore_transformations = 0;
    if (format == Format::Avif && haveAomDecoder()) options->decoder_id = "aom";
    heif_image* rawImage = nullptr;
    check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()),
          "damaged HEIF picture", format);
    Picture picture(rawImage);
    const int outWidth = heif_image_get_width(picture.get(), heif_channel_interleaved);
    const int outHeight = heif_image_get_height(picture.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
    if (!plane || outWidth < 1 || outHeight < 1 || stride < outWidth * 4)
        throw DecodeError(format, Fault::Invalid, "damaged HEIF picture: it decodes to no pixels");
    checkedPixelCount(outWidth, outHeight);
    auto image = std::make_unique<Image>(Image::uninitialized(outWidth, outHeight));
    for (int y = 0; y < outHeight; ++y)
        std::memcpy(&image->at(0, y), plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    static_cast<std::size_t>(outWidth) * 4);
    decoded.image = std::move(image);
    return decoded;
}

// What libheif calls damage in a file that ends inside its boxes is the cut.
Decoded decodeHeif(const std::uint8_t* data, std::size_t size, Format format) {
    try {
        return decodeHeifFile(data, size, format);
    } catch (const DecodeError& e) {
        if (e.kind() != Fault::Invalid || !heifBoxesCut(data, size)) throw;
        throw DecodeError(format, Fault::Truncated, e.detail());
    }
}

// One 8-bit plane from one component of every pixel.
void fillPlane(heif_image* picture, heif_channel channel, const Image& image, std::uint8_t Pixel::*component,
               Format format) {
    checkWrite(heif_image_add_plane(picture, channel, image.width, image.height, 8), "cannot make the HEIF picture", format);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture, channel, &stride);
    for (std::int32_t y = 0; y < image.height; ++y) {
        std::uint8_t* row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        const Pixel* p = &image.at(0, y);
        for (std::int32_t x = 0; x < image.width; ++x) row[x] = p[x].*component;
    }
}

// Write callback for heif_context_write. The userdata is the byte vector passed there, and each
// call appends, so output arriving in several pieces keeps its order.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void encodeHeif(const Image& image, const Metadata& metadata, const WriteOptions& options,
                std::vector<std::uint8_t>& out, heif_compression_format compression, const char* name) {
    const Format format = compression == heif_compression_AV1 ? Format::Avif : Format::Heic;
    const auto refuse = [&](const std::string& why) { throw EncodeError(format, Fault::Refused, why); };
    if (image.width < 1 || image.height < 1) refuse(std::string(format == Format::Avif ? "an " : "a ") + name + " picture cannot be empty");
    // HEVC and AV1 pictures are at most 16384 per side in one piece.
    constexpr std::int32_t side = 16384;
    if (image.width > side || image.height > side)
        refuse("picture too large for " + std::string(name) + ": " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels (at most " + std::to_string(side) + " per side)");
    const bool lossless = codecOf(format).writesLossless(options);

    Context context(heif_context_alloc());
    if (!context) throw OutOfMemory("not enough memory for the HEIF picture");
    heif_encoder* rawEncoder = nullptr;
    checkWrite(heif_context_get_encoder_for_format(context.get(), compression, &rawEncoder),
          (std::string("this build's libheif has no ") + name + " encoder").c_str(), format);
    Owned<heif_encoder, heif_encoder_release> encoder(rawEncoder);
    if (lossless) {
        checkWrite(heif_encoder_set_lossless(encoder.get(), 1), "cannot make the encoder lossless", format);
    } else {
        checkWrite(heif_encoder_set_lossy_quality(encoder.get(), options.quality), "cannot set the encoder's quality", format);
    }
    // The encoders' own pools take as many threads as the run may use (the
    // scheduler's workers are idle while a whole picture is encoded). The
    // bytes must not depend on that count: x265 gives the same stream for
    // every pool of one thread or more (not for none), libaom for every
    // count of two or more (one thread turns its row threading off), so
    // AV1 always gets at least two.
    const int threads = executionPath() == ExecutionPath::Reference ? 1 : threadCount();
    if (compression == heif_compression_AV1) {
        heif_encoder_set_parameter(encoder.get(), "threads", std::to_string(std::max(2, threads)).c_str());
    } else {
        heif_encoder_set_parameter(encoder.get(), "x265:pools", std::to_string(threads).c_str());
        heif_encoder_set_parameter(encoder.get(), "x265:frame-threads", "1");
    }
    if (lossless) heif_encoder_set_parameter(encoder.get(), "chroma", "444");

    bool opaque = true;
    for (std::int32_t i = 0; i < image.pixelCount && opaque; ++i) opaque = image.pixels[i].a == 255;
    heif_image* rawImage = nullptr;
    Picture picture;
    if (lossless) {
        // Planes g, b, r as the identity matrix orders them: nothing converts them.
        checkWrite(heif_image_create(image.width, image.height, heif_colorspace_YCbCr, heif_chroma_444, &rawImage),
              "cannot make the HEIF picture", format);
        picture.reset(rawImage);
        fillPlane(picture.get(), heif_channel_Y, image, &Pixel::g, format);
        fillPlane(picture.get(), heif_channel_Cb, image, &Pixel::b, format);
        fillPlane(picture.get(), heif_channel_Cr, image, &Pixel::r, format);
        if (!opaque) fillPlane(picture.get(), heif_channel_Alpha, image, &Pixel::a, format);
    } else {
        checkWrite(heif_image_create(image.width, image.height, heif_colorspace_RGB,
                                opaque ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA, &rawImage),
              "cannot make the HEIF picture", format);
        picture.reset(rawImage);
        checkWrite(heif_image_add_plane(picture.get(), heif_channel_interleaved, image.width, image.height, 8),
              "cannot make the HEIF picture", format);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
        for (std::int32_t y = 0; y < image.height; ++y) {
            std::uint8_t* row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
            const Pixel* p = &image.at(0, y);
            if (opaque) {
                for (std::int32_t x = 0; x < image.width; ++x) {
                    row[3 * x] = p[x].r;
                    row[3 * x + 1] = p[x].g;
                    row[3 * x + 2] = p[x].b;
                }
            } else {
                std::memcpy(row, p, static_cast<std::size_t>(image.width) * 4);
            }
        }
    }
    if (!metadata.iccProfile.empty())
        checkWrite(heif_image_set_raw_color_profile(picture.get(), "prof", metadata.iccProfile.data(),
                                               metadata.iccProfile.size()),
              "cannot attach the colour profile", format);

    Owned<heif_encoding_options, heif_encoding_options_free> encoding(heif_encoding_options_alloc());
    if (!encoding) throw OutOfMemory("not enough memory for the HEIF picture");
    // Lossless keeps r, g, b as they are: the identity matrix at full range.
    const Owned<heif_color_profile_nclx, heif_nclx_color_profile_free> held(heif_nclx_color_profile_alloc());
    heif_color_profile_nclx* nclx = held.get();
    if (!nclx) throw OutOfMemory("not enough memory for the HEIF picture");
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients =
        lossless ? heif_matrix_coefficients_RGB_GBR : heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    encoding->output_nclx_profile = nclx;
    if (lossless) checkWrite(heif_image_set_nclx_color_profile(picture.get(), nclx), "cannot set the colour matrix", format);
    // Without its colour box a reader would take the planes for YCbCr.
    encoding->macOS_compatibility_workaround_no_nclx_profile = 0;
    heif_image_handle* rawHandle = nullptr;
    checkWrite(heif_context_encode_image(context.get(), picture.get(), encoder.get(), encoding.get(), &rawHandle),
          (std::string(name) + " encoding failed").c_str(), format);
    const Handle handle(rawHandle);
    // HEIF has no place for IPTC; EXIF and XMP go in as items of the picture.
    if (!metadata.exif.empty())
        checkWrite(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.exif.data(),
                                             static_cast<int>(metadata.exif.size())),
              "cannot add the EXIF block", format);
    if (!metadata.xmp.empty())
        checkWrite(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.xmp.data(),
                                            static_cast<int>(metadata.xmp.size())),
              "cannot add the XMP block", format);

    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendBytes;
    std::vector<std::uint8_t> file;
    checkWrite(heif_context_write(context.get(), &writer, &file), (std::string(name) + " writing failed").c_str(), format);
    out.insert(out.end(), file.begin(), file.end());
}

}  // namespace

// The generic brands mif1 and msf1 are accepted too, so a match does not prove the content is
// HEVC; decodeHeic settles that.
bool detectHeic(const std::uint8_t* data, std::size_t size) {
    return brandIs(data, size, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

bool detectAvif(const std::uint8_t* data, std::size_t size) { return brandIs(data, size, {"avif", "avis"}); }

Decoded decodeHeic(const std::uint8_t* data, std::size_t size) {
    if (!detectHeic(data, size)) throw DecodeError(Format::Heic, Fault::NotAPicture, "not a HEIC picture");
    // A plain 'mif1' file may hold AV1 all the same: its other brands tell.
    const bool av1 = size <= INT32_MAX && heif_has_compatible_brand(data, static_cast<int>(size), "avif") == 1;
    return decodeHeif(data, size, av1 ? Format::Avif : Format::Heic);
}

Decoded decodeAvif(const std::uint8_t* data, std::size_t size) {
    if (!detectAvif(data, size)) throw DecodeError(Format::Avif, Fault::NotAPicture, "not an AVIF picture");
    return decodeHeif(data, size, Format::Avif);
}

void encodeHeic(const Image& image, const Metadata& metadata, const WriteOptions& options,
                std::vector<std::uint8_t>& out) {
    encodeHeif(image, metadata, options, out, heif_compression_HEVC, "HEIC");
}

void encodeAvif(const Image& image, const Metadata& metadata, const WriteOptions& options,
                std::vector<std::uint8_t>& out) {
    encodeHeif(image, metadata, options, out, heif_compression_AV1, "AVIF");
}

}  // namespace img::codec
