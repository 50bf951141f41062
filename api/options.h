#pragma once
#include <cstdio>
#include <cstdlib>

#include "image/picture.hpp"

namespace img::api {

// What a row may touch: the one current image, and standard input for a row
// that needs a picture when there is none.
class Context {
public:
    explicit Context(std::FILE* input) : input_(input) {}

    // The current image; reads it from standard input when there is none.
    Image& image();
    bool hasImage() const { return current_ != nullptr; }
    // Makes a new image current; the old one is destroyed.
    void replace(ImagePtr next) { current_ = std::move(next); }
    ImagePtr release() { return std::move(current_); }

private:
    std::FILE* input_;
    ImagePtr current_;
};

// The words after the option word, converted the way the C library does.
struct Values {
    char** words;
    const char* word(int i) const { return words[i]; }
    int integer(int i) const { return std::atoi(words[i]); }
    double real(int i) const { return std::atof(words[i]); }
};

enum class Check {
    Count,          // count check, then read the picture if there is none
    ReadThenCount,  // read the picture first, then the count check
    None,           // no count check: the row takes no values
};

struct OptionRow {
    const char* word;
    int words;  // the option word with its values
    Check check;
    void (*run)(Context& context, const Values& values);
};

// The option table, in the order of the usage text.
extern const OptionRow optionTable[];
extern const int optionTableSize;

const OptionRow* findOption(const char* word);

}  // namespace img::api
