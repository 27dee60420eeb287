// The real program's COPY over a file that is there: the copy keeps who may
// read and write it, and a copy the user may not give to the old file's
// owner is refused with the old file whole.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/access_lists.h"
#include "support/file_flows_fixture.h"
#include "support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

// Each test lays out a source file on C: and an older file of the same name on D:, sets owners,
// modes or ACLs, runs the program through its terminal screens, then compares what the disk holds
// with what was there before. One run is made as root and must replace the contents; the other is
// made as an unprivileged user and must change nothing. Both need root to prepare the files and
// are skipped without it. The disk is read after the program has been left, while the lines of the
// run window are checked at its final pause.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
constexpr unsigned R = 4, W = 2, RW = 6;
constexpr const char* CRLF = "\r\n";

// Uses lstat, so a symbolic link would be reported as itself. The struct starts zeroed: a path
// that cannot be read gives mode 0, which none of the modes expected here equals.
struct stat status_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// A COPY of C:\ alone to D:\, with no question for each file, to its end.
class ReplacedAccess : public FileFlows {
  protected:
    // Stops at the program's final pause, so that run_lines can still read the window; the caller
    // sends the key that leaves it.
    void copy_everything() {
        ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
        ASSERT_NO_FATAL_FAILURE(answer("n", END_HELP));
    }
};

TEST_F(ReplacedAccess,
       a_copy_over_a_shared_file_keeps_its_acl_and_attributes_and_the_log_its_bits) {
    if (::geteuid() != 0) GTEST_SKIP() << "an ACL for another user is set as root";
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "new"));
    ASSERT_EQ(::chmod((c_drive / "a.txt").c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(file(d_drive / "a.txt", "old"));
    const std::vector<AclEntry> shared = {{ACL_USER_OBJ, RW},
                                          {ACL_USER, RW, NOBODY},
                                          {ACL_GROUP_OBJ, R},
                                          {ACL_MASK, RW},
                                          {ACL_OTHER, 0}};
    // Either call failing skips the test, since without both there is nothing for the copy to
    // keep.
    if (set_acl(d_drive / "a.txt", ACCESS_ACL, shared) != 0 ||
        set_attribute(d_drive / "a.txt", "user.dw_note", "kept") != 0) {
        GTEST_SKIP() << "the test directory's file system keeps no ACLs or user attributes";
    }
    ASSERT_NO_FATAL_FAILURE(file(home / "COPY_LOG.DWR", "the last run's"));
    ASSERT_EQ(::chmod((home / "COPY_LOG.DWR").c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(start(home));

    ASSERT_NO_FATAL_FAILURE(copy_everything());
    EXPECT_EQ(run_lines(), (std::vector<std::string>{"C:\\a.txt", "copied to:", "D:\\a.txt"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_EQ(file_bytes(d_drive / "a.txt"), "new");
    // The private source takes the shared user's read away through the mask.
    EXPECT_EQ(status_of(d_drive / "a.txt").st_mode & 07777, 0620u);
    // With an ACL, the group digit of the mode is the mask, so 0620 means mask W. The entry for
    // NOBODY still says RW, but RW masked with W leaves only W. Entry 3 of the list is the mask;
    // the others must come back unchanged.
    std::vector<AclEntry> kept = shared;
    kept[3].perm = W;
    EXPECT_EQ(acl_of(d_drive / "a.txt"), std::optional<std::vector<AclEntry>>(kept));
    EXPECT_EQ(attribute_of(d_drive / "a.txt", "user.dw_note"), std::optional<std::string>("kept"));
    EXPECT_EQ(status_of(home / "COPY_LOG.DWR").st_mode & 07777, 0600u) << "the log stays private";
}

TEST_F(ReplacedAccess, another_users_copy_over_roots_file_is_a_copy_error_and_the_file_stays) {
    if (::geteuid() != 0) GTEST_SKIP() << "the copy is made as another user, which root starts";
    const fs::path setpriv = "/usr/bin/setpriv";
    if (!fs::exists(setpriv)) GTEST_SKIP() << setpriv << " is missing";
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "new"));
    ASSERT_NO_FATAL_FAILURE(file(d_drive / "a.txt", "root's"));
    // The iterator does not return the top directory itself, hence the separate chown after the
    // loop. The old file goes back to root only after that, or the loop would take it away again.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), NOBODY, NOGROUP), 0) << entry.path();
    ASSERT_EQ(::chown(tree.path().c_str(), NOBODY, NOGROUP), 0);
    // Anyone may write it; only root may give a new file to root.
    ASSERT_EQ(::chown((d_drive / "a.txt").c_str(), 0, NOGROUP), 0);
    ASSERT_EQ(::chmod((d_drive / "a.txt").c_str(), 0666), 0);
    const struct stat before = status_of(d_drive / "a.txt");
    PtyOptions options = program_on_drives(c_drive, d_drive, home, home);
    // The ids repeat NOBODY and NOGROUP as text and must change with them. Clearing the groups
    // keeps root's supplementary groups from the program.
    options.argv = {setpriv.string(), "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                    DW_BINARY};
    ASSERT_NO_FATAL_FAILURE(start(options));

    ASSERT_NO_FATAL_FAILURE(copy_everything());
    EXPECT_EQ(run_lines(), (std::vector<std::string>{
                               "C:\\a.txt", "Copy error!, file not copied to:", "D:\\a.txt"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    const struct stat after = status_of(d_drive / "a.txt");
    EXPECT_EQ(file_bytes(d_drive / "a.txt"), "root's");
    // A file written anew and renamed into place would have another inode number, even with equal
    // contents.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a copy";
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, NOGROUP);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(names_in(d_drive), std::vector<std::string>{"a.txt"}) << "no temporary left";
    // The first 28 bytes are left out and the rest must match to the end of the log, so an extra
    // entry fails too.
    EXPECT_EQ(file_bytes(home / "COPY_LOG.DWR").substr(28),
              std::string("C:\\a.txtCopy error!, file not copied to:") + CRLF + "D:\\a.txt" + CRLF +
                  CRLF);
}

}  // namespace
