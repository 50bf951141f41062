/*
 * Turns bytes from a stream, a file or memory into pictures. The readPicture overloads wrap their
 * input in a ByteSource and meet in decodeWhole, the path overload by way of the stream one.
 * decodeWhole collects the rows that decodeRows sends out, and decodeRows picks the codec by the
 * first bytes and puts a NarrowingNote between decoder and sink.
 */
#include "codec/read.h"

#include <memory>
#include <string>

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/open_file.h"
#include "codec/picture_rows.h"
#include "codec/registry.h"

namespace img::codec {

namespace {

// Every picture here holds 8 bits a sample: a file of more is told, once,
// that its samples are narrowed (its depth stays in the metadata).
class NarrowingNote : public RowSink {
public:
    explicit NarrowingNote(RowSink& out) : out_(out) {}
    void begin(const PictureHeader& header) override {
        // (Where only the headers were read, nothing is reduced.)
        if (header.metadata.bitsPerSample <= 8 || header.metadata.headersOnly) return out_.begin(header);
        // The header is const, so the warning goes into a copy, which lasts only for this call to
        // begin.
        PictureHeader told = header;
        told.metadata.warnings.push_back(std::to_string(header.metadata.bitsPerSample) +
                                         "-bit samples are reduced to 8 bits");
        out_.begin(told);
    }
    void row(std::int32_t y, const Pixel* pixels) override { out_.row(y, pixels); }
    void end() override { out_.end(); }
    Pixel* place(std::int32_t y) override { return out_.place(y); }
    bool take(ImagePtr& picture) override { return out_.take(picture); }
    void warn(const std::string& warning) override { out_.warn(warning); }

private:
    RowSink& out_;
};

}  // namespace

void decodeRows(ByteSource& in, const DecodeOptions& options, RowSink& out) {
    // The decoder must be handed this source, not in, whose first bytes detection has already
    // taken.
    PeekingSource source(in);
    const std::uint8_t* head = nullptr;
    const std::size_t got = source.peek(head);
    if (got == 0) throw DecodeError(std::nullopt, Fault::Empty, "no picture: the input is empty");
    const Codec* codec = detectFormat(head, got);
    if (!codec)
        throw DecodeError(std::nullopt, Fault::NotAPicture,
                          "not a picture in a format this build reads (" + builtInFormats() + ")");
    requireDecoder(*codec);
    NarrowingNote told(out);
    // An Error from the decoder leaves as a DecodeError with the detected format and the same
    // message.
    typedFailures<InputError>([&] { codec->decodeRows(source, options, told); },
                              [&](const Error& e) { throw DecodeError(codec->format, Fault::Invalid, e.what()); });
}

namespace {

Decoded decodeWhole(ByteSource& in, const ReadHint& next) {
    ImageSink sink;
    decodeRows(in, DecodeOptions{next, {}}, sink);
    // Braces evaluate left to right: the picture is released before the header is read, so
    // header() has to outlast release().
    return withFrames({sink.release(), sink.header().format, sink.header().metadata, {}});
}

}  // namespace

Decoded readPicture(std::FILE* stream, const ReadHint& next, const std::string& name) {
    FileSource source(stream, name);
    return decodeWhole(source, next);
}

Decoded readPicture(const std::string& path, const ReadHint& next) {
    InputFile file(path.c_str(), "rb");
    // Declared outside the lambda, which hands its result over by assignment.
    Decoded d;
    asFile(path, [&] { d = readPicture(file.stream(), next, path); });
    return d;
}

Decoded readPicture(const std::uint8_t* data, std::size_t size, const ReadHint& next) {
    MemorySource source(data, size);
    return decodeWhole(source, next);
}

}  // namespace img::codec
