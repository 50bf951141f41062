/*
 * Copies a typed codec failure into one whose message leads with the file's name.
 */
#include "codec/codec_error.h"

namespace img::codec {

namespace {

template <class E>
E withName(const E& e, const std::string& name) {
    E out(e.format(), e.kind(), e.detail());
    // Replaces the base's text alone, so what() gains the name while detail() stays the bare
    // reason.
    static_cast<std::runtime_error&>(out) = std::runtime_error(fileMessage(name, e.detail()));
    return out;
}

}  // namespace

std::string fileMessage(const std::string& name, const std::string& message) { return name + ": " + message; }

DecodeError DecodeError::named(const std::string& name) const { return withName(*this, name); }
EncodeError EncodeError::named(const std::string& name) const { return withName(*this, name); }

}  // namespace img::codec
