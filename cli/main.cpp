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
    return img::cli::runImageTool(argc, argv, stdin, stdout, stderr);
}
