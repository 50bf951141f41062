#include "codec/format_names.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "codec/codec_error.h"
#include "codec/registry.h"
#include "codec/replace_file.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

// The names (or extensions) of every format the registry knows, built in or not.
std::string everyCodec(const char* const Codec::*field) {
    std::string list;
    for (const Codec* k = codecsBegin(); k != codecsEnd(); ++k)
        list += std::string(list.empty() ? "" : " ") + k->*field;
    return list;
}

// A name that ends in a separator, or an existing folder.
bool namesFolder(const char* path) {
    const std::string name(path);
#ifdef _WIN32
    if (!name.empty() && name.back() == '\\') return true;
#endif
    if (!name.empty() && name.back() == '/') return true;
    std::error_code error;
    return std::filesystem::is_directory(std::u8string(reinterpret_cast<const char8_t*>(path)), error);
}

}  // namespace

Format formatNamed(const std::string& name) {
    const Codec* c = findByName(name);
    if (!c)
        throw UnsupportedFormat("unknown picture format " + name + " (the formats: " + everyCodec(&Codec::name) +
                                ", or an extension's name: jpg tif ppm pgm pam ...)");
    try {
        return requireEncoder(*c).format;
    } catch (const EncodeError& e) {
        throw UnsupportedFormat(e.what());
    }
}

Format formatOfFile(const char* path) {
    if (namesFolder(path))
        throw UnsupportedFormat(fileMessage(path, "names a folder, not a picture file"));
    const Codec* c = findByExtension(path);
#ifndef _WIN32
    // A device, FIFO or socket without a format's extension (/dev/null,
    // /dev/stdout) takes what standard output would: BMP.
    if (!c && writtenInPlace(path)) return Format::Bmp;
#endif
    if (!c)
        throw UnsupportedFormat(fileMessage(path, "the extension names no picture format (the extensions: " +
                                                   everyCodec(&Codec::extensions) + ")"));
    try {
        asFile(path, [&] { requireEncoder(*c); });
    } catch (const EncodeError& e) {
        throw UnsupportedFormat(e.what());
    }
    return c->format;
}

bool fileHoldsFrames(const char* path) { return holdsFrames(formatOfFile(path)); }

}  // namespace img::codec
