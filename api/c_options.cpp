// The option table as the C API lists it.
#include <string>
#include <vector>

#include "api/c_boundary.h"
#include "api/options.h"

using namespace img;
using namespace img::capi;

namespace {

// Turns the C++ option table into plain C structs and hands out pointers to them by index. Two
// lists are built from the table, one of options and one of their values, each on first use and
// unchanged afterwards, so the pointers stay good until the program ends. Both follow the table's
// order, so one option index serves for both. The lookups check an index before using it and give
// null when it is out of range.
img_option_role roleOf(api::Role role) {
    switch (role) {
        case api::Role::Setting: return IMG_ROLE_SETTING;
        case api::Role::Reads: return IMG_ROLE_READS;
        case api::Role::Operation: return IMG_ROLE_OPERATION;
        case api::Role::Writes: return IMG_ROLE_WRITES;
        case api::Role::Front: return IMG_ROLE_FRONT;
    }
    // Reached only by a value that is none of the enumerators above; it is then listed as an
    // operation.
    return IMG_ROLE_OPERATION;
}

const std::vector<img_option>& rows() {
    // A local static is initialised once even when several threads make the first call together.
    static const std::vector<img_option> table = [] {
        std::vector<img_option> out;
        for (int i = 0; i < api::optionTableSize; ++i) {
            const api::OptionRow& row = api::optionTable[i];
            out.push_back({row.word, row.usage(), row.valueCount(), row.kinds(), row.description, row.examples(),
                           roleOf(row.role), row.inUsage ? 1 : 0});
        }
        return out;
    }();
    return table;
}

// Every row's values, row by row.
const std::vector<std::vector<img_option_value>>& valueRows() {
    static const std::vector<std::vector<img_option_value>> table = [] {
        std::vector<std::vector<img_option_value>> out;
        for (int i = 0; i < api::optionTableSize; ++i) {
            const api::OptionRow& row = api::optionTable[i];
            std::vector<img_option_value> values;
            for (int v = 0; v < row.valueCount(); ++v) {
                const api::ValueSpec& declared = row.values[v];
                const ValueRange* range = declared.range;
                // Without a range the flag is 0 and both limits are 0, so a reader must test the
                // flag first: 0 to 0 is not a limit then.
                values.push_back({declared.name, static_cast<char>(declared.kind), declared.example, declared.optional ? 1 : 0,
                                  declared.optional ? row.optionalWords : "", range ? 1 : 0, range ? range->min : 0,
                                  range ? range->max : 0});
            }
            out.push_back(std::move(values));
        }
        return out;
    }();
    return table;
}

void checkRow(int32_t index) {
    if (index < 0 || index >= api::optionTableSize)
        throw ArgumentError("no option row " + std::to_string(index) + " (the table has " +
                            std::to_string(api::optionTableSize) + ")");
}

}  // namespace

extern "C" {

int32_t img_option_count(void) { return api::optionTableSize; }

const img_option* img_option_at(int32_t index) {
    const img_option* found = nullptr;
    guarded(IMG_ERROR_ARGUMENT, [&] {
        // Must come before the cast below, which would turn -1 into a huge index.
        checkRow(index);
        found = &rows()[static_cast<std::size_t>(index)];
    });
    return found;
}

const img_option_value* img_option_value_at(int32_t option, int32_t value) {
    const img_option_value* found = nullptr;
    guarded(IMG_ERROR_ARGUMENT, [&] {
        checkRow(option);
        // The value index is held against this option's own list, so an option that takes no
        // values refuses even 0.
        const std::vector<img_option_value>& values = valueRows()[static_cast<std::size_t>(option)];
        if (value < 0 || static_cast<std::size_t>(value) >= values.size())
            throw ArgumentError("no value " + std::to_string(value) + " of " + api::optionTable[option].word + " (it has " +
                                std::to_string(values.size()) + ")");
        found = &values[static_cast<std::size_t>(value)];
    });
    return found;
}

}  // extern "C"
