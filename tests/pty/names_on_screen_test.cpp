// Names in Polish, Russian and Chinese through the real program: in a UTF-8
// terminal each shows as the file system spells it, a wide character in two
// columns, the frames where they belong; in the C locale as they always did.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string LODZ =
    "\xC5\x81\xC3\xB3"
    "d\xC5\xBA.txt";
const std::string PRIVET = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt";
const std::string REPORT = "\xE5\xA0\xB1\xE5\x91\x8A.txt";
constexpr const char* VERTICAL = "\u2551";

class NamesOnScreen : public FileFlows {
  protected:
    void three_names() {
        for (const std::string& name : {LODZ, PRIVET, REPORT})
            ASSERT_NO_FATAL_FAILURE(file(c_drive / name, "x"));
        ASSERT_NO_FATAL_FAILURE(file(c_drive / "keep.doc", "kept"));
    }
    // A DELETE of C:\ with the pattern, without questions, to its final pause.
    void delete_txt(const std::string& pattern = "*.TXT", bool utf8 = true) {
        ASSERT_NO_FATAL_FAILURE(delete_to_source_drives());
        ASSERT_NO_FATAL_FAILURE(source_c_everything(" DELETE FROM ", "DELETE operation to be"));
        session->send(pattern);
        session->send_key("Enter");
        // Outside UTF-8 the frames are the terminal's own single lines.
        ASSERT_NO_FATAL_FAILURE(utf8 ? wait_for_summary() : wait_for(SUMMARY_QUESTION));
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
        session->send_key("n");
        ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    }
    void expect_run_window_frame() const {
        for (int line = 0; line < RUN_WINDOW_LINES; ++line) {
            const int row = RUN_WINDOW_FIRST_ROW + line;
            EXPECT_EQ(session->cell(row, RUN_WINDOW_COLUMN - 1).text, VERTICAL) << row;
            EXPECT_EQ(session->cell(row, RUN_WINDOW_COLUMN + RUN_WINDOW_COLUMNS).text, VERTICAL)
                << row << session->dump();
        }
    }
};

TEST_F(NamesOnScreen, a_delete_shows_each_name_as_the_file_system_spells_it) {
    ASSERT_NO_FATAL_FAILURE(three_names());
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_txt());

    EXPECT_EQ(run_lines(),
              (std::vector<std::string>{"C:\\" + LODZ, "File Deleted", "C:\\" + PRIVET,
                                        "File Deleted", "C:\\" + REPORT, "File Deleted"}))
        << session->dump();
    // Each wide character in two columns: ".txt" starts 4 columns after "C:\".
    const int row = RUN_WINDOW_FIRST_ROW + 4, name = RUN_WINDOW_COLUMN + 3;
    EXPECT_EQ(session->cell(row, name).text, "\xE5\xA0\xB1");
    EXPECT_EQ(session->cell(row, name + 1).text, "") << "the right half";
    EXPECT_EQ(session->cell(row, name + 2).text, "\xE5\x91\x8A");
    EXPECT_EQ(session->cell(row, name + 4).text, ".");
    EXPECT_EQ(session->cell(RUN_WINDOW_FIRST_ROW, name + 4).text, ".") << "\xC5\x81\xC3\xB3"
                                                                          "d\xC5\xBA";
    ASSERT_NO_FATAL_FAILURE(expect_run_window_frame());
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    for (const std::string& name : {LODZ, PRIVET, REPORT})
        EXPECT_FALSE(fs::exists(c_drive / name)) << name;
    EXPECT_EQ(file_bytes(c_drive / "keep.doc"), "kept");
    const std::string log = file_bytes(home / "DEL_LOG.DWR");
    const std::string body = "C:\\" + LODZ + "\r\nFile deleted!\r\n\r\nC:\\" + PRIVET +
                             "\r\nFile deleted!\r\n\r\nC:\\" + REPORT + "\r\nFile deleted!\r\n\r\n";
    ASSERT_GE(log.size(), body.size());
    EXPECT_EQ(log.substr(log.size() - body.size()), body) << "the log has the real names";
}

TEST_F(NamesOnScreen, in_the_c_locale_the_same_delete_shows_as_before) {
    ASSERT_NO_FATAL_FAILURE(three_names());
    PtyOptions options = program_on_drives(c_drive, d_drive, home, home);
    options.env["LANG"] = "C";
    options.env["LC_ALL"] = "C";
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    ASSERT_NO_FATAL_FAILURE(delete_txt("*.TXT", false));

    // The screen set's \xA2 (o acute) has the ASCII look-alike o there.
    EXPECT_EQ(run_lines(),
              (std::vector<std::string>{"C:\\?od?.txt", "File Deleted", "C:\\??????.txt",
                                        "File Deleted", "C:\\??.txt", "File Deleted"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());
    for (const std::string& name : {LODZ, PRIVET, REPORT})
        EXPECT_FALSE(fs::exists(c_drive / name)) << name;
}

TEST_F(NamesOnScreen, a_path_cut_in_the_middle_of_a_wide_character_moves_it_to_the_next_line) {
    // "C:\ab" and 31 characters of two columns: the last would take columns
    // 66 and 67 of the window's 66.
    std::string name = "ab";
    for (int i = 0; i < 31; ++i)
        name += "\xE5\xA0\xB1";
    ASSERT_NO_FATAL_FAILURE(file(c_drive / name, "x"));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_txt("*.*"));

    std::string first = "C:\\ab";
    for (int i = 0; i < 30; ++i)
        first += "\xE5\xA0\xB1";
    const std::vector<std::string> lines = run_lines();
    ASSERT_GE(lines.size(), 3U) << session->dump();
    EXPECT_EQ(lines[0], first) << session->dump();
    EXPECT_EQ(lines[1], "\xE5\xA0\xB1") << session->dump();
    EXPECT_EQ(lines[2], "File Deleted");
    EXPECT_EQ(session->cell(RUN_WINDOW_FIRST_ROW, RUN_WINDOW_COLUMN + 65).text, " ")
        << "a blank where the half would be";
    ASSERT_NO_FATAL_FAILURE(expect_run_window_frame());
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());
    EXPECT_FALSE(fs::exists(c_drive / name));
}

}  // namespace
