/*
 * Lists the files below a folder and checks pyramid descriptors, returning the faults as text so
 * that a test can print them. parseJson runs a small recursive parser that throws at the first
 * error, and iiifInfoFaults then walks the tree it built, adding up the faults it finds.
 * deepZoomFaults works on the raw text with regular expressions instead of an XML parser. An empty
 * string means that no fault was found.
 */
#include "tiles/tiles_test_support.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "support/test_support.h"

namespace img::test {

// The keys use '/' whatever the platform and the map keeps them sorted, so two folders' maps
// compare directly in whatever order the directory walk goes. The files are held whole in memory.
std::map<std::string, std::string> filesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = readFile(entry.path().string());
    return files;
}

// The first of several equal names wins. A value that is not an object has no members and gives
// nullptr, as does an absent name; the pointer is into this value and lasts no longer than it.
const Json* Json::member(const std::string& name) const {
    for (const auto& [key, value] : members)
        if (key == name) return &value;
    return nullptr;
}

namespace {

// A recursive parser over s, which it only refers to, so the text must outlive it. at is the next
// character to read, and errors report it.
struct Parser {
    const std::string& s;
    std::size_t at = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON at " + std::to_string(at) + ": " + what);
    }
    void space() {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    }
    // Moves past c only when it is the next character after white space, so callers can use it to
    // ask whether a list goes on.
    bool eat(char c) {
        space();
        if (at < s.size() && s[at] == c) return ++at, true;
        return false;
    }
    void expect(char c) {
        if (!eat(c)) fail(std::string("expected ") + c);
    }
    std::string string() {
        expect('"');
        std::string out;
        while (at < s.size() && s[at] != '"') {
            if (static_cast<unsigned char>(s[at]) < 0x20) fail("a control character in a string");
            if (s[at] == '\\') {
                ++at;
                if (at >= s.size()) fail("an unended escape");
                const char e = s[at];
                if (e == 'u') {
                    // at stands on the u: these 4 and the step below pass the four digits, and the
                    // whole escape becomes one '?'.
                    at += 4;  // kept as is: the checks need no characters beyond ASCII
                    out += '?';
                } else {
                    out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                }
                ++at;
            } else {
                out += s[at++];
            }
        }
        expect('"');
        return out;
    }
    Json value() {
        space();
        Json v;
        if (at >= s.size()) fail("a value is missing");
        const char c = s[at];
        if (c == '{') {
            v.kind = Json::Kind::Object;
            ++at;
            // An empty object ends here. Otherwise each comma must be followed by another key, so
            // {"a": 1,} fails at the brace.
            if (!eat('}')) {
                do {
                    space();
                    std::string key = string();
                    expect(':');
                    v.members.emplace_back(std::move(key), value());
                } while (eat(','));
                expect('}');
            }
        } else if (c == '[') {
            v.kind = Json::Kind::Array;
            ++at;
            if (!eat(']')) {
                do v.items.push_back(value());
                while (eat(','));
                expect(']');
            }
        } else if (c == '"') {
            v.kind = Json::Kind::String;
            v.text = string();
        } else if (s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
            v.kind = Json::Kind::Bool;
            v.boolean = s[at] == 't';
            at += v.boolean ? 4 : 5;
        } else if (s.compare(at, 4, "null") == 0) {
            at += 4;
        } else {
            const std::size_t start = at;
            if (s[at] == '-') ++at;
            while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
            v.integral = true;
            // A fraction or exponent clears integral even when the value is whole, so 3.0 and 1e3
            // do not count as integers. In 1e-5 the loop runs twice, for the e and for the minus
            // with its digit.
            while (at < s.size() && std::strchr(".eE+-", s[at])) {
                v.integral = false;
                ++at;
                while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
            }
            if (at == start) fail("not a value");
            v.kind = Json::Kind::Number;
            v.number = std::strtod(s.substr(start, at - start).c_str(), nullptr);
        }
        return v;
    }
};

// Takes the result of member() directly: an absent member is nullptr and gives false.
bool positiveInteger(const Json* v) { return v && v->kind == Json::Kind::Number && v->integral && v->number >= 1; }

}  // namespace

Json parseJson(const std::string& text) {
    Parser p{text};
    Json v = p.value();
    p.space();
    // One value must fill the text, apart from white space around it.
    if (p.at != text.size()) p.fail("text after the value");
    return v;
}

std::string iiifInfoFaults(const Json& info) {
    std::string faults;
    const auto fault = [&](const std::string& f) { faults += f + "; "; };
    if (info.kind != Json::Kind::Object) return "not an object";
    // With wanted null any string will do; otherwise the text must match exactly.
    const auto text = [&](const char* name, const char* wanted) {
        const Json* v = info.member(name);
        if (!v || v->kind != Json::Kind::String) return fault(std::string(name) + " is not a string");
        if (wanted && v->text != wanted) fault(std::string(name) + " is " + v->text);
    };
    text("@context", "http://iiif.io/api/image/3/context.json");
    text("id", nullptr);
    text("type", "ImageService3");
    text("protocol", "http://iiif.io/api/image");
    text("profile", nullptr);
    // A profile that is not a string has an empty text, so it is reported here as well.
    if (const Json* p = info.member("profile"); p && p->text != "level0" && p->text != "level1" && p->text != "level2")
        fault("profile is no compliance level");
    for (const char* side : {"width", "height"})
        if (!positiveInteger(info.member(side))) fault(std::string(side) + " is not a positive integer");
    // sizes and tiles may be absent. If one is not an array its items are empty, so the loop adds
    // nothing to the fault above it.
    if (const Json* sizes = info.member("sizes")) {
        if (sizes->kind != Json::Kind::Array) fault("sizes is not an array");
        for (const Json& s : sizes->items)
            if (s.kind != Json::Kind::Object || !positiveInteger(s.member("width")) || !positiveInteger(s.member("height")))
                fault("a size lacks its width or height");
    }
    if (const Json* tiles = info.member("tiles")) {
        if (tiles->kind != Json::Kind::Array) fault("tiles is not an array");
        for (const Json& t : tiles->items) {
            if (t.kind != Json::Kind::Object || !positiveInteger(t.member("width"))) fault("a tile lacks its width");
            if (t.member("height") && !positiveInteger(t.member("height"))) fault("a tile's height is not a positive integer");
            const Json* factors = t.member("scaleFactors");
            if (!factors || factors->kind != Json::Kind::Array || factors->items.empty()) fault("a tile lacks its scaleFactors");
            else
                for (const Json& f : factors->items)
                    if (!positiveInteger(&f)) fault("a scale factor is not a positive integer");
        }
    }
    for (const char* list : {"extraFormats", "extraQualities", "extraFeatures", "preferredFormats"})
        if (const Json* v = info.member(list)) {
            if (v->kind != Json::Kind::Array) fault(std::string(list) + " is not an array");
            for (const Json& item : v->items)
                if (item.kind != Json::Kind::String) fault(std::string(list) + " holds a non-string");
        }
    return faults;
}

std::string deepZoomFaults(const std::string& xml) {
    std::string faults;
    const auto fault = [&](const std::string& f) { faults += f + "; "; };
    if (xml.rfind("<?xml", 0) != 0) fault("no XML declaration");
    std::smatch image, size;
    // Group 1 takes all the attributes as one string, which attributes() splits below. Without the
    // element there is nothing more to check, so the faults so far are returned with it.
    if (!std::regex_search(xml, image, std::regex(R"(<Image((?:\s+[A-Za-z:]+="[^"]*")*)\s*>)")))
        return faults + "no Image element";
    if (!std::regex_search(xml, size, std::regex(R"(<Size((?:\s+[A-Za-z:]+="[^"]*")*)\s*/>)")))
        return faults + "no Size element";
    if (xml.find("</Image>") == std::string::npos || image.position(0) > size.position(0)) fault("Size is not inside Image");
    const auto attributes = [](const std::string& list) {
        std::map<std::string, std::string> a;
        const std::regex one(R"(([A-Za-z:]+)="([^"]*)\")");
        for (std::sregex_iterator i(list.begin(), list.end(), one), end; i != end; ++i) a[(*i)[1]] = (*i)[2];
        return a;
    };
    // Digits only, so -1 and an empty value both fail.
    const auto unsignedInt = [](const std::string& v) { return std::regex_match(v, std::regex("[0-9]+")); };
    std::map<std::string, std::string> a = attributes(image[1]);
    // operator[] gives an empty string for an absent attribute, so the checks from here on need no
    // separate test for it.
    if (a["xmlns"] != "http://schemas.microsoft.com/deepzoom/2008") fault("the namespace is " + a["xmlns"]);
    if (a["Format"].empty()) fault("Format is missing");
    for (const char* name : {"Overlap", "TileSize"})
        if (!unsignedInt(a[name])) fault(std::string(name) + " is not an unsigned int");
    std::map<std::string, std::string> s = attributes(size[1]);
    for (const char* name : {"Width", "Height"})
        if (!unsignedInt(s[name])) fault(std::string("Size's ") + name + " is not an unsigned int");
    return faults;
}

}  // namespace img::test
