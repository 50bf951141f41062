#pragma once
#include <cstdint>
#include <cstdio>

#include "codec/rows.h"

namespace img::codec {

// Standard output written straight to the regular file it is redirected
// to (> or >>), where nothing of the file lies beyond where the writes go:
// a run that does not end well (keep() not called), or that a signal ends
// (removeTemporaries()), puts the file back at the length it had, so no
// reader ever finds part of a picture in it, and what it held before
// stays. Not active (the caller holds the bytes instead) for a pipe, a
// terminal, a device, a file written in its middle, the input's own file,
// and on Windows and the web.
class RedirectedFile : public ByteSink {
public:
    // input, inputPath: the run's input, where it is a stream or a file.
    RedirectedFile(std::FILE* stream, std::FILE* input, const char* inputPath);
    ~RedirectedFile() override;
    RedirectedFile(const RedirectedFile&) = delete;
    RedirectedFile& operator=(const RedirectedFile&) = delete;

    bool active() const { return copy_ >= 0; }
    // Straight to the file, past the stream's buffer (empty from the start).
    void write(const void* data, std::size_t size) override;
    // The run ended well: the file keeps what was written.
    void keep();

private:
    void release();

    // (Unused where it is never active.)
    [[maybe_unused]] std::FILE* stream_;
    [[maybe_unused]] int fd_ = -1;  // the stream's descriptor
    int copy_ = -1;                 // a duplicate, that a signal still truncates through
    [[maybe_unused]] int slot_ = -1;
    [[maybe_unused]] std::int64_t length_ = 0, start_ = 0;  // the file's length, and the writes' offset, at the start
};

}  // namespace img::codec
