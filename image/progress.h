#pragma once
#include <cstdint>

// How far the operation under way has got, for a front end's progress line.
// An operation announces its work in units of its choice (rows, mostly) and
// adds what it finishes. Each call is one relaxed atomic store or add, cheap
// enough to make whether or not anyone reads the counter.
namespace img {

void progressBegin(std::int64_t total);
void progressAdvance(std::int64_t done);

struct Progress {
    std::int64_t done, total;  // total 0: the operation does not say
};
Progress progressNow();

}  // namespace img
