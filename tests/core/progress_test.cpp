// Progress belongs to the chain that makes it: each chain's sink hears of
// its own words and rows only, from whichever threads do the work, and keeps
// no pointer into the caller's words.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/parallel.h"
#include "core/progress.h"
#include "image/operations.hpp"
#include "image/options.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

// Two chains at once on two threads: while both are reading their first
// picture, each sink names its own chain's word.
TEST(ProgressSink, EachChainHasItsOwn) {
    // Both chains meet here twice; a plain condition variable rather than
    // std::barrier, whose atomic waits hang under MinGW's runtime in Wine.
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
    const auto meet = [&] {
        std::unique_lock<std::mutex> held(lock);
        const int round = arrived / 2;
        ++arrived;
        changed.notify_all();
        changed.wait(held, [&] { return arrived / 2 > round; });
    };
    struct Chain {
        std::vector<const char*> words;
        ProgressSink sink;
        std::string seen, otherSeen;
    };
    Chain chains[2];
    chains[0].words = {"-blur", "3"};
    chains[1].words = {"-edgeDetect", "50"};
    const auto run = [&](int me) {
        Chain& chain = chains[me];
        ImagePtr image;
        ChainEndpoints endpoints;
        endpoints.picture = &image;
        endpoints.progress = &chain.sink;
        endpoints.makePicture = [&] {
            meet();
            chain.seen = chain.sink.now().option;
            chain.otherSeen = chains[1 - me].sink.now().option;
            meet();
            return std::make_unique<Image>(randomImage(40, 30, 1));
        };
        runChain(static_cast<int>(chain.words.size()), chain.words.data(), endpoints);
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    EXPECT_EQ(chains[0].seen, "-blur");
    EXPECT_EQ(chains[0].otherSeen, "-edgeDetect");
    EXPECT_EQ(chains[1].seen, "-edgeDetect");
    EXPECT_EQ(chains[1].otherSeen, "-blur");
    // Once a chain is over, its sink names no word.
    EXPECT_EQ(chains[0].sink.now().option, "");
}

// The rows an operation finishes on the workers reach the sink of the scope
// that ran it, and no other.
TEST(ProgressSink, WorkersCountIntoTheCallersSink) {
    ProgressSink mine, bystander;
    Image image = randomImage(50, 64, 2);
    ExecutionContext context;
    context.path = ExecutionPath::Fast;
    context.threads = 4;
    context.progress = &mine;
    {
        const ExecutionScope scope(context);
        blur(image, 5);
    }
    const Progress done = mine.now();
    EXPECT_EQ(done.total, 64);
    EXPECT_EQ(done.done, 64);
    EXPECT_EQ(bystander.now().total, 0);
    EXPECT_EQ(executionProgress(), nullptr);
    // Outside every chain, counting goes nowhere.
    progressAdvance(5);
    EXPECT_EQ(mine.now().done, 64);
}

// The words are the caller's: freed as soon as the call returns, while
// another thread keeps reading the sink (AddressSanitizer in CI sees any
// read of them after the call).
TEST(ProgressSink, NeverReadsTheCallersWordsAfterTheCall) {
    ProgressSink sink;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string word = sink.now().option;
            EXPECT_TRUE(word.empty() || word == "-blur" || word == "-sharpen") << word;
        }
    });
    for (int round = 0; round < 20; ++round) {
        auto words = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"-blur", "3", "-sharpen"});
        std::vector<const char*> pointers;
        for (const std::string& w : *words) pointers.push_back(w.c_str());
        ImagePtr image = std::make_unique<Image>(randomImage(16, 16, 3));
        ChainEndpoints endpoints;
        endpoints.picture = &image;
        endpoints.progress = &sink;
        runChain(static_cast<int>(pointers.size()), pointers.data(), endpoints);
        words.reset();
    }
    stop = true;
    reader.join();
}
