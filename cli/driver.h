#pragma once
#include <cstdio>

namespace img::cli {

// Switches standard input and output to binary mode; false when a switch fails.
bool setBinaryStreams();
// True for a stream on a terminal, where no picture goes in or out.
bool isTerminal(std::FILE* stream);

// The whole tool: reads the picture from input, applies the options left to
// right, writes the result to output. Returns the exit status (0 or 1)
// instead of ending the process, so that tests and fuzzers can call it.
int runImageTool(int argc, char** argv, std::FILE* input, std::FILE* output, std::FILE* errors);

}  // namespace img::cli
