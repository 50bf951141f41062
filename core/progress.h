#pragma once
#include <cstdint>

#include "image/progress.hpp"

// The writing side of progressNow(). An operation announces its work in
// units of its choice (rows, mostly) and adds what it finishes; each call is
// one relaxed atomic store or add, cheap enough to make whether or not anyone
// reads the counter.
namespace img {

// applyOptions: the option word now applied (a word that outlives the call,
// or ""); its operation's count starts again.
void progressOption(const char* word);
void progressBegin(std::int64_t total);
void progressAdvance(std::int64_t done);

}  // namespace img
