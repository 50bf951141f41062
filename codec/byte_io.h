#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/rows.h"

// ByteSource and ByteSink over an open stream (a file or a pipe) and over
// memory; and a source that gives back bytes already taken, for detection.
namespace img::codec {

// The bytes from the stream's position to its end, where it can seek (a
// file); false for a pipe or a terminal.
bool measureStream(std::FILE* stream, std::uint64_t& left);
// The stream's position in 64 bits, or -1 where it has none (a pipe); a
// move to an offset from its start, false where it fails.
std::int64_t streamPosition(std::FILE* stream);
bool seekStream(std::FILE* stream, std::int64_t offset);

// Reads an open stream from where it is. A stream that can seek (a file) is
// measured once, so that remaining() knows; a pipe only delivers. A read
// error throws img::InputError "cannot read <name>: <reason>" ("read error:
// <reason>" without a name).
class FileSource : public ByteSource {
public:
    explicit FileSource(std::FILE* stream, std::string name = {});
    std::size_t read(void* data, std::size_t size) override;
    bool remaining(std::uint64_t& bytes) const override;
    bool seek(std::uint64_t position) override;

private:
    std::FILE* stream_;
    std::string name_;
    bool measured_ = false;
    std::uint64_t left_ = 0;
    std::int64_t start_ = -1, size_ = 0;  // where the source began in the file; its bytes from there
};

// Bytes in memory; they must outlive the source.
class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(void* data, std::size_t size) override;
    bool remaining(std::uint64_t& bytes) const override;
    bool seek(std::uint64_t position) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Looks at the first bytes of another source without losing them: peek()
// takes up to detectBytes, and reading then starts with them.
class PeekingSource : public ByteSource {
public:
    explicit PeekingSource(ByteSource& inner) : inner_(inner) {}
    // The first bytes (fewer only where the data are shorter); the count.
    std::size_t peek(const std::uint8_t*& bytes);
    std::size_t read(void* data, std::size_t size) override;
    bool remaining(std::uint64_t& bytes) const override;
    // The inner source's position (the peeked bytes came from its start).
    bool seek(std::uint64_t position) override;

private:
    ByteSource& inner_;
    std::uint8_t head_[16];
    std::size_t headSize_ = 0;
    std::size_t headPosition_ = 0;
    bool peeked_ = false;
};

// Reads size bytes or all there are; the count.
std::size_t readFully(ByteSource& in, void* data, std::size_t size);
// Everything up to the end, growing as the bytes arrive.
std::vector<std::uint8_t> readAll(ByteSource& in);

// Writes to an open stream. A failed write throws img::OutputError: "cannot
// write <name>: <reason>", or "cannot write the picture: <reason>" without a
// name.
class FileSink : public ByteSink {
public:
    // inPlace: the sink may move its writes where the stream is a regular
    // file written from where it stands (not one that appends).
    explicit FileSink(std::FILE* stream, std::string name = {}, bool inPlace = false);
    void write(const void* data, std::size_t size) override;
    bool seekable() const override { return start_ >= 0; }
    void seek(std::uint64_t position) override;
    bool rewrite(std::uint64_t offset, const void* data, std::size_t size) override;

private:
    [[noreturn]] void fail() const;

    std::FILE* stream_;
    std::string name_;
    std::int64_t start_ = -1;  // the stream's position when made, -1 where it cannot seek
    std::uint64_t position_ = 0, written_ = 0;  // the next write's offset; the farthest byte
};

// Appends to a vector.
class VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out), start_(out.size()) {}
    void write(const void* data, std::size_t size) override;
    bool rewrite(std::uint64_t offset, const void* data, std::size_t size) override;

private:
    std::vector<std::uint8_t>& out_;
    std::size_t start_;
};

}  // namespace img::codec
