#pragma once
// How the driver fuzz target turns its bytes into a run of the tool, shared
// with the test that replays its findings. The input is split at the marker
// "\n--8<--\n" into sections: the first holds the command-line words, one per
// line; the second is standard input; each further section becomes file 1, 2,
// ... (at most 9) in a scratch directory, named on the command line as "@1",
// "@2", ...; "@1.png" names a file beside them, for -o to write.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace img::fuzz {

struct DriverInput {
    std::vector<std::string> words;  // after the program name, "@k" already replaced
    std::string_view picture;
    std::vector<std::string_view> files;
    bool usable = true;  // false when a word names a path outside the scratch directory
};

inline std::vector<std::string_view> splitAt(std::string_view bytes, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = bytes.find(separator);
        if (at == std::string_view::npos) break;
        parts.push_back(bytes.substr(0, at));
        bytes.remove_prefix(at + separator.size());
    }
    parts.push_back(bytes);
    return parts;
}

inline DriverInput parseDriverInput(std::string_view bytes, const std::string& scratch) {
    const std::vector<std::string_view> sections = splitAt(bytes, "\n--8<--\n");
    DriverInput input;
    if (sections.size() > 1) input.picture = sections[1];
    for (std::size_t i = 2; i < sections.size() && i < 11; ++i) input.files.push_back(sections[i]);
    if (!sections[0].empty())
        for (std::string_view w : splitAt(sections[0], "\n")) {
            // Only the target's own files: no path may reach the rest of the
            // machine (or a device that blocks).
            if (w.find('/') != std::string_view::npos) input.usable = false;
            // "@k" names file k; "@k.png" and the like a file beside it, for -o.
            if (w.size() >= 2 && w[0] == '@' && w[1] >= '1' && w[1] <= '9' && (w.size() == 2 || w[2] == '.'))
                input.words.push_back(scratch + "/" + std::string(w.substr(1)));
            else
                input.words.emplace_back(w);
        }
    return input;
}

// Writes the files of the input into the scratch directory, and removes the
// ones it does not have, so "@k" beyond them names a missing file.
inline bool writeDriverFiles(const DriverInput& input, const std::string& scratch) {
    bool ok = true;
    for (std::size_t k = 0; k < 9; ++k) {
        const std::string path = scratch + "/" + static_cast<char>('1' + k);
        std::remove(path.c_str());
        if (k >= input.files.size()) continue;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const std::string_view bytes = input.files[k];
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && ok;
        ok = std::fclose(f) == 0 && ok;
    }
    return ok;
}

}  // namespace img::fuzz
