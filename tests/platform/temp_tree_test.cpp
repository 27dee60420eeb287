/*
 * Checks a directory tree that is created by a constructor and deleted by a destructor. Tests of
 * the deletion end the object's life early, through an inner block or a reset pointer, and then
 * look at the disk. The deletion is tried against closed permissions, symbolic links and a mounted
 * file system.
 */
#include "support/temp_tree.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would report its own mode; the mask drops the file type and keeps
// permission, set-id and sticky bits. A failed lstat yields 0 because the struct starts zeroed.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(TempTree, is_made_under_the_temporary_directory_and_removed_with_its_contents) {
    std::string root;
    {
        const TempTree tree("dw_tree_test_");
        root = tree.root();
        EXPECT_EQ(fs::path(root).parent_path(), fs::temp_directory_path());
        EXPECT_EQ(fs::path(root).filename().string().rfind("dw_tree_test_", 0), 0u) << root;
        EXPECT_TRUE(fs::is_directory(root));
        EXPECT_EQ(tree.path(""), root);
        EXPECT_EQ(tree.path("a/b"), root + "/a/b");
        tree.file("a/b/c.txt", "bytes\0here");
        tree.file("empty", "");
        EXPECT_EQ(tree.directory("d/e"), root + "/d/e");
        EXPECT_TRUE(fs::is_directory(root + "/d/e"));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

TEST(TempTree, files_read_back_byte_for_byte_and_links_count_as_existing) {
    const TempTree tree("dw_tree_test_");
    // The explicit length keeps the embedded NUL; without it the string would end after "a".
    const std::string bytes("a\0b\r\n\xFF", 6);
    tree.file("deep/er/file.bin", bytes);
    EXPECT_EQ(tree.content("deep/er/file.bin"), bytes);
    EXPECT_EQ(tree.content("missing"), "");
    fs::create_symlink(tree.path("nowhere"), tree.path("dangling"));
    EXPECT_TRUE(tree.exists("deep/er/file.bin"));
    EXPECT_TRUE(tree.exists("deep"));
    EXPECT_TRUE(tree.exists("dangling")) << "a dangling link is there";
    EXPECT_FALSE(tree.exists("nowhere"));
}

TEST(TempTree, locked_directories_are_removed_by_an_ordinary_user_too) {
    // Root bypasses permission bits, so the locks below only test something when run as an
    // ordinary user.
    const auto unprivileged_checks = [] {
        std::string root;
        {
            const TempTree tree("dw_tree_test_");
            root = tree.root();
            tree.file("shut/inner/closed/leaf");
            tree.file("read_only/file");
            // Innermost first: once "shut" has mode 0, an ordinary user can no longer reach the
            // paths below it.
            ASSERT_EQ(::chmod(tree.path("shut/inner/closed").c_str(), 0), 0);
            ASSERT_EQ(::chmod(tree.path("shut/inner").c_str(), 0), 0);
            ASSERT_EQ(::chmod(tree.path("shut").c_str(), 0), 0);
            ASSERT_EQ(::chmod(tree.path("read_only").c_str(), 0555), 0);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(root))) << root;
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
}

TEST(TempTree, links_are_removed_and_never_followed) {
    const TempTree outside("dw_tree_test_outside_");
    outside.file("locked/kept.txt", "kept");
    ASSERT_EQ(::chmod(outside.path("locked").c_str(), 0500), 0);
    {
        const TempTree tree("dw_tree_test_");
        fs::create_directory_symlink(outside.path("locked"), tree.path("to_directory"));
        fs::create_symlink(outside.path("locked/kept.txt"), tree.path("to_file"));
        tree.directory("sub");
        // A removal that followed this link would walk back into the tree's own root.
        fs::create_directory_symlink(tree.root(), tree.path("sub/loop"));
    }
    EXPECT_EQ(mode_of(outside.path("locked")), 0500u) << "not opened up through the link";
    EXPECT_EQ(outside.content("locked/kept.txt"), "kept");
}

TEST(TempTree, a_file_system_still_mounted_inside_is_left_alone_and_fails_the_test) {
    // Held by pointer so that the destructor can run inside the failure-catching macro below.
    auto tree = std::make_unique<TempTree>("dw_tree_test_");
    const std::string root = tree->root();
    const std::string mounted = tree->directory("mounted");
    if (::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    tree->file("mounted/inside", "x");
    // Passes only if the destructor reports exactly one non-fatal failure containing this text.
    EXPECT_NONFATAL_FAILURE(tree.reset(), "is still mounted");
    EXPECT_TRUE(fs::exists(mounted + "/inside")) << "nothing of the mount was removed";
    ::umount2(mounted.c_str(), MNT_DETACH);
    // The tree object is gone and left its root behind, so the test deletes it after unmounting.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

TEST(TempTree, a_directory_that_cannot_be_made_throws) {
    EXPECT_THROW(TempTree("no_such_directory/dw_tree_test_"), std::runtime_error);
}

}  // namespace
