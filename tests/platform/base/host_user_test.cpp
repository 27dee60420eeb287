/*
 * Checks that DOS file attributes and deletes follow what the current host user may do with a
 * file, not just its mode bits. The fixture maps drive C: onto a temporary tree. The tests,
 * started as root, make files with chosen owners and modes, then repeat the DOS calls through
 * run_unprivileged to see the answers an ordinary user gets. Without root they skip, since they
 * could not give files to other owners.
 */
#include "platform/base/host_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t ROOT = 0;

class HostUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string message;
        ASSERT_EQ(dos_drives_configure(("C=" + tree.root()).c_str(), tree.root(), message), 0)
            << message;
    }
    void TearDown() override {
        // The drive mapping lives outside the fixture and would outlast it, so it is replaced
        // here, before the tree member is destroyed.
        std::string message;
        dos_drives_configure(nullptr, fs::current_path().string(), message);
    }
    int attributes_of(const std::string& name) {
        int attributes = 0;
        EXPECT_EQ(dos_get_attributes("C:\\" + name, attributes), 0) << name;
        return attributes;
    }

    TempTree tree{"dw_user_"};
};

TEST_F(HostUserTest, a_file_the_user_may_not_write_is_read_only_to_them) {
    if (::geteuid() != ROOT) GTEST_SKIP() << "files of other users need root to make";
    struct Case {
        const char* name;
        bool users_own;  // else root's, group root
        bool users_group;
        mode_t mode;
        bool read_only;  // to the unprivileged user
        bool read_only_to_root;
    };
    const Case cases[] = {
        {"mine_644", true, true, 0644, false, false},
        {"mine_444", true, true, 0444, true, true},
        {"roots_644", false, false, 0644, true, false},
        {"roots_666", false, false, 0666, false, false},
        {"roots_664", false, false, 0664, true, false},
        // The group's bits decide for a member, even when others may write.
        {"group_646", false, true, 0646, true, false},
        {"group_664", false, true, 0664, false, false},
        {"roots_444", false, false, 0444, true, true},
    };
    ASSERT_TRUE(hand_to_unprivileged(tree.root()));
    for (const Case& c : cases) {
        tree.file(c.name);
        const uid_t owner = c.users_own ? unprivileged_uid() : ROOT;
        const gid_t group = c.users_group ? unprivileged_gid() : ROOT;
        ASSERT_EQ(::chown(tree.path(c.name).c_str(), owner, group), 0) << c.name;
        ASSERT_EQ(::chmod(tree.path(c.name).c_str(), c.mode), 0) << c.name;
        // Root passes the host's write checks whatever the mode, so asking the host for access
        // would make no file read-only. The owner's write bit decides instead: roots_644 is
        // writable to root but read-only to the user, and mine_444 is read-only to both.
        EXPECT_EQ((attributes_of(c.name) & ATTRIBUTE_READ_ONLY) != 0, c.read_only_to_root)
            << c.name << ": root sees the owner's bit only";
    }
    // The same files are asked about again under the other user, so a changed answer comes from
    // the user and not from the file.
    EXPECT_TRUE(run_unprivileged([&] {
        for (const Case& c : cases) {
            EXPECT_EQ((attributes_of(c.name) & ATTRIBUTE_READ_ONLY) != 0, c.read_only) << c.name;
        }
    }));
}

TEST_F(HostUserTest, a_delete_of_a_file_the_user_may_not_write_is_refused) {
    if (::geteuid() != ROOT) GTEST_SKIP() << "files of other users need root to make";
    tree.file("mine.txt");
    ASSERT_TRUE(hand_to_unprivileged(tree.root()));
    // On a POSIX host, removing a file needs write permission on its folder, not on the file. With
    // the folder open to everyone the host itself would allow both deletes, so the refusal has to
    // come from dos_delete looking at the file.
    ASSERT_EQ(::chmod(tree.root().c_str(), 0777), 0);
    // Made after the tree is handed over, so that root stays its owner. With mode 0644 the other
    // user may read it but not write it.
    tree.file("roots.txt", "root's own");
    ASSERT_EQ(::chmod(tree.path("roots.txt").c_str(), 0644), 0);
    EXPECT_TRUE(run_unprivileged([&] {
        EXPECT_EQ(dos_delete("C:\\roots.txt"), DOS_ACCESS_DENIED);
        EXPECT_EQ(dos_delete("C:\\mine.txt"), 0);
    }));
    EXPECT_EQ(tree.content("roots.txt"), "root's own");
    EXPECT_FALSE(tree.exists("mine.txt"));
}

}  // namespace
