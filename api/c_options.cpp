// The option table as the C API lists it.
#include <string>
#include <vector>

#include "api/c_boundary.h"
#include "api/options.h"

using namespace img;
using namespace img::capi;

namespace {

img_option_role roleOf(api::Role role) {
    switch (role) {
        case api::Role::Setting: return IMG_ROLE_SETTING;
        case api::Role::Reads: return IMG_ROLE_READS;
        case api::Role::Operation: return IMG_ROLE_OPERATION;
        case api::Role::Writes: return IMG_ROLE_WRITES;
        case api::Role::Front: return IMG_ROLE_FRONT;
    }
    return IMG_ROLE_OPERATION;
}

const std::vector<img_option>& rows() {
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

}  // namespace

extern "C" {

int32_t img_option_count(void) { return api::optionTableSize; }

const img_option* img_option_at(int32_t index) {
    const img_option* found = nullptr;
    guarded(IMG_ERROR_ARGUMENT, [&] {
        if (index < 0 || index >= api::optionTableSize)
            throw ArgumentError("no option row " + std::to_string(index) + " (the table has " +
                                std::to_string(api::optionTableSize) + ")");
        found = &rows()[static_cast<std::size_t>(index)];
    });
    return found;
}

}  // extern "C"
