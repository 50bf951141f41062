#pragma once
#include <string_view>

// How many CPUs this process may use, for the scheduler's automatic count.
namespace img {

// The CPUs a cgroup v2 cpu.max line ("quota period", or "max period" for
// none) grants, rounded up; 0 when it sets no limit or cannot be read.
int cpusFromCpuMax(std::string_view cpuMax);

// The CPUs in this thread's affinity mask, lowered to the CPU quota of its
// cgroup and of every cgroup above it; at least 1.
int availableCpus();

}  // namespace img
