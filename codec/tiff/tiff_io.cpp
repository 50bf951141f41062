/*
 * Lets libtiff work on memory, a seekable source or a sink through callbacks that all lead to one
 * Io. open hands the Io over as libtiff's handle; its read and write turn exceptions into -1 and
 * keep the first in failure, which fail throws again once libtiff has returned. Written bytes
 * gather in held_ and leave in file order, while structure is also copied to kept_ so it can be
 * read back after it was sent. finish must follow libtiff's last write, or the bytes still held
 * never reach the sink.
 */
#include "codec/tiff/tiff_io.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "codec/byte_io.h"
#include "image/error.hpp"

namespace img::codec::tiff {

namespace {

// Offsets come from the file: nothing past what one picture can need.
constexpr std::uint64_t farthest = std::uint64_t{1} << 40;

}  // namespace

Io::Io(ByteSink& out) : sink_(&out) {
    // A sink that rewrites nothing at its start can rewrite anything it has taken.
    const std::uint8_t none = 0;
    // Rewriting zero bytes changes nothing; only the answer counts, and it decides whether write
    // may send before finish.
    patches_ = out.rewrite(0, &none, 0);
}

std::uint64_t Io::size() const { return size_; }

bool Io::fetch(std::uint64_t offset, std::size_t n, std::uint8_t* out) {
    // Written as a subtraction because offset + n could wrap around for a large offset.
    if (offset > size_ || n > size_ - offset) return false;
    const std::uint64_t keep = pos_;
    pos_ = offset;
    const bool ok = read(out, static_cast<std::int64_t>(n)) == static_cast<std::int64_t>(n);
    pos_ = keep;
    return ok;
}

std::int64_t Io::read(void* buffer, std::int64_t n) {
    // Reads that run only partly past the end count too: at position 90 of 100, asking for 20 sets
    // the flag and still returns 10 bytes.
    if (n > 0 && (pos_ >= size_ || static_cast<std::uint64_t>(n) > size_ - pos_) && !sink_) readPastEnd = true;
    if (n <= 0 || pos_ >= size_) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), size_ - pos_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (data_) {
        std::memcpy(out, data_ + pos_, static_cast<std::size_t>(count));
    } else if (source_) {
        std::size_t got = 0;
        try {
            // Held across both the seek and the read, since a sibling moving the source in between
            // would make this read return bytes from the wrong place.
            const std::lock_guard<std::mutex> hold(shared_->lock);
            if (shared_->position != pos_ && !source_->seek(pos_)) return -1;
            shared_->position = pos_;
            got = readFully(*source_, out, static_cast<std::size_t>(count));
            shared_->position += got;
        } catch (...) {
            if (!failure) failure = std::current_exception();
            return -1;
        }
        pos_ += got;
        return static_cast<std::int64_t>(got);
    } else {
        // Writing: libtiff reads back only structure it wrote.
        std::uint64_t done = 0;
        // A range can span several pieces, so each turn copies one: unsent bytes from held_, sent
        // ones from kept_. Pixel data already sent is in neither, and reading it back fails.
        while (done < count) {
            const std::uint64_t at = pos_ + done;
            if (at >= sent_) {
                const std::uint64_t k = std::min<std::uint64_t>(count - done, size_ - at);
                std::memcpy(out + done, held_.data() + (at - sent_), static_cast<std::size_t>(k));
                done += k;
                continue;
            }
            // The latest structure written over at (entries are few: one a
            // directory and one a value that does not fit its entry).
            const std::vector<std::uint8_t>* bytes = nullptr;
            std::uint64_t from = 0;
            for (const auto& [start, kept] : kept_)
                if (start <= at && at < start + kept.size()) {
                    bytes = &kept;
                    from = start;
                }
            if (!bytes) return -1;
            const std::uint64_t k = std::min<std::uint64_t>({count - done, from + bytes->size() - at, sent_ - at});
            std::memcpy(out + done, bytes->data() + (at - from), static_cast<std::size_t>(k));
            done += k;
        }
    }
    pos_ += count;
    return static_cast<std::int64_t>(count);
}

std::int64_t Io::write(const void* buffer, std::int64_t n) {
    if (!sink_ || n < 0) return -1;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const auto count = static_cast<std::uint64_t>(n);
    if (pos_ > size_) {
        // A gap: zeros, as a file would read.
        held_.resize(static_cast<std::size_t>(pos_ - sent_), 0);
        size_ = pos_;
    }
    if (!pixelData_ && count) {
        // Structure written again is written again in every copy it overlaps.
        for (auto& [start, kept] : kept_) {
            // The overlap of the two ranges. A copy of [8, 18) and a write of [16, 20) share [16,
            // 18), so two bytes change, from index 8 of the copy.
            const std::uint64_t from = std::max(start, pos_), to = std::min(start + kept.size(), pos_ + count);
            if (from < to) std::memcpy(kept.data() + (from - start), in + (from - pos_), static_cast<std::size_t>(to - from));
        }
        kept_[pos_].assign(in, in + count);
    }
    std::uint64_t done = 0;
    if (pos_ < sent_) {
        // Bytes already sent: patched in place.
        const std::uint64_t k = std::min<std::uint64_t>(count, sent_ - pos_);
        try {
            if (!sink_->rewrite(pos_, in, static_cast<std::size_t>(k))) return -1;
        } catch (...) {
            if (!failure) failure = std::current_exception();
            return -1;
        }
        done = k;
    }
    const std::uint64_t at = pos_ + done;
    const std::uint64_t end = at + (count - done);
    if (end > size_) {
        held_.resize(static_cast<std::size_t>(end - sent_));
        size_ = end;
    }
    // When every byte was patched, at can lie below sent_ and at - sent_ would wrap, so the test
    // has to stay.
    if (count > done) std::memcpy(held_.data() + (at - sent_), in + done, static_cast<std::size_t>(count - done));
    pos_ += count;
    // Sent as soon as nothing before them may change: at once where the sink
    // is patched in place, else all at the end.
    if (patches_ && held_.size() >= (1u << 16)) {
        try {
            sink_->write(held_.data(), held_.size());
        } catch (...) {
            if (!failure) failure = std::current_exception();
            return -1;
        }
        // Advanced only once the sink has taken the bytes; if it throws, held_ and sent_ still
        // agree.
        sent_ += held_.size();
        held_.clear();
    }
    return n;
}

// Called outside libtiff, so the sink's exception may pass straight to the caller. A second call
// finds held_ empty and does nothing.
void Io::finish() {
    if (!sink_ || held_.empty()) return;
    sink_->write(held_.data(), held_.size());
    sent_ += held_.size();
    held_.clear();
}

std::uint64_t Io::seek(std::uint64_t offset, int whence) {
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = pos_;
    else if (whence == SEEK_END) base = size_;
    else if (whence != SEEK_SET) return static_cast<std::uint64_t>(-1);
    // offset is tested alone first, so that a huge one cannot wrap the sum; a negative move
    // arrives as such a value and is refused. Positions past size_ are allowed: write fills the
    // gap and read returns 0.
    if (offset > farthest || base + offset > farthest) return static_cast<std::uint64_t>(-1);
    pos_ = base + offset;
    return pos_;
}

namespace {

Io& io(thandle_t handle) { return *static_cast<Io*>(handle); }

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t n) { return io(handle).read(buffer, n); }
tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t n) { return io(handle).write(buffer, n); }
toff_t seekProc(thandle_t handle, toff_t offset, int whence) { return io(handle).seek(offset, whence); }
// Closing the TIFF leaves the Io alive with its held bytes, so finish can still send them.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return io(handle).size(); }
// Zero tells libtiff that there is no mapping, so it reads through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

std::string format(const char* module, const char* fmt, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    return module && *module ? std::string(module) + ": " + text : std::string(text);
}

#if TIFFLIB_VERSION >= 20221213
int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
    Io& f = *static_cast<Io*>(user);
    // Later errors are often mere results of the first, so they do not replace it. Returning 1
    // marks the message as handled.
    if (f.error.empty()) f.error = format(module, fmt, args);
    return 1;
}
int warningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }
#endif

// libtiff's own handlers print to standard error.
void silenceLibrary() {
    // These handlers belong to the whole process, so they are set once, whichever thread opens
    // first.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
}

}  // namespace

TiffPtr open(Io& f, const char* mode) {
    silenceLibrary();
#if TIFFLIB_VERSION >= 20221213
    const Owned<TIFFOpenOptions, TIFFOpenOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw OutOfMemory("not enough memory to open a TIFF file");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &f);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &f);
    // libtiff keeps the address of f and may still call back while closing, so f must outlive the
    // returned TiffPtr. The options can be freed once the call returns.
    return TiffPtr(TIFFClientOpenExt("TIFF", mode, &f, readProc, writeProc, seekProc, closeProc, sizeProc,
                                     mapProc, unmapProc, options.get()));
#else
    return TiffPtr(TIFFClientOpen("TIFF", mode, &f, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc));
#endif
}

void fail(const Io& f, const std::string& what) {
    // The source's or sink's own exception comes first, as libtiff's message would only tell of
    // the -1 it led to.
    if (f.failure) std::rethrow_exception(f.failure);
    throw Error(f.error.empty() ? what : what + ": " + f.error);
}

}  // namespace img::codec::tiff
