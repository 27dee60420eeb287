#include "platform/dos/dos_copy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/signal_cleanup.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_file.h"
#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// The drive mapping is state of the whole process, not of the fixture, so SetUp replaces it and
// TearDown puts a default back.
class DosCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.directory("c");
        tree.directory("d");
        std::string message;
        ASSERT_EQ(dos_drives_configure(("C=" + tree.path("c") + ";D=" + tree.path("d")).c_str(),
                                       tree.path("c"), message),
                  0)
            << message;
        ASSERT_EQ(dos_open_directory("D:\\", target), 0);
    }
    // A null mapping makes the given directory drive C:, so no later test finds its drives inside
    // this tree.
    void TearDown() override {
        std::string message;
        dos_drives_configure(nullptr, fs::current_path().string(), message);
    }
    // directory_iterator gives names in no set order, hence the sort. Names beginning with a dot
    // are included, so a leftover temporary cannot hide.
    std::vector<std::string> names_in(const std::string& relative) const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(tree.path(relative)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A copy of c/name to d/name as the copy engine makes it: true when it
    // took the name.
    bool copy(const std::string& name) {
        int source = 0;
        FileTime time;
        EXPECT_EQ(dos_open("C:\\" + name, ACCESS_READ, source), 0) << name;
        CopyDestination there;
        EXPECT_EQ(dos_copy_destination(target, name, there), 0);
        PendingCopy pending;
        // The && chain stops at the first step that fails: nothing is filled without a begin that
        // returned 0, and nothing is named unless fill succeeded.
        const bool made = pending.begin(source, target, there) == 0 && pending.fill() &&
                          pending.finish(name, time);
        dos_close(source);
        return made;
    }

    TempTree tree{"dw_copy_"};
    DirectoryRef target;
};

TEST_F(DosCopyTest, a_name_as_long_as_a_name_can_be_is_copied_over_its_old_file) {
    // 255 bytes is the usual Linux limit for one name. A temporary called after the file, with
    // anything added, would no longer fit.
    const std::string name(255, 'n');
    tree.file("c/" + name, "new");
    tree.file("d/" + name, "old");
    EXPECT_TRUE(copy(name));
    EXPECT_EQ(tree.content("d/" + name), "new");
    EXPECT_EQ(names_in("d"), std::vector<std::string>{name});
}

TEST_F(DosCopyTest, a_copy_not_finished_leaves_nothing_and_the_old_file_as_it_was) {
    tree.file("c/a.txt", "new");
    tree.file("d/a.txt", "old");
    int source = 0;
    ASSERT_EQ(dos_open("C:\\a.txt", ACCESS_READ, source), 0);
    CopyDestination there;
    ASSERT_EQ(dos_copy_destination(target, "a.txt", there), 0);
    // Because a regular file stands under the name, begin makes a temporary with a name of its own
    // beside it, which is why two names are counted below.
    EXPECT_TRUE(there.exists && there.is_regular && !there.is_link);
    {
        PendingCopy pending;
        ASSERT_EQ(pending.begin(source, target, there), 0);
        EXPECT_TRUE(pending.fill());
        const std::vector<std::string> during = names_in("d");
        ASSERT_EQ(during.size(), 2u);
        // rfind with position 0 matches at the start or not at all, so this asks whether the name
        // begins with the prefix.
        EXPECT_EQ(during[0].rfind(COPY_TEMPORARY_PREFIX, 0), 0u) << during[0];
        EXPECT_EQ(during[0].size(), 14u) << "a short prefix and a random part";
    }
    dos_close(source);
    // The block above ended the PendingCopy without a finish, and its destructor took the
    // temporary away.
    EXPECT_EQ(names_in("d"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(tree.content("d/a.txt"), "old");
}

TEST_F(DosCopyTest, a_copy_to_a_new_name_shows_under_no_name_until_it_is_whole) {
    tree.file("c/a.txt", "new");
    int source = 0;
    ASSERT_EQ(dos_open("C:\\a.txt", ACCESS_READ, source), 0);
    {
        PendingCopy pending;
        // A default CopyDestination describes no existing file. The copy then has no name in the
        // directory until finish links it there.
        ASSERT_EQ(pending.begin(source, target, CopyDestination{}), 0);
        EXPECT_TRUE(pending.fill());
        EXPECT_TRUE(names_in("d").empty()) << "nothing a kill could leave behind";
    }
    EXPECT_TRUE(names_in("d").empty());
    // The first fill read the source to its end, and the second copy reads through the same
    // descriptor.
    ASSERT_EQ(::lseek(source, 0, SEEK_SET), 0);
    PendingCopy pending;
    ASSERT_EQ(pending.begin(source, target, CopyDestination{}), 0);
    EXPECT_TRUE(pending.fill());
    // The name is taken between fill and finish, the last moment at which another program could
    // step in; finish has to fail instead of replacing the file.
    tree.file("d/a.txt", "made meanwhile");
    EXPECT_FALSE(pending.finish("a.txt", FileTime{})) << "never over what stands there";
    EXPECT_EQ(tree.content("d/a.txt"), "made meanwhile");
    EXPECT_EQ(names_in("d"), std::vector<std::string>{"a.txt"});
    dos_close(source);
}

TEST_F(DosCopyTest, a_crash_handler_removes_the_temporary_and_notes_the_end_in_the_log) {
    tree.file("c/a.txt", "new");
    const int log = ::open(tree.path("c/LOG").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(log, 0);
    signal_cleanup_log(log, "\r\nAbnormal Termination");
    int source = 0;
    ASSERT_EQ(dos_open("C:\\a.txt", ACCESS_READ, source), 0);
    // The old file is needed for the test: with the name free, the copy would show no temporary
    // that the cleanup could remove.
    tree.file("d/a.txt", "old");
    CopyDestination there;
    ASSERT_EQ(dos_copy_destination(target, "a.txt", there), 0);
    PendingCopy pending;
    ASSERT_EQ(pending.begin(source, target, there), 0);
    ASSERT_EQ(names_in("d").size(), 2u);

    // Called directly, without a signal, so the test goes on and can look at what the cleanup
    // left.
    signal_cleanup_run();

    EXPECT_EQ(names_in("d"), std::vector<std::string>{"a.txt"}) << "the temporary is gone";
    EXPECT_EQ(tree.content("c/LOG"), "\r\nAbnormal Termination");
    signal_cleanup_run();
    EXPECT_EQ(tree.content("c/LOG"), "\r\nAbnormal Termination") << "written once";
    // By now the cleanup has already removed the temporary from the directory.
    pending.discard();
    dos_close(source);
    ::close(log);
}

TEST_F(DosCopyTest,
       a_new_file_replaces_a_hard_link_but_never_a_link_a_directory_or_a_read_only_file) {
    tree.file("other.txt", "other's bytes");
    // Both names now stand for one inode. Truncating d/LOG in place would empty other.txt too, so
    // the create must put a new file under the name.
    ASSERT_EQ(::link(tree.path("other.txt").c_str(), tree.path("d/LOG").c_str()), 0);
    int handle = 0;
    ASSERT_EQ(dos_create_replacing(target, "LOG", handle), 0);
    std::size_t written = 0;
    ASSERT_EQ(dos_write(handle, "fresh", 5, written), 0);
    dos_close(handle);
    EXPECT_EQ(tree.content("d/LOG"), "fresh");
    EXPECT_EQ(tree.content("other.txt"), "other's bytes");

    fs::create_symlink(tree.path("other.txt"), tree.path("d/LINK"));
    tree.directory("d/DIR");
    tree.file("d/RO", "kept");
    ASSERT_EQ(::chmod(tree.path("d/RO").c_str(), 0444), 0);
    for (const char* name : {"LINK", "DIR", "RO"}) {
        EXPECT_EQ(dos_create_replacing(target, name, handle), DOS_ACCESS_DENIED) << name;
        // 0 stands for no handle, so a refused create gives the caller nothing to close.
        EXPECT_EQ(handle, 0) << name;
    }
    EXPECT_EQ(tree.content("d/RO"), "kept");
    EXPECT_EQ(tree.content("other.txt"), "other's bytes");
    // The exact list also shows that neither the replacement nor the three refusals left a
    // temporary behind.
    EXPECT_EQ(names_in("d"), (std::vector<std::string>{"DIR", "LINK", "LOG", "RO"}));
}

TEST_F(DosCopyTest, the_manual_page_names_the_temporary_prefix_in_its_files) {
    std::ifstream page(std::string(DW_SOURCE_DIR) + "/doc/diskwrangler.1");
    const std::string text{std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>()};
    const std::size_t files = text.find(".SH FILES");
    ASSERT_NE(files, std::string::npos);
    // Searching from files + 1 skips the heading just found. If FILES is the last section, next is
    // npos and substr stops at the end of the text.
    const std::size_t next = text.find(".SH ", files + 1);
    // The prefix must hold a tilde: without one, find gives npos and replace throws out_of_range.
    std::string prefix = COPY_TEMPORARY_PREFIX;
    // The manual writes its tilde as groff's \(ti.
    prefix.replace(prefix.find('~'), 1, "\\(ti");
    EXPECT_NE(text.substr(files, next - files).find(prefix), std::string::npos) << prefix;
}

}  // namespace

namespace {

// Gives the tests below a suite name of their own with the same drives, target and helpers.
class DosCopyNamesTest : public DosCopyTest {};

// Each name once, by its exact bytes, whatever it holds; "." and ".." are no
// names of the directory's files.
TEST_F(DosCopyNamesTest, a_directory_s_names_come_in_one_reading_by_their_exact_bytes) {
    // a.txt and A.TXT must come as two names, and the newline, star and backslash unchanged.
    const std::vector<std::string> made = {
        "a.txt", "A.TXT", ".hidden", "line\nfeed", "star*", "back\\slash", std::string(255, 'n')};
    for (const std::string& name : made)
        tree.file("d/" + name, "x");
    tree.directory("d/sub");
    ::symlink("nowhere", tree.path("d/link").c_str());
    std::vector<std::string> listed;
    // The callback gets a view, so the bytes are copied into a string at once.
    ASSERT_EQ(
        dos_directory_names(target, [&](std::string_view name) { listed.emplace_back(name); }),
        DOS_OK);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = made;
    // The subdirectory and the link that points nowhere are listed like the files.
    expected.insert(expected.end(), {"sub", "link"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    DirectoryRef none;
    EXPECT_NE(dos_directory_names(none, [](std::string_view) {}), DOS_OK);
}

// A copy begun for a name that was free, which another program takes before
// the copy is named: the link fails and says so, and nothing of the copy is
// left beside the other program's file.
TEST_F(DosCopyNamesTest, a_name_taken_after_begin_fails_the_finish_and_says_so) {
    tree.file("c/a.txt", "new");
    int source = 0;
    ASSERT_EQ(dos_open("C:\\a.txt", ACCESS_READ, source), 0);
    CopyDestination free_name;
    free_name.name = "a.txt";
    PendingCopy pending;
    ASSERT_EQ(pending.begin(source, target, free_name), 0);
    ASSERT_TRUE(pending.fill());
    // begin saw the name free, so finish is the first step that can notice the other file.
    tree.file("d/a.txt", "another's");
    EXPECT_FALSE(pending.finish("a.txt", FileTime{}));
    EXPECT_TRUE(pending.name_was_taken());
    EXPECT_EQ(tree.content("d/a.txt"), "another's");
    EXPECT_EQ(names_in("d"), std::vector<std::string>{"a.txt"});

    // A finish that fails for another cause is no taken name.
    PendingCopy refused;
    ASSERT_EQ(dos_rewind(source), 0);
    ASSERT_EQ(refused.begin(source, target, free_name), 0);
    ASSERT_TRUE(refused.fill());
    // No file stands under a/b, so this failure must not be reported as a taken name.
    EXPECT_FALSE(refused.finish("a/b", FileTime{}));
    EXPECT_FALSE(refused.name_was_taken());
    dos_close(source);
}

}  // namespace
