#pragma once

// Some of the format libraries write lines of their own to standard error
// (libjxl's packaged build reports every fault it meets in a file); the
// reader's message already says what is wrong. A program whose standard
// error is its own asks for those lines to be kept off it
// (img::keepLibraryLinesOffStandardError, image/io.hpp): while such a
// library runs, standard error points at the null device. What another
// thread writes there meanwhile (the tool's progress line) is lost too.
namespace img::codec {

// Held while a library that writes such lines runs; does nothing unless
// asked for above. Nested and concurrent holders share one redirection.
class LibraryLinesOff {
public:
    LibraryLinesOff();
    ~LibraryLinesOff();
    LibraryLinesOff(const LibraryLinesOff&) = delete;
    LibraryLinesOff& operator=(const LibraryLinesOff&) = delete;

private:
    bool held_ = false;
};

}  // namespace img::codec
