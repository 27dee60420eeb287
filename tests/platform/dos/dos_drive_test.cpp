/*
 * Checks how drive letters are mapped to host directories and how current directories, validity
 * and free space follow from that. A mapping is a text such as C=/a;D=/b, given to
 * dos_drives_configure with the working directory, which decides the current drive at the start.
 * The mapping is shared by the whole process: a good text replaces it entirely, a bad one returns
 * -1 with a message and changes nothing. The fixture therefore maps C: to a temporary tree before
 * a test and resets the drives after it. Checks that depend on permission bits go through
 * run_unprivileged.
 */
#include "platform/dos/dos_drive.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_file.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Drives are numbered from A: as 0, so H:, the last letter that can be mapped, is 7.
constexpr int DRIVE_C = 2, DRIVE_D = 3, DRIVE_E = 4;
// 4 shifted by 30 is 4294967296, the first byte count that no longer fits in 32 bits.
constexpr std::uint64_t FOUR_GIB = std::uint64_t{4} << 30;

// A fresh directory tree under the system temp dir, C: mapped onto it; the
// drives go back to the process's working directory afterwards.
class DosDriveTest : public ::testing::Test {
  protected:
    void SetUp() override { map("C=" + root, root); }
    void TearDown() override {
        // The mount has to go before the tree member is destroyed, which happens after TearDown.
        // MNT_DETACH takes it out of the tree even while something still uses it.
        if (!mount_point.empty()) ::umount2(mount_point.c_str(), MNT_DETACH);
        std::string message;
        dos_drives_configure(nullptr, fs::current_path().string(), message);
    }
    // A failed ASSERT here returns from map alone; the test that called it runs on with the
    // failure recorded.
    void map(const std::string& mapping, const std::string& working) {
        std::string message;
        ASSERT_EQ(dos_drives_configure(mapping.c_str(), working, message), 0) << message;
    }
    std::string dir(const std::string& relative) { return tree.directory(relative); }
    void file(const std::string& relative) { tree.file(relative, "x"); }

    TempTree tree{"dw_drive_"};
    // Initialised from tree, so it must stay declared after it.
    const std::string root = tree.root();
    // Stays empty unless the free space test managed to mount a file system, and so tells TearDown
    // whether there is one to take off.
    std::string mount_point;
};

TEST_F(DosDriveTest, mapped_letters_start_at_the_drive_holding_the_working_directory) {
    dir("a");
    dir("b/Sub/deep");
    // The working directory lies below D:'s root/b; what remains, /Sub/deep, becomes \Sub\deep
    // with its case kept.
    map("C=" + root + "/a;D=" + root + "/b", root + "/b/Sub/deep");
    EXPECT_EQ(dos_current_drive(), DRIVE_D);
    EXPECT_EQ(dos_current_directory(), "D:\\Sub\\deep");
    EXPECT_EQ(dos_drive_directory(DRIVE_C), "C:\\") << "other drives start at their root";
    EXPECT_EQ(dos_drive_directory(DRIVE_E), "") << "an unmapped letter has no directory";
}

TEST_F(DosDriveTest, the_longest_matching_drive_directory_wins) {
    dir("b/x");
    // root/b/x lies below both drives. D:'s directory is the longer match, which gives D:\x and
    // not C:\b\x.
    map("C=" + root + ";D=" + root + "/b", root + "/b/x");
    EXPECT_EQ(dos_current_drive(), DRIVE_D);
    EXPECT_EQ(dos_current_directory(), "D:\\x");
    // The root itself is not inside D:'s directory, so C: is the one match left.
    map("C=" + root + ";D=" + root + "/b", root);
    EXPECT_EQ(dos_current_directory(), "C:\\");
}

TEST_F(DosDriveTest, a_working_directory_outside_every_drive_starts_at_the_first_letter) {
    dir("a");
    dir("b");
    // E: comes first in the text but D: first in the alphabet, and the alphabet decides.
    map("E=" + root + "/a;D=" + root + "/b", "/");
    EXPECT_EQ(dos_current_drive(), DRIVE_D);
    EXPECT_EQ(dos_current_directory(), "D:\\");
}

TEST_F(DosDriveTest, unset_or_empty_variable_makes_the_working_directory_drive_c) {
    const std::string working = dir("work");
    // A text of nothing but separators counts as empty. The cast gives the list one element type,
    // which a bare nullptr beside string literals would prevent.
    for (const char* mapping : {static_cast<const char*>(nullptr), "", ";;"}) {
        // Filled beforehand to show that a success clears the message.
        std::string message = "stale";
        ASSERT_EQ(dos_drives_configure(mapping, working, message), 0);
        EXPECT_EQ(message, "");
        EXPECT_EQ(dos_current_drive(), DRIVE_C);
        EXPECT_EQ(dos_current_directory(), "C:\\");
        EXPECT_FALSE(dos_drive_valid(DRIVE_D));
        EXPECT_EQ(dos_change_directory("\\"), 0);
        EXPECT_EQ(dos_current_directory(), "C:\\") << "the root is the working directory";
    }
}

TEST_F(DosDriveTest, lower_case_letters_trailing_separators_and_linked_roots_are_accepted) {
    dir("real/in");
    fs::create_directory_symlink(root + "/real", root + "/link");
    // The drive is mapped through the link while the working directory is given by its real path,
    // so the two match only once the link is resolved. The lower-case letter, the slash at the end
    // and the empty last item are accepted along the way.
    map("d=" + root + "/link/;", root + "/real/in");
    EXPECT_EQ(dos_current_drive(), DRIVE_D) << "the link's target holds the working directory";
    EXPECT_EQ(dos_current_directory(), "D:\\in");
}

TEST_F(DosDriveTest, a_malformed_variable_is_refused_with_what_is_wrong) {
    struct Case {
        std::string mapping;
        std::string complaint;
    };
    // Items are counted from 1, so in C=/a;CD=/x the bad one is item 2. In C=/a;c=/b each item is
    // good alone, and the two clash because case is ignored.
    const Case cases[] = {
        {"C/home", "item 1 \"C/home\" has no \"=\""},
        {"C=/a;CD=/x", "item 2 \"CD=/x\" does not start with a drive letter"},
        {"1=/x", "does not start with a drive letter A-H"},
        {"=/x", "does not start with a drive letter"},
        {"C=", "drive C: has no directory"},
        {"C=home/ann", "drive C: directory \"home/ann\" is not an absolute path"},
        {"C=/a;c=/b", "drive C: is mapped twice"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(dos_drives_configure(c.mapping.c_str(), root, message), -1) << c.mapping;
        EXPECT_EQ(message.rfind("DISKWRANGLER_DRIVES: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.complaint), std::string::npos)
            << "mapping " << c.mapping << " gave: " << message;
        // Whatever is wrong, the message also shows an example of a correct mapping.
        EXPECT_NE(message.find("C=/home/ann;D=/media/usb"), std::string::npos) << message;
        EXPECT_EQ(dos_current_directory(), "C:\\") << "the drives are left as they were";
        EXPECT_TRUE(dos_drive_valid(DRIVE_C));
    }
}

TEST_F(DosDriveTest, only_the_letters_the_drive_lists_offer_may_be_mapped) {
    for (char upper = 'A'; upper <= 'Z'; ++upper) {
        // In ASCII, setting bit 0x20 turns a capital into its small letter: A is 0x41 and a is
        // 0x61.
        for (const char letter : {upper, static_cast<char>(upper | 0x20)}) {
            const std::string item = std::string(1, letter) + "=" + root;
            SCOPED_TRACE(item);
            std::string message;
            const int result = dos_drives_configure(item.c_str(), root, message);
            if (upper <= 'H') {
                EXPECT_EQ(result, 0) << message;
                // The mapped letter is the one drive there is, so it becomes current: A gives 0
                // and H gives 7.
                EXPECT_EQ(dos_current_drive(), upper - 'A');
                continue;
            }
            EXPECT_EQ(result, -1);
            EXPECT_EQ(message.rfind("DISKWRANGLER_DRIVES: ", 0), 0u) << message;
            EXPECT_NE(message.find("\"" + item + "\" names drive " + std::string(1, upper) + ":"),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("A: to H:"), std::string::npos) << message;
        }
    }
    // A refused letter among good ones refuses the whole text.
    std::string message;
    // The loop's last accepted mapping was h:, so C: is mapped again before the check that a
    // refusal leaves it alone.
    map("C=" + root, root);
    EXPECT_EQ(dos_drives_configure(("C=" + root + ";K=" + root).c_str(), root, message), -1);
    EXPECT_NE(message.find("item 2"), std::string::npos) << message;
    EXPECT_EQ(dos_current_directory(), "C:\\");
}

// The marker file in the directory C:\ names answers through C:.
bool c_root_holds_marker() {
    int attributes = 0;
    // The host file is called marker; asking for MARKER finds it because names are looked up
    // without regard to case.
    return dos_get_attributes("C:\\MARKER", attributes) == 0;
}

TEST_F(DosDriveTest, a_named_start_directory_is_drive_c_unless_the_mapping_maps_c) {
    dir("photos/2024");
    dir("usb");
    struct Case {
        std::string mapping;
        std::string directory;
        std::string current;  // the start-up directory
        std::string c_root;   // C:\ below the tree
    };
    // With C: not in the mapping, the named directory itself becomes C:\, as in the first two
    // cases. In the third, C: is the tree's root, so photos/2024 is reached as C:\photos\2024. In
    // the fourth, the start lies on D: and C: keeps its own directory.
    const Case cases[] = {
        {"", root + "/photos", "C:\\", "photos/"},
        {"D=" + root + "/usb", root + "/photos/2024", "C:\\", "photos/2024/"},
        {"C=" + root + ";D=" + root + "/usb", root + "/photos/2024", "C:\\photos\\2024", ""},
        {"C=" + root + "/photos;D=" + root + "/usb", root + "/usb", "D:\\", "photos/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping + " in " + c.directory);
        std::string message = "stale";
        ASSERT_EQ(dos_drives_configure_in(c.mapping.c_str(), c.directory, message), 0) << message;
        EXPECT_EQ(message, "");
        EXPECT_EQ(dos_current_directory(), c.current);
        // c_root is empty or ends in a slash, so the name can be added directly.
        tree.file(c.c_root + "marker", "x");
        EXPECT_TRUE(c_root_holds_marker());
        // Left in place, a marker could answer for a later case whose C: points to the wrong
        // directory.
        fs::remove(root + "/" + c.c_root + "marker");
    }
}

TEST_F(DosDriveTest, a_named_start_directory_is_refused_when_it_cannot_be_the_start) {
    file("plain");
    dir("inside");
    dir("elsewhere");
    struct Case {
        std::string mapping;
        std::string directory;
        std::string complaint;
    };
    // A path that leads through a plain file counts as missing, while one that ends at a plain
    // file is no directory. The last case shows that a bad mapping is refused even when the start
    // directory would do.
    const Case cases[] = {
        {"", root + "/missing", "\"" + root + "/missing\": no such directory"},
        {"", root + "/plain/sub", "no such directory"},
        {"", "", "\"\": no such directory"},
        {"", root + "/plain", "\"" + root + "/plain\": not a directory"},
        {"C=" + root + "/inside", root + "/elsewhere",
         "\"" + root + "/elsewhere\" is outside every drive DISKWRANGLER_DRIVES maps"},
        {"C=" + root + "/inside;Z=" + root, root + "/inside", "names drive Z:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping + " in " + c.directory);
        std::string message;
        EXPECT_EQ(dos_drives_configure_in(c.mapping.c_str(), c.directory, message), -1);
        EXPECT_NE(message.find(c.complaint), std::string::npos) << message;
        EXPECT_EQ(dos_current_directory(), "C:\\") << "the drives are left as they were";
        EXPECT_EQ(dos_drive_directory(DRIVE_D), "");
    }
}

TEST_F(DosDriveTest, a_relative_start_directory_is_taken_from_the_working_directory) {
    dir("work/sub");
    tree.file("work/sub/marker", "x");
    const fs::path before = fs::current_path();
    fs::current_path(root + "/work");
    std::string message;
    const int result = dos_drives_configure_in(nullptr, "sub", message);
    // Put back before the ASSERT, which may leave the test early. The marker below is then looked
    // up from the old working directory, so C: must hold the full path and not the relative "sub".
    fs::current_path(before);
    ASSERT_EQ(result, 0) << message;
    EXPECT_EQ(dos_current_directory(), "C:\\");
    EXPECT_TRUE(c_root_holds_marker());
}

TEST_F(DosDriveTest, the_environment_gives_the_mapping_at_start_up) {
    const char* before = std::getenv(DRIVES_VARIABLE);
    // Copied because setenv may make the pointer from getenv invalid. An unset variable is kept
    // apart from an empty one so that each can be restored as it was.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv(DRIVES_VARIABLE, "Q", 1);
    std::string message;
    EXPECT_EQ(dos_drives_from_environment(message), -1);
    EXPECT_NE(message.find("item 1 \"Q\" has no \"=\""), std::string::npos) << message;
    ::setenv(DRIVES_VARIABLE, ("E=" + root).c_str(), 1);
    // From the first setenv to the restore, checks are EXPECTs: an ASSERT could return and leave
    // the changed variable to later tests.
    EXPECT_EQ(dos_drives_from_environment(message), 0) << message;
    EXPECT_TRUE(dos_drive_valid(DRIVE_E));
    // The new mapping takes the place of the fixture's C: and is not added to it.
    EXPECT_FALSE(dos_drive_valid(DRIVE_C));
    if (saved) {
        ::setenv(DRIVES_VARIABLE, saved->c_str(), 1);
    } else {
        ::unsetenv(DRIVES_VARIABLE);
    }
}

TEST_F(DosDriveTest, unmapped_missing_and_unreadable_drives_are_invalid) {
    file("plain");
    dir("locked");
    // Mapping succeeds although D:, E: and F: cannot be used: whether a directory is there and
    // readable is decided when the drive is asked for.
    map("C=" + root + ";D=" + root + "/gone;E=" + root + "/plain;F=" + root + "/locked", root);
    ::chmod((root + "/locked").c_str(), 0);
    // Mode 0 does not keep root out, so the checks below have to run without its privileges.
    ASSERT_TRUE(hand_to_unprivileged(root));
    struct Case {
        int drive;
        const char* why;
    };
    // 5 is F:, the locked directory. -1 and 26 lie just outside the letters A to Z and must be
    // refused like an unmapped drive.
    const Case cases[] = {{DRIVE_D, "directory missing"},
                          {DRIVE_E, "a file, not a directory"},
                          {5, "unreadable directory"},
                          {7, "no mapping (H:)"},
                          {-1, "below A:"},
                          {26, "past Z:"}};
    const auto unprivileged_checks = [&] {
        for (const Case& c : cases) {
            EXPECT_FALSE(dos_drive_valid(c.drive)) << c.why;
            EXPECT_EQ(dos_select_drive(c.drive), -1) << c.why;
            EXPECT_EQ(dos_current_drive(), DRIVE_C) << c.why;
            // Starts at 1 so that the 0 expected below must have been written by the failing call.
            std::uint64_t bytes = 1;
            EXPECT_EQ(dos_free_space(c.drive, bytes), DOS_INVALID_DRIVE) << c.why;
            EXPECT_EQ(bytes, 0u);
        }
        EXPECT_EQ(dos_change_directory("D:\\"), -1) << "a missing drive has no directories";
        EXPECT_EQ(dos_select_drive(DRIVE_C), 0);
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
}

TEST_F(DosDriveTest, directory_changes_resolve_typed_names_to_the_real_ones) {
    dir("sub/Deep");
    dir("Case");
    dir("case");
    dir("with space");
    // One directory whose name contains a backslash. No directory a exists beside it, so the typed
    // a\b can mean nothing else.
    dir("a\\b");
    file("file.txt");
    fs::create_directory_symlink(root + "/sub", root + "/link");
    struct Case {
        const char* from;
        const char* path;
        int result;
        const char* after;
    };
    // An exact match is preferred, so case gives case. CASE and cASe match neither twin exactly
    // and get Case, the first in byte order. Going above the root stays at the root, C: alone
    // keeps the current directory, and a link is shown by its own name and not its target's.
    const Case cases[] = {
        {"\\", "SUB", 0, "C:\\sub"},
        {"\\sub", "DEEP", 0, "C:\\sub\\Deep"},
        {"\\sub\\Deep", "..", 0, "C:\\sub"},
        {"\\", "..", 0, "C:\\"},
        {"\\sub\\Deep", "..\\..\\..\\..", 0, "C:\\"},
        {"\\sub", "\\SUB\\deep", 0, "C:\\sub\\Deep"},
        {"\\", "C:\\Sub\\.", 0, "C:\\sub"},
        {"\\", "sub/deep", 0, "C:\\sub\\Deep"},
        {"\\", "..\\SUB", 0, "C:\\sub"},
        {"\\sub", ".", 0, "C:\\sub"},
        {"\\sub", "C:", 0, "C:\\sub"},
        {"\\", "CASE", 0, "C:\\Case"},
        {"\\", "case", 0, "C:\\case"},
        {"\\", "cASe", 0, "C:\\Case"},
        {"\\", "WITH SPACE", 0, "C:\\with space"},
        {"\\", "a\\b", 0, "C:\\a\\b"},
        {"\\", "LINK", 0, "C:\\link"},
        {"\\", "file.txt", -1, "C:\\"},
        {"\\", "file.txt\\x", -1, "C:\\"},
        {"\\sub", "missing", -1, "C:\\sub"},
        {"\\sub", "", -1, "C:\\sub"},
        {"\\", "Q:\\", -1, "C:\\"},
    };
    for (const Case& c : cases) {
        // Each start is a path from the root, so no case depends on where the one before it ended.
        ASSERT_EQ(dos_change_directory(c.from), 0) << c.from;
        EXPECT_EQ(dos_change_directory(c.path), c.result) << "from " << c.from << " to " << c.path;
        EXPECT_EQ(dos_current_directory(), c.after) << "from " << c.from << " to " << c.path;
    }
}

TEST_F(DosDriveTest, each_drive_keeps_its_own_current_directory) {
    dir("c/one");
    dir("d/two/three");
    map("C=" + root + "/c;D=" + root + "/d", root + "/c");
    EXPECT_EQ(dos_change_directory("ONE"), 0);
    // Without a backslash after the colon the path starts from D:'s own directory: TWO leads to
    // D:\two, and three from there to D:\two\three.
    EXPECT_EQ(dos_change_directory("D:TWO"), 0);
    EXPECT_EQ(dos_change_directory("d:three"), 0) << "relative to D:'s own directory";
    EXPECT_EQ(dos_current_drive(), DRIVE_C) << "changing D:'s directory keeps the drive";
    EXPECT_EQ(dos_current_directory(), "C:\\one");
    EXPECT_EQ(dos_drive_directory(DRIVE_D), "D:\\two\\three");
    ASSERT_EQ(dos_select_drive(DRIVE_D), 0);
    EXPECT_EQ(dos_current_directory(), "D:\\two\\three");
    // D: is current by now, so this moves C: back to its root without changing the drive.
    EXPECT_EQ(dos_change_directory("C:\\"), 0);
    EXPECT_EQ(dos_current_directory(), "D:\\two\\three");
    EXPECT_EQ(dos_drive_directory(DRIVE_C), "C:\\");
}

TEST_F(DosDriveTest, a_walk_enters_only_real_subdirectories_by_their_exact_name) {
    dir("sub/inner");
    file("sub/file");
    // The link leads from sub back up to the root; a walk that followed it would go round without
    // end.
    fs::create_directory_symlink(root, root + "/sub/loop");
    ASSERT_EQ(dos_enter_subdirectory("sub"), 0);
    EXPECT_EQ(dos_current_directory(), "C:\\sub");
    EXPECT_EQ(dos_enter_subdirectory("loop"), -1) << "a link would leave the tree or loop";
    EXPECT_EQ(dos_enter_subdirectory("file"), -1);
    EXPECT_EQ(dos_enter_subdirectory("INNER"), -1) << "a walk names what it found";
    EXPECT_EQ(dos_enter_subdirectory(".."), -1);
    // The refused names left the current directory at C:\sub, so inner is still found there.
    EXPECT_EQ(dos_enter_subdirectory("inner"), 0);
    EXPECT_EQ(dos_change_directory(".."), 0);
    EXPECT_EQ(dos_current_directory(), "C:\\sub");
}

TEST_F(DosDriveTest, a_directory_that_may_not_be_entered_is_refused) {
    dir("locked/inner");
    ::chmod((root + "/locked").c_str(), 0);
    ASSERT_TRUE(hand_to_unprivileged(root));
    const auto unprivileged_checks = [] {
        EXPECT_EQ(dos_change_directory("LOCKED"), -1);
        // The second path goes through the locked directory, so being refused there stops the path
        // before inner is reached.
        EXPECT_EQ(dos_change_directory("locked\\inner"), -1);
        EXPECT_EQ(dos_current_directory(), "C:\\");
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
}

TEST_F(DosDriveTest, free_space_above_four_gib_does_not_wrap) {
    const std::string big = dir("big");
    std::string where = big;
    // Mounting needs privileges. Where they are missing, the test falls back to the file system
    // that holds the tree.
    if (::mount("tmpfs", big.c_str(), "tmpfs", 0, "size=6g") == 0) {
        mount_point = big;
    } else {
        where = root;  // no mounting here: the temp file system itself
    }
    struct statvfs host {};
    ASSERT_EQ(::statvfs(where.c_str(), &host), 0);
    // One factor is widened to 64 bits before the product is formed. With 4096-byte units, 6 GiB
    // is 1572864 units, or 6442450944 bytes.
    const std::uint64_t expected = std::uint64_t{host.f_bavail} * host.f_frsize;
    // With 4 GiB or less free, a count that wraps would look the same as one that does not.
    if (expected <= FOUR_GIB) GTEST_SKIP() << "no file system with more than 4 GiB free here";
    map("C=" + root + ";D=" + where, root);
    std::uint64_t bytes = 0;
    ASSERT_EQ(dos_free_space(DRIVE_D, bytes), DOS_OK);
    EXPECT_GT(bytes, FOUR_GIB);
    if (!mount_point.empty()) {
        EXPECT_EQ(bytes, expected) << "an idle tmpfs has exactly its free space";
        EXPECT_EQ(bytes, std::uint64_t{6} << 30);
        // C:'s root is on another file system than big, so the space must be read at the directory
        // named and not at the drive's root.
        ASSERT_EQ(dos_path_free_space("C:\\BIG", bytes), DOS_OK);
        EXPECT_EQ(bytes, expected) << "the file system of the directory named";
    } else {
        // Other programs may write to a shared file system between the two readings, so 64 MiB of
        // difference is allowed.
        EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(expected), 64.0 * (1 << 20));
    }
}

}  // namespace
