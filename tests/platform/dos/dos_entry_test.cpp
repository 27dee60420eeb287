#include "platform/dos/dos_entry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

class DosEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string c = tree.directory("c");
        std::string message;
        ASSERT_EQ(dos_drives_configure(("C=" + c).c_str(), c, message), 0);
        ASSERT_EQ(dos_open_directory("C:\\", top), 0);
    }
    void TearDown() override {
        top.reset();
        std::string message;
        dos_drives_configure(nullptr, fs::current_path().string(), message);
    }
    std::string path(const std::string& relative) const { return tree.path(relative); }
    void file(const std::string& relative, const std::string& content = "data") {
        tree.file(relative, content);
    }
    std::string content(const std::string& relative) const { return tree.content(relative); }
    // Carries no identity. That is enough to open an entry or ask its status, but a delete refuses
    // such a place.
    EntryPlace at_top(const std::string& name, bool is_link = false) const {
        return EntryPlace{top, name, is_link};
    }
    // The place as a find leaves it: with the identity of what the name holds now.
    EntryPlace found_at_top(const std::string& name, bool is_link = false) const {
        EntryPlace place = at_top(name, is_link);
        EntryStatus status;
        // If the entry is missing or cannot be read, the identity stays unset and the place is the
        // same as one from at_top.
        if (dos_entry_status(place, status) == 0 && status.exists) place.identity = status.identity;
        return place;
    }

    TempTree tree{"dw_entry_"};
    DirectoryRef top;
};

}  // namespace

TEST_F(DosEntryTest, a_typed_directory_is_resolved_once_without_regard_to_case) {
    file("c/Work/a.txt", "a");
    DirectoryRef work;
    ASSERT_EQ(dos_open_directory("c:\\WORK", work), 0);
    // Renaming the directory afterwards does not change what was chosen.
    fs::rename(path("c/Work"), path("c/Moved"));
    int handle = 0;
    // The file appears in Moved because work refers to the directory itself and not to the path
    // typed for it.
    ASSERT_EQ(dos_create_entry(work, "b.txt", handle), 0);
    dos_close(handle);
    EXPECT_TRUE(fs::exists(path("c/Moved/b.txt")));
    // work still holds a directory at this point; the failed open has to clear it.
    EXPECT_EQ(dos_open_directory("C:\\Missing", work), DOS_PATH_NOT_FOUND);
    EXPECT_FALSE(work);
}

TEST_F(DosEntryTest, a_subdirectory_is_opened_only_as_itself) {
    fs::create_directories(path("c/real"));
    fs::create_directories(path("outside"));
    fs::create_directory_symlink(path("outside"), path("c/link"));
    file("c/plain");
    // The last two begin with a real directory and are refused all the same, because a name with a
    // slash is not a single entry.
    const char* refused[] = {"link", "plain", "missing", "..", ".", "", "real/..", "real/"};
    for (const char* name : refused) {
        DirectoryRef below;
        EXPECT_EQ(dos_open_subdirectory(top, name, below), -1) << name;
        EXPECT_FALSE(below) << name;
    }
    DirectoryRef below;
    EXPECT_EQ(dos_open_subdirectory(top, "real", below), 0);
    EXPECT_TRUE(below);
}

TEST_F(DosEntryTest, find_in_a_held_directory_takes_names_as_bytes) {
    // A single file whose name contains a backslash. c/a/b.txt below is what the same text would
    // mean as a path, so finding the wrong one would show.
    file("c/a\\b.txt");
    file("c/x.txt");
    fs::create_directories(path("c/a"));
    file("c/a/b.txt");
    file("above.txt");
    struct Case {
        const char* pattern;
        const char* first;  // "" for none
    };
    // The backslash is matched as an ordinary character, so *\* fits just the name that contains
    // one. The patterns with a slash and the two dots find nothing, although the files they would
    // lead to exist.
    const Case cases[] = {
        {"A\\B.TXT", "a\\b.txt"},  // no wild card: one exact entry, case-blind
        {"*\\*", "a\\b.txt"},     {"../above.txt", ""}, {"a/b.txt", ""}, {"..", ""},
    };
    for (const Case& c : cases) {
        FindRecord record;
        const int status = dos_find_first_in(top, c.pattern, ATTRIBUTE_HIDDEN, record);
        if (*c.first == '\0') {
            EXPECT_NE(status, 0) << c.pattern << " found " << record.name;
            continue;
        }
        ASSERT_EQ(status, 0) << c.pattern;
        EXPECT_EQ(record.name, c.first) << c.pattern;
        EXPECT_EQ(record.directory, top) << c.pattern;
        // A second match would mean that the pattern also reached x.txt, a or the file below a.
        EXPECT_NE(dos_find_next(record), 0) << c.pattern << " found also " << record.name;
    }
}

TEST_F(DosEntryTest, the_exact_case_twin_wins_and_either_is_reached_by_its_name) {
    file("c/a.txt", "lower");
    file("c/A.TXT", "upper");
    FindRecord record;
    ASSERT_EQ(dos_find_first_in(top, "a.txt", 0, record), 0);
    EXPECT_EQ(record.name, "a.txt");
    // A.txt equals neither twin exactly, so order decides: A is 0x41 and a is 0x61, which puts
    // A.TXT first.
    ASSERT_EQ(dos_find_first_in(top, "A.txt", 0, record), 0);
    EXPECT_EQ(record.name, "A.TXT") << "the first in name order";
    EntryStatus status;
    ASSERT_EQ(dos_entry_status(at_top("a.txt"), status), 0);
    EXPECT_EQ(status.size, 5u);
    // A missing name is no error for the status call: it returns 0 and says so in exists.
    ASSERT_EQ(dos_entry_status(at_top("A.txt"), status), 0);
    EXPECT_FALSE(status.exists) << "a found name is exact";
}

TEST_F(DosEntryTest, a_create_never_writes_through_what_it_must_not) {
    file("elsewhere.txt", "precious");
    fs::create_symlink(path("elsewhere.txt"), path("c/link.txt"));
    file("c/read_only.txt", "kept");
    ::chmod(path("c/read_only.txt").c_str(), 0444);
    fs::create_directories(path("c/dir"));
    // Opening a FIFO for writing normally waits for a reader, so the refusal must come without
    // such an open.
    ASSERT_EQ(::mkfifo(path("c/fifo").c_str(), 0666), 0);
    file("c/source.txt", "source");
    int source = 0;
    ASSERT_EQ(dos_open_entry(at_top("source.txt"), ACCESS_READ, source), 0);
    // hard.txt is a second name for the file now open as source. Truncating it would destroy what
    // is being read, so the two must be compared as files and not by name.
    ASSERT_EQ(::link(path("c/source.txt").c_str(), path("c/hard.txt").c_str()), 0);
    struct Case {
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {"link.txt", DOS_ACCESS_DENIED},
        {"read_only.txt", DOS_ACCESS_DENIED},
        {"dir", DOS_ACCESS_DENIED},
        {"fifo", DOS_ACCESS_DENIED},
        {"source.txt", DOS_SHARING_VIOLATION},
        {"hard.txt", DOS_SHARING_VIOLATION},
        {"../escape.txt", DOS_ACCESS_DENIED},
        {"..", DOS_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        int handle = 0;
        EXPECT_EQ(dos_create_entry(top, c.name, handle), c.expected) << c.name;
        EXPECT_EQ(handle, 0) << c.name;
    }
    dos_close(source);
    EXPECT_EQ(content("elsewhere.txt"), "precious");
    EXPECT_EQ(content("c/read_only.txt"), "kept");
    EXPECT_EQ(content("c/source.txt"), "source");
    EXPECT_FALSE(fs::exists(path("escape.txt")));

    // Longer than the three bytes written next, so old bytes left behind would show.
    file("c/old.txt", std::string(100, 'o'));
    int handle = 0;
    ASSERT_EQ(dos_create_entry(top, "old.txt", handle), 0);
    std::size_t written = 0;
    ASSERT_EQ(dos_write(handle, "new", 3, written), 0);
    dos_close(handle);
    EXPECT_EQ(content("c/old.txt"), "new") << "an existing file is truncated";
}

TEST_F(DosEntryTest, a_create_says_whether_a_link_refused_it) {
    file("elsewhere.txt", "precious");
    fs::create_symlink(path("elsewhere.txt"), path("c/link.txt"));
    // The target does not exist. A create that followed this link would make nowhere.txt outside
    // the drive.
    fs::create_symlink(path("nowhere.txt"), path("c/dangling.txt"));
    file("c/read_only.txt", "kept");
    ::chmod(path("c/read_only.txt").c_str(), 0444);
    fs::create_directories(path("c/dir"));
    file("c/plain.txt", "old");
    struct Case {
        const char* name;
        int expected;
        bool link;
    };
    const Case cases[] = {
        {"link.txt", DOS_ACCESS_DENIED, true},
        {"dangling.txt", DOS_ACCESS_DENIED, true},
        {"read_only.txt", DOS_ACCESS_DENIED, false},
        {"dir", DOS_ACCESS_DENIED, false},
        {"plain.txt", 0, false},
        {"new.txt", 0, false},
    };
    for (const Case& c : cases) {
        int handle = 0;
        // Starts as the opposite of what is expected, so the call must set it in each case, on
        // success too.
        bool link = !c.link;
        EXPECT_EQ(dos_create_entry(top, c.name, handle, &link), c.expected) << c.name;
        EXPECT_EQ(link, c.link) << c.name;
        if (handle != 0) dos_close(handle);
    }
    EXPECT_EQ(content("elsewhere.txt"), "precious");
    EXPECT_FALSE(fs::exists(path("nowhere.txt")));
}

TEST_F(DosEntryTest, an_open_gives_the_date_and_time_of_the_file_it_opened) {
    file("c/timed.txt", "timed");
    struct timespec times[2] = {};
    // The first element is the access time, left as it is; the second is the modification time,
    // the one compared below.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 700000000;
    // An odd count of nanoseconds, so rounding to any coarser unit would be noticed.
    times[1].tv_nsec = 123456789;
    ASSERT_EQ(::utimensat(AT_FDCWD, path("c/timed.txt").c_str(), times, 0), 0);
    int handle = 0;
    FileTime from_open;
    ASSERT_EQ(dos_open_entry(at_top("timed.txt"), ACCESS_READ, handle, &from_open), 0);
    FileTime from_handle;
    // The time read from the open handle must agree with the one the open itself handed back.
    ASSERT_EQ(dos_get_file_time(handle, from_handle), 0);
    dos_close(handle);
    EXPECT_EQ(from_open.seconds, 700000000);
    EXPECT_EQ(from_open.nanoseconds, 123456789);
    EXPECT_EQ(from_open.seconds, from_handle.seconds);
    EXPECT_EQ(from_open.nanoseconds, from_handle.nanoseconds);
}

TEST_F(DosEntryTest, an_entry_found_as_a_file_is_not_followed_once_it_is_a_link) {
    file("secret.txt", "secret");
    // The link is there from the start. Passing false below plays the part of a find that had seen
    // a plain file under this name.
    fs::create_symlink(path("secret.txt"), path("c/swapped.txt"));
    int handle = 0;
    EXPECT_NE(dos_open_entry(at_top("swapped.txt", false), ACCESS_READ, handle), 0);
    EXPECT_EQ(dos_open_entry(at_top("swapped.txt", true), ACCESS_READ, handle), 0)
        << "an entry found as a link counts as what it points to";
    dos_close(handle);
}

TEST_F(DosEntryTest, a_delete_removes_the_entry_itself_and_refuses_what_dos_refuses) {
    file("target.txt", "kept");
    fs::create_symlink(path("target.txt"), path("c/link.txt"));
    file("c/read_only.txt");
    ::chmod(path("c/read_only.txt").c_str(), 0444);
    fs::create_directories(path("c/dir"));
    EXPECT_EQ(dos_delete_entry(found_at_top("link.txt", true)), 0);
    // symlink_status looks at the link itself; exists on the bare path would follow it and answer
    // for target.txt.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("c/link.txt"))));
    EXPECT_EQ(content("target.txt"), "kept");
    EXPECT_EQ(dos_delete_entry(found_at_top("read_only.txt")), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_delete_entry(found_at_top("dir")), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_delete_entry(at_top("gone.txt")), DOS_FILE_NOT_FOUND);
    // The file exists above the drive's root, but a name with a slash is treated as no entry of
    // the directory.
    EXPECT_EQ(dos_delete_entry(at_top("../target.txt")), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(content("target.txt"), "kept");
    // A place without a directory must give an error.
    EXPECT_NE(dos_delete_entry(EntryPlace{}), 0);
}

TEST_F(DosEntryTest, a_delete_takes_only_the_file_the_find_reported) {
    file("c/a.txt", "found");
    file("other.txt", "other");
    FindRecord record;
    ASSERT_EQ(dos_find_first_in(top, "a.txt", 0, record), 0);
    const EntryPlace found{record.directory, record.name, record.is_link, record.identity};
    EXPECT_EQ(dos_delete_entry(at_top("a.txt")), DOS_FILE_NOT_FOUND)
        << "a place no find reported names no file";
    // The name stays the same while the file under it is now another, so the identity in found no
    // longer fits and the delete must leave it alone.
    fs::rename(path("other.txt"), path("c/a.txt"));
    EXPECT_EQ(dos_delete_entry(found), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(content("c/a.txt"), "other");
    EXPECT_EQ(dos_delete_entry(found_at_top("a.txt")), 0) << "the file there now, once found";
    EXPECT_FALSE(fs::exists(path("c/a.txt")));
}
