#include "core/progress.h"

#include <atomic>

namespace img {

namespace {
std::atomic<const char*> currentOption{""};
std::atomic<std::int64_t> doneUnits{0};
std::atomic<std::int64_t> totalUnits{0};
}  // namespace

void progressOption(const char* word) {
    progressBegin(0);
    currentOption.store(word, std::memory_order_relaxed);
}

void progressBegin(std::int64_t total) {
    totalUnits.store(0, std::memory_order_relaxed);
    doneUnits.store(0, std::memory_order_relaxed);
    totalUnits.store(total, std::memory_order_relaxed);
}

void progressAdvance(std::int64_t done) { doneUnits.fetch_add(done, std::memory_order_relaxed); }

Progress progressNow() {
    return {currentOption.load(std::memory_order_relaxed), doneUnits.load(std::memory_order_relaxed),
            totalUnits.load(std::memory_order_relaxed)};
}

}  // namespace img
