// The conversions of the option table's values, and the warning for a word
// that is not wholly a number. The conversions are the tool's defined
// behaviour; the warning only tells the user what was read.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "api/options.h"

namespace img::api {

namespace {

// Leading blanks (as atoi skips them), an optional sign, one or more decimal
// digits and nothing else, within the 32-bit range.
bool isWholeNumber(const char* word) {
    const char* p = word;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p != '\0') return false;
    errno = 0;
    const long long value = std::strtoll(word, nullptr, 10);
    return errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
}

// A real number as strtod reads it with the GNU C library, on every system:
// the Windows C library reads neither "nan" nor "inf", which would make the
// same words other values there.
double readReal(const char* word, char** end) {
#ifdef _WIN32
    const char* p = word;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const auto startsWith = [&](const char* text) {
        for (std::size_t k = 0; text[k]; ++k)
            if (std::tolower(static_cast<unsigned char>(p[k])) != text[k]) return false;
        return true;
    };
    double special = 0;
    const char* after = nullptr;
    if (startsWith("nan")) {
        special = std::numeric_limits<double>::quiet_NaN();
        after = p + 3;
        // "nan(chars)", as strtod takes it.
        if (*after == '(') {
            const char* q = after + 1;
            while (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_') ++q;
            if (*q == ')') after = q + 1;
        }
    } else if (startsWith("inf")) {
        special = std::numeric_limits<double>::infinity();
        after = p + (startsWith("infinity") ? 8 : 3);
    }
    if (after) {
        *end = const_cast<char*>(after);
        return negative ? -special : special;
    }
#endif
    // No number at all is 0, not the -0 the Windows C library gives "-x".
    const double value = std::strtod(word, end);
    return *end == word ? 0.0 : value;
}

void warn(const Values& values, const char* word, const char* what, const std::string& readAs) {
    if (values.told || !values.warnings || !*values.warnings) return;
    std::string message = std::string(values.option) + ": \"" + word + "\" is not " + what + "; read as " + readAs;
    // An option word where a value stands: most likely a value left out.
    const OptionRow* row = findOption(values.option);
    if (row && findOption(word)) message += std::string(" (") + row->word + " takes " + row->usage() + ")";
    (*values.warnings)(message);
}

}  // namespace

Values convertedValues(const OptionRow& row, const Values& values) {
    for (int i = 0; i < values.count && i < row.valueCount(); ++i) {
        if (row.values[i].kind == Kind::Whole) values.integer(i);
        else if (row.values[i].kind == Kind::Real) values.real(i);
    }
    Values told = values;
    told.told = true;
    return told;
}

void checkRanges(const OptionRow& row, const Values& values) {
    for (int i = 0; i < values.count && i < row.valueCount(); ++i)
        if (const ValueRange* range = row.values[i].range) range->check(std::atoi(values.word(i)), i + 1);
}

int Values::integer(int i) const {
    const int value = std::atoi(words[i]);
    if (!isWholeNumber(words[i])) warn(*this, words[i], "a whole number", std::to_string(value));
    return value;
}

double Values::real(int i) const {
    const char* word = words[i];
    char* end = nullptr;
    const double value = readReal(word, &end);
    if (end == word || *end != '\0') {
        // The part strtod read, without the blanks it skipped first.
        const char* start = word;
        while (start < end && std::isspace(static_cast<unsigned char>(*start))) ++start;
        warn(*this, word, "a number", end == word ? std::string("0") : std::string(start, static_cast<std::size_t>(end - start)));
    }
    return value;
}

}  // namespace img::api
