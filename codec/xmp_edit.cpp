/*
 * Cuts location properties out of an XMP packet by scanning its text, without building an XML
 * tree. The prefixes bound to the listed namespaces are collected first; then each prefix is
 * searched for, and a name that matches its row is erased as an element or as an attribute,
 * depending on the character before it. The helpers work on offsets into one string and return
 * npos for markup that does not close, which is then left alone. The caller's bytes are reassigned
 * only if something was erased.
 */
#include "codec/xmp_edit.h"

#include <cstring>
#include <string>
#include <utility>

namespace img::codec {

namespace {

// One namespace and the local names to remove from it. The URI is compared whole, so a trailing
// slash or # matters.
struct Location {
    const char* uri;
    const char* names;  // space-separated local names
    bool startsWith;    // every name that begins with one of them
};

constexpr Location locations[] = {
    {"http://ns.adobe.com/exif/1.0/", "GPS", true},
    {"http://ns.adobe.com/photoshop/1.0/", "City State Country", false},
    {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Location CountryCode", false},
    {"http://iptc.org/std/Iptc4xmpExt/2008-02-29/", "LocationCreated LocationShown", false},
};

// A colon is not a name character, so a scan stops between prefix and local name. Bytes from 0x80
// up count, which keeps UTF-8 names in one piece.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Tries the listed names one by one. With "GPS" and startsWith, "GPSLatitude" matches; with "City
// State Country" and no startsWith, "State" matches but "StateCode" does not.
bool matches(const Location& where, const std::string& name) {
    std::string names = where.names;
    for (std::size_t at = 0; at <= names.size();) {
        std::size_t end = names.find(' ', at);
        if (end == std::string::npos) end = names.size();
        const std::string one = names.substr(at, end - at);
        if (where.startsWith ? name.compare(0, one.size(), one) == 0 : name == one) return true;
        at = end + 1;
    }
    return false;
}

// The prefixes the packet binds to the namespaces of locations, each with
// its row.
std::vector<std::pair<std::string, const Location*>> prefixes(const std::string& text) {
    // A prefix declared twice is listed twice; the second pass over the text then finds nothing
    // left to erase.
    std::vector<std::pair<std::string, const Location*>> out;
    for (std::size_t at = text.find("xmlns:"); at != std::string::npos; at = text.find("xmlns:", at + 1)) {
        std::size_t p = at + 6, q = p;
        while (q < text.size() && isNameChar(text[q])) ++q;
        const std::string prefix = text.substr(p, q - p);
        while (q < text.size() && isSpace(text[q])) ++q;
        // Not a complete declaration; the search goes on from the next character.
        if (q >= text.size() || text[q] != '=') continue;
        ++q;
        while (q < text.size() && isSpace(text[q])) ++q;
        if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) continue;
        const std::size_t close = text.find(text[q], q + 1);
        if (close == std::string::npos) continue;
        const std::string uri = text.substr(q + 1, close - q - 1);
        for (const Location& where : locations)
            if (uri == where.uri && !prefix.empty()) out.emplace_back(prefix, &where);
    }
    return out;
}

// Past the '>' that ends the tag whose name starts at from, quoted values
// skipped; npos where the text ends first. selfClosing tells "/>".
std::size_t tagEnd(const std::string& text, std::size_t from, bool& selfClosing) {
    // A '>' inside quotes does not end the tag: in <a b="x>y"/> the scan jumps from the first
    // quote to the second and stops at the last character. from must be at least 1, because the
    // character before '>' is read.
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\'') {
            i = text.find(text[i], i + 1);
            if (i == std::string::npos) return i;
        } else if (text[i] == '>') {
            selfClosing = text[i - 1] == '/';
            return i + 1;
        }
    }
    return std::string::npos;
}

// Past the element named qname whose start tag begins at start (its '<');
// npos where it does not close.
std::size_t elementEnd(const std::string& text, std::size_t start, const std::string& qname) {
    bool selfClosing = false;
    std::size_t at = tagEnd(text, start + 1 + qname.size(), selfClosing);
    if (at == std::string::npos || selfClosing) return at;
    // Counts nested elements of the same name, so that the outer one's end tag is found. In
    // <p:A><p:A></p:A></p:A> depth goes 1, 2, 1, 0.
    for (int depth = 1; depth > 0;) {
        const std::size_t open = text.find("<" + qname, at), close = text.find("</" + qname, at);
        if (close == std::string::npos) return close;
        if (open != std::string::npos && open < close) {
            // The text found may be the start of a longer name: "<p:A" also begins "<p:AB". A name
            // character right after it means another element, which adds no depth; neither does a
            // self-closing tag.
            const char after = open + 1 + qname.size() < text.size() ? text[open + 1 + qname.size()] : '\0';
            at = tagEnd(text, open + 1 + qname.size(), selfClosing);
            if (at == std::string::npos) return at;
            depth += !isNameChar(after) && !selfClosing;
        } else {
            at = tagEnd(text, close + 2 + qname.size(), selfClosing);
            if (at == std::string::npos) return at;
            --depth;
        }
    }
    return at;
}

// Past the attribute value that follows the name ending at from ("= \"...\""); npos where none.
std::size_t attributeEnd(const std::string& text, std::size_t from) {
    std::size_t q = from;
    while (q < text.size() && isSpace(text[q])) ++q;
    if (q >= text.size() || text[q] != '=') return std::string::npos;
    ++q;
    while (q < text.size() && isSpace(text[q])) ++q;
    if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) return std::string::npos;
    const std::size_t close = text.find(text[q], q + 1);
    return close == std::string::npos ? close : close + 1;
}

}  // namespace

void removeXmpLocation(std::vector<std::uint8_t>& xmp) {
    std::string text(xmp.begin(), xmp.end());
    bool changed = false;
    // The list holds copies of the prefixes and pointers into the constant table, so erasing from
    // text does not disturb it.
    for (const auto& [prefix, where] : prefixes(text)) {
        const std::string mark = prefix + ":";
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            if (at == 0) continue;
            const char before = text[at - 1];
            // A property name follows '<' or white space. This passes over end tags, where '/'
            // comes before the prefix, and longer prefixes that merely end in this one.
            if (before != '<' && !isSpace(before)) continue;
            std::size_t nameEnd = at + mark.size();
            while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
            if (!matches(*where, text.substr(at + mark.size(), nameEnd - at - mark.size()))) continue;
            std::size_t start = at, end;
            if (before == '<') {
                --start;
                end = elementEnd(text, start, text.substr(at, nameEnd - at));
                // The element's own line goes with it.
                while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
                // Only the line break before the element is taken; the one after it stays, so the
                // neighbouring lines remain separate.
                if (start > 0 && text[start - 1] == '\n') --start;
                if (start > 0 && text[start - 1] == '\r') --start;
            } else {
                // The white space before the attribute goes with it: <d a="1" p:City="X"> becomes
                // <d a="1">.
                end = attributeEnd(text, nameEnd);
                while (start > 0 && isSpace(text[start - 1])) --start;
            }
            // Covers unclosed markup and a name in running text with no quoted value after it.
            // Only start has moved so far, so the packet is still unchanged here.
            if (end == std::string::npos) continue;
            text.erase(start, end - start);
            changed = true;
            // The loop searches from at + 1, which is start, where the text after the cut now
            // begins. With start 40, at becomes 39 and the search resumes at 40.
            at = start == 0 ? 0 : start - 1;
        }
    }
    if (changed) xmp.assign(text.begin(), text.end());
}

}  // namespace img::codec
