// The built DLL as a Windows host sees it: loaded with LoadLibraryW, Trace found by name
// and called with UTF-16 paths, which it must open with the wide-character functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "module/trace.h"
#include "support/test_support.h"

using namespace img::test;
namespace fs = std::filesystem;

namespace {

// The function-local static loads the module on the first call, so all the tests share one copy,
// which is not freed here. A failed load or a missing export gives a null pointer, which SetUp
// stops on.
TraceFunction loadTrace() {
    static TraceFunction trace = [] {
        const std::string path = IMAGE_MODULE_PATH;
        // Widens the path one char at a time, which is right only while the module path is ASCII.
        const HMODULE module = LoadLibraryW(std::wstring(path.begin(), path.end()).c_str());
        if (!module) return TraceFunction{};
        return reinterpret_cast<TraceFunction>(reinterpret_cast<void*>(GetProcAddress(module, "Trace")));
    }();
    return trace;
}

// wchar_t holds 16 bits on Windows, so each UTF-16 unit is copied as it is and a surrogate pair
// stays two units.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// Answers a marker text for a file that cannot be opened, so a missing output shows up as a
// readable mismatch in the caller's EXPECT_EQ.
std::string readWide(const std::u16string& path) {
    std::FILE* f = _wfopen(wide(path).c_str(), L"rb");
    if (!f) return "<cannot open>";
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

void writeWide(const std::u16string& path, const std::string& bytes) {
    std::FILE* f = _wfopen(wide(path).c_str(), L"wb");
    // A failed ASSERT returns from this helper alone; the calling test is marked failed but runs
    // on.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string edgeMapByTool(const std::string& picture, int threshold) {
    const ToolRun run = runTool({"-edgeDetect", std::to_string(threshold)}, picture);
    EXPECT_EQ(run.status, 0);
    return run.out;
}

class TraceDll : public ::testing::Test {
protected:
    void SetUp() override {
        trace = loadTrace();
        ASSERT_NE(trace, nullptr) << "LoadLibraryW or GetProcAddress failed: " << GetLastError();
        dir = makeTempDir();
        sample = readFile(samplePath());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Joins with a backslash, after widening the temporary folder's path char by char, so that
    // path must be ASCII; only the names carry other characters.
    std::u16string at(const std::u16string& name) const {
        return std::u16string(dir.begin(), dir.end()) + u"\\" + name;
    }
    std::set<std::u16string> entries() const {
        std::set<std::u16string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename().u16string());
        return names;
    }

    TraceFunction trace = nullptr;
    std::string dir;
    std::string sample;
};

}  // namespace

TEST_F(TraceDll, WritesTheEdgeMapOfTheToolToNonAsciiPaths) {
    // Names outside every ANSI code page, one beyond the 16-bit plane.
    const std::u16string in = at(u"caf\u00e9 \u2615 \u5165\u529b.bmp");
    const std::u16string out = at(u"edges \U0001F600 \u0394.bmp");
    writeWide(in, sample);
    for (int threshold : {100, 30}) {
        // The second round writes over the first round's output, so threshold 30 also shows that
        // an existing file is replaced.
        EXPECT_EQ(trace(in.c_str(), out.c_str(), threshold), 999);
        EXPECT_EQ(readWide(out), edgeMapByTool(sample, threshold)) << threshold;
    }
    // Only the two pictures: no temporary file is left behind.
    EXPECT_EQ(entries(), (std::set<std::u16string>{u"caf\u00e9 \u2615 \u5165\u529b.bmp", u"edges \U0001F600 \u0394.bmp"}));
}

TEST_F(TraceDll, SamePathReplacesThePictureWithItsEdgeMap) {
    const std::u16string p = at(u"\u00fcber.bmp");
    writeWide(p, sample);
    EXPECT_EQ(trace(p.c_str(), p.c_str(), 100), 999);
    EXPECT_EQ(readWide(p), edgeMapByTool(sample, 100));
    EXPECT_EQ(entries(), (std::set<std::u16string>{u"\u00fcber.bmp"}));
}

TEST_F(TraceDll, FailuresAnswerZeroAndLeaveTheOutput) {
    const std::string old = "an existing output, not to be lost";
    const std::u16string out = at(u"out.bmp");
    writeWide(out, old);
    writeWide(at(u"text.bmp"), "this is not a picture\n");
    writeWide(at(u"in.bmp"), sample);
    const std::u16string missingFolder = at(u"no folder\\out.bmp");
    // The first two pairs fail on the input and the third on the output folder. The old output is
    // read back after each, even where it was not the target.
    for (const auto& [in, target] : {std::pair{at(u"none.bmp"), out}, std::pair{at(u"text.bmp"), out},
                                     std::pair{at(u"in.bmp"), missingFolder}}) {
        EXPECT_EQ(trace(in.c_str(), target.c_str(), 100), 0);
        EXPECT_EQ(readWide(out), old);
    }
    // The exact set of names shows that the failed calls left no temporary file and did not create
    // the missing folder.
    EXPECT_EQ(entries(), (std::set<std::u16string>{u"in.bmp", u"out.bmp", u"text.bmp"}));
}
