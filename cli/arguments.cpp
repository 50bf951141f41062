#include "cli/driver.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace img::cli {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    // argv holds the words in the ANSI code page, which cannot spell every
    // file name: take them from the wide command line instead.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        std::vector<std::string> words;
        for (int i = 0; i < count; ++i) {
            const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string word(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
            if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), n, nullptr, nullptr);
            word.resize(word.size() - 1);
            words.push_back(word);
        }
        LocalFree(wide);
        return words;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace img::cli
