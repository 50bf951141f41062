/*
 * Builds test pictures, carries them through the BMP writer and reader by way of scratch streams,
 * and runs the built tool as a child process. A tool run goes through a fresh temporary directory:
 * the input is written to a file there, the child gets that file and two output files as its
 * standard streams, and after it ends the outputs are read back and the directory is removed.
 * Windows and POSIX each have their own version of that part with the same result type. The rest
 * reads and changes process-wide state: the environment and the list of live threads.
 */
#include "support/test_support.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>
#include <random>
#else
#include <fcntl.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "codec/bmp/bmp.h"
#include "image/io.hpp"

#if defined(__SANITIZE_ADDRESS__)
// x265 (libheif's HEVC encoder) never frees a few blocks it keeps for the
// process; they are the library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif
#if defined(__SANITIZE_THREAD__)
// libjxl orders the work of its ranges by means of its own, in code built
// without the sanitizer: its copies between them look unordered from here.
extern "C" const char* __tsan_default_suppressions() { return "race:libjxl.so\n"; }
#endif

namespace img::test {

namespace {

// IMAGE_THREADS outranks every count a test sets: left in place, the
// identity tests would run every pass on that one count and pass all the
// same. The tests that are about it set it themselves.
const bool threadsLeftToTheTests = [] {
#ifdef _WIN32
    _putenv_s("IMAGE_THREADS", "");
#else
    unsetenv("IMAGE_THREADS");
#endif
    // The value only gives the lambda something to initialize, so that it runs during static
    // initialization.
    return true;
}();

// A scratch stream, removed when closed.
std::FILE* scratchStream() {
#ifdef _WIN32
    // The C library's tmpfile names its files in the drive's root from a counter of its
    // own, so test processes running side by side collide there.
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("image-test-" + std::to_string(pick()) + ".tmp");
        // _O_EXCL makes the open fail when the name is taken, and the loop then draws another.
        // _O_TEMPORARY deletes the file when its last descriptor closes, and _O_BINARY keeps
        // line-end bytes as written.
        const int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
        // The stream takes over the descriptor, so fclose on it closes both.
        if (fd != -1) return _fdopen(fd, "w+b");
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

}  // namespace

std::string encodeBmp(const Image& image) {
    std::FILE* f = scratchStream();
    if (!f) throw std::runtime_error("tmpfile");
    writeBmp(image, f);
    std::fflush(f);
    // The stream position serves as the length, so this relies on writeBmp leaving the position at
    // the end of what it wrote.
    std::string bytes(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw std::runtime_error("fread");
    std::fclose(f);
    return bytes;
}

ImagePtr decodeBmp(const std::string& bytes) {
    std::FILE* f = scratchStream();
    if (!f) throw std::runtime_error("tmpfile");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Switching a stream from writing to reading needs a reposition between the two; this one also
    // takes the reader to the first byte.
    std::rewind(f);
    // Closes the stream after readBmp has finished, whether it returns or throws.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    return readBmp(f);
}

// Fills the picture from a xorshift generator, so equal arguments give equal pixels on every
// platform. Seed 0 starts the state at 12345, and the first red value is then 174.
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
        // An opaque picture draws three values a pixel and not four, so with the same seed its
        // colours differ from the random-alpha picture's from the second pixel on.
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
        // Too few values make at() throw std::out_of_range, while surplus ones are ignored. The
        // cast keeps the low eight bits, so 256 would become 0.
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

std::vector<std::uint8_t> bytesOf(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// The first row sets the width, so there must be at least one row. Rows are joined end to end:
// "##" followed by "." gives three values for four pixels, and grayImage throws.
Image drawnImage(const std::vector<std::string>& rows) {
    std::vector<int> v;
    for (const std::string& row : rows)
        for (const char c : row) v.push_back(c == '#' ? 0 : 255);
    return grayImage(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()), v);
}

// The name goes into the shell line unquoted, so pass a plain command word.
bool haveCommand(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

#ifndef _WIN32
// Collects output until end of file and drops the exit status, so a command that fails still
// returns whatever it printed.
std::string shellOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}
#endif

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

#ifdef _WIN32

namespace {

// Converts UTF-8 in two calls, the first only to learn the length. The size is passed explicitly,
// so no terminator is counted; empty text returns early because the API rejects a length of zero.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Quotes one word so that the C runtime's command-line parser gives it back unchanged.
std::wstring quoteArgument(const std::wstring& word) {
    // A word without blanks or quotes needs no quoting, even with backslashes in it. An empty word
    // must become "" or the child would not see that argument at all.
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    q += L'"';
    return q;
}

// The handle is marked inheritable so that a child process can use it as a standard stream. The
// caller owns it and must close it.
HANDLE openInheritable(const std::string& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE h = CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return h;
}

// Standard error is a text stream on this platform: its line ends are CR LF.
std::string withNewlines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

}  // namespace

std::string makeTempDir() {
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = fs::temp_directory_path() / ("image-test-" + std::to_string(pick()));
        // A false result means the name already exists, and another is tried; other failures
        // throw.
        if (fs::create_directory(dir)) return dir.string();
    }
    throw std::runtime_error("cannot make a temporary directory");
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& input) {
    const std::string dir = makeTempDir();
    // Files stand in for pipes, so the child cannot block on a full pipe while this process waits
    // for it.
    const std::string inPath = dir + "/in", outPath = dir + "/out", errPath = dir + "/err";
    writeFile(inPath, input);
    const std::wstring tool = widen(IMAGE_TOOL_PATH);
    std::wstring commandLine = quoteArgument(tool);
    for (const std::string& a : args) commandLine += L" " + quoteArgument(widen(a));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = openInheritable(inPath, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = openInheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = openInheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer because CreateProcessW may modify it. Handle
    // inheritance must be TRUE for the three standard handles to reach the child.
    const BOOL started = CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // The parent's copies are closed before the start is checked, so they are released on failure
    // too.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) throw std::runtime_error("cannot start " + std::string(IMAGE_TOOL_PATH));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    ToolRun run;
    run.status = static_cast<int>(code);
    run.out = readFile(outPath);
    // Only standard error is converted; standard output is returned byte for byte, since it may
    // hold a picture.
    run.err = withNewlines(readFile(errPath));
    std::filesystem::remove_all(dir);
    return run;
}

#else

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/image-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

std::vector<std::string> toolCommand() {
    std::vector<std::string> words;
#ifdef IMAGE_TOOL_EMULATOR
    // Splits on whitespace with no regard to quotes, so no single word of the emulator's command
    // can contain a space.
    std::istringstream emulator(IMAGE_TOOL_EMULATOR);
    for (std::string w; emulator >> w;) words.push_back(w);
#endif
    words.push_back(IMAGE_TOOL_PATH);
    return words;
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& input) {
    const std::string dir = makeTempDir();
    const std::string inPath = dir + "/in", outPath = dir + "/out", errPath = dir + "/err";
    writeFile(inPath, input);
    std::vector<std::string> words = toolCommand();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The argument list is ready before the fork, leaving the child only system calls to make:
    // other threads do not exist there, and a lock one of them held would stay locked.
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; 127 is the shell's status for a command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run;
    // Death by a signal is reported the shell's way: signal 11 gives 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    rmdir(dir.c_str());
    return run;
}

#endif

std::string samplePath() { return IMAGE_SAMPLES "/coffee.bmp"; }
std::string dataPath(const std::string& name) { return std::string(IMAGE_TEST_DATA) + "/" + name; }

int liveThreadCount() {
#if defined(__linux__)
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        // Each thread has one entry, named by its id; the test skips "." and "..". The calling
        // thread counts too, so zero can only mean that the listing failed.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n > 0 ? n : -1;
#else
    return -1;
#endif
}

void waitUntilOtherThreadsSleep() {
#if defined(__linux__)
    // The thread id, not the process id, since the caller need not be the main thread.
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    // Gives up silently after 2000 tries with a 1 ms pause each, so returning is no proof that the
    // others sleep.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        bool asleep = true;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.' || self == e->d_name) continue;
                // The state is the field after the name's closing parenthesis.
                std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
                std::string stat;
                std::getline(in, stat);  // empty when the thread has just ended
                // Searching from the end matters because a thread's name may itself contain a
                // parenthesis: in "42 (a) b) S" the last one leads to the S.
                const std::size_t close = stat.rfind(')');
                if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'S') asleep = false;
            }
            closedir(d);
        }
        if (asleep) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#endif
}

bool setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes the variable here, whereas setenv stores an empty string.
    return _putenv_s(name, value) == 0;
#else
    return setenv(name, value, 1) == 0;
#endif
}

void unsetEnvironment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

}  // namespace img::test
