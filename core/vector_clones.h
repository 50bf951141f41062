#pragma once
#include <optional>
#include <vector>

// Hot loops compiled twice, for AVX2 and for the baseline, one picked at run
// time: the best the CPU has, unless IMAGE_SIMD (baseline, avx2) in the
// environment or setInstructionSet says otherwise, so that the identity
// tests can compare every clone with the reference. Integer loops give the
// same bytes in both. Only on x86-64 outside Windows, whose ABI does not
// keep the stack aligned for AVX2 spills.
//
// A clone is written as a body marked IMAGE_CLONE_BODY, called from a
// function marked IMAGE_AVX2_TARGET and, for the baseline, from the
// dispatching function itself:
//   if (useAvx2()) return bodyAvx2(...);
//   return body(...);
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define IMAGE_AVX2_CLONES 1
#define IMAGE_AVX2_TARGET __attribute__((target("avx2")))
#else
#define IMAGE_AVX2_CLONES 0
#define IMAGE_AVX2_TARGET
#endif
#define IMAGE_CLONE_BODY inline __attribute__((always_inline))

namespace img {

enum class InstructionSet { Baseline, Avx2 };

// The instruction set the clones use now.
InstructionSet instructionSet();
inline bool useAvx2() { return IMAGE_AVX2_CLONES && instructionSet() == InstructionSet::Avx2; }
// Those this build and this machine can run, the baseline first.
std::vector<InstructionSet> instructionSets();
// Forces one for the whole process (one the machine lacks falls back to the
// baseline); nullopt goes back to IMAGE_SIMD or the best.
void setInstructionSet(std::optional<InstructionSet> set);
const char* instructionSetName(InstructionSet set);

}  // namespace img
