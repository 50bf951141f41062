/*
 * Moves pictures through a chain of steps row by row, between threads that run at once. The last
 * stage's next() pulls rows from the stage before it, back to the source, often a RowQueue that
 * another thread fills. Stages take their size from an input that is already open, so they must be
 * opened from the source onwards; finish() then travels back up and drains what is left. Most
 * stages make a band of rows at a time and serve it row by row, while WholeStage and StoredStage
 * read all their input in open(). Run ties the threads together: a failure in one task aborts the
 * watched queues and gates.
 */
#include "core/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "core/parallel.h"
#include "core/picture_store.h"
#include "image/error.hpp"

namespace img::pipeline {

namespace {

std::size_t rowBytes(std::int32_t width) { return sizeof(Pixel) * static_cast<std::size_t>(width); }

// A row of width 0 has no storage: its pointers may be null.
void copyRow(Pixel* to, const Pixel* from, std::int32_t width) {
    if (width > 0) std::memcpy(to, from, rowBytes(width));
}

constexpr std::int64_t defaultBandBytes = std::int64_t{4} << 20;
std::atomic<std::int64_t> forcedBandBytes{0};

// Rows of width in a band or a queue: about 4 MiB, and at least 16 rows so
// that the workers share a band, unless the tests ask for fewer.
std::int64_t rowsIn(std::int32_t width) {
    // At least 1, so that a width of 0 does not divide by zero; the row count is then huge, and
    // the callers cap it by the height.
    const std::int64_t perRow = std::max<std::int64_t>(1, static_cast<std::int64_t>(rowBytes(width)));
    const std::int64_t forced = forcedBandBytes.load(std::memory_order_relaxed);
    if (forced > 0) return std::max<std::int64_t>(1, forced / perRow);
    return std::max<std::int64_t>(16, defaultBandBytes / perRow);
}

template <typename T>
void allocate(std::vector<T>& v, std::size_t n, const char* what) {
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(std::string("not enough memory for the rows of ") + what);
    }
}

// A band of rows to fill, made anew only when its size changes.
void fitBand(Image& band, std::int32_t width, std::int32_t rows) {
    if (band.height == rows && band.width == width) return;
    band.destroy();
    band = Image::uninitialized(width, rows);
}

}  // namespace

// Reads the upstream's fields without opening it, so the step before must be open by now.
void Stage::openUpstream() {
    width = in_->width;
    height = in_->height;
    sampling = in_->sampling;
}

void Stage::finish() { in_->finish(); }

// --- RowQueue

void RowQueue::begin(std::int32_t w, std::int32_t h, std::int32_t method) {
    // At least one row even for an empty picture, because slots are found modulo capacity_. The
    // ring is allocated before the lock is taken, so a failure leaves the queue as it was.
    const std::int64_t rows = std::min<std::int64_t>(rowsIn(w), std::max(1, h));
    std::vector<Pixel> ring;
    allocate(ring, static_cast<std::size_t>(rows) * static_cast<std::size_t>(w), "a queue");
    const std::lock_guard<std::mutex> hold(lock_);
    ring_ = std::move(ring);
    capacity_ = static_cast<std::int32_t>(rows);
    width = w;
    height = h;
    sampling = method;
    begun_ = true;
    rows_.notify_all();
}

// Row n goes to slot n % capacity_. The slot is free once pushed_ - released_ is below capacity_,
// which the wait ensures; the copy itself runs without the lock, so the consumer can go on taking
// earlier rows.
void RowQueue::push(const Pixel* row) {
    CoreWhileWaiting core;
    std::unique_lock<std::mutex> hold(lock_);
    if (!aborted_ && pushed_ - released_ >= capacity_) {
        ++producerWaiting_;
        core.give();
        room_.wait(hold, [&] { return aborted_ || pushed_ - released_ < capacity_; });
        --producerWaiting_;
    }
    if (aborted_) throw Aborted{};
    Pixel* slot = ring_.data() + static_cast<std::size_t>(pushed_ % capacity_) * static_cast<std::size_t>(width);
    hold.unlock();
    core.back();
    // Only this thread writes the slot; the consumer reads it once pushed_ says so.
    copyRow(slot, row, width);
    hold.lock();
    ++pushed_;
    if (consumerWaiting_) rows_.notify_all();
}

void RowQueue::end() {
    const std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    rows_.notify_all();
}

void RowQueue::abort() {
    const std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    rows_.notify_all();
    room_.notify_all();
}

void RowQueue::skip() {
    const std::lock_guard<std::mutex> hold(lock_);
    // Setting begun_ too is what lets a consumer waiting in open() return.
    skipped_ = begun_ = true;
    rows_.notify_all();
}

void RowQueue::open() {
    CoreWhileWaiting core;
    std::unique_lock<std::mutex> hold(lock_);
    ++consumerWaiting_;
    if (!aborted_ && !begun_) core.give();
    rows_.wait(hold, [&] { return aborted_ || begun_; });
    --consumerWaiting_;
    if (aborted_) throw Aborted{};
}

void RowQueue::release(std::unique_lock<std::mutex>&) {
    // Everything handed out so far counts as read, so this may run only when the consumer is done
    // with its last row. With a capacity of 8 and a producer waiting on a full queue, the wake-up
    // comes when 4 rows are left.
    released_ = taken_;
    // The producer waits for room: wake it once half the queue is free, so
    // that both sides run a while before they meet again.
    if (producerWaiting_ && pushed_ - released_ <= capacity_ / 2) room_.notify_all();
}

const Pixel* RowQueue::next() {
    CoreWhileWaiting core;
    std::unique_lock<std::mutex> hold(lock_);
    // The row handed out last is no longer read: its slot is free again.
    release(hold);
    // Rows pushed before end() are still served, since the wait and the error below apply only
    // when none is left. An abort wins even over rows that are ready.
    if (!aborted_ && !ended_ && pushed_ <= taken_) {
        ++consumerWaiting_;
        core.give();
        rows_.wait(hold, [&] { return aborted_ || ended_ || pushed_ > taken_; });
        --consumerWaiting_;
    }
    if (aborted_) throw Aborted{};
    // A producer that ends short would leave its reader waiting for ever.
    if (pushed_ <= taken_)
        throw Error("the picture's rows ended after " + std::to_string(pushed_) + " of " + std::to_string(height));
    // The slot stays the reader's after the lock is dropped: released_ does not pass this row
    // until the next call or finish().
    const std::int64_t row = taken_++;
    return ring_.data() + static_cast<std::size_t>(row % capacity_) * static_cast<std::size_t>(width);
}

// Drains the queue so that a producer blocked in push() can reach its end. The last row is
// released by hand, as no further next() will do it.
void RowQueue::finish() {
    open();
    if (skipped_) return;
    while (taken_ < height) next();
    std::unique_lock<std::mutex> hold(lock_);
    released_ = taken_;
    room_.notify_all();
}

// --- Gate

void Gate::open() {
    const std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
}

void Gate::abort() {
    const std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    changed_.notify_all();
}

bool Gate::isOpen() {
    const std::lock_guard<std::mutex> hold(lock_);
    return open_ && !aborted_;
}

void Gate::wait() {
    CoreWhileWaiting core;
    std::unique_lock<std::mutex> hold(lock_);
    if (!open_ && !aborted_) core.give();
    changed_.wait(hold, [&] { return open_ || aborted_; });
    // An abort counts even where the gate had been opened before it.
    if (aborted_) throw Aborted{};
}

// --- Run

void Run::run() {
    std::vector<std::function<void()>> guarded;
    guarded.reserve(tasks_.size());
    for (const std::function<void()>& task : tasks_)
        guarded.push_back([this, &task] {
            try {
                task();
            } catch (const Aborted&) {
                // Woken because another task failed: that failure is the one told.
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> hold(lock_);
                    // Kept before the queues are aborted, so that an error another task raises on
                    // being woken comes second and is not the one reported.
                    if (!failure_) failure_ = std::current_exception();
                }
                for (RowQueue* queue : queues_) queue->abort();
                for (Gate* gate : gates_) gate->abort();
            }
        });
    concurrently(guarded);
    if (failure_) std::rethrow_exception(failure_);
}

// --- bands and windows

std::int32_t bandRows(std::int32_t width, std::int32_t height) {
    // At least 1 even for a height of 0; the stages then cut it to the rows that remain.
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(rowsIn(width), height)));
}

void setBandBytes(std::int64_t bytes) { forcedBandBytes.store(std::max<std::int64_t>(0, bytes), std::memory_order_relaxed); }

void BandStage::open() {
    openUpstream();
    // The operation's checks of its values, also for a picture without rows.
    Image empty;
    apply_(empty);
}

const Pixel* BandStage::next() {
    // served_ and filled_ count within the band, done_ within the picture. With 100 rows and bands
    // of 40, the bands are 40, 40 and 20 rows high. Each input row is copied, since its pointer
    // holds only until the next in_->next().
    if (served_ == filled_) {
        const std::int32_t rows = std::min(bandRows(width, height), height - done_);
        fitBand(band_, width, rows);
        for (std::int32_t r = 0; r < rows; ++r) copyRow(band_.pixels + std::size_t(r) * width, in_->next(), width);
        band_.samplingMethod = sampling;
        apply_(band_);
        done_ += rows;
        served_ = 0;
        filled_ = rows;
    }
    return band_.pixels + static_cast<std::size_t>(served_++) * static_cast<std::size_t>(width);
}

void RowWindow::reset(std::int32_t width, std::int32_t capacity) {
    width_ = width;
    capacity_ = capacity;
    top_ = count_ = 0;
    allocate(rows_, static_cast<std::size_t>(width) * static_cast<std::size_t>(capacity), "a window");
}

void RowWindow::dropAbove(std::int32_t y) {
    // The clamp keeps top_ + count_ equal to the number of input rows read. From top 10 and count
    // 5, y = 12 drops 2 rows and leaves top 12; y = 20 drops all 5 and leaves top 15, not 20.
    const std::int32_t drop = std::clamp(y - top_, 0, count_);
    if (drop > 0 && width_ > 0)
        std::memmove(rows_.data(), rows_.data() + static_cast<std::size_t>(drop) * width_,
                     rowBytes(width_) * static_cast<std::size_t>(count_ - drop));
    top_ += drop;
    count_ -= drop;
}

void RowWindow::skipTo(RowInput& in, std::int32_t y) {
    dropAbove(y);
    for (; count_ == 0 && top_ < y; ++top_) in.next();
}

// The capacity is not tested here: the caller drops old rows first and asks for an end that fits
// the size given to reset().
void RowWindow::fillTo(RowInput& in, std::int32_t end) {
    if (count_ == 0) top_ = std::max(top_, 0);
    while (top_ + count_ < end) {
        copyRow(rows_.data() + static_cast<std::size_t>(count_) * width_, in.next(), width_);
        ++count_;
    }
}

void WindowStage::open() {
    openUpstream();
    window_.reset(width, std::min(height, above_ + bandRows(width, height) + below_));
}

// With above 2, below 1 and bands of 16, the second band keeps rows 14 and 15, already final, and
// fills up to row 33, which is the 19 rows open() made room for. A new band starts only when all
// made rows are served, so dropping rows takes none the reader still needs.
const Pixel* WindowStage::next() {
    if (served_ == made_) {
        const std::int32_t band = std::min(bandRows(width, height), height - made_);
        window_.dropAbove(made_ - above_);
        window_.fillTo(*in_, std::min(height, made_ + band + below_));
        pass_(window_.base(), window_.top(), width, height, made_, made_ + band);
        made_ += band;
    }
    return window_.row(served_++);
}

void MapStage::open() {
    openUpstream();
    band_ = bandRows(width, height);
    window_.reset(width, std::min(height, band_ + below_));
    allocate(out_, static_cast<std::size_t>(band_) * static_cast<std::size_t>(width), "a band");
}

const Pixel* MapStage::next() {
    if (served_ == made_) {
        const std::int32_t band = std::min(band_, height - made_);
        // The window keeps its input values because results go to out_; the rows below the band
        // are thus still unchanged when the next band needs them.
        window_.dropAbove(made_);
        window_.fillTo(*in_, std::min(height, made_ + band + below_));
        rows_(window_.base(), window_.top(), width, height, made_, made_ + band, out_.data());
        bandStart_ = made_;
        made_ += band;
    }
    return out_.data() + static_cast<std::size_t>(served_++ - bandStart_) * static_cast<std::size_t>(width);
}

void SpanStage::open() {
    Shape shape = shape_(in_->width, in_->height, in_->sampling);
    width = shape.width;
    height = shape.height;
    sampling = shape.sampling;
    rows_ = std::move(shape.rows);
    from_ = std::move(shape.from);
    to_ = std::move(shape.to);
    // A span usually moves down with the output row; the bounds below hold
    // where one steps back. An empty span takes its neighbours' bounds.
    const auto n = static_cast<std::size_t>(height);
    // The first pass makes to_ a running maximum from the top, the second makes from_ a running
    // minimum from the bottom. For an input of 10 rows, from 0, 5, 3 and to 4, 9, 7 become from 0,
    // 3, 3 and to 4, 9, 9, so widest is 6. next() relies on this order: the first row of a band
    // has its lowest bound and the last row its highest.
    for (std::size_t y = 0; y < n; ++y) to_[y] = std::clamp(std::max(to_[y], y ? to_[y - 1] : 0), 0, in_->height);
    std::int32_t widest = 0;
    for (std::size_t y = n; y-- > 0;) {
        const std::int32_t own = from_[y] < to_[y] ? std::max(from_[y], 0) : to_[y];
        from_[y] = std::min(own, y + 1 < n ? from_[y + 1] : in_->height);
        widest = std::max(widest, to_[y] - from_[y]);
    }
    // Never less than the widest span, which the clamps hold within the input's height, so at
    // least one output row can always be made. The two extra bands of input rows let several
    // output rows share one filling of the ring.
    capacity_ = std::max(1, std::min(in_->height, widest + 2 * bandRows(in_->width, in_->height)));
    allocate(ring_, static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(in_->width), "a window");
    band_ = bandRows(width, height);
    allocate(out_, static_cast<std::size_t>(band_) * static_cast<std::size_t>(width), "a band");
}

const Pixel* SpanStage::next() {
    if (served_ == made_) {
        const std::int32_t first = made_, from = from_[first];
        // The first row is taken without a test, as its span fits by the choice of capacity_. More
        // follow while the band has room and their joint span still fits the ring.
        std::int32_t last = first + 1;
        while (last < height && last - first < band_ && to_[last] - from <= capacity_) ++last;
        const std::int32_t to = to_[last - 1];
        const auto w = static_cast<std::size_t>(in_->width);
        // The ring holds rows [from, to): a row in it overwrites one above
        // from; rows no span reads are read and dropped.
        for (; end_ < from; ++end_) in_->next();
        for (; end_ < to; ++end_)
            copyRow(ring_.data() + static_cast<std::size_t>(end_ % capacity_) * w, in_->next(), in_->width);
        // Rows wrap round in the ring, so the operation gets a table of pointers in picture order.
        // With a capacity of 40 and rows 30 to 64, row 39 is in slot 39 and row 40 in slot 0.
        table_.resize(static_cast<std::size_t>(to - from));
        for (std::int32_t y = from; y < to; ++y)
            table_[static_cast<std::size_t>(y - from)] = ring_.data() + static_cast<std::size_t>(y % capacity_) * w;
        rows_(table_.data(), from, first, last, out_.data());
        bandStart_ = first;
        made_ = last;
    }
    return out_.data() + static_cast<std::size_t>(served_++ - bandStart_) * static_cast<std::size_t>(width);
}

// The choice waits until here because it needs the input's size. The chosen stage then reads
// straight from this stage's input.
void ChosenStage::open() {
    chosen_ = choose_(in_->width, in_->height, in_->sampling);
    chosen_->connect(*in_);
    chosen_->open();
    width = chosen_->width;
    height = chosen_->height;
    sampling = chosen_->sampling;
}

ImagePtr gather(RowInput& in) {
    auto picture = std::make_unique<Image>(Image::uninitialized(in.width, in.height));
    for (std::int32_t y = 0; y < in.height; ++y)
        copyRow(picture->pixels + static_cast<std::size_t>(y) * in.width, in.next(), in.width);
    picture->samplingMethod = in.sampling;
    in.finish();
    return picture;
}

// All the work happens on opening, since the size that follows is known only from the result.
// gather() has already finished the input, so this stage's own finish() has nothing to do.
void WholeStage::open() {
    picture_ = apply_(gather(*in_));
    width = picture_->width;
    height = picture_->height;
    sampling = picture_->samplingMethod;
}

const Pixel* WholeStage::next() {
    return picture_->pixels + static_cast<std::size_t>(served_++) * static_cast<std::size_t>(width);
}

StoredStage::StoredStage(Look look, std::function<void()> settle, Apply apply, bool bottomUp)
    : look_(std::move(look)), settle_(std::move(settle)), apply_(std::move(apply)), bottomUp_(bottomUp) {}

// Defined here, where PictureStore is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
StoredStage::~StoredStage() = default;

void StoredStage::open() {
    openUpstream();
    store_ = std::make_unique<PictureStore>(width, height);
    const std::int32_t band = bandRows(width, height);
    std::vector<Pixel> block;
    allocate(block, static_cast<std::size_t>(band) * static_cast<std::size_t>(width), "a band");
    for (std::int32_t y = 0; y < height;) {
        const std::int32_t n = std::min(band, height - y);
        for (std::int32_t r = 0; r < n; ++r)
            copyRow(block.data() + static_cast<std::size_t>(r) * width, in_->next(), width);
        if (look_) look_(block.data(), n, width);
        store_->put(block.data(), n);
        y += n;
    }
    in_->finish();
    // Runs after the last look_ and before the first apply_, so what was gathered over all rows
    // can steer every band.
    if (settle_) settle_();
}

const Pixel* StoredStage::next() {
    if (served_ == filled_) {
        const std::int32_t rows = std::min(bandRows(width, height), height - done_);
        fitBand(band_, width, rows);
        // Output row done_ + r is stored row done_ + r, or from the bottom.
        for (std::int32_t r = 0; r < rows; ++r) {
            // With height 10, bottomUp_ and done_ 4, r = 1 gives stored row 10 - 1 - 5 = 4. The
            // direction is passed to row() as well, so that its window loads the rows wanted next.
            const std::int32_t y = bottomUp_ ? height - 1 - (done_ + r) : done_ + r;
            copyRow(band_.pixels + static_cast<std::size_t>(r) * width, store_->row(y, bottomUp_), width);
        }
        band_.samplingMethod = sampling;
        if (apply_) apply_(band_);
        done_ += rows;
        served_ = 0;
        filled_ = rows;
    }
    return band_.pixels + static_cast<std::size_t>(served_++) * static_cast<std::size_t>(width);
}

void TeeStage::open() {
    openUpstream();
    copy_.begin(width, height, sampling);
}

const Pixel* TeeStage::next() {
    const Pixel* row = in_->next();
    // Blocks while the copy's queue is full, so the queue's consumer must run at the same time as
    // this stage's reader.
    copy_.push(row);
    ++served_;
    return row;
}

void TeeStage::finish() {
    // The copy takes every row, also those nobody after this stage reads.
    while (served_ < height) next();
    copy_.end();
    in_->finish();
}

// Only links the stages by pointer and opens none; the source and the stages must outlive the
// reading.
RowInput& connect(RowInput& source, const std::vector<StagePtr>& stages) {
    RowInput* last = &source;
    for (const StagePtr& stage : stages) {
        stage->connect(*last);
        last = stage.get();
    }
    return *last;
}

}  // namespace img::pipeline
