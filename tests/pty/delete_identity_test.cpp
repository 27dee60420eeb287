// The real program deletes the file it found and asked about, never one put
// under its name while the question waited.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int STATUS_AFTER_EXIT = 1;
// The run window's interior: screen rows 6-18, columns 7-72.
constexpr int RUN_WINDOW_FIRST_ROW = 6, RUN_WINDOW_LINES = 13;
constexpr int RUN_WINDOW_COLUMN = 7, RUN_WINDOW_COLUMNS = 66;
constexpr int HELP_ROW = 24;
constexpr int QUESTION_ROW = 21;

constexpr const char* DELETE_QUESTION = " DELETE THE ABOVE FILE? ";
constexpr const char* END_HELP = "Press ESC to reselect.";
constexpr const char* DENIED = "FILE NOT DELETED!  ACCESS DENIED";
constexpr const char* CRLF = "\r\n";

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class DeleteIdentity : public ::testing::Test {
  protected:
    TempDir tree;
    fs::path c_drive = tree.path() / "c";
    fs::path d_drive = tree.path() / "d";
    fs::path home = tree.path() / "home";
    fs::path elsewhere = tree.path() / "elsewhere";
    std::unique_ptr<PtySession> session;

    void SetUp() override {
        fs::create_directories(d_drive);
        fs::create_directories(home);
    }

    void wait_for(std::string_view text, int row = -1) {
        ASSERT_TRUE(session->wait_for_text(row, text)) << "waiting for \"" << text << "\"\n"
                                                       << session->dump();
    }
    void answer(std::string_view key, std::string_view then_shown) {
        session->send_key(key);
        ASSERT_NO_FATAL_FAILURE(wait_for(then_shown));
    }
    std::string run_line(int line) const {
        std::string text;
        for (int col = RUN_WINDOW_COLUMN; col < RUN_WINDOW_COLUMN + RUN_WINDOW_COLUMNS; ++col)
            text += session->cell(RUN_WINDOW_FIRST_ROW + line, col).text;
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::vector<std::string> run_lines() const {
        std::vector<std::string> lines;
        for (int line = 0; line < RUN_WINDOW_LINES; ++line)
            lines.push_back(run_line(line));
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }
    // The question for the file shown at the window's line.
    void wait_for_question(int line, const std::string& path) {
        ASSERT_TRUE(session->wait_until([&] {
            return run_line(line) == path &&
                   session->row_text_full(QUESTION_ROW).find(DELETE_QUESTION) != std::string::npos;
        })) << path
            << session->dump();
    }
    // A DELETE of every file of C:\ with individual confirmation, up to the
    // first file's question.
    void delete_with_confirmation() {
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " LAST CHOICE "));
        ASSERT_NO_FATAL_FAILURE(answer("d", "Do you want to continue? Y/N"));
        ASSERT_NO_FATAL_FAILURE(answer("y", " DELETE OPTIONS "));
        session->send_key("n");
        session->send_key("F1");
        ASSERT_NO_FATAL_FAILURE(wait_for(" DELETE FROM "));
        session->send_key("c");
        ASSERT_NO_FATAL_FAILURE(answer("F1", "DELETE operation to be"));
        ASSERT_NO_FATAL_FAILURE(answer("Enter", "Please enter File/Directory name"));
        ASSERT_NO_FATAL_FAILURE(answer("Enter", "Continue? Y/N"));
        ASSERT_NO_FATAL_FAILURE(answer("y", " Individual Confirmation of the"));
        ASSERT_NO_FATAL_FAILURE(answer("y", DELETE_QUESTION));
    }
};

TEST_F(DeleteIdentity, a_file_renamed_over_the_asked_one_survives_and_the_next_is_deleted) {
    write_file(c_drive / "a.txt", "found");
    write_file(c_drive / "b.txt", "next");
    write_file(elsewhere / "other.txt", "the replacement, never shown");
    session = std::make_unique<PtySession>(program_on_drives(c_drive, d_drive, home, home));
    ASSERT_NO_FATAL_FAILURE(start_main_menu(*session));
    const std::vector<std::string> main_screen = session->snapshot();
    ASSERT_NO_FATAL_FAILURE(delete_with_confirmation());

    ASSERT_NO_FATAL_FAILURE(wait_for_question(0, "C:\\a.txt"));
    fs::rename(elsewhere / "other.txt", c_drive / "a.txt");
    session->send_key("y");
    ASSERT_NO_FATAL_FAILURE(wait_for_question(2, "C:\\b.txt"));
    EXPECT_EQ(run_line(1), DENIED) << session->dump();
    session->send_key("y");
    ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    EXPECT_EQ(run_lines(),
              (std::vector<std::string>{"C:\\a.txt", DENIED, "C:\\b.txt", "File Deleted"}))
        << session->dump();
    session->send_key("x");
    ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
        << session->dump();
    session->send_key("Esc");
    ASSERT_NO_FATAL_FAILURE(wait_for(" EXIT DISKWRANGLER? "));
    session->send_key("y");
    EXPECT_EQ(session->wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session->dump();

    EXPECT_EQ(file_bytes(c_drive / "a.txt"), "the replacement, never shown");
    EXPECT_FALSE(fs::exists(c_drive / "b.txt"));
    const std::string log = file_bytes(home / "DEL_LOG.DWR");
    const std::size_t records = log.find("\r\n\r\n");
    ASSERT_NE(records, std::string::npos) << log;
    EXPECT_EQ(log.substr(records + 4), std::string("C:\\a.txt") + CRLF + DENIED + CRLF + CRLF +
                                           "C:\\b.txt" + CRLF + "File deleted!" + CRLF + CRLF);
}

}  // namespace
