/*
 * Gives the BMP reader one way to take bytes from memory, a stdio stream or a codec source, while
 * counting them in position_. Reads go through readSome, which serves the memory head first and
 * then the stream or upstream. Calls that move without reading must adjust position_ themselves,
 * and headPosition_ too where the head is involved, because remaining() and giveBack work from
 * those counts.
 */
#include "codec/bmp/bmp_input.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "image/error.hpp"

namespace img {

namespace {

// Both the size of the discard buffer on the stack and the gap above which skip tries a seek.
constexpr std::size_t chunkBytes = 1 << 16;
constexpr std::uint64_t firstGrowth = 1 << 20;

[[noreturn]] void endsEarly(const char* what) {
    throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Truncated, std::string("the file ends early, in the ") + what);
}

}  // namespace

BmpInput::BmpInput(std::FILE* stream) : stream_(stream) { measure(); }

// start_ stays -1 when the stream cannot be measured, and seekTo refuses to use it then.
void BmpInput::measure() {
    seekable_ = codec::measureStream(stream_, size_);
    if (seekable_) start_ = codec::streamPosition(stream_);
}

BmpInput::BmpInput(const std::uint8_t* data, std::size_t size)
    : head_(data), headSize_(size), seekable_(true), size_(size) {}

BmpInput::BmpInput(codec::ByteSource& upstream) : upstream_(&upstream) {
    seekable_ = upstream.remaining(size_);
}

// With no head, k is 0 and the copy is left out, so memcpy never sees the null head_.
std::size_t BmpInput::takeHead(std::uint8_t* dst, std::size_t n) {
    const std::size_t k = std::min(n, headSize_ - headPosition_);
    if (k) std::memcpy(dst, head_ + headPosition_, k);
    headPosition_ += k;
    return k;
}

std::size_t BmpInput::readSome(std::uint8_t* dst, std::size_t n) {
    std::size_t got = takeHead(dst, n);
    if (upstream_ && got < n) got += codec::readFully(*upstream_, dst + got, n - got);
    if (stream_ && got < n) got += std::fread(dst + got, 1, n - got, stream_);
    position_ += got;
    return got;
}

void BmpInput::read(std::uint8_t* dst, std::size_t n, const char* what) {
    if (readSome(dst, n) != n) endsEarly(what);
}

void BmpInput::skip(std::uint64_t n, const char* what) {
    if (n == 0) return;
    // Checked before moving, because fseek can go past the end of a file without failing.
    if (seekable_ && n > remaining()) endsEarly(what);
    const std::size_t fromHead = static_cast<std::size_t>(std::min<std::uint64_t>(n, headSize_ - headPosition_));
    headPosition_ += fromHead;
    position_ += fromHead;
    n -= fromHead;
    if (n == 0) return;
    // Small gaps are cheaper to read through than to seek over.
    if (stream_ && seekable_ && n > chunkBytes && n <= static_cast<std::uint64_t>(LONG_MAX) &&
        std::fseek(stream_, static_cast<long>(n), SEEK_CUR) == 0) {
        position_ += n;
        return;
    }
    // Pipes, upstream sources, small gaps and a failed fseek all end up here.
    std::uint8_t discard[chunkBytes];
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, chunkBytes));
        read(discard, want, what);
        n -= want;
    }
}

std::vector<std::uint8_t> BmpInput::readRest() {
    if (seekable_) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(remaining()));
        // Shrinks the buffer if the input gave less than its measured length.
        out.resize(readSome(out.data(), out.size()));
        return out;
    }
    std::vector<std::uint8_t> out;
    std::uint64_t capacity = firstGrowth;
    for (;;) {
        const std::size_t old = out.size();
        out.resize(static_cast<std::size_t>(capacity));
        const std::size_t got = readSome(out.data() + old, out.size() - old);
        out.resize(old + got);
        if (got == 0) return out;
        // Grows only once the buffer is full: 1 MiB, then 2, then 4. The next request is therefore
        // never for zero bytes, which would look like the end.
        if (out.size() == capacity) capacity *= 2;
    }
}

bool BmpInput::seekTo(std::uint64_t position) {
    if (!seekable_ || position > size_) return false;
    if (upstream_) {
        if (!upstream_->seek(position)) return false;
    } else if (stream_) {
        // Positions count from the picture's first byte, so start_ is added for a picture that
        // begins partway into the file.
        if (start_ < 0 || !codec::seekStream(stream_, start_ + static_cast<std::int64_t>(position))) return false;
    } else {
        headPosition_ = static_cast<std::size_t>(position);
    }
    position_ = position;
    return true;
}

void BmpInput::giveBack(std::uint64_t n) {
    if (!seekable_ || upstream_) return;
    // The stream's own bytes first (they came after the head's), then the head's.
    const std::uint64_t fromStream = std::min<std::uint64_t>(n, position_ - headPosition_);
    // For memory both counts are equal, so this is 0 and the null stream_ is not touched.
    if (fromStream > 0) {
        if (fromStream > static_cast<std::uint64_t>(LONG_MAX) ||
            std::fseek(stream_, -static_cast<long>(fromStream), SEEK_CUR) != 0)
            return;
        position_ -= fromStream;
        n -= fromStream;
    }
    const std::size_t fromHead = static_cast<std::size_t>(std::min<std::uint64_t>(n, headPosition_));
    headPosition_ -= fromHead;
    position_ -= fromHead;
}

}  // namespace img
