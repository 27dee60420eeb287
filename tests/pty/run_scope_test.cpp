// A run of the real binary acts only where its summary says: after a run
// that failed to enter its directory, after a run left at the individual
// confirmation, on names that differ only in case, on one directory reached
// under two drive letters, and on a directory swapped for a link before Y.
// The files on disk are the proof; every check lists them all.

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"
#include "support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* MISSING_DIRECTORY = "  SELECTED DIRECTORY DOES NOT EXIST";
constexpr const char* SAME_DIRECTORY = "  CANNOT COPY TO THE SAME DIRECTORY";
constexpr const char* MESSAGE_KEY = "      Press any key to reselect";
constexpr const char* NO_MATCH = " NO MATCH FOUND! ";
constexpr const char* OTHER_KEY = "  Press Any Other Key To Reselect";
constexpr const char* NOTICE_FIRST = "The directory chosen for this operation does";
constexpr const char* NOTICE_DEFAULT = "The default directory will be used";
constexpr const char* DEFAULT_LINE_ABOVE =
    "Press the ENTER key to choose the default drive and directory.";
constexpr const char* FILE_NAME_STEP = "Please enter File/Directory name";
constexpr const char* DELETE_DIRECTORY_STEP = "DELETE operation to be performed on Directory?";
// The summary's source line; the directory step's default directory; the
// notice's default directory.
constexpr int SUMMARY_FROM_LINE = 2;
constexpr int DIRECTORY_DEFAULT_ROW = 11, DIRECTORY_LEFT_COLUMN = 7, DIRECTORY_COLUMNS = 66;
constexpr int NOTICE_DEFAULT_ROW = 18, NOTICE_LEFT_COLUMN = 17, NOTICE_COLUMNS = 46;
constexpr int OLD_FILE_DAYS = 730;

bool is_log(const fs::path& path) {
    const std::string name = path.filename().string();
    return name == "DEL_LOG.DWR" || name == "COPY_LOG.DWR";
}

// Every file below root as "path: bytes", a link as "path -> target", one a
// line in name order, the logs left out: compared as one text, a failure
// shows what was lost, changed or added.
std::string files_below(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink()) {
            found[name] = " -> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file() && !is_log(entry.path())) {
            found[name] = ": " + file_bytes(entry.path());
        }
    }
    std::string text;
    for (const auto& [name, what] : found)
        text += name + what + "\n";
    return text;
}

// The same text for a list of (path, bytes) pairs.
std::string listing(const std::map<std::string, std::string>& files) {
    std::string text;
    for (const auto& [name, bytes] : files)
        text += name + ": " + bytes + "\n";
    return text;
}

class RunScope : public FileFlows {
  protected:
    // The screen the last run ended on: its final pause or its message.
    std::string run_screen = "(no run ended)";

    // The files below root (files_below) as expected; a failure shows the
    // screen the last run ended on as well.
    void expect_files(const fs::path& root, const std::string& expected, std::string_view why) {
        EXPECT_EQ(files_below(root), expected) << why << "\nthe last run ended on\n" << run_screen;
    }
    // Files by their path below the drive, with bytes of their own.
    void files(const fs::path& drive, const std::map<std::string, std::string>& contents) {
        for (const auto& [name, bytes] : contents)
            ASSERT_NO_FATAL_FAILURE(file(drive / name, bytes));
    }

    // A window line's text, trailing blanks removed.
    std::string text_at(int row, int column, int width) const {
        std::string text;
        for (int col = column; col < column + width; ++col)
            text += session->cell(row, col).text;
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // From the menu bar through the warning and "No Attribute Choice" to the
    // summary of a DELETE on C: with the directory and the name typed.
    void delete_to_summary(std::string_view directory, std::string_view name) {
        ASSERT_NO_FATAL_FAILURE(delete_to_source_drives());
        session->send_key("c");
        ASSERT_NO_FATAL_FAILURE(answer("F1", DELETE_DIRECTORY_STEP));
        session->send(directory);
        ASSERT_NO_FATAL_FAILURE(answer("Enter", FILE_NAME_STEP));
        session->send(name);
        session->send_key("Enter");
        ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    }
    // A COPY from the C: directory typed, every file, to the D: directory
    // typed (ENTER alone for the default), up to the summary or, when the
    // target is refused, the refusal.
    void copy_typed(const std::vector<std::string>& marks, std::string_view source,
                    std::string_view target) {
        ASSERT_NO_FATAL_FAILURE(choose_options("c", " COPY OPTIONS ", marks));
        ASSERT_NO_FATAL_FAILURE(answer("F1", " COPY FROM "));
        ASSERT_NO_FATAL_FAILURE(copy_from_drive_step(source, target));
    }
    // From the source drive list: C:, the source typed, "*.*", D: and the
    // target typed, ENTER.
    void copy_from_drive_step(std::string_view source, std::string_view target) {
        session->send_key("c");
        ASSERT_NO_FATAL_FAILURE(answer("F1", "COPY FROM Directory?"));
        session->send(source);
        ASSERT_NO_FATAL_FAILURE(answer("Enter", FILE_NAME_STEP));
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " COPY TO "));
        session->send_key("d");
        ASSERT_NO_FATAL_FAILURE(answer("F1", "COPY TO Directory?"));
        session->send(target);
        session->send_key("Enter");
    }

    void last_choice() {
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " LAST CHOICE "));
        session->send_key("l");
    }

    // Y at the summary, N at the individual confirmation: every file the run
    // finds is acted on; then the end of the run and the menu bar again.
    void run_without_questions() {
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
        session->send_key("n");
        ASSERT_NO_FATAL_FAILURE(end_of_run());
    }
    // The final pause or the no-match box, answered; the menu bar again.
    void end_of_run() {
        ASSERT_TRUE(session->wait_until([&] {
            return session->row_text(HELP_ROW).find(END_HELP) != std::string::npos ||
                   shows(NO_MATCH);
        })) << "the run did not end\n"
            << session->dump();
        run_screen = session->dump();
        session->send_key("x");
        ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
            << "no menu bar after the run\n"
            << session->dump();
    }

    // Y at the summary must be refused with the message. A run that starts
    // instead is let through without questions, so that the files show what
    // it did.
    void yes_refused_with(std::string_view message) {
        session->send_key("y");
        ASSERT_TRUE(session->wait_until([&] { return shows(message) || shows(CONFIRM_EACH); }))
            << session->dump();
        if (shows(message)) {
            run_screen = session->dump();
            session->send_key("x");
            ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
                << "no menu bar after the message\n"
                << session->dump();
            return;
        }
        ADD_FAILURE() << "Y at the summary started the run instead of \"" << message << "\"\n"
                      << session->dump();
        session->send_key("n");
        ASSERT_NO_FATAL_FAILURE(end_of_run());
    }

    // C: with two files in its root and two in GONE; a DELETE of
    // \GONE\*.TXT whose directory is renamed away before Y.
    const std::map<std::string, std::string> gone_tree = {
        {"ROOT1.TXT", "root one"},
        {"ROOT2.TXT", "root two"},
        {"GONE/G1.TXT", "gone one"},
        {"GONE/G2.TXT", "gone two"},
    };
    void delete_whose_directory_went() {
        ASSERT_NO_FATAL_FAILURE(delete_to_summary("\\GONE", "*.TXT"));
        EXPECT_EQ(run_line(SUMMARY_FROM_LINE), "from C:\\GONE") << session->dump();
        fs::rename(c_drive / "GONE", c_drive / "AWAY");
        const std::string before = files_below(c_drive);
        session->send_key("y");
        ASSERT_NO_FATAL_FAILURE(wait_for(MISSING_DIRECTORY));
        EXPECT_TRUE(shows(MESSAGE_KEY)) << session->dump();
        run_screen = session->dump();
        session->send_key("x");
        ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
            << "no menu bar after the message\n"
            << session->dump();
        expect_files(c_drive, before, "the failed run touches nothing");
    }
};

TEST_F(RunScope, last_choice_after_a_run_that_found_its_directory_gone_acts_in_that_directory) {
    ASSERT_NO_FATAL_FAILURE(files(c_drive, gone_tree));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_whose_directory_went());
    fs::rename(c_drive / "AWAY", c_drive / "GONE");

    ASSERT_NO_FATAL_FAILURE(last_choice());
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    EXPECT_EQ(run_line(SUMMARY_FROM_LINE), "from C:\\GONE") << session->dump();
    ASSERT_NO_FATAL_FAILURE(run_without_questions());
    ASSERT_NO_FATAL_FAILURE(leave_program());

    expect_files(c_drive, listing({{"ROOT1.TXT", "root one"}, {"ROOT2.TXT", "root two"}}),
                 "GONE's files deleted, the root's kept");
}

TEST_F(RunScope, last_choice_after_a_failed_run_and_a_good_one_replays_the_good_one) {
    ASSERT_NO_FATAL_FAILURE(files(c_drive, gone_tree));
    ASSERT_NO_FATAL_FAILURE(
        files(c_drive, {{"SRC/SUB/S1.TXT", "sub one"}, {"SRC/SUB/S2.TXT", "sub two"}}));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_whose_directory_went());
    fs::rename(c_drive / "AWAY", c_drive / "GONE");

    ASSERT_NO_FATAL_FAILURE(delete_to_summary("\\SRC\\SUB", "*.TXT"));
    EXPECT_EQ(run_line(SUMMARY_FROM_LINE), "from C:\\SRC\\SUB") << session->dump();
    ASSERT_NO_FATAL_FAILURE(run_without_questions());
    expect_files(c_drive, listing(gone_tree), "SRC\\SUB's files deleted");

    ASSERT_NO_FATAL_FAILURE(
        files(c_drive, {{"SRC/SUB/S3.TXT", "sub three"}, {"SRC/SUB/S4.TXT", "sub four"}}));
    ASSERT_NO_FATAL_FAILURE(last_choice());
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    EXPECT_EQ(run_line(SUMMARY_FROM_LINE), "from C:\\SRC\\SUB") << session->dump();
    ASSERT_NO_FATAL_FAILURE(run_without_questions());
    ASSERT_NO_FATAL_FAILURE(leave_program());

    expect_files(c_drive, listing(gone_tree), "the new files of SRC\\SUB deleted, nothing else");
}

TEST_F(RunScope, last_choice_of_a_directory_still_gone_acts_in_the_default_its_summary_names) {
    // Started in C:\START: C:'s default directory, the one the notice offers.
    ASSERT_NO_FATAL_FAILURE(files(c_drive, gone_tree));
    ASSERT_NO_FATAL_FAILURE(
        files(c_drive, {{"START/H1.TXT", "home one"}, {"START/H2.TXT", "home two"}}));
    ASSERT_NO_FATAL_FAILURE(start(c_drive / "START"));
    ASSERT_NO_FATAL_FAILURE(delete_to_summary("\\GONE", "*.TXT"));
    fs::rename(c_drive / "GONE", c_drive / "AWAY");
    ASSERT_NO_FATAL_FAILURE(answer("y", MISSING_DIRECTORY));
    session->send_key("x");
    ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
        << session->dump();

    ASSERT_NO_FATAL_FAILURE(last_choice());
    ASSERT_NO_FATAL_FAILURE(wait_for(NOTICE_FIRST));
    ASSERT_NO_FATAL_FAILURE(wait_for(NOTICE_DEFAULT));
    EXPECT_EQ(text_at(NOTICE_DEFAULT_ROW, NOTICE_LEFT_COLUMN, NOTICE_COLUMNS), "C:\\START")
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    const std::string from = run_line(SUMMARY_FROM_LINE);
    EXPECT_EQ(from, "from C:\\START") << session->dump();
    ASSERT_NO_FATAL_FAILURE(run_without_questions());
    ASSERT_NO_FATAL_FAILURE(leave_program());

    expect_files(c_drive,
                 listing({{"ROOT1.TXT", "root one"},
                          {"ROOT2.TXT", "root two"},
                          {"AWAY/G1.TXT", "gone one"},
                          {"AWAY/G2.TXT", "gone two"}}),
                 "the summary said \"" + from + "\": START's files deleted, nothing else");
}

// Started in C:\START: the default directory of every directory step on C:.
// C:\NEW holds a file of today, C:\ARCHIVE one of two years ago.
class LeftCopy : public RunScope {
  protected:
    void SetUp() override {
        RunScope::SetUp();
        ASSERT_NO_FATAL_FAILURE(file(c_drive / "START" / "here.txt", "start-up"));
        ASSERT_NO_FATAL_FAILURE(file(c_drive / "NEW" / "fresh.txt", "of today"));
        ASSERT_NO_FATAL_FAILURE(file(c_drive / "ARCHIVE" / "ancient.txt", "of old", OLD_FILE_DAYS));
        ASSERT_NO_FATAL_FAILURE(start(c_drive / "START"));
    }
    const std::string c_files =
        "ARCHIVE/ancient.txt: of old\nNEW/fresh.txt: of today\nSTART/here.txt: start-up\n";

    // A COPY with Time Attributes, +0 (files of today), from C:\NEW to D:\,
    // left with another key at the individual confirmation.
    void copy_of_today_left_at_the_confirmation() {
        ASSERT_NO_FATAL_FAILURE(choose_options("c", " COPY OPTIONS ", {"t"}));
        ASSERT_NO_FATAL_FAILURE(answer("F1", "PRESS ENTER FOR NO CHOICE"));
        session->send("+0");
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " COPY FROM "));
        ASSERT_NO_FATAL_FAILURE(copy_from_drive_step("\\NEW", ""));
        ASSERT_NO_FATAL_FAILURE(wait_for_summary());
        EXPECT_TRUE(shows("Time Specification +0")) << session->dump();
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
        EXPECT_TRUE(shows(OTHER_KEY)) << session->dump();
        session->send_key("x");
        ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
            << "no menu bar after the other key\n"
            << session->dump();
        expect_files(d_drive, "", "nothing copied");
    }

    // A SEARCH on C: without options: its default directory is the start-up
    // directory, and in C:\ARCHIVE it lists the old file.
    void search_of_the_archive_lists_the_old_file() {
        ASSERT_NO_FATAL_FAILURE(choose_options("s", " SEARCH OPTIONS ", {"n"}));
        ASSERT_NO_FATAL_FAILURE(answer("F1", " PERFORM SEARCH ON "));
        session->send_key("c");
        ASSERT_NO_FATAL_FAILURE(answer("F1", "SEARCH operation to be performed on Directory?"));
        ASSERT_NO_FATAL_FAILURE(wait_for(DEFAULT_LINE_ABOVE));
        EXPECT_EQ(text_at(DIRECTORY_DEFAULT_ROW, DIRECTORY_LEFT_COLUMN, DIRECTORY_COLUMNS),
                  "C:\\START")
            << "the default directory under \"" << DEFAULT_LINE_ABOVE << "\"\n"
            << session->dump();
        session->send("\\ARCHIVE");
        ASSERT_NO_FATAL_FAILURE(answer("Enter", FILE_NAME_STEP));
        session->send_key("Enter");
        ASSERT_NO_FATAL_FAILURE(wait_for_summary());
        session->send_key("y");
        ASSERT_TRUE(session->wait_until([&] {
            return session->row_text(HELP_ROW).find(END_HELP) != std::string::npos ||
                   shows(NO_MATCH);
        })) << session->dump();
        const std::vector<std::string> listed = run_lines();
        EXPECT_TRUE(shows("[ SEARCH ]") && listed.size() == 1 &&
                    listed[0].rfind("C:\\ARCHIVE\\ancient.txt ", 0) == 0)
            << "the old file listed\n"
            << session->dump();
        ASSERT_NO_FATAL_FAILURE(end_of_run());
    }
};

TEST_F(LeftCopy, a_copy_without_options_afterwards_takes_old_files_and_a_search_too) {
    ASSERT_NO_FATAL_FAILURE(copy_of_today_left_at_the_confirmation());

    // "No Attribute Choice" from C:\ARCHIVE: the old file too.
    ASSERT_NO_FATAL_FAILURE(copy_typed({"n"}, "\\ARCHIVE", ""));
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    const std::vector<std::string> summary = run_lines();
    std::string after_options = "(no OPTIONS CHOSEN line)";
    for (std::size_t line = 0; line + 1 < summary.size(); ++line)
        if (summary[line] == "OPTIONS CHOSEN") after_options = summary[line + 1];
    EXPECT_EQ(after_options, "NONE") << session->dump();
    ASSERT_NO_FATAL_FAILURE(run_without_questions());
    expect_files(d_drive, "ancient.txt: of old\n", "");

    ASSERT_NO_FATAL_FAILURE(search_of_the_archive_lists_the_old_file());
    ASSERT_NO_FATAL_FAILURE(leave_program());
    expect_files(c_drive, c_files, "");
}

TEST_F(LeftCopy, a_search_right_afterwards_lists_old_files) {
    ASSERT_NO_FATAL_FAILURE(copy_of_today_left_at_the_confirmation());
    ASSERT_NO_FATAL_FAILURE(search_of_the_archive_lists_the_old_file());
    ASSERT_NO_FATAL_FAILURE(leave_program());
    expect_files(c_drive, c_files, "");
    expect_files(d_drive, "", "");
}

// DELETE of a typed name or in a typed directory beside its twin in other
// letter case: the exact spelling wins, and the case-blind match applies
// only when no entry has it.
struct TwinCase {
    const char* label;  // the test's name
    std::map<std::string, std::string> tree;
    const char* directory;  // typed in the directory step
    const char* name;       // typed in the file-name step
    std::map<std::string, std::string> left;
};

void PrintTo(const TwinCase& twin, std::ostream* out) {
    *out << twin.label;
}

class CaseTwins : public RunScope, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(CaseTwins, delete_acts_on_the_exact_spelling_typed) {
    const TwinCase& twin = GetParam();
    ASSERT_NO_FATAL_FAILURE(files(c_drive, twin.tree));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_to_summary(twin.directory, twin.name));
    ASSERT_NO_FATAL_FAILURE(run_without_questions());
    ASSERT_NO_FATAL_FAILURE(leave_program());
    expect_files(c_drive, listing(twin.left), twin.label);
}

INSTANTIATE_TEST_SUITE_P(
    RunScope, CaseTwins,
    ::testing::Values(TwinCase{"file_notes_beside_NOTES",
                               {{"notes", "lower"}, {"NOTES", "upper"}},
                               "",
                               "notes",
                               {{"NOTES", "upper"}}},
                      TwinCase{"directory_old_beside_OLD",
                               {{"old/a.txt", "lower"}, {"OLD/a.txt", "upper"}},
                               "old",
                               "",
                               {{"OLD/a.txt", "upper"}}},
                      TwinCase{"directory_docs_beside_Docs",
                               {{"docs/a.txt", "lower"}, {"Docs/a.txt", "mixed"}},
                               "docs",
                               "",
                               {{"Docs/a.txt", "mixed"}}},
                      TwinCase{"DOCS_typed_with_Docs_alone",
                               {{"Docs/a.txt", "mixed"}, {"keep.txt", "root"}},
                               "DOCS",
                               "",
                               {{"keep.txt", "root"}}}),
    [](const ::testing::TestParamInfo<TwinCase>& info) { return std::string(info.param.label); });

TEST_F(RunScope, copy_into_the_same_directory_under_another_letter_is_refused_at_the_target) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "SRC" / "a.txt", "top"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "SRC" / "SUB" / "a.txt", "below"));
    PtyOptions options;
    options.env["DISKWRANGLER_DRIVES"] =
        "C=" + c_drive.string() + ";D=" + (c_drive / "SRC").string() + ";E=" + home.string();
    options.work_dir = home;
    ASSERT_NO_FATAL_FAILURE(start(options));

    // Include Subdirectories, C:\SRC to D:\, which is C:\SRC again.
    ASSERT_NO_FATAL_FAILURE(copy_typed({"i"}, "\\SRC", ""));
    ASSERT_TRUE(session->wait_until([&] {
        return shows(SAME_DIRECTORY) || shows(SUMMARY_QUESTION);
    })) << session->dump();
    if (shows(SAME_DIRECTORY)) {
        session->send_key("x");
        ASSERT_NO_FATAL_FAILURE(wait_gone(SAME_DIRECTORY));
        ASSERT_NO_FATAL_FAILURE(wait_for("COPY TO Directory?"));
        // Back to the target drive, and its "Main Menu" item.
        ASSERT_NO_FATAL_FAILURE(answer("Esc", " COPY TO "));
        session->send_key("m");
        session->send_key("F1");
    } else {
        ADD_FAILURE() << "D:\\ offered as the target of C:\\SRC\n" << session->dump();
        ASSERT_NO_FATAL_FAILURE(wait_for_summary());
        ASSERT_NO_FATAL_FAILURE(run_without_questions());
    }
    ASSERT_NO_FATAL_FAILURE(leave_program());

    expect_files(c_drive, "SRC/SUB/a.txt: below\nSRC/a.txt: top\n", "nothing written");
    EXPECT_FALSE(fs::exists(home / "COPY_LOG.DWR")) << "no run, no log";
}

TEST_F(RunScope, delete_refuses_a_typed_directory_replaced_by_a_link_before_y) {
    ASSERT_NO_FATAL_FAILURE(files(c_drive, {{"DIR/d1.txt", "chosen one"},
                                            {"DIR/d2.txt", "chosen two"},
                                            {"OTHER/o1.txt", "other one"},
                                            {"OTHER/o2.txt", "other two"}}));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_to_summary("\\DIR", "*.*"));
    fs::rename(c_drive / "DIR", c_drive / "MOVED");
    fs::create_directory_symlink("OTHER", c_drive / "DIR");

    ASSERT_NO_FATAL_FAILURE(yes_refused_with(MISSING_DIRECTORY));
    ASSERT_NO_FATAL_FAILURE(leave_program());

    expect_files(c_drive,
                 "DIR -> OTHER\nMOVED/d1.txt: chosen one\nMOVED/d2.txt: chosen two\n"
                 "OTHER/o1.txt: other one\nOTHER/o2.txt: other two\n",
                 "nothing deleted");
}

TEST_F(RunScope, copy_refuses_a_typed_target_replaced_by_a_link_before_y) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "SRC" / "s.txt", "source"));
    fs::create_directories(d_drive / "OUT");
    fs::create_directories(d_drive / "ELSE");
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(copy_typed({"n"}, "\\SRC", "\\OUT"));
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    fs::rename(d_drive / "OUT", d_drive / "MOVED");
    fs::create_directory_symlink("ELSE", d_drive / "OUT");

    ASSERT_NO_FATAL_FAILURE(yes_refused_with(MISSING_DIRECTORY));
    ASSERT_NO_FATAL_FAILURE(leave_program());

    expect_files(d_drive, "OUT -> ELSE\n", "nothing written into ELSE or MOVED");
    expect_files(c_drive, "SRC/s.txt: source\n", "");
}

TEST_F(RunScope, delete_in_a_listed_directory_whose_name_holds_a_backslash_acts_there) {
    // "a\\b" is one name; the text C:\\a\\b names the nested a/b as well.
    ASSERT_NO_FATAL_FAILURE(files(
        c_drive,
        {{"a\\b/in.txt", "named"}, {"a/b/in.txt", "nested"}, {"a/b/more.txt", "nested more"}}));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(delete_to_source_drives());
    session->send_key("c");
    ASSERT_NO_FATAL_FAILURE(answer("F1", DELETE_DIRECTORY_STEP));
    ASSERT_NO_FATAL_FAILURE(answer("F1", " Choose a Directory! "));
    // C:\\, C:\\a, then the name with the backslash before the nested one.
    session->send_key("Down");
    session->send_key("Down");
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(answer("F1", FILE_NAME_STEP));
    session->send("*.*");
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    EXPECT_EQ(run_line(SUMMARY_FROM_LINE), "from C:\\a\\b") << session->dump();
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    session->send_key("n");
    ASSERT_TRUE(session->wait_until([&] {
        return session->row_text(HELP_ROW).find(END_HELP) != std::string::npos;
    })) << "the run did not end\n"
        << session->dump();
    run_screen = session->dump();
    // The listing's scan leaves its blanked line on the screen below the
    // bar, so the bar is what comes back.
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(wait_gone(END_HELP));
    session->send_key("Esc");
    ASSERT_NO_FATAL_FAILURE(wait_for(" EXIT DISKWRANGLER? "));
    session->send_key("y");
    EXPECT_EQ(session->wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session->dump();

    expect_files(c_drive, listing({{"a/b/in.txt", "nested"}, {"a/b/more.txt", "nested more"}}),
                 "the named directory's file deleted, the nested one's kept");
}

}  // namespace
