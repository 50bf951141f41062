/*
 * Counts the CPUs this process can really use. availableCpus starts from the affinity mask, falls
 * back to the hardware count, and on Linux lowers the result to the cgroup quota. cgroupQuotaCpus
 * gathers the quota lines and cpusFromCpuMax turns each into a CPU count. Between these two, 0
 * stands for no known limit, so an absent or malformed quota file lowers nothing.
 */
#include "core/cpu_count.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace img {

namespace {

// The whole text must be a number: an empty text or trailing characters, as in "100x", fail.
bool parseNumber(std::string_view text, std::int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

#if defined(__linux__)
std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

// The lowest quota on the way from this process's cgroup up to the root
// (a parent's quota binds its children too); 0 when none is set.
int cgroupQuotaCpus() {
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line, path;
    bool unified = false;
    while (std::getline(cgroups, line))
        if (line.rfind("0::", 0) == 0) {
            path = line.substr(3);
            unified = true;
        }
    int best = 0;
    auto lower = [&](int cpus) {
        // 0 means no limit and must not win the minimum.
        if (cpus > 0) best = best == 0 ? cpus : std::min(best, cpus);
    };
    if (unified) {
        for (;;) {
            // For "/a/b" this reads "/a/b", then "/a", then "/", where the loop ends.
            lower(cpusFromCpuMax(readFirstLine("/sys/fs/cgroup" + path + "/cpu.max")));
            if (path.empty() || path == "/") break;
            const std::size_t slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    } else {
        // cgroup v1: the quota of the CPU controller as mounted here.
        lower(cpusFromCpuMax(readFirstLine("/sys/fs/cgroup/cpu/cpu.cfs_quota_us") + " " +
                             readFirstLine("/sys/fs/cgroup/cpu/cpu.cfs_period_us")));
    }
    return best;
}
#endif

}  // namespace

int cpusFromCpuMax(std::string_view cpuMax) {
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    // Two unreadable v1 files join to a lone space, which is trimmed above to nothing and ends
    // here.
    if (space == std::string_view::npos) return 0;
    std::int64_t quota = 0, period = 0;
    // "max", or v1's -1, sets no limit.
    if (!parseNumber(cpuMax.substr(0, space), quota) || !parseNumber(cpuMax.substr(space + 1), period)) return 0;
    if (quota <= 0 || period <= 0) return 0;
    // Rounds up: 150000 per 100000 gives 2. The cap applies before the narrowing to int.
    return static_cast<int>(std::min<std::int64_t>((quota + period - 1) / period, 1 << 20));
}

int availableCpus() {
    int cpus = 0;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
    const int quota = cgroupQuotaCpus();
    // hardware_concurrency may return 0; the quota then stands alone.
    if (quota > 0 && (cpus <= 0 || quota < cpus)) cpus = quota;
#endif
    return std::max(cpus, 1);
}

}  // namespace img
