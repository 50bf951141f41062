#pragma once
#include <optional>
#include <string>

#include "codec/codec.h"
#include "image/error.hpp"

// The codecs' failures, typed: which format, what kind of fault, and the
// reason a person reads. The message is the reason alone; the one place that
// knows the file's name puts it in front (named()). Decoding failures are
// img::InputError, encoding failures img::OutputError, so that the front
// ends' statuses hold.
namespace img::codec {

enum class Fault {
    Invalid,      // the data break the format's rules
    Truncated,    // the data end before the picture does
    Unsupported,  // a valid file of a kind this build does not read
    Empty,        // no bytes at all
    NotAPicture,  // the first bytes start no format this build reads
    NoLibrary,    // the build lacks the format's library
    Refused,      // the format cannot hold this picture (its sides, no pixels)
};

class CodecFault {
public:
    // No format where none was told (an empty input, unknown bytes).
    std::optional<Format> format() const { return format_; }
    Fault kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

protected:
    CodecFault(std::optional<Format> format, Fault kind, std::string detail)
        : format_(format), kind_(kind), detail_(std::move(detail)) {}

private:
    std::optional<Format> format_;
    Fault kind_;
    std::string detail_;
};

// "<name>: <message>": how a file's name leads what is told of it, its
// failures (named()) and its warnings alike.
std::string fileMessage(const std::string& name, const std::string& message);

struct DecodeError : InputError, CodecFault {
    DecodeError(std::optional<Format> format, Fault kind, const std::string& detail)
        : InputError(detail), CodecFault(format, kind, detail) {}
    // The same failure, told as the file's: "<name>: <detail>".
    DecodeError named(const std::string& name) const;
};

struct EncodeError : OutputError, CodecFault {
    EncodeError(std::optional<Format> format, Fault kind, const std::string& detail)
        : OutputError(detail), CodecFault(format, kind, detail) {}
    EncodeError named(const std::string& name) const;
};

// The one ladder of a codec's call: what is typed already (Typed: InputError
// for reads, OutputError for writes, the codecs' own errors among them) and
// OutOfMemory pass on as they are; any other img::Error goes to wrap, which
// throws it as the direction's typed error.
template <class Typed, class Body, class Wrap>
void typedFailures(Body&& body, Wrap&& wrap) {
    try {
        body();
    } catch (const Typed&) {
        throw;
    } catch (const OutOfMemory&) {
        throw;
    } catch (const Error& e) {
        wrap(e);
    }
}

// The one place a file's name goes before a codec's failure: runs body, and
// a DecodeError or EncodeError it throws leaves as the file's (named()).
template <class Body>
void asFile(const std::string& name, Body&& body) {
    try {
        body();
    } catch (const DecodeError& e) {
        throw e.named(name);
    } catch (const EncodeError& e) {
        throw e.named(name);
    }
}

}  // namespace img::codec
