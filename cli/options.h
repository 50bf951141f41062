#pragma once
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "codec/codec.h"
#include "image/image.h"

namespace img::cli {

// What a row may touch: the one current image (with the format and the
// metadata it was read with), standard input for a row that needs a picture
// when there is none, and the settings of later writes.
class Context {
public:
    explicit Context(std::FILE* input) : input_(input) {}

    // The current image; reads it from standard input when there is none.
    Image& image();
    bool hasImage() const { return current_ != nullptr; }
    // Makes a new image current; the old one is destroyed.
    void replace(ImagePtr next) { current_ = std::move(next); }
    ImagePtr release() { return std::move(current_); }

    // -i: the picture in the file becomes the current one.
    void load(const char* fileName);
    // -o: writes the current image to the file, in its extension's format.
    void save(const char* fileName);
    // The format standard output gets: -format's, else the current picture's.
    codec::Format outputFormat() const { return chosenFormat_ ? *chosenFormat_ : format_; }
    void chooseOutputFormat(codec::Format format) { chosenFormat_ = format; }
    const codec::Metadata& metadata() const { return metadata_; }
    codec::WriteOptions& writeOptions() { return options_; }

private:
    std::FILE* input_;
    ImagePtr current_;
    codec::Format format_ = codec::Format::Bmp;
    codec::Metadata metadata_;
    std::optional<codec::Format> chosenFormat_;
    codec::WriteOptions options_;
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
    Setting,        // count check; the row needs no picture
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

}  // namespace img::cli
