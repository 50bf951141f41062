// The option table's chain as a pipeline of rows: a planner that says
// whether the words can stream, and a runner that connects the reader, the
// rows' stages and the writers, each on a thread of its own over the one
// scheduler. A row without a stage runs on the whole picture at its place.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/options.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/colours.h"
#include "codec/picture_rows.h"
#include "codec/codec.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/temporary_file.h"
#include "codec/write.h"
#include "core/parallel.h"
#include "core/pipeline.h"
#include "image/io.hpp"
#include "image/options.hpp"

namespace img::api {

namespace {

struct Step {
    const OptionRow* row;
    const char* const* values;  // the words after the option word
    int count = 0;              // of them, the row's
};

struct Plan {
    const char* inputPath = nullptr;  // -i, else the front end's stream
    const char* const* inputWord = nullptr;  // where -i stands
    ReadHint hint;                    // what follows the read
    const char* readWord = "";        // the word the read is told under
    std::vector<Step> steps;          // every other word, in order
    std::size_t hintStep = SIZE_MAX;  // the step the hint came from
};

// A plan where every word is a known option with its values, and at most
// one -i comes before anything needs a picture; false otherwise.
bool makePlan(int count, const char* const* words, Plan& plan) {
    bool needed = false;  // a picture has been needed
    for (int cursor = 0; cursor < count;) {
        const char* word = words[cursor];
        const OptionRow* row = word[0] == '-' ? findOption(word) : nullptr;
        if (!row || row->role == Role::Front) return false;
        const int taken = wordsTaken(*row, count - cursor, words + cursor);
        if (count - cursor < taken) return false;
        // A row that writes facts, or works on the frames of an animation
        // themselves, runs on whole pictures; so does a row whose last value
        // may be left out, but for a setting.
        const bool fileOutput = row->stage == fileOutputStage || row->stage == tilesOutputStage;
        if ((row->role == Role::Writes || row->frames == FrameUse::Whole) && !fileOutput) return false;
        if (row->optionalWords && row->check != Check::Setting) return false;
        if (row->role == Role::Reads) {
            if (needed || plan.inputPath) return false;
            plan.inputPath = words[cursor + 1];
            plan.inputWord = words + cursor;
            plan.readWord = word;
            plan.hint = readHintAt(count, words, cursor + row->words);
            plan.hintStep = plan.steps.size();
        } else {
            if (row->check != Check::Setting) needed = true;
            plan.steps.push_back({row, words + cursor + 1, taken - 1});
        }
        cursor += taken;
    }
    if (!plan.inputPath) {
        // The read meets the first word that needs a picture.
        for (std::size_t k = 0; k < plan.steps.size(); ++k)
            if (plan.steps[k].row->check != Check::Setting) {
                plan.hint = readHintAt(count, words, static_cast<int>(plan.steps[k].values - 1 - words));
                plan.hintStep = k;
                plan.readWord = plan.steps[k].row->word;
                break;
            }
    }
    return true;
}

constexpr std::int64_t wholeBmpBytes = std::int64_t{256} << 20;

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
        // A BMP within the memory a chain may hold whole is taken whole, as
        // before: its rows run faster through the whole-picture loop than
        // through the pipeline. A larger one streams.
        const bool smallBmp = header.format == codec::Format::Bmp &&
                              std::int64_t{header.width} * header.height * std::int64_t{sizeof(Pixel)} <= wholeBmpBytes;
        if (header.bottomUp || header.whole || header.metadata.animation || header.width <= 0 || header.height <= 0 ||
            smallBmp) {
            whole_.begin(header);
            return;
        }
        codec::Decoded told{nullptr, header.format, header.metadata};
        tellRead(told, info_);
        region_ = header.region;
        streaming_ = true;
        rows_.begin(header.width, header.height);
    }
    void row(std::int32_t y, const Pixel* pixels) override {
        if (streaming_) rows_.push(pixels);
        else whole_.row(y, pixels);
    }
    Pixel* place(std::int32_t y) override { return streaming_ ? nullptr : whole_.place(y); }
    bool take(ImagePtr& picture) override { return !streaming_ && whole_.take(picture); }
    // Streaming, the reader's warnings were told at its first row: a later one
    // is told at once, from the reader's thread (the tool's sink locks).
    void warn(const std::string& warning) override {
        if (!streaming_) return whole_.warn(warning);
        if (late_) late_(warning);
    }
    void end() override {
        if (streaming_) return rows_.end();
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

// The rows of a queue kept in a temporary file (removed at once, so nothing
// is left whatever happens) while their colours are tallied: for encoders
// that pick their file's form from the colours before the first row, or ask
// for the bottom row first. Memory stays a row; the file holds the picture.
class SpilledRows : public codec::RowSource {
public:
    explicit SpilledRows(pipeline::RowInput& rows) : width_(rows.width), height_(rows.height), tally_(true) {
        file_ = temporaryFile();
        row_.resize(static_cast<std::size_t>(width_));
        // A band at a time, so that its colours are tallied on every thread.
        const std::int32_t band = pipeline::bandRows(width_, height_);
        std::vector<Pixel> block(static_cast<std::size_t>(band) * row_.size());
        for (std::int32_t y = 0; y < height_;) {
            const std::int32_t n = std::min(band, height_ - y);
            for (std::int32_t r = 0; r < n; ++r) {
                const Pixel* row = rows.next();
                if (width_ > 0) std::memcpy(block.data() + static_cast<std::size_t>(r) * row_.size(), row, rowBytes());
            }
            const std::size_t pixels = static_cast<std::size_t>(n) * row_.size();
            y += n;
            if (pixels == 0) continue;  // rows 0 pixels wide hold nothing
            tally_.add(block.data(), static_cast<std::int64_t>(pixels));
            if (std::fwrite(block.data(), sizeof(Pixel), pixels, file_) != pixels) fail();
        }
        rows.finish();
        if (std::fflush(file_) != 0) fail();
        position_ = height_;
    }
    ~SpilledRows() override {
        if (file_) std::fclose(file_);
    }
    SpilledRows(const SpilledRows&) = delete;
    SpilledRows& operator=(const SpilledRows&) = delete;

    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    const Pixel* row(std::int32_t y) override {
        if (width_ == 0) return row_.data();
        if (y != position_ && !codec::seekFile(file_, static_cast<std::int64_t>(y) * static_cast<std::int64_t>(rowBytes()))) fail();
        if (std::fread(row_.data(), 1, rowBytes(), file_) != rowBytes()) fail();
        position_ = y + 1;
        return row_.data();
    }
    bool colours(bool withPalette, codec::ColourSummary& out) override {
        out = tally_.summary();
        if (!withPalette) out.palette.clear();
        return true;
    }

private:
    std::size_t rowBytes() const { return sizeof(Pixel) * static_cast<std::size_t>(width_); }

    static std::FILE* temporaryFile() {
        std::FILE* file = codec::openTemporaryFile("image-rows");
        if (!file) fail();
        return file;
    }
    [[noreturn]] static void fail() {
        throw OutputError(std::string("cannot keep the rows for the writer in a temporary file: ") +
                          std::strerror(errno ? errno : EIO));
    }

    std::int32_t width_, height_;
    codec::ColourTally tally_;
    std::FILE* file_ = nullptr;
    std::vector<Pixel> row_;
    std::int32_t position_ = 0;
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
    // A BMP to a file that can seek takes its rows at their places as they come.
    if (codec.needs == codec::Needs::Rows && (!codec.bottomUp || out.seekable())) {
        QueueSource source(rows);
        codec::encodeRows(format, source, metadata, options, out);
        return rows.finish();
    }
    SpilledRows source(rows);
    codec::encodeRows(format, source, metadata, options, out);
}

// Standard output shows nothing unless the whole chain succeeds: the
// writer's bytes are held until the reader and the chain have ended well
// (a file can fail after its last row), then go on as they come. Every
// writer here begins once the last row is made, so little is ever held.
class HeldSink : public codec::ByteSink {
public:
    HeldSink(codec::ByteSink& out, std::vector<pipeline::Gate*> gates) : out_(out), gates_(std::move(gates)) {}
    void write(const void* data, std::size_t size) override {
        if (!open_) {
            open_ = true;
            for (pipeline::Gate* gate : gates_) open_ = open_ && gate->isOpen();
        }
        if (!open_) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            held_.insert(held_.end(), bytes, bytes + size);
            return;
        }
        release();
        out_.write(data, size);
    }
    // Once every gate is open: what is held.
    void finish() {
        for (pipeline::Gate* gate : gates_) gate->wait();
        release();
    }

private:
    void release() {
        if (held_.empty()) return;
        out_.write(held_.data(), held_.size());
        std::vector<std::uint8_t>().swap(held_);
    }

    codec::ByteSink& out_;
    std::vector<pipeline::Gate*> gates_;
    std::vector<std::uint8_t> held_;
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

pipeline::StagePtr fileOutputStage(const Values&) { return nullptr; }

bool streamChain(int count, const char* const* words, const ChainStreams& streams, const WarningSink& warn,
                 ChainFiles& files) {
    checkChain(count, words, files);
    // What a write leaves out is told where the chain's warnings go.
    if (warn && !files.picture.warn) files.picture.warn = warn;
    if (executionPath() == ExecutionPath::Reference || !concurrentTasksRun()) return false;
    Plan plan;
    if (!makePlan(count, words, plan)) return false;
    plan.hint.firstFrameOnly = !chainNeedsFrames(count, words, files);
    if (!plan.inputPath && !streams.input && !streams.inputData) return false;
    const bool toStream = !streams.result && !files.writesFiles;
    if (toStream && !streams.output && !streams.outputBytes) return false;

    const ChainScope scope(files);
    if (files.progress) files.progress->option(plan.readWord);
    pipeline::Run run;
    pipeline::RowQueue decoded;
    run.watch(decoded);
    std::vector<std::unique_ptr<Output>> outputs;
    for (const Step& step : plan.steps) {
        const bool tiles = step.row->stage == tilesOutputStage;
        if (step.row->stage != fileOutputStage && !tiles) continue;
        outputs.push_back(std::make_unique<Output>());
        outputs.back()->path = step.values[tiles ? 1 : 0];
        if (tiles) outputs.back()->layout = step.values[0];
        run.watch(outputs.back()->rows);
    }
    pipeline::RowQueue result;
    run.watch(result);
    PictureInfo resultInfo;
    ImagePtr wholePicture;  // the picture read, where it came whole
    pipeline::Gate readerDone, chainDone;  // each ended well
    run.watch(readerDone);
    run.watch(chainDone);
    // A -crop right after the read, which the decoder may do itself.
    const codec::Region crop{plan.hint.cropX, plan.hint.cropY, plan.hint.cropWidth, plan.hint.cropHeight};
    codec::Region cropped;  // what the decoder did

    // The chain: each step opens once the one before is open, so a row
    // runs, and warns, in the order of the words.
    run.add([&] {
        decoded.open();
        // What the reader says of the file (a sample depth it narrowed), as the whole loop tells it.
        if (warn)
            for (const std::string& warning : files.picture.warnings)
                warn(plan.inputPath ? std::string(plan.inputPath) + ": " + warning : warning);
        files.picture.warnings.clear();
        if (decoded.skipped()) {
            // Whole already: the words run on it in place, as on a picture in memory.
            for (const std::unique_ptr<Output>& o : outputs) o->rows.skip();
            std::vector<const char*> rest;
            for (int i = 0; i < count; ++i) {
                if (words + i == plan.inputWord) {
                    ++i;
                    continue;
                }
                rest.push_back(words[i]);
            }
            applyOptions(wholePicture, static_cast<int>(rest.size()), rest.data(), {}, warn, files);
            if (streams.result) *streams.result = std::move(wholePicture);
            result.skip();
            if (toStream && streams.whole) {
                *streams.whole = std::move(wholePicture);
            } else if (toStream) {
                PictureInfo out = files.picture;
                if (!files.outputFormat.empty()) out.format = files.outputFormat;
                if (streams.outputBytes) {
                    *streams.outputBytes = encodePicture(*wholePicture, out.format.c_str(), out);
                } else {
                    readerDone.wait();
                    writePicture(*wholePicture, streams.output(), out);
                }
            }
            return chainDone.open();
        }
        // (The whole-picture loop above tells this itself.)
        warnOfThreadsFromEnvironment(warn);
        pipeline::RowInput* last = &decoded;
        std::vector<pipeline::StagePtr> stages;
        int written = 0;
        for (std::size_t k = 0; k < plan.steps.size(); ++k) {
            const Step& step = plan.steps[k];
            const OptionRow& row = *step.row;
            const Values values{step.values, row.word, &warn, step.count};
            if (files.progress) files.progress->option(row.word);
            pipeline::StagePtr stage;
            if (row.stage == fileOutputStage || row.stage == tilesOutputStage) {
                Output& out = *outputs[static_cast<std::size_t>(written++)];
                out.info = files.picture;
                if (out.layout) out.pyramid = tiles::makePyramid(out.layout, out.path, tileSettingsOf(files));
                stage = std::make_unique<pipeline::TeeStage>(out.rows);
            } else if (row.check == Check::Setting) {
                WholeRun none;
                Context context(none.picture, none.noInput, files, none.unused);
                row.run(context, values);
                continue;
            } else if (row.stage) {
                stage = row.stage(values);
                // Cropped by the decoder already (its values read, and warned of, all the same).
                if (k == plan.hintStep && crop.width > 0 && cropped == crop) continue;
                if (!stage) continue;
            } else {
                stage = std::make_unique<pipeline::WholeStage>([&files, &row, values](ImagePtr picture) {
                    WholeRun whole;
                    whole.picture = std::move(picture);
                    Context context(whole.picture, whole.noInput, files, whole.unused);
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
            if (!files.outputFormat.empty()) resultInfo.format = files.outputFormat;
            result.begin(last->width, last->height, last->sampling);
            for (std::int32_t y = 0; y < last->height; ++y) result.push(last->next());
        }
        last->finish();
        chainDone.open();
    });

    // The reader: rows as the decoder gives them.
    run.add([&] {
        std::unique_ptr<InputFile> file;
        std::unique_ptr<codec::ByteSource> source;
        std::string name = streams.inputName;
        if (plan.inputPath) {
            file = std::make_unique<InputFile>(plan.inputPath, "rb");
            name = plan.inputPath;
            source = std::make_unique<codec::FileSource>(file->stream(), name);
        } else if (streams.inputData) {
            source = std::make_unique<codec::MemorySource>(static_cast<const std::uint8_t*>(streams.inputData),
                                                           streams.inputSize);
        } else {
            source = std::make_unique<codec::FileSource>(streams.input(), name);
        }
        QueueSink sink(decoded, files.picture, wholePicture, cropped, [&](const std::string& warning) {
            if (warn) warn(plan.inputPath ? std::string(plan.inputPath) + ": " + warning : warning);
        });
        try {
            codec::decodeRows(*source, codec::DecodeOptions{plan.hint, crop}, sink);
        } catch (const codec::DecodeError& e) {
            // A file's name leads the decoder's message; standard input's does not.
            if (plan.inputPath) throw e.named(name);
            throw;
        }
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
            const codec::Format format = formatForOutput(resultInfo.format);  // settled before the rows began
            if (streams.outputBytes) {
                codec::VectorSink sink(*streams.outputBytes);
                return encodeQueue(result, format, resultInfo, sink);
            }
            codec::FileSink file(streams.output());
            HeldSink sink(file, {&readerDone, &chainDone});
            encodeQueue(result, format, resultInfo, sink);
            sink.finish();
        });

    run.run();
    for (const std::unique_ptr<Output>& o : outputs) {
        if (o->pyramid) o->pyramid->commit();
        else o->file.commit();
    }
    return true;
}

}  // namespace img::api
