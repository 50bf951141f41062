#pragma once
#include <cstdint>

#include "image/progress.hpp"

// The writing side for operations: their work, in units of their choice
// (rows, mostly), goes to the sink of the chain that runs them (its
// ExecutionContext), and nowhere when there is none. Each call is one
// relaxed atomic store or add, cheap enough to make whether or not anyone
// reads the sink.
namespace img {

void progressBegin(std::int64_t total);
void progressAdvance(std::int64_t done);

}  // namespace img
