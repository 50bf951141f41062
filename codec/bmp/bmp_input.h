#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

namespace img::codec {
class ByteSource;
}

namespace img {

// The BMP reader's view of its input stream. It counts the bytes taken since the
// start of the picture, and knows how many are left when the stream can seek
// (a file); on a stream that cannot (a pipe) it only learns that as data
// arrives. Every shortfall throws img::Error naming the part being read.
class BmpInput {
public:
    explicit BmpInput(std::FILE* stream);
    // Bytes in memory, read like a file; they must outlive the source.
    BmpInput(const std::uint8_t* data, std::size_t size);
    // Any source of the codec layer (a file, a pipe, memory): seekable where
    // it knows its length; giveBack does nothing there.
    explicit BmpInput(codec::ByteSource& upstream);

    // Reads up to n bytes; fewer only at the end of the stream.
    std::size_t readSome(std::uint8_t* dst, std::size_t n);
    // Reads exactly n bytes, or throws "the file ends early, in the <what>".
    void read(std::uint8_t* dst, std::size_t n, const char* what);
    // Moves n bytes forward: a seek on a file, reading and discarding on a pipe.
    void skip(std::uint64_t n, const char* what);
    // Reads everything up to the end of the stream (bounded by the file size
    // when it is known), growing as the bytes arrive.
    std::vector<std::uint8_t> readRest();
    // Gives back the last n bytes taken, where the stream can seek: readers
    // that took more than they used leave the stream at the picture's end.
    void giveBack(std::uint64_t n);
    // Moves to position (counted as position() counts) where the stream can
    // seek; false, with nothing moved, where it cannot.
    bool seekTo(std::uint64_t position);

    std::uint64_t position() const { return position_; }
    bool seekable() const { return seekable_; }
    // Bytes left up to the end of the file; only meaningful when seekable.
    std::uint64_t remaining() const { return size_ > position_ ? size_ - position_ : 0; }

private:
    void measure();
    std::size_t takeHead(std::uint8_t* dst, std::size_t n);

    std::FILE* stream_ = nullptr;  // null for bytes in memory
    codec::ByteSource* upstream_ = nullptr;
    // All of a memory source, served before any stream's.
    const std::uint8_t* head_ = nullptr;
    std::size_t headSize_ = 0;
    std::size_t headPosition_ = 0;
    bool seekable_ = false;
    std::uint64_t size_ = 0;  // position of the end of the file, counted like position_
    std::uint64_t position_ = 0;
    std::int64_t start_ = -1;  // a stream's offset where the picture began
};

}  // namespace img
