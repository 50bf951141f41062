// StagedFile on Windows: the same steps as elsewhere, through the wide-character file
// functions, with MoveFileExW as the rename that may replace its target.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <atomic>
#include <random>

#include "codec/open_file.h"
#include "codec/replace_file.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

// Construction does all the writing: it makes a uniquely named file in the target's folder, lets
// the caller fill it, then flushes and closes it. commit() only has to rename. temp_ carries the
// state between them: while it holds a name, the new content is pending and the destructor deletes
// it, and once it is empty there is nothing left to do.
[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD error) {
    throw Error(what + " " + path + " (Windows error " + std::to_string(error) + ")");
}

// Creates a fresh file beside the target; CREATE_NEW makes a clash with any other file fail.
HANDLE createTemporary(const std::wstring& folder, const std::wstring& base, const std::string& folderName,
                       std::wstring& tempPath) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A name's component holds at most 255 UTF-16 units: the target's
        // part of the temporary's name gives way.
        std::wstring tail = L"." + std::to_wstring(_getpid());
        tail += L"-" + std::to_wstring(counter++) + L"-" + std::to_wstring(random() % 1000000) + L".tmp";
        // The 1 is the leading dot. With a tail of ".1234-0-56789.tmp", 17 units, up to 237 units
        // of the target's name are kept.
        tempPath = folder + L"\\." + base.substr(0, 255 - 1 - tail.size()) + tail;
        const HANDLE h =
            CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = GetLastError();
        // Only a name clash is worth another try; any other error would meet the next name too.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) fail("cannot create a file in", folderName, error);
    }
    fail("cannot create a file in", folderName, ERROR_FILE_EXISTS);
}

}  // namespace

StagedFile::StagedFile(const std::string& path, const std::function<void(std::FILE*)>& write) : path_(path) {
    target_ = utf8ToWide(path);
    const std::size_t slash = target_.find_last_of(L"/\\");
    const std::wstring folder =
        slash == std::wstring::npos ? L"." : (slash == 0 ? target_.substr(0, 1) : target_.substr(0, slash));
    const std::wstring base = slash == std::wstring::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) throw Error("not a file path: " + path);
    const std::string folderName = slash == std::string::npos ? "." : path.substr(0, path.find_last_of("/\\"));

    // A read-only file is not the user's to replace.
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test an absent target would
    // count as read-only.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throw Error(path + ": Permission denied");
    const HANDLE handle = createTemporary(folder, base, folderName, temp_);
    std::FILE* stream = nullptr;
    try {
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd == -1) {
            // The descriptor takes over the handle only on success; from then on closing the
            // descriptor or its stream closes the handle.
            CloseHandle(handle);
            fail("cannot write", path, ERROR_TOO_MANY_OPEN_FILES);
        }
        stream = _fdopen(fd, "wb");
        if (!stream) {
            _close(fd);
            fail("cannot write", path, ERROR_TOO_MANY_OPEN_FILES);
        }
        write(stream);
        // fflush hands the runtime's buffer to the system before _commit forces it to disk; ferror
        // catches a failed write that the callback ignored.
        if (std::fflush(stream) != 0 || std::ferror(stream) || _commit(_fileno(stream)) != 0)
            fail("cannot write", path, GetLastError());
        std::FILE* closing = stream;
        // Cleared first, so that the handler below cannot close the stream twice.
        stream = nullptr;
        if (std::fclose(closing) != 0) fail("cannot write", path, GetLastError());
    } catch (...) {
        if (stream) std::fclose(stream);
        // The destructor does not run when a constructor throws. The file was opened without
        // sharing, so it must be closed before it can be deleted.
        DeleteFileW(temp_.c_str());
        throw;
    }
}

StagedFile::~StagedFile() {
    if (!temp_.empty()) DeleteFileW(temp_.c_str());
}

std::FILE* StagedFile::openContent() const { return temp_.empty() ? nullptr : _wfopen(temp_.c_str(), L"rb"); }

void StagedFile::commit() {
    if (temp_.empty()) return;
    if (!MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("cannot replace", path_, GetLastError());
    // Reached only after the rename; when that fails, temp_ keeps its name and the destructor
    // removes the file.
    temp_.clear();
}

// No signals end a process here: a folder needs no clean-up of its own.
TemporaryFolder::TemporaryFolder(const std::string&) {}
TemporaryFolder::~TemporaryFolder() = default;
void TemporaryFolder::moveOut(const std::function<void()>& move) { move(); }

}  // namespace img::codec
