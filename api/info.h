#pragma once
#include "api/chain_files.h"
#include "image/picture.hpp"

namespace img::api {

// -info: the facts of the current picture to files.facts, one a line or as
// one JSON object. Throws img::OutputError when the stream fails.
void writeFacts(const Image& image, ChainFiles& files, bool json);
// Writes what writeFacts held to files.facts, once the chain has run.
void flushFacts(ChainFiles& files);

}  // namespace img::api
