#pragma once
#include <cstdint>
#include <cstdio>

namespace img::codec {

// A new temporary file open for reading and writing, in TMPDIR (else the
// system's folder for them), removed at once where the system allows so
// that nothing is left whatever happens; null with errno on failure.
// prefix names it while it has a name ("image-rows").
std::FILE* openTemporaryFile(const char* prefix);

}  // namespace img::codec
