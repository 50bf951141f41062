#pragma once
// How far a chain of option words has got, for a progress line.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "image/export.h"

namespace img {

struct Progress {
    std::string option;  // the option word being applied; "" before and after the chain
    std::int64_t done;   // of its operation's work, in units of the operation's choice
    std::int64_t total;  // 0 where the operation does not say
};

// Where one chain tells how far it has got: a front end gives its chain a
// sink of its own (ChainFiles::progress) and reads it from any thread, so
// chains on other threads never touch it. The chain keeps a copy of the
// option word, never the caller's words.
class IMG_API ProgressSink {
public:
    // Safe from any thread at any time; the counters are relaxed atomics, so
    // a reading may be a moment old.
    Progress now() const;

    // The chain's side: the word now applied, whose operation's count
    // starts again; then the operation's own count.
    void option(const char* word);
    void begin(std::int64_t total);
    void advance(std::int64_t done) { done_.fetch_add(done, std::memory_order_relaxed); }

private:
    mutable std::mutex wordLock_;
    std::string word_;
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
};

}  // namespace img
