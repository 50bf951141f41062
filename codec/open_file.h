#pragma once
#include <cstdio>
#include <string>

namespace img::codec {

// Opens a file by its UTF-8 path: every file the library reads by name goes
// through here. On Windows this goes through the wide-character file
// functions, since the narrow ones take a path in the ANSI code page; on
// POSIX the descriptor is close-on-exec, so a host's child processes never
// inherit it. Null with errno set on failure, as std::fopen.
std::FILE* openFile(const std::string& path, const char* mode);

// Throws img::InputError "cannot open <file name>: <reason>" for an open
// that failed with errno (none set: the file is missing).
[[noreturn]] void cannotOpen(const char* fileName);

// An input file that is open only as long as it is being read. Opening
// throws img::InputError "cannot open <file name>: <reason>".
class InputFile {
public:
    InputFile(const char* fileName, const char* mode);
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const char* name() const { return name_; }
    void close();

private:
    const char* name_;
    std::FILE* stream_;
};

#ifdef _WIN32
// Throws img::Error on a malformed UTF-8 path.
std::wstring utf8ToWide(const std::string& text);
#endif

}  // namespace img::codec
