// The real program deletes the file it found and asked about, never one put
// under its name while the question waited.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"
#include "support/pty_harness.h"
#include "support/small_inode_image.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* DENIED = "FILE NOT DELETED!  ACCESS DENIED";
constexpr const char* CRLF = "\r\n";

class DeleteIdentity : public FileFlows {
  protected:
    // Lies under the same temporary tree as the drive, so a rename from here replaces the file
    // there in one step.
    fs::path elsewhere = tree.path() / "elsewhere";

    void TearDown() override {
        session.reset();
        image.reset();
    }
    // Drives C: and D: on an ext4 of 128-byte inodes; the reason when the
    // machine does not allow it.
    std::string drives_on_small_inodes() {
        const fs::path img = tree.path() / "img";
        image.emplace(tree.path() / "ext4.img", img);
        if (!image->refused().empty()) return image->refused();
        c_drive = img / "c";
        d_drive = img / "d";
        fs::create_directories(c_drive);
        fs::create_directories(d_drive);
        return "";
    }
    std::optional<small_inode_image::Mounted> image;

    // A DELETE of every file of C:\ with individual confirmation, up to the
    // first file's question.
    void delete_with_confirmation() {
        ASSERT_NO_FATAL_FAILURE(delete_to_source_drives());
        ASSERT_NO_FATAL_FAILURE(source_c_everything(" DELETE FROM ", "DELETE operation to be"));
        ASSERT_NO_FATAL_FAILURE(answer("Enter", SUMMARY_QUESTION));
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
        ASSERT_NO_FATAL_FAILURE(answer("y", DELETE_QUESTION));
    }
};

TEST_F(DeleteIdentity, a_file_renamed_over_the_asked_one_survives_and_the_next_is_deleted) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "found"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "b.txt", "next"));
    ASSERT_NO_FATAL_FAILURE(file(elsewhere / "other.txt", "the replacement, never shown"));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_with_confirmation());

    ASSERT_NO_FATAL_FAILURE(wait_for_question(0, "C:\\a.txt", DELETE_QUESTION));
    fs::rename(elsewhere / "other.txt", c_drive / "a.txt");
    session->send_key("y");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(2, "C:\\b.txt", DELETE_QUESTION));
    EXPECT_EQ(run_line(1), DENIED) << session->dump();
    session->send_key("y");
    ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    EXPECT_EQ(run_lines(),
              (std::vector<std::string>{"C:\\a.txt", DENIED, "C:\\b.txt", "File Deleted"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_EQ(file_bytes(c_drive / "a.txt"), "the replacement, never shown");
    EXPECT_FALSE(fs::exists(c_drive / "b.txt"));
    const std::string log = file_bytes(home / "DEL_LOG.DWR");
    const std::size_t records = log.find("\r\n\r\n");
    ASSERT_NE(records, std::string::npos) << log;
    EXPECT_EQ(log.substr(records + 4), std::string("C:\\a.txt") + CRLF + DENIED + CRLF + CRLF +
                                           "C:\\b.txt" + CRLF + "File deleted!" + CRLF + CRLF);
}

// Where the file system keeps no birth time the new file gets the found
// one's inode number at once, and with the same size and modification
// time it differs only in its change time and generation; it survives.
TEST_F(DeleteIdentity, on_small_inodes_a_file_made_anew_at_the_question_survives) {
    if (const std::string refused = drives_on_small_inodes(); !refused.empty()) {
        GTEST_SKIP() << refused;
    }
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "found"));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_with_confirmation());

    ASSERT_NO_FATAL_FAILURE(wait_for_question(0, "C:\\a.txt", DELETE_QUESTION));
    struct stat found {};
    ASSERT_EQ(::stat((c_drive / "a.txt").c_str(), &found), 0);
    fs::remove(c_drive / "a.txt");
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "anew!"));
    struct stat made {};
    ASSERT_EQ(::stat((c_drive / "a.txt").c_str(), &made), 0);
    RecordProperty("inode", made.st_ino == found.st_ino ? "reused" : "a new number");
    session->send_key("y");
    ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    EXPECT_EQ(run_lines(), (std::vector<std::string>{"C:\\a.txt", DENIED})) << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_EQ(file_bytes(c_drive / "a.txt"), "anew!");
}

}  // namespace
