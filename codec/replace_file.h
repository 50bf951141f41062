#pragma once
#include <cstdio>
#include <functional>
#include <string>

namespace img::codec {

// A new version of a file, written now and put in place later: write() fills
// a temporary file in the target's folder (synced to the disk, with the old
// file's permissions), and commit() renames it over the target. Until then
// the target is as it was; a StagedFile destroyed without commit() removes
// its temporary file. A target that is a symbolic link is replaced at the
// file it points to. Throws img::Error (after removing the temporary file)
// when anything fails, and passes on what write() throws.
class StagedFile {
public:
    StagedFile(const std::string& path, const std::function<void(std::FILE*)>& write);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return path_; }
    // The new content, open for reading; null (with errno) if it cannot be opened.
    std::FILE* openContent() const;
    void commit();

private:
    std::string path_;
#ifdef _WIN32
    std::wstring target_, temp_;
#else
    std::string target_, temp_;
#endif
};

// Stages and commits at once: the target is either left as it was or
// replaced whole.
inline void replaceFile(const std::string& path, const std::function<void(std::FILE*)>& write) {
    StagedFile(path, write).commit();
}

}  // namespace img::codec
