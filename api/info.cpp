// -info: what a picture is, for people (a fact a line) and for scripts (JSON).
#include "api/info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/metadata.h"
#include "image/error.hpp"
#include "image/io.hpp"

namespace img {

namespace {

// Describes a picture as text, either one fact a line or a single JSON object, and delivers that
// text at the end of a run. pictureFacts builds the description from the pixels and from what the
// reader learned of the file, with small helpers for quoting, line breaks, resolution and alpha.
// writeFacts appends it to pendingFacts in ChainFiles, and flushFacts later writes all that has
// gathered there in one go. Nothing reaches the output until flushFacts is called.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; unsigned, they go through unchanged, which keeps UTF-8 text whole.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// A profile's name may hold anything; a line of text keeps to one line.
std::string oneLine(const std::string& text) {
    std::string out;
    for (const char ch : text) out += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
    return out;
}

// Dots per inch to two decimals, without trailing zeros: "72", "299.99".
std::string dpi(double pixelsPerMetre) {
    char text[64];
    // An inch is 0.0254 metres, so 2835 pixels per metre is 72.009 and prints as 72.01.
    std::snprintf(text, sizeof text, "%.2f", pixelsPerMetre * 0.0254);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The stripping of zeros stops at the point, so 300.00 has become "300." here and ends as 300,
    // with its own zeros kept.
    if (s.back() == '.') s.pop_back();
    return s;
}

// Tells whether some pixel is not fully opaque, not whether the file had an alpha channel. It
// stops at the first such pixel; an opaque picture is read to its end.
bool hasAlpha(const Image& image) {
    for (std::int32_t i = 0; i < image.pixelCount; ++i)
        if (image.pixels[i].a != 255) return true;
    return false;
}

}  // namespace

std::string pictureFacts(const Image& image, const PictureInfo& info, bool json) {
    // Where only the file's headers were read, they say (the picture is a stand-in).
    const bool alpha = info.headersOnly ? info.fileAlpha : hasAlpha(image);
    const std::int32_t width = info.headersOnly ? info.fileWidth : image.width;
    const std::int32_t height = info.headersOnly ? info.fileHeight : image.height;
    // One missing or zero direction makes the whole resolution count as unknown.
    const bool resolution = info.xResolution > 0 && info.yResolution > 0;
    const std::string profileName = codec::iccProfileName(info.iccProfile);
    const std::string profileSize = std::to_string(info.iccProfile.size());
    if (json) {
        std::string j = "{\"format\": " + jsonString(info.format) + ", \"width\": " + std::to_string(width) +
                        ", \"height\": " + std::to_string(height) + ", \"frames\": " +
                        std::to_string(info.frames) + ", \"alpha\": " + (alpha ? "true" : "false") +
                        ", \"bitsPerSample\": " + std::to_string(info.bitsPerSample) + ", \"profile\": ";
        // A profile without a name keeps its object here with an empty name, where the text form
        // says "unnamed"; null means there are no profile bytes.
        j += info.iccProfile.empty() ? "null" : "{\"name\": " + jsonString(profileName) + ", \"size\": " + profileSize + "}";
        j += ", \"resolution\": ";
        j += resolution ? "{\"x\": " + dpi(info.xResolution) + ", \"y\": " + dpi(info.yResolution) + ", \"unit\": \"dpi\"}"
                        : "null";
        // The three metadata blocks are given as byte counts, so an absent one is 0 here and
        // "none" in the text form.
        j += ", \"orientation\": " + std::to_string(info.orientation) + ", \"exif\": " +
             std::to_string(info.exif.size()) + ", \"xmp\": " + std::to_string(info.xmp.size()) +
             ", \"iptc\": " + std::to_string(info.iptc.size()) + "}\n";
        return j;
    }
    const auto block = [](const std::vector<std::uint8_t>& b) {
        return b.empty() ? std::string("none") : std::to_string(b.size()) + " bytes";
    };
    std::string t = "format: " + info.format + "\n";
    t += "size: " + std::to_string(width) + " x " + std::to_string(height) + "\n";
    t += "frames: " + std::to_string(info.frames) + "\n";
    t += std::string("alpha: ") + (alpha ? "yes" : "no") + "\n";
    t += "bits per sample: " + std::to_string(info.bitsPerSample) + "\n";
    t += "profile: " + (info.iccProfile.empty() ? std::string("none")
                                                : (profileName.empty() ? std::string("unnamed") : oneLine(profileName)) +
                                                      " (" + profileSize + " bytes)") + "\n";
    t += "resolution: " + (resolution ? dpi(info.xResolution) + " x " + dpi(info.yResolution) + " dpi" : "none") + "\n";
    t += "orientation: " + std::to_string(info.orientation) + "\n";
    t += "exif: " + block(info.exif) + "\n";
    t += "xmp: " + block(info.xmp) + "\n";
    t += "iptc: " + block(info.iptc) + "\n";
    return t;
}

namespace api {

// The text is made now, from files.picture as it stands, so later steps do not alter it, and
// several calls add up in order.
void writeFacts(const Image& image, ChainFiles& files, bool json) {
    // Held until the whole chain has run: a chain that fails writes nothing.
    files.pendingFacts += pictureFacts(image, files.picture, json);
}

void flushFacts(ChainFiles& files) {
    if (files.pendingFacts.empty()) return;
    const std::string text = std::move(files.pendingFacts);
    // A moved-from string has no promised content, so it is emptied explicitly. Doing so before
    // the write also means that a failed write is not repeated by a second call.
    files.pendingFacts.clear();
    // Cleared so that an older error is not blamed for this one; if the failing call sets none,
    // EIO is reported.
    errno = 0;
    // fputs may only fill the buffer, so a full disk can first show at fflush; both results are
    // needed.
    if (std::fputs(text.c_str(), files.facts) < 0 || std::fflush(files.facts) != 0)
        throw OutputError(std::string("cannot write the facts: ") + std::strerror(errno ? errno : EIO));
}

}  // namespace api

}  // namespace img
