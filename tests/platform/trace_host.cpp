// A host for the module, as a program on the device uses it: loads the module at run time
// (LoadLibraryW on Windows, dlopen elsewhere), looks up Trace by name and calls it on files
// whose names are not ASCII.
//
//   trace_host MODULE INPUT OUTPUT THRESHOLD
//
// INPUT is copied to a file with a non-ASCII name beside OUTPUT, Trace writes its edge map to
// another such file, and that is copied to OUTPUT. Exit status 0 when Trace answered 999.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/trace.h"
#ifndef _WIN32
#include "module/utf16.h"
#endif

namespace {

// The two non-ASCII file names, in UTF-16 for Trace.
const char16_t inputName[] = u"kaffee-\u00fc\u00df-\u03b3-\u5165\u529b.bmp";
const char16_t outputName[] = u"kanten-\u00e9\u00f8-\u0394-\u51fa\u529b.bmp";

#ifdef _WIN32
using NativePath = std::wstring;  // what the wide-character file functions take

NativePath native(const std::u16string& path) { return NativePath(path.begin(), path.end()); }
std::FILE* openFile(const NativePath& path, const wchar_t* mode) { return _wfopen(path.c_str(), mode); }
void removeFile(const NativePath& path) { _wremove(path.c_str()); }
#define MODE(m) L##m
#else
using NativePath = std::string;  // UTF-8

NativePath native(const std::u16string& path) { return img::module::utf16ToUtf8(path.c_str()); }
std::FILE* openFile(const NativePath& path, const char* mode) { return std::fopen(path.c_str(), mode); }
void removeFile(const NativePath& path) { std::remove(path.c_str()); }
#define MODE(m) m
#endif

// The command line in UTF-16: the wide command line on Windows, UTF-8 words elsewhere.
std::vector<std::u16string> arguments(int argc, char** argv) {
    std::vector<std::u16string> words;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i) words.emplace_back(wide[i], wide[i] + wcslen(wide[i]));
    LocalFree(wide);
#else
    for (int i = 0; i < argc; ++i) {
        const std::string w = argv[i];
        std::u16string u;
        for (std::size_t k = 0; k < w.size();) {
            const auto b = static_cast<unsigned char>(w[k]);
            const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
            char32_t c = extra == 0 ? b : b & (0x3F >> extra);
            for (int j = 1; j <= extra && k + j < w.size(); ++j) c = (c << 6) | (w[k + j] & 0x3F);
            k += 1 + extra;
            if (c >= 0x10000) {
                u += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                u += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                u += static_cast<char16_t>(c);
            }
        }
        words.push_back(u);
    }
#endif
    return words;
}

bool copyFile(const NativePath& from, const NativePath& to) {
    std::FILE* in = openFile(from, MODE("rb"));
    if (!in) return false;
    std::FILE* out = openFile(to, MODE("wb"));
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = ok && std::fwrite(buffer, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    return std::fclose(out) == 0 && ok;
}

TraceFunction loadTrace(const std::u16string& modulePath) {
#ifdef _WIN32
    const HMODULE module = LoadLibraryW(native(modulePath).c_str());
    if (!module) return nullptr;
    return reinterpret_cast<TraceFunction>(reinterpret_cast<void*>(GetProcAddress(module, "Trace")));
#else
    void* module = dlopen(native(modulePath).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    return reinterpret_cast<TraceFunction>(dlsym(module, "Trace"));
#endif
}

std::u16string folderOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? u"." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::u16string> args = arguments(argc, argv);
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: trace_host MODULE INPUT OUTPUT THRESHOLD\n");
        return 2;
    }
    const TraceFunction trace = loadTrace(args[1]);
    if (!trace) {
        std::fprintf(stderr, "trace_host: cannot load Trace from the module\n");
        return 1;
    }
    const std::u16string folder = folderOf(args[3]);
    const std::u16string input = folder + u"/" + inputName, output = folder + u"/" + outputName;
    const std::string threshold(args[4].begin(), args[4].end());
    if (!copyFile(native(args[2]), native(input))) {
        std::fprintf(stderr, "trace_host: cannot copy the input\n");
        return 1;
    }
    const std::int32_t answer = trace(input.c_str(), output.c_str(), std::atoi(threshold.c_str()));
    const bool copied = answer == TRACE_DONE && copyFile(native(output), native(args[3]));
    removeFile(native(input));
    removeFile(native(output));
    if (answer != TRACE_DONE) {
        std::fprintf(stderr, "trace_host: Trace answered %d\n", static_cast<int>(answer));
        return 1;
    }
    if (!copied) {
        std::fprintf(stderr, "trace_host: cannot copy the output\n");
        return 1;
    }
    return 0;
}
