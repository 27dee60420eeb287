// What is typed into a name field, read back from the real program's
// summary in a UTF-8 terminal: the field's characters, upper-cased as DOS
// does (ASCII letters only), never a "?" the user did not type.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"

namespace {

constexpr int FILE_NAME_ROW = 7, FROM_ROW = 8, LINE_COLUMN = 7;

class TypedNames : public FileFlows {
  protected:
    std::string cells(int row, int column, int count) const {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += session->cell(row, column + i).text;
        return text;
    }
};

TEST_F(TypedNames, the_summary_shows_a_typed_accent_and_control_code_as_the_field_did) {
    std::filesystem::create_directories(c_drive / "R\xc3\xa9");
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(choose_options("c", " COPY OPTIONS ", {"n"}));
    ASSERT_NO_FATAL_FAILURE(answer("F1", " COPY FROM "));
    session->send_key("c");
    ASSERT_NO_FATAL_FAILURE(answer("F1", "COPY FROM Directory?"));
    session->send("r\xc3\xa9");
    ASSERT_NO_FATAL_FAILURE(answer("Enter", "Please enter File/Directory name"));
    // Ctrl-A is typed as its own byte; the field shows it as the smiley. A
    // character code page 437 lacks (\u0142) is itself.
    session->send("caf\xc3\xa9\x01\xc5\x82.txt");
    ASSERT_NO_FATAL_FAILURE(wait_for("caf\u00e9\u263a\u0142.txt"));
    ASSERT_NO_FATAL_FAILURE(target_d_root());

    const std::string file_name = "FILE NAME CAF\u00e9\u263a\u0142.TXT ";
    EXPECT_EQ(cells(FILE_NAME_ROW, LINE_COLUMN, 21), file_name) << session->dump();
    EXPECT_EQ(cells(FROM_ROW, LINE_COLUMN, 11), "From C:\\R\u00e9 ") << session->dump();
    for (const int row : {FILE_NAME_ROW, FROM_ROW}) {
        EXPECT_EQ(session->row_text(row).find('?'), std::string::npos) << session->dump();
    }
    for (int column = LINE_COLUMN; column < LINE_COLUMN + 20; ++column) {
        EXPECT_EQ(session->cell(FILE_NAME_ROW, column).fg, 1) << column;
        EXPECT_EQ(session->cell(FILE_NAME_ROW, column).bg, 3) << column;
    }
    session->send_key("Tab");
    ASSERT_NO_FATAL_FAILURE(leave_program());
}

}  // namespace

namespace {

// Typed in the file-name field of a DELETE: the name acts on the file of
// that spelling alone, not on one that differs outside ASCII's letter case
// or is written with a combining mark.
TEST_F(TypedNames, a_typed_polish_name_deletes_that_file_and_no_other) {
    const std::string lodz =
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA.txt";  // Łódź.txt
    const std::string small =
        "\xC5\x82\xC3\xB3"
        "d\xC5\xBA.txt";  // łódź.txt
    const std::string decomposed =
        "\xC5\x81o\xCC\x81"
        "d\xC5\xBA.txt";  // o and a mark
    for (const std::string& name : {lodz, small, decomposed, std::string("Lodz.txt")})
        ASSERT_NO_FATAL_FAILURE(file(c_drive / name, name));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_to_source_drives());
    ASSERT_NO_FATAL_FAILURE(source_c_everything(" DELETE FROM ", "DELETE operation to be"));
    session->send(lodz);
    ASSERT_NO_FATAL_FAILURE(wait_for(lodz));
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    // Upper-cased as DOS does: ASCII letters only.
    EXPECT_EQ(cells(FILE_NAME_ROW, LINE_COLUMN, 18),
              "FILE NAME \xC5\x81\xC3\xB3"
              "D\xC5\xBA.TXT")
        << session->dump();
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    session->send_key("n");
    ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    EXPECT_EQ(run_lines(), (std::vector<std::string>{"C:\\" + lodz, "File Deleted"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());
    EXPECT_EQ(names_in(c_drive), (std::vector<std::string>{"Lodz.txt", decomposed, small}))
        << "only the typed spelling went";
}

}  // namespace

namespace {

// A directory typed in Chinese: the field and the summary show it in its
// columns, and the COPY takes its files.
TEST_F(TypedNames, a_typed_wide_directory_name_is_the_directory_copied_from) {
    const std::string report = "\xE5\xA0\xB1\xE5\x91\x8A";
    ASSERT_NO_FATAL_FAILURE(file(c_drive / report / "a.txt", "inside"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "b.txt", "outside"));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(choose_options("c", " COPY OPTIONS ", {"n"}));
    ASSERT_NO_FATAL_FAILURE(answer("F1", " COPY FROM "));
    session->send_key("c");
    ASSERT_NO_FATAL_FAILURE(answer("F1", "COPY FROM Directory?"));
    session->send(report);
    ASSERT_NO_FATAL_FAILURE(wait_for(report));
    ASSERT_NO_FATAL_FAILURE(answer("Enter", "Please enter File/Directory name"));
    // Enter for every file, and on to the target.
    ASSERT_NO_FATAL_FAILURE(target_d_root());
    // Not beginning with an ASCII letter or digit, it is the step's "C:name"
    // form: the same directory, below the current one of C:.
    EXPECT_EQ(cells(FROM_ROW, LINE_COLUMN, 12), "From C:\xE5\xA0\xB1\xE5\x91\x8A ")
        << "each character in two columns, the blank after them" << session->dump();
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    session->send_key("n");
    ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());
    EXPECT_EQ(file_bytes(d_drive / "a.txt"), "inside");
    EXPECT_FALSE(std::filesystem::exists(d_drive / "b.txt"));
}

}  // namespace
