#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace img::codec {

// A new version of a file, written now and put in place later.
//
// A regular file or a new name: write() fills a temporary file in the
// target's folder (synced to the disk, with the old file's permissions less
// setuid and setgid, its owner and group, and its extended attributes), and
// commit() renames it over the target and syncs the folder. A symbolic link
// is followed to the file it names, which must be a regular file or absent
// (a dangling link's target is created); another user's link in a sticky
// folder that everyone may write is not followed unless the folder is that
// user's, as the kernel's protected links rule has it for a redirect
// ("<file>: Permission denied (...)"). A target the user may not write is
// refused ("<file>: Permission denied"), as is one whose owner or group
// cannot be kept. Until commit() the target is as it was; a StagedFile
// destroyed without commit() removes its temporary file.
//
// A device, FIFO or socket, or a descriptor's name (/dev/stdout, /dev/fd/N)
// is not replaced: write() fills an unnamed file and commit() writes its
// content to the target in place, as a redirection would.
//
// Throws img::Error (after removing the temporary file) when anything
// fails, and passes on what write() throws.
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
    int slot_ = -1;                 // in the table removeTemporaries() empties
    std::FILE* inPlace_ = nullptr;  // the content for a device, FIFO or socket
#endif
};

// A folder filled now and emptied into place later (a pyramid's own before
// its entries move out): while one lives, removeTemporaries() removes it
// with everything in it. Destroying it leaves the folder to its owner.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& path);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Runs move, which takes the folder's entries out to their places, with
    // the clean-up held off meanwhile: a signal then ends the process after
    // the move, not halfway through it.
    void moveOut(const std::function<void()>& move);

private:
    int slot_ = -1;
};

// Stages and commits at once: the target is either left as it was or
// replaced whole.
inline void replaceFile(const std::string& path, const std::function<void(std::FILE*)>& write) {
    StagedFile(path, write).commit();
}

#ifndef _WIN32
// True where StagedFile writes in place: a device, FIFO or socket (through
// links), or an open descriptor's name such as /dev/stdout.
bool writtenInPlace(const std::string& path);

// An output written in place that removeTemporaries() puts back: fd is
// silenced (pointed at /dev/null), then the file is truncated to length
// through copy, a duplicate of fd. The slot, or -1 where none is free.
int registerRollback(int fd, int copy, std::int64_t length);
// Sets slot to -1.
void unregisterRollback(int& slot);
// Marks a write to a registered output as under way, so that
// removeTemporaries() waits for it to end before it truncates the file (a
// write begun before the file was silenced would land after the cut).
void beginRollbackWrite(int slot);
void endRollbackWrite(int slot);

// Removes every temporary file of the StagedFiles alive and every
// TemporaryFolder with what it holds, and puts back every output
// registered by registerRollback(); async-signal-safe.
void removeTemporaries() noexcept;

// For a program (not a library's host): SIGINT, SIGTERM and SIGHUP remove
// the temporary files, then end the process by the same signal.
void removeTemporariesOnSignals();
#endif

}  // namespace img::codec
