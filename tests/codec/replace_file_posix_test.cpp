// What replacing a file may and may not touch: links, devices, FIFOs,
// descriptors, files the user may not write or does not own, long names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "codec/replace_file.h"
#include "image/error.hpp"
#include "reliability/subprocess.h"
#include "support/test_support.h"

using namespace img;
using namespace img::codec;
using namespace img::test;
namespace fs = std::filesystem;

namespace {

// Runs replaceFile against real files, links, devices and pipes, and checks what is left on disk
// afterwards. Writes go through writeContent with this one text, so a replaced file can be told
// from one that still holds its old text. Tests work in a temporary folder of their own and count
// its entries to catch a temporary file left behind. Cases that need another user or owner require
// root and are skipped otherwise; asNobody makes the attempt in a child process, so the test
// itself keeps its rights.
const std::string content = "new content\n";

void writeContent(const std::string& path) {
    replaceFile(path, [](std::FILE* f) { std::fputs(content.c_str(), f); });
}

// Everything in the folder, so that a temporary left behind shows.
std::size_t entries(const std::string& dir) {
    // Counts one level only: a subfolder is one entry, whatever it holds.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The message replaceFile throws for path in a child running as nobody;
// "" when it succeeds.
std::string asNobody(const std::string& path) {
    // The child's message string is not visible to the parent, so the text comes back through this
    // pipe.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const int status = runInChild([&] {
        close(fds[0]);
        // The group goes first: once the user is no longer root, the process may not change its
        // group. The codes 99 and 98 tell a failed switch and a failed write apart from success in
        // the status check below.
        if (setgid(65534) != 0 || setuid(65534) != 0) return 99;
        std::string message;
        try {
            writeContent(path);
        } catch (const Error& e) {
            message = e.what();
        }
        return write(fds[1], message.data(), message.size()) < 0 ? 98 : 0;
    });
    // The parent's own writing end must be closed before the loop, or read would wait for more
    // data and never report the end.
    close(fds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    EXPECT_EQ(status, 0);
    return message;
}

}  // namespace

TEST(ReplaceFile, ALinkToADeviceNodeLeavesTheNode) {
    if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    const std::string dir = makeTempDir();
    const std::string node = dir + "/null", link = dir + "/to-null";
    // A device node of the test's own, so that a wrong replacement would hit this one and not the
    // system's.
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    fs::create_symlink(node, link);
    writeContent(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_character_file(node));
    // The node and the link; a third entry would be a leftover temporary.
    EXPECT_EQ(entries(dir), 2u);
    fs::remove_all(dir);
}

TEST(ReplaceFile, DevicesFifosAndDescriptorsAreWrittenInPlace) {
    const std::string dir = makeTempDir();
    writeContent("/dev/null");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A FIFO: its reader gets the content, and it stays a FIFO.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader needs its own thread, because opening a FIFO for writing waits until someone
    // opens it for reading. The join comes before received is looked at, so the two threads never
    // use it at once.
    std::thread reader([&] { received = readFile(fifo); });
    writeContent(fifo);
    reader.join();
    EXPECT_EQ(received, content);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A descriptor's name is that descriptor, where it stands.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "before ", 7), 7);
    writeContent("/dev/fd/" + std::to_string(fds[1]));
    close(fds[1]);
    char buffer[64] = {};
    // The read runs while the constructor's arguments are evaluated, so buffer is filled before it
    // is copied. Both writes are already in the pipe, and one read takes their 7 + 12 = 19 bytes.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(read(fds[0], buffer, sizeof buffer))), "before " + content);
    close(fds[0]);
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

TEST(ReplaceFile, LinksAreFollowedToAFileOrAnAbsentName) {
    const std::string dir = makeTempDir();
    const std::string dangling = dir + "/dangling", target = dir + "/sub/target";
    fs::create_directory(dir + "/sub");
    // The target does not exist yet but its folder does, so the write must create the file there
    // and leave the link alone.
    fs::create_symlink("sub/target", dangling);  // relative to the link's folder
    writeContent(dangling);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readFile(target), content);
    // A link to a folder is refused, the folder untouched.
    fs::create_symlink("sub", dir + "/to-folder");
    EXPECT_THROW(writeContent(dir + "/to-folder"), Error);
    EXPECT_TRUE(fs::is_directory(dir + "/sub"));
    fs::remove_all(dir);
}

TEST(ReplaceFile, ModeLosesSetuidAndNamesUpToTheLimitWork) {
    const std::string dir = makeTempDir();
    const std::string file = dir + "/file";
    writeFile(file, "old");
    // 06750 is setuid (04000) and setgid (02000) on top of 0750. Both special bits must go while
    // the permissions stay.
    chmod(file.c_str(), 06750);
    writeContent(file);
    struct stat s;
    ASSERT_EQ(stat(file.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0750u);

    // A hard link's other name keeps the old file.
    writeFile(file, "linked");
    // Both names share one file here. Replacement puts a new file under one name, so the other
    // still reads "linked"; writing in place would have changed both.
    fs::create_hard_link(file, dir + "/other");
    writeContent(file);
    EXPECT_EQ(readFile(dir + "/other"), "linked");
    EXPECT_EQ(readFile(file), content);
    fs::remove(dir + "/other");

    // The limit is asked of the file system that holds the folder. A name this long leaves no room
    // for a suffix, so a temporary name made by lengthening the target's would fail.
    const long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    for (const std::size_t length : {std::size_t{250}, static_cast<std::size_t>(nameMax)}) {
        const std::string name = dir + "/" + std::string(length, 'n');
        writeContent(name);
        EXPECT_EQ(readFile(name), content) << length;
        writeContent(name);  // and replaced
        EXPECT_EQ(readFile(name), content) << length;
        fs::remove(name);
    }
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

TEST(ReplaceFile, RefusesWhatTheUserMayNotWriteAndKeepsAnotherOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as nobody and to own files as nobody";
    const std::string dir = makeTempDir();
    chmod(dir.c_str(), 0777);
    // Opening up the folder itself is not enough if nobody may not pass through one of its
    // parents, so a child tries it first.
    const int reachable = runInChild([&] {
        return setgid(65534) == 0 && setuid(65534) == 0 && access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : 1;
    });
    if (reachable != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "nobody cannot reach the temporary folder " << dir;
    }
    const std::string locked = dir + "/locked", rootsFile = dir + "/roots";
    writeFile(locked, "old");
    chown(locked.c_str(), 65534, 65534);
    chmod(locked.c_str(), 0444);
    // The folder is open to everyone, so nobody could rename a new file over this one. The refusal
    // has to come from the file's own mode, 0444, which denies writing even to its owner.
    EXPECT_EQ(asNobody(locked), locked + ": Permission denied");
    EXPECT_EQ(readFile(locked), "old");

    // nobody may write root's file, but not give the new one root's owner: refused.
    writeFile(rootsFile, "old");
    chmod(rootsFile.c_str(), 0666);
    EXPECT_NE(asNobody(rootsFile).find("cannot keep the owner and group of " + rootsFile), std::string::npos);
    EXPECT_EQ(readFile(rootsFile), "old");

    // root over nobody's setuid file: nobody's still, without the setuid bit.
    const std::string owned = dir + "/owned";
    writeFile(owned, "old");
    chown(owned.c_str(), 65534, 65534);
    // The mode is set after the owner, since a change of owner can clear the setuid bit this case
    // depends on.
    chmod(owned.c_str(), 04755);
    writeContent(owned);
    struct stat s;
    ASSERT_EQ(stat(owned.c_str(), &s), 0);
    EXPECT_EQ(s.st_uid, 65534u);
    EXPECT_EQ(s.st_gid, 65534u);
    EXPECT_EQ(s.st_mode & 07777, 0755u);
    // The three files made above, and no temporary from the refused attempts or the successful
    // one.
    EXPECT_EQ(entries(dir), 3u);
    fs::remove_all(dir);
}

TEST(ReplaceFile, ExtendedAttributesAreKept) {
    const std::string dir = makeTempDir();
    const std::string file = dir + "/file";
    writeFile(file, "old");
    // The length 6 leaves out the terminating zero, so the attribute holds just the letters. The
    // zero-filled buffer below supplies the end that the string comparison needs.
    if (setxattr(file.c_str(), "user.origin", "camera", 6, 0) != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    }
    writeContent(file);
    char value[16] = {};
    EXPECT_EQ(getxattr(file.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
    fs::remove_all(dir);
}

TEST(ReplaceFile, AnotherUsersLinkInAStickyFolderIsFollowedOnlyAsARedirectWould) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link another owner";
    struct Case {
        const char* what;
        uid_t linkOwner, folderOwner;
        mode_t folderMode;
        bool followed;
    };
    const uid_t other = 65534;
    // A link is refused only when the folder is sticky, everyone may write to it, and the link
    // belongs to neither the caller (root, 0) nor the folder's owner. Each later row changes one
    // of these: the link's owner, the folder's owner, the sticky bit, or the write permission for
    // others.
    const Case cases[] = {
        {"another user's link", other, 0, 01777, false},
        {"the caller's own link", 0, 0, 01777, true},
        {"the folder owner's link", other, other, 01777, true},
        {"a folder that is not sticky", other, 0, 0777, true},
        {"a sticky folder only its owner writes", other, 0, 01755, true},
    };
    for (const Case& c : cases) {
        const std::string dir = makeTempDir();
        const std::string folder = dir + "/sticky", rootsFile = dir + "/roots", link = folder + "/thumb.bmp";
        fs::create_directory(folder);
        writeFile(rootsFile, "root's");
        fs::create_symlink(rootsFile, link);
        // lchown changes the link itself; chown would follow it and give away rootsFile instead.
        if (lchown(link.c_str(), c.linkOwner, c.linkOwner) != 0 || chown(folder.c_str(), c.folderOwner, 0) != 0) {
            fs::remove_all(dir);
            GTEST_SKIP() << "cannot give files another owner here: " << std::strerror(errno);
        }
        chmod(folder.c_str(), c.folderMode);
        std::string message;
        try {
            writeContent(link);
        } catch (const Error& e) {
            message = e.what();
        }
        if (c.followed) {
            EXPECT_EQ(message, "") << c.what;
            EXPECT_EQ(readFile(rootsFile), content) << c.what;
        } else {
            const std::string refusal =
                link + ": Permission denied (it is another user's link in a sticky folder that everyone may write)";
            EXPECT_EQ(message, refusal);
            // The tool says so too: image -o sticky/thumb.bmp.
            const ToolRun run = runTool({"-o", link}, encodeBmp(randomImage(4, 3, 1)));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "image: " + refusal + "\n");
            // Checked after both attempts, the direct call and the tool, so neither may have
            // written through the link.
            EXPECT_EQ(readFile(rootsFile), "root's") << c.what;
        }
        // Holds for both outcomes: a followed link is written through, not replaced by a file, and
        // a refused one is not removed.
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(entries(folder), 1u) << c.what;
        fs::remove_all(dir);
    }
}
