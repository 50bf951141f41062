#include <csignal>
#include <cstdio>

#include <image/io.hpp>

#include "cli/driver.h"

int main(int argc, char** argv) {
    if (!img::cli::setBinaryStreams()) return 1;
#ifdef SIGPIPE
    // A closed pipe downstream is a write error, reported with status 1.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // An interrupted run leaves no temporary file beside its outputs.
    img::removeTemporariesOnSignals();
    // This process's standard error is the tool's: its messages alone.
    img::keepLibraryLinesOffStandardError();
    std::vector<std::string> words = img::cli::utf8Arguments(argc, argv);
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    return img::cli::runImageTool(static_cast<int>(words.size()), arguments.data(), stdin, stdout, stderr);
}
