#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bmp/bmp.h"

namespace img::test {

std::string encodeBmp(const Image& image) {
    std::FILE* f = std::tmpfile();
    if (!f) throw std::runtime_error("tmpfile");
    writeBmp(image, f);
    std::fflush(f);
    std::string bytes(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw std::runtime_error("fread");
    std::fclose(f);
    return bytes;
}

ImagePtr decodeBmp(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    if (!f) throw std::runtime_error("tmpfile");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    return readBmp(f);
}

Image randomImage(std::int32_t width, std::int32_t height, std::uint32_t seed, bool randomAlpha) {
    Image image(width, height);
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<std::uint8_t>(state >> 11);
    };
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        Pixel& p = image.pixels[i];
        p.r = next();
        p.g = next();
        p.b = next();
        p.a = randomAlpha ? next() : 255;
    }
    return image;
}

Image uniformImage(std::int32_t width, std::int32_t height, Pixel p) {
    Image image(width, height);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i] = p;
    return image;
}

Image grayImage(std::int32_t width, std::int32_t height, const std::vector<int>& values) {
    Image image(width, height);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const auto v = static_cast<std::uint8_t>(values.at(static_cast<std::size_t>(i)));
        image.pixels[i] = Pixel{v, v, v, 255};
    }
    return image;
}

std::vector<int> redValues(const Image& image) {
    std::vector<int> v;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) v.push_back(image.pixels[i].r);
    return v;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/image-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& input) {
    const std::string dir = makeTempDir();
    const std::string inPath = dir + "/in", outPath = dir + "/out", errPath = dir + "/err";
    writeFile(inPath, input);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(IMAGE_TOOL_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(IMAGE_TOOL_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    rmdir(dir.c_str());
    return run;
}

std::string samplePath() { return IMAGE_SAMPLES "/coffee.bmp"; }
std::string dataPath(const std::string& name) { return std::string(IMAGE_TEST_DATA) + "/" + name; }

}  // namespace img::test
