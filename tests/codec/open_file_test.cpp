// A file name beyond ASCII, given in UTF-8, reaches the same file through
// every way in: the tool's -i and -o, img_read_file and the module's Trace.
// On Windows (the suite runs under Wine too) that takes the wide file
// functions and the wide command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#endif

#include "codec/open_file.h"
#include "image/image.h"
#include "image/io.hpp"
#include "module/trace.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;
namespace fs = std::filesystem;

namespace {

fs::path named(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifdef IMAGE_MODULE_PATH
TraceFunction loadTrace() {
#ifdef _WIN32
    const HMODULE module = LoadLibraryW(named(IMAGE_MODULE_PATH).wstring().c_str());
    return module ? reinterpret_cast<TraceFunction>(reinterpret_cast<void*>(GetProcAddress(module, "Trace"))) : nullptr;
#else
    void* module = dlopen(IMAGE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<TraceFunction>(dlsym(module, "Trace")) : nullptr;
#endif
}
#endif

class NonAsciiNames : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        sample = readFile(samplePath());
    }
    void TearDown() override { fs::remove_all(named(dir)); }
    std::string at(const std::string& name) const { return dir + "/" + name; }

    std::string dir, sample;
};

TEST_F(NonAsciiNames, ToolLibraryAndModuleOpenTheSameFile) {
    const std::string in = at("caf\xC3\xA9 \xE2\x98\x95 \xE5\x85\xA5.bmp");
    std::ofstream(named(in), std::ios::binary) << sample;
    ASSERT_EQ(bytesOf(named(in)), sample);
    const std::string out = at("\xCE\x94 \xF0\x9F\x98\x80 blurred.bmp");

    const ToolRun run = runTool({"-i", in, "-blur", "3", "-o", out}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(bytesOf(named(out)), runTool({"-blur", "3"}, sample).out);

    img_image* read = nullptr;
    ASSERT_EQ(img_read_file(out.c_str(), &read), IMG_OK) << img_last_error_message();
    const std::string written = bytesOf(named(out));
    const ImagePtr expected = readPicture(written.data(), written.size());
    EXPECT_EQ(img_width(read), expected->width);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(img_pixels(read)), 4 * expected->pixelCount),
              std::string(reinterpret_cast<const char*>(expected->pixels), 4 * expected->pixelCount));
    img_destroy(read);

#ifdef IMAGE_MODULE_PATH
    const TraceFunction trace = loadTrace();
    ASSERT_NE(trace, nullptr);
    const std::string traced = at("\xC3\xBC" "ber edges.bmp");
    EXPECT_EQ(trace(named(in).u16string().c_str(), named(traced).u16string().c_str(), 100), TRACE_DONE);
    EXPECT_EQ(bytesOf(named(traced)), runTool({"-edgeDetect", "100"}, sample).out);
#endif
}

#ifndef _WIN32
// A file the library opens is not left open in a child the host starts.
TEST(OpenFile, IsCloseOnExec) {
    std::FILE* file = codec::openFile(samplePath(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, 0);
    std::fclose(file);
}
#endif

}  // namespace
