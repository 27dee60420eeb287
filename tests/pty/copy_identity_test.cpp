// The real program copies the file it found and asked about, never one made
// under its name while the question waited: that is the copy error, and the
// run goes on to the next file.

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

constexpr const char* COPY_ERROR = "Copy error!, file not copied to:";
constexpr const char* CRLF = "\r\n";

class CopyIdentity : public FileFlows {
  protected:
    void TearDown() override {
        session.reset();
        image.reset();
    }

    // A COPY of C:\ to D:\ with individual confirmation: at a.txt's question
    // it is removed and made anew with the same size and date, then both
    // files are answered Y.
    void copy_with_a_file_made_anew_at_the_question() {
        ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "found"));
        ASSERT_NO_FATAL_FAILURE(file(c_drive / "b.txt", "next"));
        ASSERT_NO_FATAL_FAILURE(start(home));
        ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
        ASSERT_NO_FATAL_FAILURE(answer("y", COPY_QUESTION));

        ASSERT_NO_FATAL_FAILURE(wait_for_question(0, "C:\\a.txt", COPY_QUESTION));
        struct stat found {};
        ASSERT_EQ(::stat((c_drive / "a.txt").c_str(), &found), 0);
        fs::remove(c_drive / "a.txt");
        ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "anew!"));
        struct stat made {};
        ASSERT_EQ(::stat((c_drive / "a.txt").c_str(), &made), 0);
        RecordProperty("inode", made.st_ino == found.st_ino ? "reused" : "a new number");
        session->send_key("y");
        ASSERT_NO_FATAL_FAILURE(wait_for_question(3, "C:\\b.txt", COPY_QUESTION));
        session->send_key("y");
        ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
        EXPECT_EQ(run_lines(), (std::vector<std::string>{"C:\\a.txt", COPY_ERROR, "D:\\a.txt",
                                                         "C:\\b.txt", "copied to:", "D:\\b.txt"}))
            << session->dump();
        session->send_key("x");
        ASSERT_NO_FATAL_FAILURE(leave_program());

        EXPECT_FALSE(fs::exists(d_drive / "a.txt"));
        EXPECT_EQ(file_bytes(d_drive / "b.txt"), "next");
        EXPECT_EQ(file_bytes(c_drive / "a.txt"), "anew!");
        const std::string log = file_bytes(home / "COPY_LOG.DWR");
        const std::size_t records = log.find("\r\n\r\n");
        ASSERT_NE(records, std::string::npos) << log;
        EXPECT_EQ(log.substr(records + 4), std::string("C:\\a.txt") + COPY_ERROR + CRLF +
                                               "D:\\a.txt" + CRLF + CRLF + "C:\\b.txt" + CRLF +
                                               "copied to:" + CRLF + "D:\\b.txt" + CRLF + CRLF);
    }

    std::optional<small_inode_image::Mounted> image;
};

TEST_F(CopyIdentity, a_source_made_anew_at_its_question_is_a_copy_error) {
    copy_with_a_file_made_anew_at_the_question();
}

// Where the file system keeps no birth time the new file gets the found
// one's inode number at once.
TEST_F(CopyIdentity, on_small_inodes_a_source_made_anew_at_its_question_is_a_copy_error) {
    const fs::path img = tree.path() / "img";
    image.emplace(tree.path() / "ext4.img", img);
    if (!image->refused().empty()) GTEST_SKIP() << image->refused();
    c_drive = img / "c";
    d_drive = img / "d";
    fs::create_directories(c_drive);
    fs::create_directories(d_drive);
    copy_with_a_file_made_anew_at_the_question();
}

}  // namespace
