/*
 * Runs test bodies through run_unprivileged, which executes them in a child process under
 * unprivileged ids and hands the outcome back as an assertion result. The tests check both sides
 * of that: what the child may no longer do, and that a failure, a throw or an early end in the
 * child reaches the parent as a failure with its text. Files the child must own are first passed
 * over with hand_to_unprivileged, so whatever is created after that call still belongs to the
 * parent's user. Started by root, the ids really change; started by another user they are that
 * user's own, and the expectations branch on this.
 */
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// Expected as both the user and the group id when the tests run as root.
constexpr uid_t NOBODY = 65534;

class UnprivilegedTest : public ::testing::Test {
  protected:
    std::string path(const std::string& relative) const { return tree.path(relative); }
    void file(const std::string& relative) { tree.file(relative, "x"); }

    TempTree tree{"dw_unpriv_"};
    // Initialised from tree, so it must stay declared after it: members are built in the order of
    // their declaration.
    const std::string root = tree.root();
};

TEST_F(UnprivilegedTest, the_child_holds_only_the_unprivileged_ids) {
    // Taken before the child exists, because inside it geteuid() already gives the lowered id.
    const bool as_root = ::geteuid() == 0;
    const uid_t uid = unprivileged_uid();
    const gid_t gid = unprivileged_gid();
    if (as_root) {
        EXPECT_EQ(uid, NOBODY);
        EXPECT_EQ(gid, NOBODY);
    } else {
        EXPECT_EQ(uid, ::geteuid());
        EXPECT_EQ(gid, ::getegid());
    }
    const auto unprivileged_checks = [&] {
        EXPECT_EQ(::getuid(), uid);
        EXPECT_EQ(::geteuid(), uid);
        EXPECT_EQ(::getgid(), gid);
        EXPECT_EQ(::getegid(), gid);
        // A process not started by root cannot drop its groups, so the count is checked for root
        // alone.
        if (as_root) {
            EXPECT_EQ(::getgroups(0, nullptr), 0) << "no supplementary groups left";
        }
        // This would succeed if the saved user id were still 0, so it shows that the real and
        // effective ids are not the only ones changed.
        EXPECT_NE(::setuid(0), 0) << "root may not be taken back";
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
}

TEST_F(UnprivilegedTest, supplementary_groups_are_given_up_too) {
    // Setting supplementary groups needs privilege, so another user could not even prepare this
    // case.
    if (::geteuid() != 0) GTEST_SKIP() << "only root drops anything";
    // The groups change in a child of its own: this process's must stay as they are.
    std::fflush(nullptr);
    const pid_t joiner = ::fork();
    ASSERT_GE(joiner, 0);
    if (joiner == 0) {
        // A group id that differs from the unprivileged one, joined only so that there is
        // something to give up.
        const gid_t extra = 4242;
        const auto unprivileged_checks = [] {
            EXPECT_EQ(::getgroups(0, nullptr), 0);
            EXPECT_NE(::setgid(4242), 0);
        };
        // The steps depend on each other from left to right: the group is joined, the count of 1
        // proves it, and only then does the body check that it is gone.
        const bool ok = ::setgroups(1, &extra) == 0 && ::getgroups(0, nullptr) == 1 &&
                        run_unprivileged(unprivileged_checks);
        // _exit does not flush stdio buffers, so this must come first. _exit is used so that the
        // forked copy of the test runner does not go on with the remaining tests.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(joiner, &status, 0), joiner);
    // The exit status means something only if the process ended by exiting, hence the order of the
    // two checks.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(UnprivilegedTest, a_private_file_is_read_in_the_child_only_by_its_owner) {
    ASSERT_TRUE(hand_to_unprivileged(root));
    file("secret");  // after the hand-over: owned by this process's user
    ASSERT_EQ(::chmod(path("secret").c_str(), 0600), 0);
    // Without root the child has the same user as the parent, so it owns the file and the open
    // must succeed.
    const bool owner = unprivileged_uid() == ::geteuid();
    const auto unprivileged_checks = [&] {
        const int fd = ::open(path("secret").c_str(), O_RDONLY);
        // Saved at once, since the assertions that follow may change errno.
        const int error = errno;
        if (owner) {
            EXPECT_GE(fd, 0);
        } else {
            EXPECT_EQ(fd, -1) << "a 0600 file of root's is read by the child";
            EXPECT_EQ(error, EACCES);
        }
        if (fd >= 0) ::close(fd);
        std::ofstream made(path("made"));
        EXPECT_TRUE(made << "y") << "the handed tree is the child's to write";
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
    // Unlike a change to memory, the file made by the child is visible to the parent.
    EXPECT_TRUE(fs::exists(path("made")));
}

TEST_F(UnprivilegedTest, the_whole_tree_is_handed_over_but_not_what_its_links_name) {
    fs::create_directories(path("outside"));
    file("outside/target");
    fs::create_directories(path("tree/sub/deeper"));
    file("tree/sub/deeper/leaf");
    file("tree/top");
    fs::create_symlink(path("outside/target"), path("tree/sub/link"));
    fs::create_directory_symlink(path("outside"), path("tree/dirlink"));
    // Mode 0 closes the directory to its owner, though not to root, who has to get through it to
    // reach the leaf.
    ASSERT_EQ(::chmod(path("tree/sub/deeper").c_str(), 0), 0);

    EXPECT_TRUE(hand_to_unprivileged(path("tree"))) << "a closed directory is handed too";
    // Opened again so that the lstat of the leaf below also works without root.
    ASSERT_EQ(::chmod(path("tree/sub/deeper").c_str(), 0755), 0);
    for (const char* relative : {"tree", "tree/sub", "tree/sub/deeper", "tree/sub/deeper/leaf",
                                 "tree/top", "tree/sub/link", "tree/dirlink"}) {
        struct stat entry {};
        // lstat looks at the link itself; stat would follow it and report the owner of the target.
        ASSERT_EQ(::lstat(path(relative).c_str(), &entry), 0) << relative;
        EXPECT_EQ(entry.st_uid, unprivileged_uid()) << relative;
        EXPECT_EQ(entry.st_gid, unprivileged_gid()) << relative;
    }
    // The empty name stands for the fixture's root, the parent of the tree that was handed over.
    for (const char* relative : {"", "outside", "outside/target"}) {
        struct stat entry {};
        ASSERT_EQ(::lstat(path(relative).c_str(), &entry), 0) << relative;
        EXPECT_EQ(entry.st_uid, ::geteuid()) << relative << " lies outside the tree";
    }

    EXPECT_EQ(hand_to_unprivileged(path("missing")), ::geteuid() != 0)
        << "only a root process has anything to do, and fails";
}

TEST_F(UnprivilegedTest, a_body_that_fails_throws_or_ends_early_is_a_failure) {
    struct Case {
        const char* why;
        std::function<void()> body;
        // Each of these texts must occur in the message of the result.
        std::vector<const char*> reported;
    };
    const Case cases[] = {
        {"a failed EXPECT",
         [] { EXPECT_EQ(1, 2) << "expect-marker"; },
         {"expect-marker", "exited with status 1"}},
        {"a failed ASSERT",
         [] {
             // A failed ASSERT returns from the lambda, so the abort after it is not reached and
             // the child ends with status 1, not signal 6.
             ASSERT_TRUE(false) << "assert-marker";
             std::abort();
         },
         {"assert-marker", "exited with status 1"}},
        {"a std::exception", [] { throw std::runtime_error("throw-marker"); }, {"throw-marker"}},
        {"any other throw", [] { throw 7; }, {"not a std::exception"}},
        {"an abort", [] { std::abort(); }, {"signal 6", "before the body finished"}},
        {"a failure, then a crash",
         [] {
             // Recorded before the crash, this failure must be reported together with the signal
             // that ended the child.
             ADD_FAILURE() << "before-crash-marker";
             std::abort();
         },
         {"before-crash-marker", "signal 6"}},
        {"a clean exit halfway", [] { ::_exit(0); }, {"status 0 before the body finished"}},
    };
    for (const Case& c : cases) {
        const ::testing::AssertionResult result = run_unprivileged(c.body);
        // The failures were raised in the child, so they do not count against this test; only the
        // returned result does.
        EXPECT_FALSE(result) << c.why;
        for (const char* text : c.reported) {
            EXPECT_NE(std::string(result.message()).find(text), std::string::npos)
                << c.why << " should report \"" << text << "\" in:\n"
                << result.message();
        }
    }
}

TEST_F(UnprivilegedTest, a_body_that_passes_is_a_success_and_changes_only_its_own_copy) {
    // The lambda captures this by reference, but the child works on its own copy of the memory, so
    // the parent still reads 0 afterwards.
    int value = 0;
    const auto unprivileged_checks = [&] {
        value = 1;
        SUCCEED();
        EXPECT_EQ(value, 1);
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
    EXPECT_EQ(value, 0) << "the child wrote its own memory";
    // A body without a single assertion passes as long as it reaches its end.
    EXPECT_TRUE(run_unprivileged([] {}));
}

}  // namespace
