// The real program's tree walk: a directory it may not enter is named on the
// screen and in the log while the rest is copied, and a tree deeper than the
// files a process may hold open is copied whole.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"
#include "support/pty_harness.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* CRLF = "\r\n";
constexpr const char* SETPRIV = "/usr/bin/setpriv";
constexpr const char* PRLIMIT = "/usr/bin/prlimit";

// The log's records after its date line and the empty line below it.
std::string records_of(const std::string& log) {
    const std::size_t at = log.find("\r\n\r\n");
    return at == std::string::npos ? "no header: [" + log + "]" : log.substr(at + 4);
}

class WalkReach : public FileFlows {
  protected:
    // The drives, with the program on them run by argv_prefix before it.
    void start_through(const std::vector<std::string>& argv_prefix) {
        PtyOptions options = program_on_drives(c_drive, d_drive, home, home);
        options.argv.insert(options.argv.begin(), argv_prefix.begin(), argv_prefix.end());
        ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    }
    // A COPY of C:\ and every directory below it to D:\, no question per
    // file, to its final pause.
    void copy_tree() {
        ASSERT_NO_FATAL_FAILURE(copy_to_summary({"i"}));
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
        session->send_key("n");
        ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    }
};

TEST_F(WalkReach, a_directory_the_user_may_not_enter_is_named_and_the_rest_is_copied) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "top"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "LOCKED" / "inside.txt", "out of reach"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "SUB" / "b.txt", "below"));
    ASSERT_TRUE(hand_to_unprivileged(tree.path().string()));
    ASSERT_EQ(chmod((c_drive / "LOCKED").c_str(), 0), 0);
    // As root the program would read the locked directory: it is started as
    // the unprivileged user instead.
    std::vector<std::string> as_user;
    if (geteuid() == 0) {
        if (access(SETPRIV, X_OK) != 0) GTEST_SKIP() << "no setpriv to start the program as a user";
        as_user = {SETPRIV, "--reuid=" + std::to_string(unprivileged_uid()),
                   "--regid=" + std::to_string(unprivileged_gid()), "--clear-groups", "--"};
    }
    ASSERT_NO_FATAL_FAILURE(start_through(as_user));
    ASSERT_NO_FATAL_FAILURE(copy_tree());

    EXPECT_EQ(run_lines(), (std::vector<std::string>{"C:\\a.txt", "copied to:", "D:\\a.txt",
                                                     "C:\\LOCKED", "Directory could not be read",
                                                     "C:\\SUB\\b.txt", "copied to:", "D:\\b.txt"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_EQ(file_bytes(d_drive / "a.txt"), "top");
    EXPECT_EQ(file_bytes(d_drive / "b.txt"), "below");
    EXPECT_FALSE(fs::exists(d_drive / "inside.txt"));
    EXPECT_EQ(records_of(file_bytes(home / "COPY_LOG.DWR")),
              std::string("C:\\a.txt") + CRLF + "copied to:" + CRLF + "D:\\a.txt" + CRLF + CRLF +
                  "C:\\LOCKED" + CRLF + "Directory could not be read" + CRLF + CRLF +
                  "C:\\SUB\\b.txt" + CRLF + "copied to:" + CRLF + "D:\\b.txt" + CRLF + CRLF);
    chmod((c_drive / "LOCKED").c_str(), 0755);
}

TEST_F(WalkReach, a_tree_of_120_levels_is_copied_whole_under_an_open_file_limit_of_64) {
    if (access(PRLIMIT, X_OK) != 0) GTEST_SKIP() << "no prlimit to start the program under a limit";
    constexpr int LEVELS = 120;
    fs::path level = c_drive;
    for (int at = 1; at <= LEVELS; ++at) {
        level /= "d";
        char name[24];
        std::snprintf(name, sizeof name, "F%03d.TXT", at);
        ASSERT_NO_FATAL_FAILURE(file(level / name, "level " + std::to_string(at)));
    }
    // Soft and hard alike, as `ulimit -n 64` sets them: raising the soft one
    // gains nothing.
    ASSERT_NO_FATAL_FAILURE(start_through({PRLIMIT, "--nofile=64:64", "--"}));
    ASSERT_NO_FATAL_FAILURE(copy_tree());
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    for (int at = 1; at <= LEVELS; ++at) {
        char name[24];
        std::snprintf(name, sizeof name, "F%03d.TXT", at);
        EXPECT_EQ(file_bytes(d_drive / name), "level " + std::to_string(at)) << name;
    }
    const std::string log = file_bytes(home / "COPY_LOG.DWR");
    EXPECT_EQ(log.find("could not"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could Not"), std::string::npos) << log;
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

}  // namespace
