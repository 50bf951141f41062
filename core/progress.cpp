/*
 * Carries progress from running operations to whoever watches: the free functions look up the
 * current sink and update its counters, and now takes a snapshot of them with the option word.
 */
#include "core/progress.h"

#include "core/parallel.h"

namespace img {

// Resets the counters before the word changes, so a new option starts from 0 of 0.
void ProgressSink::option(const char* word) {
    begin(0);
    const std::lock_guard<std::mutex> hold(wordLock_);
    word_ = word;
}

void ProgressSink::begin(std::int64_t total) {
    total_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
}

Progress ProgressSink::now() const {
    Progress now{{}, done_.load(std::memory_order_relaxed), total_.load(std::memory_order_relaxed)};
    const std::lock_guard<std::mutex> hold(wordLock_);
    now.option = word_;
    return now;
}

void progressBegin(std::int64_t total) {
    if (ProgressSink* sink = executionProgress()) sink->begin(total);
}

void progressAdvance(std::int64_t done) {
    if (ProgressSink* sink = executionProgress()) sink->advance(done);
}

}  // namespace img
