// The option table's chain as a pipeline of rows: a planner that says
// whether the words can stream, and a runner that connects the reader, the
// rows' stages and the writers, each on a thread of its own over the one
// scheduler. A row without a stage runs on the whole picture at its place.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>


#include "api/chain.h"
#include "api/options.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/colours.h"
#include "codec/format_names.h"
#include "codec/open_file.h"
#include "codec/picture_rows.h"
#include "codec/codec.h"
#include "codec/read.h"
#include "codec/redirected_file.h"
#include "codec/registry.h"
#include "codec/temporary_file.h"
#include "tiles/pyramid.h"
#include "codec/write.h"
#include "core/parallel.h"
#include "core/picture_store.h"
#include "core/pipeline.h"
#include "image/io.hpp"
#include "image/options.hpp"

namespace img::api {

namespace {

// The read of a streamed chain: -i's file, else the endpoints' input.
struct Read {
    const char* path = nullptr;
    const Step* step = nullptr;  // -i's
    ReadHint hint;               // what follows the read
    const char* word = "";       // the word the read is told under
    const Step* hintStep = nullptr;  // the step the hint came from
};

Read readOf(const Plan& plan) {
    Read read;
    for (const Step& step : plan.steps)
        if (step.row->use == Use::Read) {
            read.path = plan.words[step.at + 1];
            read.step = &step;
            read.word = step.row->word;
            read.hint = plan.hintAt(step.at + step.row->words());
            if (&step + 1 != plan.steps.data() + plan.steps.size()) read.hintStep = &step + 1;
            return read;
        }
    // The read meets the first word that needs a picture.
    for (const Step& step : plan.steps)
        if (step.row->needsPicture()) {
            read.hint = plan.hintAt(step.at);
            read.word = step.row->word;
            read.hintStep = &step;
            break;
        }
    return read;
}


// Hands a decoder's rows to the chain's queue as they come, top row first,
// and tells the picture's format and metadata first. Rows that arrive
// bottom first (BMP), or a picture decoded whole, make a whole picture
// before the chain can start anyway: that picture is kept, and the queue
// skipped, so that the chain runs on it in place. So does a picture without
// pixels: a decoder hands on no rows of width 0.
class QueueSink : public codec::RowSink {
public:
    QueueSink(pipeline::RowQueue& rows, PictureInfo& info, ImagePtr& whole, codec::Region& region,
              std::function<void(const std::string&)> late)
        : rows_(rows), info_(info), picture_(whole), region_(region), late_(std::move(late)) {}

    void begin(const codec::PictureHeader& header) override {
        // A BMP within the memory budget is taken whole, as before: its rows
        // run faster through the whole-picture loop than through the
        // pipeline. A larger one streams (from a pipe, through a store).
        const bool smallBmp = header.format == codec::Format::Bmp &&
                              std::int64_t{header.width} * header.height * std::int64_t{sizeof(Pixel)} <= memoryBudget();
        const bool empty = header.width <= 0 || header.height <= 0;
        if (header.whole || header.metadata.animation || empty || smallBmp) {
            whole_.begin(header);
            return;
        }
        codec::Decoded told{nullptr, header.format, header.metadata};
        if (header.bottomUp) {
            // Rows bottom first (a BMP from a pipe): kept in a store as they
            // come, then handed on top first once the last has come.
            tellRead(told, info_);
            stored_ = std::make_unique<PictureStore>(header.width, header.height);
            return;
        }
        tellRead(told, info_);
        region_ = header.region;
        streaming_ = true;
        rows_.begin(header.width, header.height);
    }
    void row(std::int32_t y, const Pixel* pixels) override {
        if (streaming_) rows_.push(pixels);
        else if (stored_) stored_->put(pixels, 1);  // the bottom row first
        else whole_.row(y, pixels);
    }
    Pixel* place(std::int32_t y) override { return streaming_ || stored_ ? nullptr : whole_.place(y); }
    bool take(ImagePtr& picture) override { return !streaming_ && !stored_ && whole_.take(picture); }
    // Streaming, the reader's warnings were told at its first row: a later one
    // is told at once, from the reader's thread (the tool's sink locks).
    void warn(const std::string& warning) override {
        if (stored_) return info_.warnings.push_back(warning);  // told with the others, once the rows begin
        if (!streaming_) return whole_.warn(warning);
        if (late_) late_(warning);
    }
    void end() override {
        if (streaming_) return rows_.end();
        if (stored_) {
            const std::int32_t height = stored_->height();
            rows_.begin(stored_->width(), height);
            for (std::int32_t y = 0; y < height; ++y) rows_.push(stored_->row(height - 1 - y, true));
            stored_.reset();
            return rows_.end();
        }
        codec::Decoded decoded = codec::withFrames({whole_.release(), whole_.header().format, whole_.header().metadata});
        tellRead(decoded, info_);
        picture_ = std::move(decoded.image);
        rows_.skip();
    }

private:
    pipeline::RowQueue& rows_;
    PictureInfo& info_;
    ImagePtr& picture_;
    codec::Region& region_;  // the part of the picture the rows are, where the decoder read only that
    std::function<void(const std::string&)> late_;
    bool streaming_ = false;
    std::unique_ptr<PictureStore> stored_;  // rows that come bottom first
    codec::ImageSink whole_;
};

// A queue's rows as an encoder asks for them, top first and each once.
class QueueSource : public codec::RowSource {
public:
    explicit QueueSource(pipeline::RowInput& rows) : rows_(rows) {}
    std::int32_t width() const override { return rows_.width; }
    std::int32_t height() const override { return rows_.height; }
    const Pixel* row(std::int32_t) override { return rows_.next(); }

private:
    pipeline::RowInput& rows_;
};

// The rows of a queue kept in a store (core/picture_store.h: in memory up
// to the budget, else in a temporary file) while their colours are tallied:
// for encoders that pick their file's form from the colours before the
// first row, or ask for the bottom row first.
class StoredRows : public codec::RowSource {
public:
    StoredRows(pipeline::RowInput& rows, bool bottomUp)
        : store_(rows.width, rows.height), bottomUp_(bottomUp), tally_(true) {
        const std::int32_t width = rows.width, height = rows.height;
        // A band at a time, so that its colours are tallied on every thread.
        const std::int32_t band = pipeline::bandRows(width, height);
        std::vector<Pixel> block(static_cast<std::size_t>(band) * static_cast<std::size_t>(width));
        for (std::int32_t y = 0; y < height;) {
            const std::int32_t n = std::min(band, height - y);
            for (std::int32_t r = 0; r < n; ++r) {
                const Pixel* row = rows.next();
                if (width > 0) std::memcpy(block.data() + static_cast<std::size_t>(r) * width, row, sizeof(Pixel) * width);
            }
            y += n;
            if (width == 0) continue;  // rows 0 pixels wide hold nothing
            tally_.add(block.data(), static_cast<std::int64_t>(n) * width);
            store_.put(block.data(), n);
        }
        rows.finish();
    }

    std::int32_t width() const override { return store_.width(); }
    std::int32_t height() const override { return store_.height(); }
    const Pixel* row(std::int32_t y) override { return store_.row(y, bottomUp_); }
    bool colours(bool withPalette, codec::ColourSummary& out) override {
        out = tally_.summary();
        if (!withPalette) out.palette.clear();
        return true;
    }

private:
    PictureStore store_;
    bool bottomUp_;
    codec::ColourTally tally_;
};

// Writes the queue's picture as its format takes it: row by row as they come
// where it can, else from a temporary file, or whole where it needs the
// whole picture.
void encodeQueue(pipeline::RowQueue& rows, codec::Format format, const PictureInfo& info, codec::ByteSink& out,
                 const char* path = nullptr) {
    const codec::Codec& codec = codec::requireEncoder(codec::codecOf(format));
    // The chain settles info before its rows begin.
    rows.open();
    const codec::Metadata metadata = metadataFor(info);
    const codec::WriteOptions options = writeOptionsFor(info, path);
    if (codec.needs == codec::Needs::Picture) {
        const ImagePtr picture = pipeline::gather(rows);
        codec::ImageSource source(*picture);
        return codec::encodeRows(format, source, metadata, options, out);
    }
    // A BMP to a file that can seek takes its rows at their places as they
    // come; PNM of a declared colour type writes its header first.
    if ((codec.needs == codec::Needs::Rows && (!codec.bottomUp || out.seekable())) ||
        (format == codec::Format::Pnm && metadata.colourType.known)) {
        QueueSource source(rows);
        codec::encodeRows(format, source, metadata, options, out);
        return rows.finish();
    }
    StoredRows source(rows, codec.bottomUp);
    codec::encodeRows(format, source, metadata, options, out);
}

// Standard output shows nothing unless the whole chain succeeds. Where it
// is a regular file the bytes go straight to it (codec::RedirectedFile puts
// it back on a failure); anywhere else they are held until the reader and
// the chain have ended well (a file can fail after its last row), then go
// on as they come. A writer that streams (PNM of a known colour type) has
// its bytes held in memory up to 64 MiB (or the memory budget, if less),
// the rest in a temporary file.
class HeldSink : public codec::ByteSink {
public:
    HeldSink(codec::ByteSink& out, std::vector<pipeline::Gate*> gates)
        : out_(out), gates_(std::move(gates)),
          limit_(static_cast<std::size_t>(std::min<std::int64_t>(memoryBudget(), std::int64_t{64} << 20))) {}
    ~HeldSink() override {
        if (spill_) std::fclose(spill_);
    }
    HeldSink(const HeldSink&) = delete;
    HeldSink& operator=(const HeldSink&) = delete;

    void write(const void* data, std::size_t size) override {
        if (!open_) {
            open_ = true;
            for (pipeline::Gate* gate : gates_) open_ = open_ && gate->isOpen();
        }
        if (!open_) return hold(data, size);
        release();
        out_.write(data, size);
    }
    // Once every gate is open: what is held.
    void finish() {
        for (pipeline::Gate* gate : gates_) gate->wait();
        release();
    }

private:
    void hold(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (!spill_ && held_.size() + size <= limit_) {
            if (held_.capacity() < limit_) held_.reserve(limit_);  // pages come as they are written
            held_.insert(held_.end(), bytes, bytes + size);
            return;
        }
        errno = 0;
        if (!spill_ && !(spill_ = codec::openTemporaryFile("image-held"))) fail();
        if (std::fwrite(bytes, 1, size, spill_) != size) fail();
    }
    void release() {
        if (!held_.empty()) out_.write(held_.data(), held_.size());
        std::vector<std::uint8_t>().swap(held_);
        if (!spill_) return;
        errno = 0;
        if (std::fflush(spill_) != 0 || !codec::seekStream(spill_, 0)) fail();
        std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
        for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), spill_)) > 0;) out_.write(chunk.data(), n);
        if (std::ferror(spill_)) fail();
        std::fclose(spill_);
        spill_ = nullptr;
    }
    [[noreturn]] static void fail() {
        throw OutputError(std::string("cannot hold standard output's bytes in a temporary file (TMPDIR): ") +
                          std::strerror(errno ? errno : EIO));
    }

    codec::ByteSink& out_;
    std::vector<pipeline::Gate*> gates_;
    std::size_t limit_;
    std::vector<std::uint8_t> held_;
    std::FILE* spill_ = nullptr;
    bool open_ = false;
};

// An -o of the chain: its queue, its file and how it is written.
struct Output {
    pipeline::RowQueue rows;
    PictureInfo info;
    const char* path = nullptr;
    ChainOutputs file;
    const char* layout = nullptr;  // -tiles: its layout and its writer
    std::unique_ptr<tiles::Pyramid> pyramid;
};

// A context for a row run at its place on a whole picture (or, for a
// setting, on none).
struct WholeRun {
    ImagePtr picture;
    std::function<ImagePtr()> noInput;
    ChainOutputs unused;
};

}  // namespace

bool streams(const Plan& plan, bool& read) {
    bool needed = false;  // a picture has been needed
    read = false;
    for (const Step& step : plan.steps) {
        const OptionRow* row = step.row;
        if (!row || !step.complete || row->role == Role::Front) return false;
        // A row that writes facts, or works on the frames of an animation
        // themselves, runs on whole pictures; so does a row whose last value
        // may be left out, but for a setting.
        if (row->use == Use::WriteFacts || (row->frames == FrameUse::Whole && row->use != Use::WriteFile)) return false;
        if (row->optionalWords && row->use != Use::Nothing) return false;
        if (row->use == Use::Read) {
            if (needed || read) return false;
            read = true;
        }
        needed = needed || row->needsPicture();
    }
    return true;
}

void streamChain(const Plan& plan, StreamEnds& streams, const WarningSink& warn, ChainFiles& files) {
    Read read = readOf(plan);
    read.hint.firstFrameOnly = !chainNeedsFrames(plan.count, plan.words, files);
    const bool toStream = !streams.result && !files.writesFiles;
    if (files.progress) files.progress->option(read.word);
    pipeline::Run run;
    pipeline::RowQueue decoded;
    run.watch(decoded);
    std::vector<std::unique_ptr<Output>> outputs;
    for (const Step& step : plan.steps) {
        const bool tiles = step.row->use == Use::WriteTiles;
        if (step.row->use != Use::WriteFile && !tiles) continue;
        outputs.push_back(std::make_unique<Output>());
        outputs.back()->path = plan.words[step.at + (tiles ? 2 : 1)];
        if (tiles) outputs.back()->layout = plan.words[step.at + 1];
        run.watch(outputs.back()->rows);
    }
    pipeline::RowQueue result;
    run.watch(result);
    PictureInfo resultInfo;
    ImagePtr wholePicture;  // the picture read, where it came whole
    // A -crop right after the read, which the decoder may do itself.
    const codec::Region crop{read.hint.cropX, read.hint.cropY, read.hint.cropWidth, read.hint.cropHeight};
    codec::Region cropped;  // what the decoder did
    pipeline::Gate readerDone, chainDone;  // each ended well
    run.watch(readerDone);
    run.watch(chainDone);
    std::FILE* inputStream = nullptr;  // the reader's, where it reads a stream
    // Standard output written straight: put back unless the whole run ends well.
    std::unique_ptr<codec::RedirectedFile> straight;

    // The chain: each step opens once the one before is open, so a row
    // runs, and warns, in the order of the words.
    run.add([&] {
        decoded.open();
        tellReaderWarnings(files, read.path, warn);
        if (decoded.skipped()) {
            // Whole already: the words run on it in place, as on a picture in memory.
            for (const std::unique_ptr<Output>& o : outputs) o->rows.skip();
            result.skip();
            Plan rest = plan;
            if (read.step) rest.steps.erase(rest.steps.begin() + (read.step - plan.steps.data()));
            // Standard output shows nothing unless the read, too, ended well.
            if (toStream && streams.output) readerDone.wait();
            streams.whole(std::move(wholePicture), rest);
            return chainDone.open();
        }
        pipeline::RowInput* last = &decoded;
        std::vector<pipeline::StagePtr> stages;
        int written = 0;
        for (const Step& step : plan.steps) {
            const OptionRow& row = *step.row;
            if (row.use == Use::Read) continue;  // the reader's
            // Every value converted, and warned of, in the order of the words.
            const Values values = convertedValues(row, plan.values(step, &warn));
            if (files.progress) files.progress->option(row.word);
            pipeline::StagePtr stage;
            if (row.use == Use::WriteFile || row.use == Use::WriteTiles) {
                Output& out = *outputs[static_cast<std::size_t>(written++)];
                out.info = files.picture;
                if (out.layout) out.pyramid = tiles::makePyramid(out.layout, out.path, tileSettingsOf(files));
                stage = std::make_unique<pipeline::TeeStage>(out.rows);
            } else if (!row.needsPicture()) {
                WholeRun none;
                Context context(none.picture, none.noInput, files, none.unused);
                checkRanges(row, values);
                row.run(context, values);
                continue;
            } else if (row.stage) {
                checkRanges(row, values);
                stage = row.stage(values);
                applyColourEffect(plan, step, files);
                // Cropped by the decoder already (its values read, and warned of, all the same).
                if (&step == read.hintStep && crop.width > 0 && cropped == crop) continue;
                if (!stage) continue;
            } else {
                applyColourEffect(plan, step, files);
                stage = std::make_unique<pipeline::WholeStage>([&files, &row, values](ImagePtr picture) {
                    WholeRun whole;
                    whole.picture = std::move(picture);
                    Context context(whole.picture, whole.noInput, files, whole.unused);
                    checkRanges(row, values);
                    row.run(context, values);
                    return std::move(whole.picture);
                });
            }
            stage->connect(*last);
            stage->open();
            last = stage.get();
            stages.push_back(std::move(stage));
        }
        if (toStream || streams.result) {
            resultInfo = files.picture;
            resultInfo.format = outputFormatOf(files);
            result.begin(last->width, last->height, last->sampling);
            for (std::int32_t y = 0; y < last->height; ++y) result.push(last->next());
        }
        last->finish();
        chainDone.open();
    });

    // The reader: rows as the decoder gives them.
    run.add([&] {
        std::unique_ptr<codec::InputFile> file;
        std::unique_ptr<codec::ByteSource> source;
        std::string name = streams.inputName;
        if (read.path) {
            file = std::make_unique<codec::InputFile>(read.path, "rb");
            name = read.path;
            source = std::make_unique<codec::FileSource>(file->stream(), name);
        } else if (streams.hasData) {
            source = std::make_unique<codec::MemorySource>(static_cast<const std::uint8_t*>(streams.inputData),
                                                           streams.inputSize);
        } else {
            inputStream = streams.input();
            source = std::make_unique<codec::FileSource>(inputStream, name);
        }
        QueueSink sink(decoded, files.picture, wholePicture, cropped, [&](const std::string& warning) {
            if (warn) warn(read.path ? codec::fileMessage(read.path, warning) : warning);
        });
        const auto decode = [&] { codec::decodeRows(*source, codec::DecodeOptions{read.hint, crop}, sink); };
        // A file's name leads the decoder's message; standard input's does not.
        if (read.path)
            codec::asFile(name, decode);
        else
            decode();
        readerDone.open();
    });

    for (const std::unique_ptr<Output>& o : outputs)
        run.add([&out = *o] {
            out.rows.open();
            if (out.rows.skipped()) return;
            if (out.pyramid) return out.pyramid->write(out.rows);
            out.file.add(out.path, [&out](codec::Format format, std::FILE* stream) {
                codec::FileSink sink(stream, out.path, true);
                encodeQueue(out.rows, format, out.info, sink, out.path);
            });
        });

    if (toStream || streams.result)
        run.add([&] {
            result.open();
            if (result.skipped()) return;
            if (streams.result) {
                *streams.result = pipeline::gather(result);
                return;
            }
            const codec::Format format = codec::formatNamed(resultInfo.format);  // settled before the rows began
            if (streams.outputBytes) {
                codec::VectorSink sink(*streams.outputBytes);
                return encodeQueue(result, format, resultInfo, sink);
            }
            std::FILE* stream = streams.output();
            // The reader has its stream by now: the rows came from it.
            straight = std::make_unique<codec::RedirectedFile>(stream, inputStream, read.path);
            if (straight->active()) return encodeQueue(result, format, resultInfo, *straight);
            codec::FileSink file(stream);
            HeldSink sink(file, {&readerDone, &chainDone});
            encodeQueue(result, format, resultInfo, sink);
            sink.finish();
        });

    run.run();
    for (const std::unique_ptr<Output>& o : outputs) {
        if (o->pyramid) o->pyramid->commit();
        else o->file.commit();
    }
    if (straight) straight->keep();
}

}  // namespace img::api
