/*
 * Turns a picture, or a source of rows, into the bytes of a named format for memory, an open
 * stream or a path. The whole-picture functions wrap the image as a RowSource and their target as
 * a ByteSink, then meet in encodeRows, which checks the format and the options before it hands the
 * rows to the codec. A path goes through a staged file, so the old file is replaced only at
 * commit().
 */
#include "codec/write.h"

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/metadata.h"
#include "codec/picture_rows.h"
#include "codec/registry.h"
#include "codec/replace_file.h"

namespace img::codec {

WriteOptions WriteOptions::checked(const WriteSettings& settings) {
    if (!qualities.holds(settings.quality))
        throw OutputError("quality " + std::to_string(settings.quality) + " out of range (" +
                          std::to_string(qualities.min) + ".." + std::to_string(qualities.max) + ")");
    WriteOptions options;
    // Only the WriteSettings part is assigned; whatever else WriteOptions holds stays as it was
    // constructed.
    static_cast<WriteSettings&>(options) = settings;
    return options;
}

WriteOptions WriteOptions::checked(int quality, bool lossless) {
    WriteSettings settings;
    settings.quality = quality;
    settings.lossless = lossless;
    return checked(settings);
}

void encodeRows(Format format, RowSource& in, const Metadata& metadata, const WriteOptions& options, ByteSink& out) {
    const Codec& codec = requireEncoder(codecOf(format));
    // Called for its throw alone: the checked copy is dropped and the caller's options go on to
    // the encoder.
    WriteOptions::checked(options.quality, options.lossless);
    // An Error that reaches the handler is thrown again as an EncodeError that carries the format
    // and the same reason.
    typedFailures<OutputError>(
        [&] {
            // Without EXIF to mend, the blocks go to the encoder as they are, not copied once more.
            if (metadata.exif.empty())
                codec.encodeRows(in, metadata, options, out);
            else
                codec.encodeRows(in, metadataForWriting(metadata, in.width(), in.height()), options, out);
        },
        [&](const Error& e) { throw EncodeError(format, Fault::Refused, e.what()); });
}

std::vector<std::uint8_t> encodePicture(const Image& image, Format format, const Metadata& metadata,
                                        const WriteOptions& options) {
    // Declared before the sink that fills it, so it outlives the sink.
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    ImageSource rows(image);
    encodeRows(format, rows, metadata, options, sink);
    return out;
}

void writePicture(const Image& image, Format format, const Metadata& metadata, const WriteOptions& options,
                  std::FILE* stream) {
    FileSink sink(stream);
    ImageSource rows(image);
    encodeRows(format, rows, metadata, options, sink);
}

std::unique_ptr<StagedFile> stagePicture(const Image& image, Format format, const Metadata& metadata,
                                         const WriteOptions& options, const std::string& path) {
    // What the encoder refuses before its first byte leaves no temporary file.
    requireEncoder(codecOf(format));
    // encodeRows makes both checks again, but from inside the callback, where a stream is already
    // open.
    WriteOptions::checked(options.quality, options.lossless);
    return std::make_unique<StagedFile>(path, [&](std::FILE* stream) {
        FileSink sink(stream, path, true);
        ImageSource rows(image);
        encodeRows(format, rows, metadata, options, sink);
    });
}

void writePicture(const Image& image, Format format, const Metadata& metadata, const WriteOptions& options,
                  const std::string& path) {
    // When encoding fails, stagePicture throws before commit() is reached, which leaves the old
    // file in place.
    stagePicture(image, format, metadata, options, path)->commit();
}

}  // namespace img::codec
