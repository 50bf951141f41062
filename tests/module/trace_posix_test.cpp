// The built module as a host sees it: loaded with dlopen, Trace found by
// name and called with UTF-16 paths.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module/trace.h"
#include "support/test_support.h"

using namespace img::test;

namespace {

TraceFunction loadTrace() {
    static TraceFunction trace = [] {
        void* module = dlopen(IMAGE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!module) return TraceFunction{};
        return reinterpret_cast<TraceFunction>(dlsym(module, "Trace"));
    }();
    return trace;
}

// Widens an ASCII path (the temporary folders) and appends a UTF-16 name.
std::u16string widePath(const std::string& folder, const std::u16string& name) {
    return std::u16string(folder.begin(), folder.end()) + u"/" + name;
}

std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string edgeMapByTool(const std::string& picture, int threshold) {
    const ToolRun run = runTool({"-edgeDetect", std::to_string(threshold)}, picture);
    EXPECT_EQ(run.status, 0);
    return run.out;
}

// Runs Trace in a child process set up by prepare, and answers its result
// (-1 when the child could not be set up).
template <class Prepare>
int traceInChild(Prepare prepare, const std::u16string& in, const std::u16string& out) {
    const TraceFunction trace = loadTrace();
    img::test::waitUntilOtherThreadsSleep();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!prepare()) _exit(3);
        _exit(trace(in.c_str(), out.c_str(), 100) == TRACE_DONE ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return WEXITSTATUS(status) == 1 ? TRACE_DONE : 0;
}

class TraceModule : public ::testing::Test {
protected:
    void SetUp() override {
        trace = loadTrace();
        ASSERT_NE(trace, nullptr) << dlerror();
        dir = makeTempDir();
        sample = readFile(samplePath());
    }
    void TearDown() override {
        chmod(dir.c_str(), 0700);
        std::system(("chmod -R u+rwx '" + dir + "' && rm -rf '" + dir + "'").c_str());
    }

    TraceFunction trace = nullptr;
    std::string dir;
    std::string sample;
};

}  // namespace

TEST_F(TraceModule, WritesTheEdgeMapOfTheTool) {
    // Non-ASCII names, one beyond the 16-bit plane, go through the UTF-8 layer.
    writeFile(dir + "/caf\xc3\xa9 \xe2\x98\x95.bmp", sample);
    const std::u16string in = widePath(dir, u"caf\u00e9 \u2615.bmp");
    const std::u16string out = widePath(dir, u"edges \U0001F600.bmp");
    for (int threshold : {100, 30}) {
        EXPECT_EQ(trace(in.c_str(), out.c_str(), threshold), 999);
        EXPECT_EQ(readFile(dir + "/edges \xf0\x9f\x98\x80.bmp"), edgeMapByTool(sample, threshold)) << threshold;
    }
    // Only the two pictures: no temporary file is left behind.
    EXPECT_EQ(folderEntries(dir).size(), 2u);
}

TEST_F(TraceModule, SamePathReplacesThePictureWithItsEdgeMap) {
    writeFile(dir + "/p.bmp", sample);
    const std::u16string p = widePath(dir, u"p.bmp");
    EXPECT_EQ(trace(p.c_str(), p.c_str(), 100), 999);
    EXPECT_EQ(readFile(dir + "/p.bmp"), edgeMapByTool(sample, 100));
    EXPECT_EQ(folderEntries(dir), (std::set<std::string>{"p.bmp"}));
}

TEST_F(TraceModule, FailuresAnswerZeroAndLeaveTheOutput) {
    const std::string old = "an existing output, not to be lost";
    writeFile(dir + "/out.bmp", old);
    writeFile(dir + "/in.bmp", sample);
    writeFile(dir + "/text.bmp", "this is not a picture\n");
    writeFile(dir + "/short.bmp", sample.substr(0, sample.size() / 2));
    mkdir((dir + "/folder.bmp").c_str(), 0700);
    const std::u16string out = widePath(dir, u"out.bmp"), in = widePath(dir, u"in.bmp");
    const char16_t malformed[] = {u'/', 0xD800, u'x', 0};

    struct Case {
        const char* what;
        std::u16string in, out;
    };
    const Case cases[] = {
        {"missing input", widePath(dir, u"none.bmp"), out},
        {"not a picture", widePath(dir, u"text.bmp"), out},
        {"truncated picture", widePath(dir, u"short.bmp"), out},
        {"input is a folder", widePath(dir, u"folder.bmp"), out},
        {"malformed input path", malformed, out},
        {"output folder missing", in, widePath(dir, u"no/such/out.bmp")},
        {"output is a folder", in, widePath(dir, u"folder.bmp")},
        {"malformed output path", in, malformed},
        {"empty output path", in, u""},
    };
    const std::set<std::string> before = folderEntries(dir);
    for (const Case& c : cases) {
        EXPECT_EQ(trace(c.in.c_str(), c.out.c_str(), 100), 0) << c.what;
        EXPECT_EQ(readFile(dir + "/out.bmp"), old) << c.what;
        EXPECT_EQ(folderEntries(dir), before) << c.what;
    }
    EXPECT_EQ(trace(nullptr, out.c_str(), 100), 0);
    EXPECT_EQ(trace(in.c_str(), nullptr, 100), 0);
    EXPECT_EQ(readFile(dir + "/out.bmp"), old);
}

TEST_F(TraceModule, UnwritableOutputFolderAnswersZero) {
    const std::string locked = dir + "/locked";
    mkdir(locked.c_str(), 0755);
    writeFile(dir + "/in.bmp", sample);
    writeFile(locked + "/out.bmp", "old");
    chmod((dir + "/in.bmp").c_str(), 0644);
    chmod((locked + "/out.bmp").c_str(), 0666);  // the file itself is writable, its folder is not
    chmod(locked.c_str(), 0555);
    chmod(dir.c_str(), 0755);
    // Permissions do not bind the superuser: run the call as nobody then.
    const std::string inPath = dir + "/in.bmp";
    const int result = traceInChild(
        [&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
            return access(inPath.c_str(), R_OK) == 0 && access(locked.c_str(), W_OK) != 0;
        },
        widePath(dir, u"in.bmp"), widePath(locked, u"out.bmp"));
    if (result < 0) GTEST_SKIP() << "cannot make an unwritable folder here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(locked + "/out.bmp"), "old");
    EXPECT_EQ(folderEntries(locked), (std::set<std::string>{"out.bmp"}));
}

TEST_F(TraceModule, WriteErrorAnswersZeroAndLeavesNoPartialFile) {
    writeFile(dir + "/in.bmp", sample);
    writeFile(dir + "/out.bmp", "old");
    // A file size limit makes the write fail part way, for any user.
    const int result = traceInChild(
        [] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        widePath(dir, u"in.bmp"), widePath(dir, u"out.bmp"));
    ASSERT_GE(result, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(dir + "/out.bmp"), "old");
    EXPECT_EQ(folderEntries(dir), (std::set<std::string>{"in.bmp", "out.bmp"}));
}

TEST_F(TraceModule, ReplacedOutputKeepsItsPermissions) {
    writeFile(dir + "/in.bmp", sample);
    writeFile(dir + "/out.bmp", "old");
    chmod((dir + "/out.bmp").c_str(), 0640);
    const std::u16string in = widePath(dir, u"in.bmp"), out = widePath(dir, u"out.bmp");
    ASSERT_EQ(trace(in.c_str(), out.c_str(), 100), 999);
    struct stat st;
    ASSERT_EQ(stat((dir + "/out.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Host threads calling Trace at once get the tool's edge map each, and the
// module runs them all on its one set of workers.
TEST_F(TraceModule, HostThreadsCallingAtOnce) {
    writeFile(dir + "/in.bmp", sample);
    const std::u16string in = widePath(dir, u"in.bmp");
    ASSERT_EQ(trace(in.c_str(), widePath(dir, u"warm.bmp").c_str(), 100), 999);  // starts the workers
    const std::string expected = edgeMapByTool(sample, 100);
    const int before = liveThreadCount();
    ASSERT_GT(before, 0);
    const int hosts = 6;
    std::vector<int> answers(hosts, 0);
    ThreadPeak peak;
    std::vector<std::thread> threads;
    for (int h = 0; h < hosts; ++h)
        threads.emplace_back([&, h] {
            const std::u16string out = widePath(dir, u"out" + std::u16string(1, static_cast<char16_t>(u'0' + h)) + u".bmp");
            for (int round = 0; round < 3; ++round) answers[h] += trace(in.c_str(), out.c_str(), 100) == 999;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_LE(peak.stop(), before + hosts + 1);
    for (int h = 0; h < hosts; ++h) {
        EXPECT_EQ(answers[h], 3) << h;
        EXPECT_EQ(readFile(dir + "/out" + std::to_string(h) + ".bmp"), expected) << h;
    }
}

// Unloading the module joins the workers it started, before their code goes.
TEST_F(TraceModule, UnloadJoinsItsWorkers) {
    writeFile(dir + "/in.bmp", sample);
    const std::string copy = dir + "/module-copy.so";  // a file of its own: loaded and unloaded apart from the shared one
    writeFile(copy, readFile(IMAGE_MODULE_PATH));
    std::thread([] {}).join();  // any helper thread of the run-time (ThreadSanitizer's) starts with the first thread
    const int before = liveThreadCount();
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto own = reinterpret_cast<TraceFunction>(dlsym(module, "Trace"));
    ASSERT_NE(own, nullptr);
    const std::u16string in = widePath(dir, u"in.bmp"), out = widePath(dir, u"out.bmp");
    EXPECT_EQ(own(in.c_str(), out.c_str(), 100), 999);
    // Under qemu-user the process's threads include the emulator's own,
    // which come and go: there the count tells nothing of ours.
    const bool counted = !underEmulator;
    if (counted && std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(liveThreadCount(), before);
    }
    ASSERT_EQ(dlclose(module), 0);
    int after = liveThreadCount();
    for (int i = 0; i < 1000 && after > before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        after = liveThreadCount();
    }
    if (counted) EXPECT_EQ(after, before);
    EXPECT_EQ(readFile(dir + "/out.bmp"), edgeMapByTool(sample, 100));
}

TEST(TraceModuleSymbols, OnlyTraceIsExported) {
    std::FILE* nm = popen("nm -D --defined-only '" IMAGE_MODULE_PATH "' 2>&1", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::istringstream words(line);
        std::string word, last;
        while (words >> word) last = word;
        if (!last.empty()) names.insert(last);
    }
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_EQ(names, (std::set<std::string>{"Trace"}));
}
