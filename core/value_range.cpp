/*
 * Tests a value against its range and, on a miss, builds the error text by copying the refusal and
 * putting numbers in place of the known placeholders.
 */
#include "core/value_range.h"

#include "image/error.hpp"

namespace img {

void ValueRange::check(std::int64_t value, int n) const {
    if (holds(value) || !refusal) return;
    std::string text;
    for (const char* p = refusal; *p; ++p) {
        const std::string rest(p);
        const auto fill = [&](const char* name, std::int64_t number) {
            const std::string field = std::string("{") + name + "}";
            if (rest.compare(0, field.size(), field) != 0) return false;
            text += std::to_string(number);
            // Stops on the closing brace, because the loop's own ++p steps past it.
            p += field.size() - 1;
            return true;
        };
        if (!fill("value", value) && !fill("min", min) && !fill("max", max) && !fill("n", n)) text += *p;
    }
    throw Error(text);
}

}  // namespace img
