#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace img::cli {

// Switches standard input and output to binary mode; false when a switch fails.
bool setBinaryStreams();
// The command line's words in UTF-8, as every file name is given to the
// library (on Windows from the wide command line).
std::vector<std::string> utf8Arguments(int argc, char** argv);
// True for a stream on a terminal, where no picture goes in or out.
bool isTerminal(std::FILE* stream);

// The whole tool: reads the picture from input, applies the options left to
// right, writes the result to output. Returns the exit status (0 or 1)
// instead of ending the process, so that tests and fuzzers can call it.
int runImageTool(int argc, char** argv, std::FILE* input, std::FILE* output, std::FILE* errors);

}  // namespace img::cli
