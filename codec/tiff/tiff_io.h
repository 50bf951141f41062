#pragma once
#include <tiffio.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/rows.h"
#include "core/owned.h"

// libtiff's file: the bytes it reads (a file in memory, or a source read by
// offsets) or writes (to a sink as they come), and the first error it told.
namespace img::codec::tiff {

class Io {
public:
    // Reads the bytes in memory, which outlive the Io.
    Io(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
    // Reads a source that seeks (ByteSource::seek), size bytes from its start.
    Io(ByteSource& source, std::uint64_t size)
        : source_(&source), size_(size), shared_(std::make_shared<Shared>()) {}
    // Reads what other reads, with a position of its own, from another
    // thread: reads of a source take turns.
    struct Sibling {};
    Io(const Io& other, Sibling) : data_(other.data_), source_(other.source_), size_(other.size_), shared_(other.shared_) {}
    // Writes to out: bytes go as libtiff writes them at the end; the few it
    // writes again (a directory's link) are patched where out can take it
    // (ByteSink::rewrite), else everything is held until finish().
    explicit Io(ByteSink& out);

    // What libtiff calls.
    std::int64_t read(void* buffer, std::int64_t n);
    std::int64_t write(const void* buffer, std::int64_t n);
    std::uint64_t seek(std::uint64_t offset, int whence);
    std::uint64_t size() const;

    // n bytes from offset, libtiff's position kept; false past the end.
    bool fetch(std::uint64_t offset, std::size_t n, std::uint8_t* out);
    // Writing: the bytes written from here on are pixel data (sent and
    // forgotten) or structure (kept, for libtiff to read back).
    void pixelData(bool on) { pixelData_ = on; }
    // Writing: sends what is held. Throws where the sink fails.
    void finish();

    std::string error;  // the first error libtiff told, empty where none
    // Reading: libtiff asked for bytes past the end, where a file cut short
    // has its directory or its data.
    bool readPastEnd = false;
    // The source's or the sink's own failure, kept across libtiff (which
    // exceptions may not cross) and thrown again by fail().
    std::exception_ptr failure;

private:
    const std::uint8_t* data_ = nullptr;
    ByteSource* source_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
    // The source's own position, and the turns its readers take.
    struct Shared {
        std::mutex lock;
        std::uint64_t position = 0;
    };
    std::shared_ptr<Shared> shared_;

    ByteSink* sink_ = nullptr;
    bool patches_ = false;       // the sink takes rewrites
    std::uint64_t sent_ = 0;     // bytes [0, sent_) have gone to the sink
    std::vector<std::uint8_t> held_;  // bytes [sent_, size_)
    std::map<std::uint64_t, std::vector<std::uint8_t>> kept_;  // structure written, by offset
    bool pixelData_ = false;
};

using TiffPtr = Owned<TIFF, TIFFClose>;

// libtiff on io, in mode ("rm", "wl", "wb"); none of libtiff's text reaches
// standard error. Null where libtiff refuses (io.error says why).
TiffPtr open(Io& io, const char* mode);

// Throws img::Error "what: <libtiff's error>", or what alone.
[[noreturn]] void fail(const Io& io, const std::string& what);

}  // namespace img::codec::tiff
