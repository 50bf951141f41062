#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "image/picture.hpp"
#include "image/pixel.hpp"

// A chain as a pipeline of rows: a decoder hands rows to a queue, the chain's
// stages pull them through one after the other, and each encoder takes its
// rows from a queue of its own. Each stage keeps only the window of rows its
// reach needs, so memory is the sum of the windows, not the picture; an
// operation that needs the whole picture is a barrier that gathers it.
// Operations declare their stage beside their whole-picture function (the
// reference), which a streamed run must match byte for byte.
namespace img {
class PictureStore;
}

namespace img::pipeline {

// The rows of one picture, top row first, each once.
class RowInput {
public:
    virtual ~RowInput() = default;
    // Sets width, height and sampling, once the step before is open (a
    // queue waits for its producer); throws what the stage's operation
    // throws for that size.
    virtual void open() = 0;
    // The next row; valid until the next call.
    virtual const Pixel* next() = 0;
    // After the last row this stage's reader wants: the rows left upstream
    // are read and dropped, so every step before it ends.
    virtual void finish() = 0;

    std::int32_t width = 0;
    std::int32_t height = 0;
    // The picture's sampling method, which the resampling operations read.
    std::int32_t sampling = 0;
};

// One step of a chain, reading from the step before it.
class Stage : public RowInput {
public:
    void connect(RowInput& upstream) { in_ = &upstream; }
    void finish() override;

protected:
    // Takes the open upstream's size as this stage's own.
    void openUpstream();
    RowInput* in_ = nullptr;
};

using StagePtr = std::unique_ptr<Stage>;

// Thrown to the steps still waiting on a queue once another step has failed.
struct Aborted {};

// Rows handed between two threads, at most a bounded number at a time.
// The producer calls begin(), push() for every row top first, then end();
// the consumer reads it as a RowInput. abort() wakes both sides for good. A
// read past the rows pushed before end() throws img::Error.
class RowQueue : public RowInput {
public:
    void begin(std::int32_t width, std::int32_t height, std::int32_t sampling = 0);
    void push(const Pixel* row);
    void end();
    void abort();
    // Ends the queue before it begins: its consumer's open() returns with
    // skipped() set and reads nothing (the picture went another way).
    void skip();
    bool skipped() const { return skipped_; }

    void open() override;
    const Pixel* next() override;
    void finish() override;

private:
    void release(std::unique_lock<std::mutex>& hold);

    std::mutex lock_;
    std::condition_variable rows_, room_;  // the consumer waits for rows, the producer for room
    int consumerWaiting_ = 0, producerWaiting_ = 0;
    bool begun_ = false, aborted_ = false, skipped_ = false, ended_ = false;
    std::vector<Pixel> ring_;
    std::int32_t capacity_ = 0;   // rows
    std::int64_t pushed_ = 0;     // rows pushed
    std::int64_t taken_ = 0;      // rows handed to the consumer
    std::int64_t released_ = 0;   // of those, rows it no longer reads
};

// Shut until a step opens it on ending well (the reader at the end of its
// file), for what may show nothing before then (standard output).
// abort() wakes its waiters for good.
class Gate {
public:
    void open();
    void abort();
    bool isOpen();
    // Returns once open; throws Aborted once aborted.
    void wait();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false, aborted_ = false;
};

// Runs tasks at once over the scheduler; the first failure wakes every
// queue and gate (so no step waits forever) and is the one rethrown.
class Run {
public:
    void add(std::function<void()> task) { tasks_.push_back(std::move(task)); }
    // A queue or a gate to abort when any task fails.
    void watch(RowQueue& queue) { queues_.push_back(&queue); }
    void watch(Gate& gate) { gates_.push_back(&gate); }
    void run();

private:
    std::vector<std::function<void()>> tasks_;
    std::vector<RowQueue*> queues_;
    std::vector<Gate*> gates_;
    std::mutex lock_;
    std::exception_ptr failure_;
};

// Rows that depend on no other row: the operation runs on bands of rows,
// each an Image of its own, in order from the top. Point operations and the
// dithers that draw in pixel order are this kind.
class BandStage : public Stage {
public:
    explicit BandStage(std::function<void(Image& band)> apply) : apply_(std::move(apply)) {}
    void open() override;
    const Pixel* next() override;

private:
    std::function<void(Image&)> apply_;
    Image band_;
    std::int32_t done_ = 0;  // rows of the picture finished
    std::int32_t served_ = 0, filled_ = 0;
};

// A sliding window of consecutive picture rows [top, top + count), kept in
// one array so that a row's neighbours lie at fixed strides.
class RowWindow {
public:
    void reset(std::int32_t width, std::int32_t capacity);
    // Drops the rows above y.
    void dropAbove(std::int32_t y);
    // Drops the rows above y, also those not yet read.
    void skipTo(RowInput& in, std::int32_t y);
    // Reads rows from in until the window reaches row end.
    void fillTo(RowInput& in, std::int32_t end);
    Pixel* row(std::int32_t y) { return rows_.data() + static_cast<std::size_t>(y - top_) * width_; }
    Pixel* base() { return rows_.data(); }
    std::int32_t top() const { return top_; }
    std::int32_t end() const { return top_ + count_; }

private:
    std::vector<Pixel> rows_;
    std::int32_t width_ = 0, capacity_ = 0, top_ = 0, count_ = 0;
};

// How many rows a band of a stage takes: enough work to share among the
// workers, little enough memory.
std::int32_t bandRows(std::int32_t width, std::int32_t height);
// The bytes of rows a band or a queue holds, process-wide; 0 goes back to
// the default. The identity tests make bands one row or a few rows high.
void setBandBytes(std::int64_t bytes);

// An operation whose output row y needs input rows [y - above, y + below]
// and which works on them in place, top to bottom: the rows above y are
// already final when y is made (the in-place passes read them so), the
// rows below still as they came in. pass(window, windowTop, first, last)
// makes rows [first, last) in the window whose first row is picture row
// windowTop; every row it may read is there.
class WindowStage : public Stage {
public:
    using Pass = std::function<void(Pixel* window, std::int32_t windowTop, std::int32_t width, std::int32_t height,
                                    std::int32_t first, std::int32_t last)>;
    WindowStage(int above, int below, Pass pass) : above_(above), below_(below), pass_(std::move(pass)) {}
    void open() override;
    const Pixel* next() override;

private:
    int above_, below_;
    Pass pass_;
    RowWindow window_;
    std::int32_t made_ = 0, served_ = 0;
};

// An operation whose output row y is made from input rows [y, y + below]
// into a separate row, left as they came in: rows(window, windowTop, first,
// last, out) makes rows [first, last) into out.
class MapStage : public Stage {
public:
    using Rows = std::function<void(const Pixel* window, std::int32_t windowTop, std::int32_t width,
                                    std::int32_t height, std::int32_t first, std::int32_t last, Pixel* out)>;
    MapStage(int below, Rows rows) : below_(below), rows_(std::move(rows)) {}
    void open() override;
    const Pixel* next() override;

private:
    int below_;
    Rows rows_;
    RowWindow window_;
    std::vector<Pixel> out_;
    std::int32_t made_ = 0, served_ = 0, band_ = 0, bandStart_ = 0;
};

// An operation whose output row y is made, into a separate row, from the
// input rows [from[y], to[y]) it declares once the input's size is known:
// a resampling's taps, a turn's band of source rows. The stage holds the
// rows a band of output rows reads, up to the widest span and a band more,
// in a ring (a wide span moves no rows as it slides); the rows above a
// band's first span are dropped. rows(table, top, first, last, out) makes
// output rows [first, last) into out, where table[k] is input row top + k
// for every row the band reads.
class SpanStage : public Stage {
public:
    using Rows = std::function<void(const Pixel* const* table, std::int32_t top, std::int32_t first,
                                    std::int32_t last, Pixel* out)>;
    struct Shape {
        std::int32_t width = 0, height = 0, sampling = 0;
        std::vector<std::int32_t> from, to;  // of each output row; an empty span reads nothing
        Rows rows;
    };
    // The output's shape for an input of this size and sampling; throws what
    // the operation throws for them.
    using Open = std::function<Shape(std::int32_t width, std::int32_t height, std::int32_t sampling)>;
    explicit SpanStage(Open shape) : shape_(std::move(shape)) {}
    void open() override;
    const Pixel* next() override;

private:
    Open shape_;
    Rows rows_;
    std::vector<std::int32_t> from_, to_;  // made monotone: what output row y and every row after it read
    std::vector<Pixel> ring_, out_;
    std::vector<const Pixel*> table_;
    std::int32_t capacity_ = 0, band_ = 0, made_ = 0, served_ = 0, bandStart_ = 0;
    std::int32_t end_ = 0;  // the input rows read
};

// The stage an operation picks once it knows the input's size and sampling
// (a shift's kind follows its sampling method and offsets).
class ChosenStage : public Stage {
public:
    using Choose = std::function<StagePtr(std::int32_t width, std::int32_t height, std::int32_t sampling)>;
    explicit ChosenStage(Choose choose) : choose_(std::move(choose)) {}
    void open() override;
    const Pixel* next() override { return chosen_->next(); }
    void finish() override { chosen_ ? chosen_->finish() : in_->finish(); }

private:
    Choose choose_;
    StagePtr chosen_;
};

// The whole picture at this point: the rows before are gathered into one
// Image (with the sampling method they carry), the operation runs on it,
// and its result streams on.
class WholeStage : public Stage {
public:
    // Returns the picture that follows: the same one changed, or a new one.
    using Apply = std::function<ImagePtr(ImagePtr picture)>;
    explicit WholeStage(Apply apply) : apply_(std::move(apply)) {}
    void open() override;
    const Pixel* next() override;
    void finish() override {}

private:
    Apply apply_;
    ImagePtr picture_;
    std::int32_t served_ = 0;
};

// Reads every row of in into one picture.
ImagePtr gather(RowInput& in);

// An operation that needs every row before its first output row and then
// works band by band (contrast's mean, -fun's vote, -flip's order): the
// rows are kept in a store (core/picture_store.h: memory up to the budget,
// then a temporary file) as they come, look(rows, count, width) sees each
// band of them in order, then settle() runs once, and the rows are served
// from the store, top first (or bottom first: bottomUp), each band through
// apply(band) where there is one.
class StoredStage : public Stage {
public:
    using Look = std::function<void(const Pixel* rows, std::int32_t count, std::int32_t width)>;
    using Apply = std::function<void(Image& band)>;
    StoredStage(Look look, std::function<void()> settle, Apply apply, bool bottomUp = false);
    ~StoredStage() override;
    void open() override;
    const Pixel* next() override;
    void finish() override {}

private:
    Look look_;
    std::function<void()> settle_;
    Apply apply_;
    bool bottomUp_;
    std::unique_ptr<PictureStore> store_;
    Image band_;
    std::int32_t served_ = 0, filled_ = 0, done_ = 0;
};

// Passes rows on unchanged and hands a copy of each to a queue (-o).
class TeeStage : public Stage {
public:
    explicit TeeStage(RowQueue& copy) : copy_(copy) {}
    void open() override;
    const Pixel* next() override;
    void finish() override;

private:
    RowQueue& copy_;
    std::int32_t served_ = 0;
};

// The stages of a chain connected in order after source; the last one's
// rows are the chain's result (source itself when there are none).
RowInput& connect(RowInput& source, const std::vector<StagePtr>& stages);

}  // namespace img::pipeline
