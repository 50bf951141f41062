/*
 * Chooses the instruction set for the cloned loops. A value forced through setInstructionSet wins;
 * otherwise the choice made from the environment and the CPU on the first call holds. Both routes
 * check the CPU, so neither yields Avx2 on a machine without it.
 */
#include "core/vector_clones.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace img {

namespace {

bool machineHasAvx2() {
#if IMAGE_AVX2_CLONES
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

InstructionSet best() { return machineHasAvx2() ? InstructionSet::Avx2 : InstructionSet::Baseline; }

// IMAGE_SIMD=baseline or avx2 (a set the machine lacks, or another word,
// gives the best it has).
InstructionSet fromEnvironment() {
    const char* named = std::getenv("IMAGE_SIMD");
    if (named && std::strcmp(named, "baseline") == 0) return InstructionSet::Baseline;
    return best();
}

std::atomic<int> forced{-1};  // an InstructionSet, or -1 for none

}  // namespace

InstructionSet instructionSet() {
    // Initialised once, even with several threads calling; later changes to IMAGE_SIMD have no
    // effect.
    static const InstructionSet chosen = fromEnvironment();
    // Relaxed order is enough, as no other data is published through this value.
    const int set = forced.load(std::memory_order_relaxed);
    return set < 0 ? chosen : static_cast<InstructionSet>(set);
}

std::vector<InstructionSet> instructionSets() {
    std::vector<InstructionSet> sets{InstructionSet::Baseline};
    if (machineHasAvx2()) sets.push_back(InstructionSet::Avx2);
    return sets;
}

void setInstructionSet(std::optional<InstructionSet> set) {
    // An empty optional never equals Avx2, so nullopt passes this test and is stored as -1.
    if (set == InstructionSet::Avx2 && !machineHasAvx2()) set = InstructionSet::Baseline;
    forced.store(set ? static_cast<int>(*set) : -1, std::memory_order_relaxed);
}

const char* instructionSetName(InstructionSet set) { return set == InstructionSet::Avx2 ? "avx2" : "baseline"; }

}  // namespace img
