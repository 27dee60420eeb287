// Who may read and write a file a COPY replaced, proven as another user, and
// what of the old file the copy carries.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "platform/dos/dos_copy.h"
#include "support/access_lists.h"
#include "support/unprivileged.h"

namespace {

using namespace engine_test;

// The permission bits as both an ACL entry and one octal digit of a mode hold them: 4 for read, 2
// for write.
constexpr unsigned R = 4, RW = 6;
// Permitted: the right to bind a low port; no effective bit.
const std::string CAPABILITY(
    "\x00\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00",
    20);

// The tests run as root to set up owners, ACLs and attributes, then judge the result by opening
// the copy as an unprivileged user, since root's own opens pass over permission bits. Each test
// asks unsupported() first and skips where that proof cannot be made.
class ReplacedAccessTest : public EngineTest {
  protected:
    void TearDown() override {
        // The clone call outlives a single test, so it is put back even when an assertion ended
        // the test early.
        set_clone_call(nullptr);
        EngineTest::TearDown();
    }
    void SetUp() override {
        EngineTest::SetUp();
        // The unprivileged user must reach the files to be kept out by their own bits.
        for (const char* relative : {"", "c", "d"})
            ASSERT_EQ(::chmod(path(relative).c_str(), 0755), 0) << relative;
    }

    // Why the test cannot run here, or "".
    std::string unsupported() {
        if (::geteuid() != 0) return "another user's access is proven as root";
        file("probe");
        const std::string probe = path("probe");
        // The probe has an entry for a named user, as the tests' own ACLs do, and such an ACL must
        // also have a mask entry to be valid.
        const bool acls = set_acl(probe, ACCESS_ACL,
                                  {{ACL_USER_OBJ, RW},
                                   {ACL_USER, R, unprivileged_uid()},
                                   {ACL_GROUP_OBJ, R},
                                   {ACL_MASK, R},
                                   {ACL_OTHER, 0}}) == 0;
        // Both probes are made before either result is judged, so the probe file is removed on
        // each path that created it.
        const bool attributes = set_attribute(probe, "user.probe", "1") == 0;
        ::unlink(probe.c_str());
        if (!acls) return "the test directory's file system keeps no ACLs";
        if (!attributes) return "the test directory's file system keeps no user attributes";
        return "";
    }

    // Whether the unprivileged user may open the file so, as expected.
    ::testing::AssertionResult opens_unprivileged(const std::string& relative, int flags,
                                                  bool expected) {
        const std::string host = path(relative);
        // The check is a real open() under the other user's identity, so mode, ACL entry and mask
        // all take part. The flags passed here neither create nor truncate, so the copy's content
        // stays as it was.
        return run_unprivileged([&] {
            const int fd = ::open(host.c_str(), flags | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            EXPECT_EQ(fd >= 0, expected) << host << " flags " << flags;
        });
    }
};

struct Attribute {
    const char* name;
    std::string value;
    bool carried;
};

// One row: the source and the old file as set up, then what the copy must look like. In these rows
// the expected mode is the old mode less the read bits the source lacks: old 0660 with source 0600
// gives 0620, old 0644 with source 0600 gives 0600.
struct Case {
    const char* label;
    mode_t source;
    mode_t old;
    std::vector<AclEntry> old_acl;  // none when empty
    gid_t old_group;
    bool default_acl;  // the directory gives new files an ACL letting the user in
    mode_t umask;
    std::optional<Attribute> attribute;
    // The outcome.
    mode_t mode;
    // What the user can really do, after the mask. With an entry of RW under mode 0620 the mask is
    // write alone, so reads is false and writes is true.
    bool reads, writes;  // for the unprivileged user
    // The entry as stored, before the mask. 0 is a real entry that denies the user, hence -1 for
    // no ACL.
    int user_entry;      // that user's entry in the copy's ACL; -1: no ACL
};

TEST_F(ReplacedAccessTest, the_copy_or_clone_keeps_who_may_read_and_write_the_old_file) {
    if (const std::string why = unsupported(); !why.empty()) GTEST_SKIP() << why;
    const uid_t user = unprivileged_uid();
    const gid_t group = unprivileged_gid();
    // The user's own entry in an ACL that gives the owner read and write.
    const auto user_acl = [&](unsigned perm, unsigned mask, unsigned other) {
        return std::vector<AclEntry>{{ACL_USER_OBJ, RW},
                                     {ACL_USER, perm, user},
                                     {ACL_GROUP_OBJ, R},
                                     {ACL_MASK, mask},
                                     {ACL_OTHER, other}};
    };
    const Attribute note{"user.dw_note", "kept", true};
    const Attribute capability{"security.capability", CAPABILITY, false};
    // clang-format off
    const Case cases[] = {
        // source, old, old_acl, old_group, default_acl, umask, attribute;
        // mode, reads, writes, user_entry
        {"an ACL that keeps the user out",
         0644, 0644, user_acl(0, R, R),   0,     false, 022, {},         0644, false, false, 0},
        {"an ACL that lets the user read and write",
         0644, 0660, user_acl(RW, RW, 0), 0,     false, 022, {},         0660, true,  true,  RW},
        {"the same from a private source: the mask takes the read",
         0600, 0660, user_acl(RW, RW, 0), 0,     false, 022, {},         0620, false, true,  RW},
        {"a private source over a file the ACL lets the user read",
         0600, 0644, user_acl(R, R, R),   0,     false, 022, {},         0600, false, false, R},
        {"no ACL, in a directory whose default ACL lets the user in",
         0644, 0660, {},                  0,     true,  022, {},         0660, false, false, -1},
        {"a group-shared file under umask 077",
         0664, 0664, {},                  group, false, 077, {},         0664, true,  true,  -1},
        {"a private source over a readable file",
         0600, 0644, {},                  0,     false, 022, {},         0600, false, false, -1},
        {"a user attribute",
         0644, 0644, {},                  0,     false, 022, note,       0644, true,  false, -1},
        {"a program's capability",
         0755, 0755, {},                  0,     false, 022, capability, 0755, true,  false, -1},
    };
    // clang-format on
    for (const bool cloned : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(cloned ? "cloned" : "copied");
            fresh();
            set_clone_call(cloned ? clone_by_hand : nullptr);
            // Reset for each row, so that the count checked after the walk shows whether this copy
            // went through the clone call.
            hand_clones = 0;
            file("c/f.txt", "new");
            ASSERT_EQ(::chmod(path("c/f.txt").c_str(), c.source), 0);
            file("d/f.txt", "old");
            // The owner is set before the attribute because on Linux a chown removes a file's
            // capability.
            ASSERT_EQ(::chown(path("d/f.txt").c_str(), 0, c.old_group), 0);
            ASSERT_EQ(::chmod(path("d/f.txt").c_str(), c.old), 0);
            if (!c.old_acl.empty()) {
                // The ACL follows the chmod: once an ACL is there, a chmod changes its mask
                // instead of the owning group's entry.
                ASSERT_EQ(set_acl(path("d/f.txt"), ACCESS_ACL, c.old_acl), 0);
            }
            if (c.default_acl) {
                // The old file already exists and takes nothing from a default ACL; it affects
                // files created in the directory from here on. A copy that lets the user in would
                // have picked it up from there.
                ASSERT_EQ(set_acl(path("d"), DEFAULT_ACL,
                                  {{ACL_USER_OBJ, RW},
                                   {ACL_USER, RW, user},
                                   {ACL_GROUP_OBJ, R},
                                   {ACL_MASK, RW},
                                   {ACL_OTHER, 0}}),
                          0);
            }
            if (c.attribute) {
                const int error =
                    set_attribute(path("d/f.txt"), c.attribute->name, c.attribute->value);
                if (error == EPERM || error == ENOTSUP) {
                    std::cout << "[ SKIPPED  ] " << c.label << ": only a privileged process sets "
                              << c.attribute->name << " here\n";
                    // Just this row is left out; the others still run.
                    continue;
                }
                ASSERT_EQ(error, 0);
            }
            ASSERT_EQ(mode_of("d/f.txt") & 07777, c.old) << "the fixture's own mode";
            set_up_copy();
            // The umask covers the walk alone, so the files of the setup do not depend on it.
            const mode_t saved = ::umask(c.umask);
            walk();
            ::umask(saved);

            // Without a copy the checks below would describe the old file, so the test stops here.
            ASSERT_EQ(window_line(1), "copied to:") << window_lines();
            EXPECT_EQ(content("d/f.txt"), "new");
            EXPECT_EQ(hand_clones, cloned ? 1 : 0);
            EXPECT_EQ(mode_of("d/f.txt") & 07777, c.mode) << std::oct << mode_of("d/f.txt");
            EXPECT_TRUE(opens_unprivileged("d/f.txt", O_RDONLY, c.reads)) << "read";
            EXPECT_TRUE(opens_unprivileged("d/f.txt", O_WRONLY, c.writes)) << "write";
            const std::optional<std::vector<AclEntry>> acl = acl_of(path("d/f.txt"));
            if (c.user_entry < 0) {
                EXPECT_FALSE(acl.has_value()) << "an ACL the old file did not have";
            } else if (!acl) {
                ADD_FAILURE() << "the old file's ACL is not kept";
            } else {
                std::vector<AclEntry> named;
                for (const AclEntry& entry : *acl) {
                    // The owner, mask and others entries are already covered by the mode check;
                    // the named ones do not show in a mode.
                    if (entry.tag == ACL_USER || entry.tag == ACL_GROUP) named.push_back(entry);
                }
                EXPECT_EQ(
                    named,
                    (std::vector<AclEntry>{{ACL_USER, static_cast<unsigned>(c.user_entry), user}}));
            }
            if (c.attribute) {
                EXPECT_EQ(attribute_of(path("d/f.txt"), c.attribute->name).has_value(),
                          c.attribute->carried);
            }
            // The directory must hold the one file and nothing left over from the replacement.
            EXPECT_EQ(names_in(path("d")), std::vector<std::string>{"f.txt"});
        }
    }
}

// The usual case: a user replacing a file of their own that they share.
TEST_F(ReplacedAccessTest, a_users_copy_over_their_own_shared_file_keeps_its_acl_and_attribute) {
    if (const std::string why = unsupported(); !why.empty()) GTEST_SKIP() << why;
    // An ACL stores a bare number, so no account with this id has to exist.
    constexpr uid_t COLLEAGUE = 4242;
    const std::vector<AclEntry> shared = {{ACL_USER_OBJ, RW},
                                          {ACL_USER, RW, COLLEAGUE},
                                          {ACL_GROUP_OBJ, R},
                                          {ACL_MASK, RW},
                                          {ACL_OTHER, 0}};
    file("c/f.txt", "new");
    file("d/f.txt", "old");
    // The tree changes hands before the ACL and the attribute are set, so these are put on a file
    // that already belongs to the user.
    ASSERT_TRUE(hand_to_unprivileged(root));
    ASSERT_EQ(set_acl(path("d/f.txt"), ACCESS_ACL, shared), 0);
    ASSERT_EQ(set_attribute(path("d/f.txt"), "user.dw_note", "kept"), 0);
    const auto as_the_owner = [&] {
        set_up_copy();
        walk();
        EXPECT_EQ(window_line(1), "copied to:") << window_lines();
    };
    // The copy itself runs as the owner, without root's rights; the checks after it are made as
    // root again.
    EXPECT_TRUE(run_unprivileged(as_the_owner));

    EXPECT_EQ(content("d/f.txt"), "new");
    // The middle digit is the ACL's mask, RW, and not the owning group's entry, which is R.
    EXPECT_EQ(mode_of("d/f.txt") & 07777, 0660u);
    EXPECT_EQ(acl_of(path("d/f.txt")), std::optional<std::vector<AclEntry>>(shared));
    EXPECT_EQ(attribute_of(path("d/f.txt"), "user.dw_note"), std::optional<std::string>("kept"));
    struct stat copy {};
    ASSERT_EQ(::stat(path("d/f.txt").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_uid, unprivileged_uid());
    EXPECT_EQ(copy.st_gid, unprivileged_gid());
}

}  // namespace
