/*
 * Exercises the DOS-style file calls (open, create, read, write, delete, attributes, same-file
 * checks and the bulk copy) against real files on the host. The fixture maps drive letters onto a
 * temporary tree, so a test prepares or inspects files by host path and drives the code under test
 * by DOS path. Results are checked twice where it matters: the DOS error or count returned, and
 * the state the host file system is left in. The drive map, the critical-error hook and the copy
 * chunk call are set process-wide, so whatever a test installs has to be taken back before the
 * next one. Tests that need a full or read-only disk mount a tmpfs and skip themselves where
 * mounting is not permitted.
 */
#include "platform/dos/dos_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/critical_error_hook.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_host.h"
#include "support/sparse_file.h"
#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// Drives count from zero at A, so D is 3. The hook and call_failed results are compared with this
// number.
constexpr int DRIVE_D = 3;
constexpr std::size_t COPY_BUFFER = 8192;

// Gives a test its own tree with C: and D: as sibling directories. Relative DOS names such as
// "a.txt" resolve on C:, because map passes root + "/c" as the current directory.
class DosFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.directory("c");
        tree.directory("d");
        map("C=" + root + "/c;D=" + root + "/d");
    }
    // Runs before the fixture's members are destroyed, so the mounts are detached while the tree
    // still exists and its removal does not meet a live mount point. MNT_DETACH succeeds even if a
    // failed test left a handle open on the mount. The hook is cleared first, since it would
    // otherwise stay installed for later tests.
    void TearDown() override {
        set_critical_error_hook(nullptr);
        for (const std::string& mounted : mounts)
            ::umount2(mounted.c_str(), MNT_DETACH);
        std::string message;
        dos_drives_configure(nullptr, fs::current_path().string(), message);
    }
    // Replaces the whole drive map, so a test that adds E: has to list C: and D: again. A failed
    // ASSERT returns only from this helper: the test is marked failed but carries on with its next
    // statement.
    void map(const std::string& mapping) {
        std::string message;
        ASSERT_EQ(dos_drives_configure(mapping.c_str(), root + "/c", message), 0) << message;
    }
    std::string path(const std::string& relative) const { return tree.path(relative); }
    void file(const std::string& relative, const std::string& content = "data") {
        tree.file(relative, content);
    }
    std::string content(const std::string& relative) const { return tree.content(relative); }
    // A small tmpfs of this test's own at a directory of the tree.
    bool mount_tmpfs(const std::string& relative, const char* options) {
        // The mount point must exist before mount is called. A false result usually means the
        // process lacks the privilege, and the callers turn it into a skip rather than a failure.
        tree.directory(relative);
        if (::mount("tmpfs", path(relative).c_str(), "tmpfs", 0, options) != 0) return false;
        // Recorded only after success, so TearDown unmounts nothing that was not mounted here.
        mounts.push_back(path(relative));
        return true;
    }
    // Passing MS_RDONLY makes the mount read-only. The hook does the reverse by remounting with no
    // flag besides MS_REMOUNT, which makes it writable again.
    bool remount(const std::string& relative, unsigned long flags) {
        return ::mount(nullptr, path(relative).c_str(), nullptr, MS_REMOUNT | flags, nullptr) == 0;
    }

    TempTree tree{"dw_file_"};
    // Must stay declared after tree: members are initialised in declaration order, and this one is
    // read from it.
    const std::string root = tree.root();
    std::vector<std::string> mounts;
};

// What the critical-error hook was told; a hook is a plain function.
struct HookCalls {
    // The count starts at 0 and the other numbers at -1, so a hook that was not called cannot be
    // mistaken for one told drive 0 or writing 0.
    int count = 0;
    int drive = -1;
    int writing = -1;
    int code = -1;
    std::string remount_rw;  // the cause the hook puts right, on call number fix_on
    int fix_on = 1;
};
// Global because the hook is a plain function and has no other place to keep state. A test assigns
// a fresh HookCalls before it relies on the count, or it would see calls from an earlier phase.
HookCalls hook_calls;

void recording_hook(int drive, int writing, int code) {
    // Counted before the comparison with fix_on, so numbering starts at 1. With fix_on = 3, calls
    // 1 and 2 leave the file system read-only and call 3 remounts it writable.
    ++hook_calls.count;
    hook_calls.drive = drive;
    hook_calls.writing = writing;
    hook_calls.code = code;
    // With an empty remount_rw the hook only records. The tests that expect no critical error use
    // it that way.
    if (!hook_calls.remount_rw.empty() && hook_calls.count == hook_calls.fix_on) {
        ::mount(nullptr, hook_calls.remount_rw.c_str(), nullptr, MS_REMOUNT, nullptr);
    }
}

// The copy engine's primitives, in its order.
void copy_file(const std::string& source, const std::string& target) {
    int in = 0, out = 0;
    ASSERT_EQ(dos_open(source, ACCESS_READ, in), 0);
    FileTime time;
    ASSERT_EQ(dos_get_file_time(in, time), 0);
    ASSERT_EQ(dos_create(target, 0, out), 0);
    std::vector<char> buffer(COPY_BUFFER);
    // A read of 0 bytes with result 0 marks the end of the file. With full reads, a source of
    // 100,017 bytes takes twelve of 8192 (98,304), one of 1,713 and a last one of 0.
    for (;;) {
        std::size_t read = 0, written = 0;
        ASSERT_EQ(dos_read(in, buffer.data(), buffer.size(), read), 0);
        if (read == 0) break;
        ASSERT_EQ(dos_write(out, buffer.data(), read, written), 0);
        // A full disk shows up as a short count with result 0, so the result alone would not
        // reveal a truncated copy.
        ASSERT_EQ(written, read);
    }
    // Set after the last write, because a write moves the modification time to now, and before the
    // close, because the call works on the handle.
    ASSERT_EQ(dos_set_file_time(out, time), 0);
    EXPECT_EQ(dos_close(in), 0);
    EXPECT_EQ(dos_close(out), 0);
}

TEST_F(DosFileTest, a_copy_keeps_the_bytes_and_the_modification_time_to_the_nanosecond) {
    // The length is no multiple of the 8192-byte buffer, so the loop has to handle a partial last
    // block.
    std::string bytes(100'000 + 17, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    file("c/Source.bin", bytes);
    struct timespec times[2] = {};
    // UTIME_OMIT leaves the access time alone; only the modification time is set, with a
    // nanosecond part that rounding to seconds or microseconds would change.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 1234567890;
    times[1].tv_nsec = 123456789;
    ASSERT_EQ(::utimensat(AT_FDCWD, path("c/Source.bin").c_str(), times, 0), 0);
    // Longer than the 100,017 new bytes, so a create that failed to truncate would leave a tail of
    // x behind. The lower-case name also checks that COPY.BIN finds the existing file instead of
    // making a second one.
    file("d/copy.bin", std::string(300'000, 'x'));  // an older, larger copy

    copy_file("C:\\SOURCE.BIN", "D:\\COPY.BIN");

    EXPECT_TRUE(content("d/copy.bin") == bytes) << "the old contents are truncated away";
    EXPECT_FALSE(fs::exists(path("d/COPY.BIN"))) << "the existing name in its own case is reused";
    struct stat copied {};
    ASSERT_EQ(::stat(path("d/copy.bin").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(copied.st_mtim.tv_nsec, 123456789);
    // The copy and the source must also look alike to a program that lists them: the date and time
    // in the find records are compared, not just the host's timestamps.
    FindRecord record;
    ASSERT_EQ(dos_find_first("D:\\copy.bin", 0, record), 0);
    FindRecord original;
    ASSERT_EQ(dos_find_first("C:\\source.bin", 0, original), 0);
    EXPECT_EQ(record.date, original.date);
    EXPECT_EQ(record.time, original.time);
}

TEST_F(DosFileTest, the_same_file_is_recognised_through_drive_letters_and_links) {
    file("c/one.txt");
    file("c/two.txt");
    fs::create_symlink(path("c/one.txt"), path("c/link.txt"));
    // A hard link cannot cross file systems; this one works because c and d lie in the same
    // temporary tree.
    fs::create_hard_link(path("c/one.txt"), path("d/hard.txt"));
    // E: and C: name the same directory, so the same file can be reached by two paths that differ
    // in their drive letter.
    map("C=" + root + "/c;D=" + root + "/d;E=" + root + "/c");
    struct Case {
        const char* first;
        const char* second;
        int same;
    };
    // Sameness depends on the file reached, not on the spelling. A name that leads to no file
    // gives 0 even against itself, as the gone.txt row shows, and so does a pair in which just one
    // side exists.
    const Case cases[] = {
        {"C:\\ONE.TXT", "E:\\one.txt", 1},   {"C:\\one.txt", "C:\\LINK.TXT", 1},
        {"C:\\one.txt", "D:\\hard.txt", 1},  {"C:\\one.txt", "C:\\one.txt", 1},
        {"C:\\one.txt", "C:\\two.txt", 0},   {"C:\\one.txt", "D:\\one.txt", 0},
        {"C:\\gone.txt", "C:\\gone.txt", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_same_file(c.first, c.second), c.same) << c.first << " and " << c.second;
    }
}

TEST_F(DosFileTest, handles_are_never_the_standard_ones) {
    file("c/a.txt");
    // Descriptor 0 is closed for the open because the kernel hands out the lowest free number. A
    // plain open would then return 0, so the DOS layer has to move its handle higher.
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    int handle = 0;
    // The result is kept and checked only after descriptor 0 is restored; an ASSERT failing in
    // between would leave the rest of the test run without its standard input.
    const int result = dos_open("a.txt", ACCESS_READ, handle);
    ::dup2(saved, 0);
    ::close(saved);
    ASSERT_EQ(result, 0);
    EXPECT_GE(handle, FIRST_FILE_HANDLE) << "0 means no file to the program";
    EXPECT_EQ(dos_close(handle), 0);
    std::size_t count = 0;
    // Descriptors 0 and 1 may well be open in the process, yet they must be refused, since they
    // are not handles the DOS layer gave out.
    EXPECT_EQ(dos_write(0, "x", 1, count), DOS_INVALID_HANDLE);
    EXPECT_EQ(dos_write(1, "x", 1, count), DOS_INVALID_HANDLE) << "the terminal is not a file";
    EXPECT_EQ(dos_close(0), DOS_INVALID_HANDLE);
}

TEST_F(DosFileTest, open_checks_the_access_mode_and_what_it_opens) {
    file("c/a.txt", "abc");
    file("c/ro.txt");
    ::chmod(path("c/ro.txt").c_str(), 0444);
    fs::create_directories(path("c/dir"));
    ASSERT_EQ(::mkfifo(path("c/fifo").c_str(), 0644), 0);
    struct Case {
        const char* path;
        int access;
        int result;
    };
    // Access values -1 and 4 give -1 rather than a DOS error, while 3 gives DOS_INVALID_ACCESS.
    // The path rows separate a missing last part (file not found) from a missing directory (path
    // not found). The ro.txt write must be refused in a privileged run too, where the kernel
    // itself would disregard mode 0444.
    const Case cases[] = {
        {"a.txt", -1, -1},
        {"a.txt", 4, -1},
        {"a.txt", 3, DOS_INVALID_ACCESS},
        {"A.TXT", ACCESS_READ_WRITE, DOS_OK},
        {"missing.txt", ACCESS_READ, DOS_FILE_NOT_FOUND},
        {"nodir\\a.txt", ACCESS_READ, DOS_PATH_NOT_FOUND},
        {"Q:\\a.txt", ACCESS_READ, DOS_INVALID_DRIVE},
        {"dir", ACCESS_READ, DOS_ACCESS_DENIED},
        {"fifo", ACCESS_READ, DOS_ACCESS_DENIED},  // and does not wait for a writer
        {"ro.txt", ACCESS_READ, DOS_OK},
        {"ro.txt", ACCESS_WRITE, DOS_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        // A value no call would return, so the check for 0 after a refusal proves that the call
        // cleared the handle and did not just leave it untouched.
        int handle = -7;
        EXPECT_EQ(dos_open(c.path, c.access, handle), c.result) << c.path << " " << c.access;
        if (c.result == DOS_OK) {
            EXPECT_GE(handle, FIRST_FILE_HANDLE);
            EXPECT_EQ(dos_close(handle), 0);
        } else {
            EXPECT_EQ(handle, 0) << c.path;
        }
    }
}

TEST_F(DosFileTest, a_handle_works_only_its_own_way_and_only_while_open) {
    file("c/a.txt", "abc");
    int reading = 0, writing = 0;
    ASSERT_EQ(dos_open("a.txt", ACCESS_READ, reading), 0);
    ASSERT_EQ(dos_create("b.txt", 0, writing), 0);
    char buffer[8] = {};
    // Starts at a wrong value on purpose: the refused write must set the count to 0, not leave 9
    // for a caller to misread as bytes written.
    std::size_t count = 9;
    EXPECT_EQ(dos_write(reading, "x", 1, count), DOS_ACCESS_DENIED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dos_read(writing, buffer, sizeof buffer, count), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_read(reading, buffer, sizeof buffer, count), 0);
    // Eight bytes are asked for and the file holds three. The next read gives 0 bytes with result
    // 0, so the end of the file is a count and not an error.
    EXPECT_EQ(count, 3u) << "a short read only at the end of the file";
    EXPECT_EQ(dos_read(reading, buffer, sizeof buffer, count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dos_close(reading), 0);
    EXPECT_EQ(dos_close(writing), 0);
    // A closed handle must be refused rather than passed on to the host, where its number may by
    // then belong to another file.
    EXPECT_EQ(dos_close(writing), DOS_INVALID_HANDLE);
    EXPECT_EQ(dos_read(reading, buffer, sizeof buffer, count), DOS_INVALID_HANDLE);
}

TEST_F(DosFileTest, create_makes_ordinary_files_and_refuses_what_it_must_not_truncate) {
    // Fixes the mask so that the expected modes do not depend on the environment: 0666 less 022 is
    // 0644. The destructor puts the old mask back even when an ASSERT leaves the test early.
    struct MaskGuard {
        mode_t old_mask = ::umask(022);
        ~MaskGuard() { ::umask(old_mask); }
    } mask;
    file("c/ro.txt", "keep");
    ::chmod(path("c/ro.txt").c_str(), 0444);
    fs::create_directories(path("c/dir"));
    // A plain creating open on the host would follow this link and make the file it points to. The
    // create has to refuse, and the last check confirms that "elsewhere" did not appear.
    fs::create_symlink(path("elsewhere"), path("c/dangling"));
    ASSERT_EQ(::mkfifo(path("c/fifo").c_str(), 0644), 0);
    struct Case {
        const char* path;
        int attributes;
        int result;
        // Null in the refused rows, which never get as far as using it because the loop continues
        // after checking the handle.
        const char* host;  // the file created, below C:
        mode_t mode;
    };
    const Case cases[] = {
        {"COPY_LOG.DWR", 0, DOS_OK, "COPY_LOG.DWR", 0644},
        {"dir\\New File.txt", 0x20, DOS_OK, "dir/New File.txt", 0644},
        {"locked.txt", ATTRIBUTE_READ_ONLY, DOS_OK, "locked.txt", 0444},
        {"ro.txt", 0, DOS_ACCESS_DENIED, nullptr, 0},
        {"dir", 0, DOS_ACCESS_DENIED, nullptr, 0},
        {"dangling", 0, DOS_ACCESS_DENIED, nullptr, 0},
        {"fifo", 0, DOS_ACCESS_DENIED, nullptr, 0},
        {"nodir\\x.txt", 0, DOS_PATH_NOT_FOUND, nullptr, 0},
        {"\\", 0, DOS_ACCESS_DENIED, nullptr, 0},
    };
    for (const Case& c : cases) {
        int handle = -7;
        EXPECT_EQ(dos_create(c.path, c.attributes, handle), c.result) << c.path;
        if (c.result != DOS_OK) {
            EXPECT_EQ(handle, 0);
            continue;
        }
        std::size_t written = 0;
        // Covers locked.txt, whose mode is 0444. The host checks permission when a file is opened,
        // so the handle that created it can still write.
        EXPECT_EQ(dos_write(handle, "new", 3, written), 0) << "writable whatever its attribute";
        EXPECT_EQ(dos_close(handle), 0);
        struct stat info {};
        ASSERT_EQ(::stat(path(std::string("c/") + c.host).c_str(), &info), 0) << c.host;
        EXPECT_EQ(info.st_mode & 0777, c.mode) << c.host;
    }
    // A refusal must come before any truncation, so the old contents have to be intact and not
    // just the error right.
    EXPECT_EQ(content("c/ro.txt"), "keep");
    EXPECT_FALSE(fs::exists(path("elsewhere"))) << "a dangling link creates nothing";
}

TEST_F(DosFileTest, delete_removes_files_but_refuses_read_only_ones_and_directories) {
    file("c/plain.txt");
    file("c/ro.txt");
    ::chmod(path("c/ro.txt").c_str(), 0444);
    file("c/target.txt");
    // Deleting a link must act on the link itself. One link has a target that must survive, and
    // the other has none, so a lookup that followed it would wrongly report a missing file.
    fs::create_symlink(path("c/target.txt"), path("c/link.txt"));
    fs::create_symlink(path("c/gone"), path("c/dangling"));
    fs::create_directories(path("c/dir"));
    struct Case {
        const char* path;
        int result;
        const char* host;  // what must be gone (or stay, on a refusal)
    };
    const Case cases[] = {
        {"PLAIN.TXT", DOS_OK, "c/plain.txt"},      {"ro.txt", DOS_ACCESS_DENIED, "c/ro.txt"},
        {"dir", DOS_ACCESS_DENIED, "c/dir"},       {"link.txt", DOS_OK, "c/link.txt"},
        {"dangling", DOS_OK, "c/dangling"},        {"missing.txt", DOS_FILE_NOT_FOUND, nullptr},
        {"nodir\\x", DOS_PATH_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_delete(c.path), c.result) << c.path;
        if (!c.host) continue;
        std::error_code ignored;
        // symlink_status looks at the link and not its target; a plain exists would call the
        // dangling link absent even before it was deleted. The entry must be gone exactly when
        // DOS_OK was expected.
        EXPECT_EQ(fs::exists(fs::symlink_status(path(c.host), ignored)), c.result != DOS_OK)
            << c.path;
    }
    EXPECT_TRUE(fs::exists(path("c/target.txt"))) << "deleting a link leaves what it points to";
}

TEST_F(DosFileTest, attributes_by_path_are_those_find_reports) {
    file("c/plain");
    file("c/.hidden");
    file("c/ro");
    ::chmod(path("c/ro").c_str(), 0444);
    fs::create_directories(path("c/dir"));
    ASSERT_EQ(::mkfifo(path("c/fifo").c_str(), 0644), 0);
    struct Case {
        const char* path;
        int result;
        int attributes;
    };
    // The attributes are derived from the host file: a leading dot gives hidden, mode 0444 gives
    // read-only, and a FIFO is reported as a system file. A missing name must set the value to 0,
    // replacing the -1 it starts with.
    const Case cases[] = {
        {"PLAIN", DOS_OK, 0},
        {".HIDDEN", DOS_OK, ATTRIBUTE_HIDDEN},
        {"ro", DOS_OK, ATTRIBUTE_READ_ONLY},
        {"DIR", DOS_OK, ATTRIBUTE_DIRECTORY},
        {"fifo", DOS_OK, ATTRIBUTE_SYSTEM},
        {"C:\\", DOS_OK, ATTRIBUTE_DIRECTORY},
        {"missing", DOS_FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        int attributes = -1;
        EXPECT_EQ(dos_get_attributes(c.path, attributes), c.result) << c.path;
        EXPECT_EQ(attributes, c.attributes) << c.path;
    }
}

TEST_F(DosFileTest, a_full_disk_is_a_short_write_not_an_error) {
    if (!mount_tmpfs("d/small", "size=64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // The hook is installed before the first write, so the count of 0 at the end covers both
    // writes, the partial one and the one that fits nothing.
    hook_calls = HookCalls{};
    set_critical_error_hook(recording_hook);
    int handle = 0;
    ASSERT_EQ(dos_create("D:\\SMALL\\FILL.BIN", 0, handle), 0);
    // One MiB against a 64 KiB disk: the first write can fit only in part, and the second finds no
    // room at all. Both return 0, so callers must compare the count with what they asked for.
    const std::string block(1 << 20, 'z');
    std::size_t written = 0;
    EXPECT_EQ(dos_write(handle, block.data(), block.size(), written), 0);
    EXPECT_LT(written, block.size());
    EXPECT_EQ(dos_write(handle, block.data(), block.size(), written), 0);
    EXPECT_EQ(written, 0u) << "nothing more fits";
    EXPECT_EQ(dos_close(handle), 0);
    EXPECT_EQ(hook_calls.count, 0) << "a full disk raises no critical error";
}

TEST_F(DosFileTest, a_read_only_file_system_raises_write_protected_and_retry_repeats_the_call) {
    if (!mount_tmpfs("d/media", "size=1m")) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Created while the mount is still writable; the delete cases need it to exist once the mount
    // is read-only.
    file("d/media/old.txt");
    if (!remount("d/media", MS_RDONLY)) GTEST_SKIP() << "cannot remount read-only here";
    map("C=" + root + "/c;D=" + root + "/d");

    int handle = 0;
    // No hook is installed yet, so the error goes straight back to the caller instead of being
    // retried.
    EXPECT_EQ(dos_create("D:\\MEDIA\\NEW.TXT", 0, handle), DOS_WRITE_PROTECTED)
        << "with no handler the call fails as DOS fails it";
    EXPECT_EQ(dos_delete("D:\\MEDIA\\OLD.TXT"), DOS_WRITE_PROTECTED);

    hook_calls = HookCalls{};
    // The hook remounts the disk writable on its first call. When it returns, the create is tried
    // again and succeeds, so the caller sees 0 and just one hook call.
    hook_calls.remount_rw = path("d/media");
    set_critical_error_hook(recording_hook);
    EXPECT_EQ(dos_create("D:\\MEDIA\\NEW.TXT", 0, handle), 0) << "r: the create is repeated";
    EXPECT_EQ(hook_calls.count, 1);
    EXPECT_EQ(hook_calls.drive, DRIVE_D);
    EXPECT_EQ(hook_calls.writing, 1);
    EXPECT_EQ(hook_calls.code, DEVICE_WRITE_PROTECTED);
    // Needed before the next remount as well: the kernel refuses to make a file system read-only
    // while a file on it is open for writing.
    EXPECT_EQ(dos_close(handle), 0);
    EXPECT_TRUE(fs::exists(path("d/media/NEW.TXT")));

    ASSERT_TRUE(remount("d/media", MS_RDONLY));
    hook_calls = HookCalls{};
    hook_calls.remount_rw = path("d/media");
    // The delete fails three times and calls the hook after each failure. The third call removes
    // the cause, so the fourth attempt succeeds and the count is 3.
    hook_calls.fix_on = 3;
    EXPECT_EQ(dos_delete("D:\\MEDIA\\OLD.TXT"), 0) << "the box comes again until the cause is gone";
    EXPECT_EQ(hook_calls.count, 3);
    EXPECT_FALSE(fs::exists(path("d/media/old.txt")));
}

TEST_F(DosFileTest, a_file_open_for_reading_is_never_truncated_by_a_create) {
    file("c/source.txt", "precious");
    // The create below goes through E: while the file is open through C:, so comparing path
    // strings would not protect it; the guard has to recognise the file itself.
    map("C=" + root + "/c;D=" + root + "/d;E=" + root + "/c");
    int source = 0, target = 0;
    ASSERT_EQ(dos_open("C:\\SOURCE.TXT", ACCESS_READ, source), 0);
    EXPECT_EQ(dos_create("E:\\source.txt", 0, target), DOS_ACCESS_DENIED);
    EXPECT_EQ(content("c/source.txt"), "precious");
    EXPECT_EQ(dos_close(source), 0);
    // The refusal lasts only as long as the reading handle. After the close, the same create
    // succeeds.
    ASSERT_EQ(dos_create("E:\\source.txt", 0, target), 0) << "once closed it is an ordinary file";
    EXPECT_EQ(dos_close(target), 0);
}

// Errors the machine cannot be made to give; each names what the user is told.
// O_NONBLOCK, which keeps an open from waiting on a FIFO put under the name,
// may stay on the handle: only a regular file is ever opened, and its reads
// and writes never heed it.
TEST_F(DosFileTest, every_way_of_opening_gives_a_regular_file_handle_that_guards_its_file) {
    // The entry calls take an open directory and a host name, while dos_open and dos_create take a
    // DOS path. Both kinds share one signature here so that a single loop can run them.
    DirectoryRef top;
    ASSERT_EQ(dos_open_directory("C:\\", top), 0);
    struct Case {
        const char* name;
        bool exists;
        bool reading;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer.
        int (*open)(const DirectoryRef&, const char*, int&);
    };
    const Case cases[] = {
        {"read.txt", true, true,
         [](const DirectoryRef&, const char* name, int& handle) {
             return dos_open(name, ACCESS_READ, handle);
         }},
        {"both.txt", true, true,
         [](const DirectoryRef&, const char* name, int& handle) {
             return dos_open(name, ACCESS_READ_WRITE, handle);
         }},
        {"write.txt", true, false,
         [](const DirectoryRef&, const char* name, int& handle) {
             return dos_open(name, ACCESS_WRITE, handle);
         }},
        {"created.txt", false, false,
         [](const DirectoryRef&, const char* name, int& handle) {
             return dos_create(name, 0, handle);
         }},
        {"emptied.txt", true, false,
         [](const DirectoryRef&, const char* name, int& handle) {
             return dos_create(name, 0, handle);
         }},
        {"entry.txt", true, true,
         [](const DirectoryRef& directory, const char* name, int& handle) {
             return dos_open_entry(EntryPlace{directory, name, false}, ACCESS_READ, handle);
         }},
        {"new_entry.txt", false, false,
         [](const DirectoryRef& directory, const char* name, int& handle) {
             return dos_create_entry(directory, name, handle);
         }},
        {"old_entry.txt", true, false,
         [](const DirectoryRef& directory, const char* name, int& handle) {
             return dos_create_entry(directory, name, handle);
         }},
    };
    for (const Case& c : cases) {
        if (c.exists) file(std::string("c/") + c.name, "old");
        int handle = 0;
        ASSERT_EQ(c.open(top, c.name, handle), 0) << c.name;
        struct stat opened {};
        // fstat takes the handle as it is, so a DOS file handle here is the host's own descriptor
        // number.
        ASSERT_EQ(::fstat(handle, &opened), 0) << c.name;
        EXPECT_TRUE(S_ISREG(opened.st_mode)) << c.name;
        // A handle open for reading is what keeps a create from truncating its file.
        int again = 0;
        // Where the handle can read, including the read-write one, the create by entry gives
        // DOS_SHARING_VIOLATION; dos_create by path reports access denied in the same situation. A
        // write-only handle guards nothing, so the second create succeeds.
        EXPECT_EQ(dos_create_entry(top, c.name, again), c.reading ? DOS_SHARING_VIOLATION : DOS_OK)
            << c.name;
        if (again != 0) dos_close(again);
        EXPECT_EQ(dos_close(handle), 0) << c.name;
        // Repeating the create after the close shows that the guard went away with the handle.
        int after_close = 0;
        EXPECT_EQ(dos_create_entry(top, c.name, after_close), DOS_OK) << c.name;
        dos_close(after_close);
    }
}

TEST(DosHostErrors, device_errors_carry_the_critical_error_codes) {
    struct Case {
        int host_errno;
        bool writing;
        int device_code;
        int dos_error;
    };
    // EIO alone appears twice, because the direction decides between a read fault and a write
    // fault. A device code of -1 marks an ordinary error that still has a DOS number but is no
    // device failure. The drive must come back unchanged in either case.
    const Case cases[] = {
        {EROFS, true, DEVICE_WRITE_PROTECTED, DOS_WRITE_PROTECTED},
        {ENOMEDIUM, false, DEVICE_NOT_READY, DOS_DRIVE_NOT_READY},
        {ENXIO, true, DEVICE_NOT_READY, DOS_DRIVE_NOT_READY},
        {ENODEV, false, DEVICE_NOT_READY, DOS_DRIVE_NOT_READY},
        {EIO, false, DEVICE_READ_FAULT, DOS_READ_FAULT},
        {EIO, true, DEVICE_WRITE_FAULT, DOS_WRITE_FAULT},
        {ESTALE, false, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
        {EUCLEAN, true, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
        {ENOENT, false, -1, DOS_FILE_NOT_FOUND},
        {EACCES, true, -1, DOS_ACCESS_DENIED},
        {ENOTDIR, false, -1, DOS_PATH_NOT_FOUND},
        {EMFILE, false, -1, DOS_TOO_MANY_OPEN_FILES},
    };
    for (const Case& c : cases) {
        const CallResult result = call_failed(c.host_errno, DRIVE_D, c.writing);
        EXPECT_EQ(result.device_code, c.device_code) << "errno " << c.host_errno;
        EXPECT_EQ(result.error, c.dos_error) << "errno " << c.host_errno;
        EXPECT_EQ(result.drive, DRIVE_D);
    }
}

TEST_F(DosFileTest, case_blind_lookups_see_names_made_and_removed_meanwhile) {
    int handle = 0;
    // This failed lookup is part of the test: if the directory's names were remembered from here,
    // the open after the file appears would still miss it.
    EXPECT_NE(dos_open("C:\\NOTES.TXT", ACCESS_READ, handle), 0) << "not there yet";
    file("c/notes.txt", "lower");  // made by another program
    ASSERT_EQ(dos_open("C:\\NOTES.TXT", ACCESS_READ, handle), 0);
    dos_close(handle);

    ASSERT_EQ(dos_create("C:\\NEW.TXT", 0, handle), 0);
    dos_close(handle);
    ASSERT_EQ(dos_open("C:\\new.txt", ACCESS_READ, handle), 0) << "the program's own new name";
    dos_close(handle);

    // The same name returns in another case, so a remembered "notes.txt" would lead to a host file
    // that no longer exists.
    fs::remove(path("c/notes.txt"));
    file("c/Notes.txt", "mixed");
    ASSERT_EQ(dos_open("C:\\NOTES.TXT", ACCESS_READ, handle), 0);
    // Zero-filled and read one byte short of its size, so the text stays terminated for
    // EXPECT_STREQ.
    char text[8] = {};
    std::size_t got = 0;
    dos_read(handle, text, sizeof text - 1, got);
    dos_close(handle);
    EXPECT_STREQ(text, "mixed");

    // The file on disk is NEW.TXT, and the delete spells it in lower case. The following open must
    // then fail rather than find a remembered entry.
    ASSERT_EQ(dos_delete("C:\\new.txt"), 0);
    EXPECT_FALSE(fs::exists(path("c/NEW.TXT")));
    EXPECT_NE(dos_open("C:\\NEW.TXT", ACCESS_READ, handle), 0) << "gone";
}

TEST_F(DosFileTest, copy_rest_copies_from_both_offsets_to_the_end) {
    // An odd length above 3 MiB, so the copy does not end on a round block boundary.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (char& c : data)
        c = static_cast<char>(random());
    file("c/big.bin", data);
    int source = 0, target = 0;
    ASSERT_EQ(dos_open("C:\\BIG.BIN", ACCESS_READ, source), 0);
    // Reading 100 bytes and writing 4 moves both file positions off zero. The copy must carry on
    // from there, giving 4 + 3,145,745 - 100 = 3,145,649 bytes in the target.
    char skipped[100];
    std::size_t got = 0;
    ASSERT_EQ(dos_read(source, skipped, sizeof skipped, got), 0);
    ASSERT_EQ(dos_create("D:\\COPY.BIN", 0, target), 0);
    std::size_t put = 0;
    ASSERT_EQ(dos_write(target, "HEAD", 4, put), 0);
    EXPECT_TRUE(dos_copy_rest(source, target));
    dos_close(target);
    dos_close(source);
    EXPECT_TRUE(content("d/COPY.BIN") == "HEAD" + data.substr(100)) << "bytes differ";
    EXPECT_FALSE(dos_copy_rest(0, 1)) << "no standard handles";
}

TEST_F(DosFileTest, copy_rest_onto_a_full_disk_keeps_what_fitted_and_says_so) {
    if (!mount_tmpfs("d/small", "size=64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string data(1 << 20, 'q');
    file("c/big.bin", data);
    int source = 0, target = 0;
    ASSERT_EQ(dos_open("C:\\BIG.BIN", ACCESS_READ, source), 0);
    ASSERT_EQ(dos_create("D:\\SMALL\\COPY.BIN", 0, target), 0);
    // False tells the caller that the end of the source was not reached. What did fit stays in the
    // target and must be an exact prefix of the source, with no gap or garbage at its end.
    EXPECT_FALSE(dos_copy_rest(source, target));
    dos_close(target);
    dos_close(source);
    const std::string kept = content("d/small/COPY.BIN");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), data.size());
    EXPECT_EQ(kept, data.substr(0, kept.size()));
}

// The kernel's chunk copy, counted.
int chunk_calls = 0;
// The null offsets make copy_file_range use and advance the descriptors' own positions, so
// successive calls continue where the last one stopped. It returns the bytes copied, 0 at the end
// of the source, or -1 with errno set.
long counted_chunk(int source_fd, int target_fd, std::size_t bytes) {
    ++chunk_calls;
    return ::copy_file_range(source_fd, nullptr, target_fd, nullptr, bytes, 0);
}
// Stands in for a kernel that cannot copy between these files. EXDEV sends the copy to its read
// and write loop, and the expected count of 1 shows that the kernel is asked only once.
long no_kernel_copy(int, int, std::size_t) {
    ++chunk_calls;
    errno = EXDEV;
    return -1;
}

// Told the size the open gave, a copy that reaches it stops without a call to
// see the end; a source changed since is still copied as far as it reaches.
TEST_F(DosFileTest, copy_rest_of_a_known_size_asks_nothing_past_it_and_follows_a_changed_source) {
    constexpr std::size_t SIZE = 4096;
    struct Case {
        const char* label;
        std::uint64_t told;  // the size given, or COPY_SIZE_UNKNOWN
        long changed;        // bytes appended (> 0) or cut off (< 0) after the open
        bool kernel;         // else the read and write loop
        int chunk_calls;     // -1: not counted
    };
    // Told 4096, the copy is done when one call returns 4096. With no size told, a second call has
    // to return 0 before the end is known. A told size of 0 still costs one call, because the file
    // may have grown. Changed sources end at 4196 or 3096 bytes; the kernel rows leave those calls
    // uncounted.
    const Case cases[] = {
        {"the size told, the kernel copying", SIZE, 0, true, 1},
        {"no size told: one more call sees the end", COPY_SIZE_UNKNOWN, 0, true, 2},
        {"an empty file", 0, static_cast<long>(-SIZE), true, 1},
        {"grown since the open: copied to its end", SIZE, 100, true, -1},
        {"shrunk since the open: short of the size", SIZE, -1000, true, -1},
        {"the size told, the read and write loop", SIZE, 0, false, 1},
        {"grown, the read and write loop", SIZE, 100, false, 1},
        {"shrunk, the read and write loop", SIZE, -1000, false, 1},
    };
    for (const Case& c : cases) {
        std::string data(SIZE, 'k');
        // The pattern repeats every 23 bytes, which does not divide a power of two, so a block
        // copied to the wrong offset would show up in the comparison.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>('a' + i % 23);
        file("c/small.bin", data);
        int source = 0, target = 0;
        ASSERT_EQ(dos_open("C:\\SMALL.BIN", ACCESS_READ, source), 0) << c.label;
        // Changed only after the open, so the size told is out of date. data is changed along with
        // the file and stays the expected content of the copy.
        if (c.changed > 0) {
            data += std::string(static_cast<std::size_t>(c.changed), '+');
            file("c/small.bin", data);
        } else if (c.changed < 0) {
            data.resize(data.size() - static_cast<std::size_t>(-c.changed));
            ASSERT_EQ(::truncate(path("c/small.bin").c_str(), static_cast<off_t>(data.size())), 0);
        }
        ASSERT_EQ(dos_create("D:\\COPY.BIN", 0, target), 0) << c.label;
        // Reset for each row, because the counter is global and the rows expect their own number
        // of calls.
        chunk_calls = 0;
        set_copy_chunk_call(c.kernel ? counted_chunk : no_kernel_copy);
        std::uint64_t copied = 0;
        const bool ended = dos_copy_rest(source, target, &copied, nullptr, c.told);
        // Taken back straight after the copy and before the checks, so the replacement does not
        // reach later copies.
        set_copy_chunk_call(nullptr);
        dos_close(target);
        dos_close(source);
        // Reaching the end counts as success even for the shrunk source, where fewer bytes were
        // copied than the size told.
        EXPECT_TRUE(ended) << c.label;
        EXPECT_EQ(copied, data.size()) << c.label;
        EXPECT_TRUE(content("d/COPY.BIN") == data) << c.label;
        if (c.chunk_calls >= 0) {
            EXPECT_EQ(chunk_calls, c.chunk_calls) << c.label;
        }
    }
}

// Opened without waiting, so a FIFO put under a found name (no writer at
// its other end) is refused at once, never waited on; the child's alarm
// tells a hang.
TEST_F(DosFileTest, a_fifo_under_the_name_is_refused_without_waiting_for_a_writer) {
    ASSERT_EQ(::mkfifo(path("c/pipe").c_str(), 0644), 0);
    DirectoryRef top;
    ASSERT_EQ(dos_open_directory("C:\\", top), 0);
    // The opens run in a child because one that waits on a FIFO would block the whole test run.
    // After five seconds SIGALRM kills the child instead, and the parent reads that from the wait
    // status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(5);
        int by_path = 0, by_entry = 0;
        // Both ways of opening are tried, by path and by directory entry, and both handles must be
        // 0. The child reports through its exit code, since a failed expectation in it would not
        // reach the parent. It leaves by _exit, so the fixture's cleanup runs only in the parent.
        const bool refused = dos_open("C:\\PIPE", ACCESS_READ, by_path) == DOS_ACCESS_DENIED &&
                             dos_open_entry(EntryPlace{top, "pipe", false}, ACCESS_READ,
                                            by_entry) == DOS_ACCESS_DENIED &&
                             by_path == 0 && by_entry == 0;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal means an open waited; a normal exit with 1 means it returned at once but
    // with the wrong answer. Keeping the two apart tells which rule was broken.
    EXPECT_FALSE(WIFSIGNALED(status)) << "the open waited (signal " << WTERMSIG(status) << ")";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a FIFO was not refused";
}

// Tells what it was told; stops the copy once it has been told stop_after
// times.
class RecordingWatch final : public CopyWatch {
  public:
    // The default limit is too large to be reached, so such a watch only records.
    explicit RecordingWatch(std::size_t stop_after = SIZE_MAX) : stop_after_(stop_after) {}
    // The value is stored before the limit is compared, so stop_after = 1 records the first report
    // and stops the copy there.
    bool go_on(std::uint64_t copied) override {
        told.push_back(copied);
        return told.size() < stop_after_;
    }
    std::vector<std::uint64_t> told;

  private:
    std::size_t stop_after_;
};

constexpr std::uint64_t MB = 1 << 20;

TEST_F(DosFileTest, copy_rest_copies_a_sparse_source_by_its_data_from_both_offsets) {
    std::string head(8192, '\0'), middle(5000, '\0');
    std::mt19937 random(11);
    for (std::string* data : {&head, &middle})
        for (char& c : *data)
            c = static_cast<char>(random());
    // The second extent starts 512 bytes past 16 MiB, off the usual block boundary, so the holes
    // the file system reports will not line up exactly with the data written.
    constexpr std::uint64_t length = 64 * MB, middle_at = 16 * MB + 512;
    ASSERT_TRUE(make_sparse_file(path("c/holes.bin"), length, {{0, head}, {middle_at, middle}}));
    // Without real holes the source is an ordinary full file, and the checks on allocation and on
    // the watch would mean nothing.
    if (allocated_of(path("c/holes.bin")) >= length) GTEST_SKIP() << "no holes kept here";
    int source = 0, target = 0;
    ASSERT_EQ(dos_open("C:\\HOLES.BIN", ACCESS_READ, source), 0);
    char skipped[100];
    std::size_t got = 0;
    // After 100 bytes skipped and 4 written, source offset n lands at n - 96 in the target. The
    // holes have to shift by that amount too, which the content checks below rely on.
    ASSERT_EQ(dos_read(source, skipped, sizeof skipped, got), 0);
    ASSERT_EQ(dos_create("D:\\COPY.BIN", 0, target), 0);
    std::size_t put = 0;
    ASSERT_EQ(dos_write(target, "HEAD", 4, put), 0);
    RecordingWatch watch;
    std::uint64_t copied = 0;

    EXPECT_TRUE(dos_copy_rest(source, target, &copied, &watch));
    dos_close(target);
    dos_close(source);

    // Counts the distance covered and not the bytes moved: 67,108,864 - 100 = 67,108,764, although
    // the source holds only about 13 KB of data.
    EXPECT_EQ(copied, length - 100) << "the offset reached, holes and all";
    ASSERT_FALSE(watch.told.empty());
    EXPECT_TRUE(std::is_sorted(watch.told.begin(), watch.told.end()));
    // How far, not how much: the last extent's end, rounded to its blocks.
    EXPECT_GE(watch.told.back(), middle_at + middle.size() - 100);
    // The last data ends a little past 16 MiB, so a report of 32 MiB or more would mean that the
    // trailing hole was being copied as data.
    EXPECT_LT(watch.told.back(), 32 * MB);
    const std::string copy = path("d/COPY.BIN");
    // The source ends in a hole, so writing the data alone would leave the target too short; its
    // size has to be extended to the full length.
    EXPECT_EQ(status_of(copy).st_size, static_cast<off_t>(4 + length - 100));
    EXPECT_LE(allocated_of(copy), 64 * 1024u) << "the holes were written";
    EXPECT_EQ(bytes_at(copy, 0, 4), "HEAD");
    EXPECT_TRUE(bytes_at(copy, 4, head.size() - 100) == head.substr(100));
    EXPECT_TRUE(bytes_at(copy, 4 + middle_at - 100, middle.size()) == middle);
    EXPECT_EQ(bytes_at(copy, 4 + 32 * MB, 4096), std::string(4096, '\0'));
}

TEST_F(DosFileTest, copy_rest_of_a_sparse_source_stops_at_a_full_disk_or_when_the_watch_says) {
    if (!mount_tmpfs("d/small", "size=64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string data(MB, 'q');
    // One MiB of data at 256 MiB inside a 1 GiB file. Anything that wrote out the leading hole
    // would fill the 64 KiB disk long before it reached the data.
    ASSERT_TRUE(make_sparse_file(path("c/holes.bin"), 1024 * MB, {{256 * MB, data}}));
    if (allocated_of(path("c/holes.bin")) >= 1024 * MB) GTEST_SKIP() << "no holes kept here";
    hook_calls = HookCalls{};
    set_critical_error_hook(recording_hook);
    struct Case {
        const char* label;
        const char* target;
        std::size_t stop_after;
    };
    // The two rows stop the copy for different reasons, but both must return false and leave
    // copied at the offset reached.
    const Case cases[] = {
        {"a full disk", "D:\\SMALL\\COPY.BIN", SIZE_MAX},
        {"the watch stops it", "D:\\COPY.BIN", 1},
    };
    for (const Case& c : cases) {
        int source = 0, target = 0;
        ASSERT_EQ(dos_open("C:\\HOLES.BIN", ACCESS_READ, source), 0);
        ASSERT_EQ(dos_create(c.target, 0, target), 0);
        RecordingWatch watch(c.stop_after);
        std::uint64_t copied = 0;

        EXPECT_FALSE(dos_copy_rest(source, target, &copied, &watch)) << c.label;
        dos_close(target);
        dos_close(source);

        // The leading hole counts as covered, so even a copy that stops early is past 256 MiB. It
        // cannot exceed 256 MiB + 1 MiB, where the data ends.
        EXPECT_GT(copied, 256 * MB) << c.label << ": the offset reached";
        EXPECT_LE(copied, 256 * MB + data.size()) << c.label;
        EXPECT_EQ(hook_calls.count, 0) << c.label << ": no critical error";
    }
    const std::string kept = path("d/small/COPY.BIN");
    // The size is an offset here and not an amount of data. Taking 256 MiB off it gives the number
    // of data bytes that fitted, which must match the start of the source's data.
    const std::uint64_t written = static_cast<std::uint64_t>(status_of(kept).st_size);
    ASSERT_GT(written, 256 * MB);
    EXPECT_LT(written, 256 * MB + data.size()) << "more than the disk holds";
    EXPECT_TRUE(bytes_at(kept, 256 * MB, written - 256 * MB) == data.substr(0, written - 256 * MB));
}

}  // namespace
