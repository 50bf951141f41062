#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <image/progress.hpp>

namespace img::cli {

// The progress line on a terminal: once a run has taken a second, the
// option word under way, its share done (where the operation says) and the
// time taken, redrawn in place four times a second and erased at the end.
// Only where the error stream is a terminal is a thread started; otherwise
// nothing is ever drawn and every call is a store or a plain write.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* errors);
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A whole message line for the error stream, with the progress line out of its way.
    void print(const std::string& line);
    // Stops the redrawing and erases the line; later prints go straight out.
    void finish();
    // The sink of the chain the line shows.
    ProgressSink& sink() { return sink_; }

private:
    void redraw();
    void erase();

    std::FILE* errors_;
    ProgressSink sink_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
};

}  // namespace img::cli
