/*
 * Moves bytes between the ByteSource and ByteSink interfaces and either a stdio stream or memory.
 * Offsets count from where the object began in its stream or vector, so data lying before that
 * point is left out of the count. A read that returns zero means the end, which readFully and
 * readAll rely on, while stream errors are thrown. PeekingSource hands out its stored head before
 * it asks the inner source, so once it has peeked, reading the inner source directly would skip
 * those bytes.
 */
#include "codec/byte_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "codec/registry.h"
#include "core/parallel.h"
#include "image/error.hpp"

namespace img::codec {

// Seeks to the end and back, so the caller's position survives: at byte 100 of a 1000-byte file,
// left becomes 900. On false, left is untouched.
bool measureStream(std::FILE* stream, std::uint64_t& left) {
    // A stream that reports its position and its end is a file; anything
    // else (a pipe, a terminal) is read strictly forward.
    const long start = std::ftell(stream);
    if (start >= 0 && std::fseek(stream, 0, SEEK_END) == 0) {
        const long end = std::ftell(stream);
        if (std::fseek(stream, start, SEEK_SET) == 0 && end >= start) {
            left = static_cast<std::uint64_t>(end - start);
            return true;
        }
    }
    // A failed attempt may leave the error flag set, and FileSource::read would then take a short
    // count for a read error.
    std::clearerr(stream);
    return false;
}

// The 64-bit calls are needed because long has 32 bits on Windows.
std::int64_t streamPosition(std::FILE* stream) {
#ifdef _WIN32
    return _ftelli64(stream);
#else
    return static_cast<std::int64_t>(ftello(stream));
#endif
}

bool seekStream(std::FILE* stream, std::int64_t offset) {
#ifdef _WIN32
    return _fseeki64(stream, offset, SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

FileSource::FileSource(std::FILE* stream, std::string name) : stream_(stream), name_(std::move(name)) {
    measured_ = measureStream(stream, left_);
    if (measured_) {
        // Set for measured streams alone, so a negative start_ also tells read() that it may have
        // to wait.
        start_ = streamPosition(stream);
        size_ = static_cast<std::int64_t>(left_);
    }
}

bool FileSource::seek(std::uint64_t position) {
    // position == size_ is allowed and stands at the end. A refusal changes nothing; a seek that
    // fails after this check throws.
    if (!measured_ || start_ < 0 || position > static_cast<std::uint64_t>(size_)) return false;
    if (!seekStream(stream_, start_ + static_cast<std::int64_t>(position))) {
        const std::string reason = std::strerror(errno ? errno : EIO);
        throw InputError(name_.empty() ? "read error: " + reason : "cannot read " + name_ + ": " + reason);
    }
    left_ = static_cast<std::uint64_t>(size_) - position;
    return true;
}

std::size_t FileSource::read(void* data, std::size_t size) {
    // A pipe may keep the reader waiting: its core is the run's meanwhile.
    CoreWhileWaiting core;
    if (start_ < 0) core.give();
    // Cleared so that a stale value from an earlier call is not reported as the reason.
    errno = 0;
    const std::size_t got = std::fread(data, 1, size, stream_);
    core.back();
    // A short count alone is just the end of the data; the error flag tells a failure apart.
    if (got < size && std::ferror(stream_)) {
        const std::string reason = std::strerror(errno ? errno : EIO);
        throw InputError(name_.empty() ? "read error: " + reason : "cannot read " + name_ + ": " + reason);
    }
    // Clamped because a file that grew can deliver more than was measured, and the unsigned count
    // would wrap.
    left_ -= std::min<std::uint64_t>(left_, got);
    return got;
}

bool FileSource::remaining(std::uint64_t& bytes) const {
    bytes = left_;
    return measured_;
}

std::size_t MemorySource::read(void* data, std::size_t size) {
    const std::size_t n = std::min(size, size_ - position_);
    if (n) std::memcpy(data, data_ + position_, n);
    position_ += n;
    return n;
}

bool MemorySource::remaining(std::uint64_t& bytes) const {
    bytes = size_ - position_;
    return true;
}

bool MemorySource::seek(std::uint64_t position) {
    // Keeps position_ <= size_, so the subtractions in read() and remaining() cannot wrap.
    if (position > size_) return false;
    position_ = static_cast<std::size_t>(position);
    return true;
}

std::size_t PeekingSource::peek(const std::uint8_t*& bytes) {
    if (!peeked_) {
        static_assert(sizeof head_ == detectBytes);
        headSize_ = readFully(inner_, head_, sizeof head_);
        peeked_ = true;
    }
    bytes = head_ + headPosition_;
    return headSize_ - headPosition_;
}

// With 16 bytes in the head, a read of 20 copies those and asks the inner source for 4. A read the
// head can fill never touches the inner source, which might block.
std::size_t PeekingSource::read(void* data, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(data);
    const std::size_t fromHead = std::min(size, headSize_ - headPosition_);
    if (fromHead) std::memcpy(out, head_ + headPosition_, fromHead);
    headPosition_ += fromHead;
    if (fromHead == size) return size;
    return fromHead + inner_.read(out + fromHead, size - fromHead);
}

bool PeekingSource::remaining(std::uint64_t& bytes) const {
    if (!inner_.remaining(bytes)) return false;
    // The inner source has already moved past the head: of 100 bytes it reports 84 after a peek of
    // 16.
    bytes += headSize_ - headPosition_;
    return true;
}

bool PeekingSource::seek(std::uint64_t position) {
    if (!inner_.seek(position)) return false;
    // Marks the head as taken and used up; otherwise stale head bytes would come before those at
    // the new position.
    peeked_ = true;
    headPosition_ = headSize_;
    return true;
}

std::size_t readFully(ByteSource& in, void* data, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    // One read may return less than asked before the end, so a short count does not stop the loop.
    while (done < size) {
        const std::size_t got = in.read(out + done, size - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::vector<std::uint8_t> readAll(ByteSource& in) {
    std::vector<std::uint8_t> out;
    std::uint64_t known = 0;
    if (in.remaining(known)) {
        out.resize(static_cast<std::size_t>(known));
        out.resize(readFully(in, out.data(), out.size()));
        // Done, unless the file grew since it was measured.
        std::uint8_t probe[4096];
        const std::size_t more = in.read(probe, sizeof probe);
        if (more == 0) return out;
        out.insert(out.end(), probe, probe + more);
    }
    std::size_t capacity = std::max<std::size_t>(out.size() * 2, 1 << 20);
    for (;;) {
        const std::size_t old = out.size();
        // A full buffer must grow first: a read of zero bytes would return 0 and pass for the end.
        if (old == capacity) capacity *= 2;
        out.resize(capacity);
        const std::size_t got = in.read(out.data() + old, capacity - old);
        out.resize(old + got);
        if (got == 0) return out;
    }
}

FileSink::FileSink(std::FILE* stream, std::string name, bool inPlace) : stream_(stream), name_(std::move(name)) {
    if (!inPlace) return;
#ifndef _WIN32
    // A regular file, not opened to append (whose writes go to its end
    // wherever it is moved to).
    struct stat facts {};
    const int fd = fileno(stream);
    const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (fd >= 0 && fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && flags >= 0 && !(flags & O_APPEND))
        start_ = streamPosition(stream);
#endif
}

// Reports errno, so callers clear it before the operation; if it is still 0, EIO stands in.
void FileSink::fail() const {
    const std::string reason = std::strerror(errno ? errno : EIO);
    throw OutputError(name_.empty() ? "cannot write the picture: " + reason : "cannot write " + name_ + ": " + reason);
}

void FileSink::write(const void* data, std::size_t size) {
    if (size == 0) return;
    // A pipe may keep the writer waiting: its core is the run's meanwhile.
    CoreWhileWaiting core;
    if (start_ < 0) core.give();
    errno = 0;
    const bool written = std::fwrite(data, 1, size, stream_) == size && !std::ferror(stream_);
    core.back();
    if (!written) fail();
    position_ += size;
    // The high-water mark: after writing 100 bytes, seeking to 54 and writing 10, position_ is 64
    // and written_ stays 100.
    written_ = std::max(written_, position_);
}

void FileSink::seek(std::uint64_t position) {
    errno = 0;
    if (start_ < 0 || !seekStream(stream_, start_ + static_cast<std::int64_t>(position))) fail();
    position_ = position;
}

bool FileSink::rewrite(std::uint64_t offset, const void* data, std::size_t size) {
    // Testing offset first keeps the subtraction from wrapping. With written_ at 100, offset 96
    // takes 4 bytes but not 5.
    if (start_ < 0 || offset > written_ || size > written_ - offset) return false;
    errno = 0;
    if (!seekStream(stream_, start_ + static_cast<std::int64_t>(offset))) return false;
    // From here the file may be partly changed or the stream out of place, so failure throws
    // instead of returning false. Success returns to position_ for the next write().
    if (std::fwrite(data, 1, size, stream_) != size || std::ferror(stream_) ||
        !seekStream(stream_, start_ + static_cast<std::int64_t>(position_)))
        fail();
    return true;
}

void VectorSink::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
}

bool VectorSink::rewrite(std::uint64_t offset, const void* data, std::size_t size) {
    // Bytes the vector held before the sink was made are out of reach: with 10 of them, offset 2
    // is index 12.
    const std::size_t written = out_.size() - start_;
    if (offset > written || size > written - offset) return false;
    if (size) std::memcpy(out_.data() + start_ + offset, data, size);
    return true;
}

}  // namespace img::codec
