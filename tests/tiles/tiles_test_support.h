#pragma once
// What the pyramid tests share: the files of a folder, and small checks of
// the descriptors against their published schemas (the Deep Zoom schema's
// Image and Size elements; IIIF Image API 3.0's info.json).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace img::test {

// Every file below root, by its path relative to root with '/' between
// folders, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& root);

// A JSON value, parsed strictly enough for a schema check.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    bool integral = false;  // written without a fraction or an exponent
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
    const Json* member(const std::string& name) const;
};
// Throws std::runtime_error naming what is wrong.
Json parseJson(const std::string& text);

// "" when the text is a valid IIIF Image API 3.0 info.json, else the faults.
std::string iiifInfoFaults(const Json& info);
// "" when the text is a valid .dzi, else the faults.
std::string deepZoomFaults(const std::string& xml);

}  // namespace img::test
