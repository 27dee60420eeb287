/*
 * Drives the confirmation window with scripted keys and checks three things: the text and colours
 * on the virtual screen, the shared operation, wizard and run records, and the log files in the
 * temporary tree. A test fills the records as the earlier steps would, then calls summary(), or
 * runs create_run_log directly where only the log matters. An empty script stops the step at its
 * first wait for a key, so the window can be examined as painted. The records outlive a call;
 * tests that go through several cases use fresh() between them, then set the clock and whatever
 * the next case needs.
 */
#include "services/summary_step.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "messages/messages.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/host_clock.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/cursor.h"
#include "services/directory_step.h"
#include "services/step_fixture.h"
#include "support/unprivileged.h"

namespace {

using engine_test::DRIVE_C;
using step_test::attribute;

// attribute() keeps the background in the high four bits: 3 << 4 | 1 gives 0x31.
constexpr std::uint8_t WINDOW_COLOURS = attribute(1, 3);
// The first text cell, one row below and one column right of the frame's corner at row 5, column
// 6.
constexpr int LINE_ROW = 6, LINE_COLUMN = 7;
// The first text cell of the error box, whose corners are at row 11, column 23 and row 17, column
// 55.
constexpr int ERROR_ROW = 12, ERROR_COLUMN = 24;
// The six leading blanks are part of the text on the screen, so the first letter stands at
// ERROR_COLUMN + 6.
constexpr const char* ERROR_TEXT = "      FILE CREATION ERROR!";

// 14:05:09 on Monday 6 January 1992: no test reads the machine's clock.
class FixedClock final : public HostClock {
  public:
    // The fourth value is the weekday, where 1 is Monday; the "Mon" of the log header depends on
    // it.
    LocalTime now() override { return {1992, 1, 6, 1, 14, 5, 9, 0}; }
    int set_time(int, int, int, int, std::string&) override { return CLOCK_REFUSED; }
    int set_date(int, int, int, std::string&) override { return CLOCK_REFUSED; }
};

// Prepares a source of C:\UTIL and the pattern *.* but no kind of operation: a test sets
// operation.kind itself or through copy_to_d().
class SummaryStepTest : public step_test::StepTest {
  protected:
    void SetUp() override {
        StepTest::SetUp();
        set_host_clock(&clock);
        directory("c/UTIL");
        operation.file_pattern = "*.*";
        operation.source_drive_letter = 'C';
        operation.source_dir_full = "C:\\UTIL";
        operation.default_dir = "C:\\UTIL";
    }
    // The result stays -1 if run() comes back before summary_step has returned, so a test with an
    // unfinished script looks at the screen, the records or last instead.
    int summary(const std::string& script, StepMode mode = STEP_FORWARD) {
        type(script);
        int result = -1;
        last = run([&] { result = summary_step(mode); });
        return result;
    }
    // 72 is the last column, not a width: columns 7 to 72 are the 66 cells inside the frame, whose
    // right side stands in column 73.
    std::string line(int n) const { return row_text(LINE_ROW + n, LINE_COLUMN, 72); }
    // Filling up to all 66 cells makes a comparison fail on leftover characters behind a short
    // text, too.
    static std::string padded(const std::string& text) {
        std::string row = text;
        row.resize(66, ' ');
        return row;
    }
    void copy_to_d() {
        operation.kind = KIND_COPY;
        operation.target_drive_letter = 'D';
        operation.target_dir = "D:\\";
        operation.source_home_dir = "C:\\UTIL";
    }
    // A member because set_host_clock() is given its address, which must stay valid after SetUp()
    // returns.
    FixedClock clock;
    // Written by summary() alone; a test that calls run() itself has to keep that outcome
    // separately.
    RunOutcome last;
};

// One expected window row. The colours are compared at its first cell only, and an empty text
// means a row of blanks.
struct Line {
    const char* text;
    std::uint8_t colours;
};

TEST_F(SummaryStepTest, full_search_fills_all_13_lines_and_builds_mask_17h) {
    operation.kind = KIND_SEARCH;
    operation.want_system = operation.want_hidden = operation.want_read_only = 1;
    operation.want_directory = 1;
    operation.single_directory = 0;
    operation.time_spec_chosen = 1;
    operation.time_spec_text = "+3";
    summary("");
    ASSERT_TRUE(last.keys_used_up);
    const Line lines[13] = {
        {"OPERATION: SEARCH", WINDOW_COLOURS},
        {"FILE NAME *.*", WINDOW_COLOURS},
        {"from C:\\UTIL", WINDOW_COLOURS},
        {"SUBDIRECTORIES INCLUDED", attribute(4, 3)},
        {"", WINDOW_COLOURS},
        {"OPTIONS CHOSEN", WINDOW_COLOURS},
        {"Time Specification +3", attribute(0, 3)},
        {"Hidden Specification", attribute(0, 3)},
        {"Read-Only Specification", attribute(0, 3)},
        {"System Specification", attribute(0, 3)},
        {"Directory Specification", attribute(0, 3)},
        {"Are these the correct parameters?", WINDOW_COLOURS},
        {"Continue? Y/N", WINDOW_COLOURS},
    };
    // All five options are on, so the lines take rows 6 to 18, the tallest window these tests
    // expect.
    for (int n = 0; n < 13; ++n) {
        EXPECT_EQ(line(n), padded(lines[n].text)) << n << dump();
        EXPECT_EQ(attribute_at(LINE_ROW + n, LINE_COLUMN), lines[n].colours) << n;
    }
    // The DOS attribute bits: read-only 0x01, hidden 0x02, system 0x04 and directory 0x10 add up
    // to 0x17. The time specification adds no bit.
    EXPECT_EQ(operation.attribute_mask, 0x17);
    // 201 is the double-line top left corner in code page 437.
    EXPECT_EQ(character_at(5, 6), 201);
    EXPECT_EQ(attribute_at(5, 6), attribute(14, 1));
    int row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(row, LINE_ROW + 12);
    EXPECT_EQ(column, LINE_COLUMN);
    EXPECT_EQ(last_choice.kind, KIND_SEARCH) << "saved before the key is read";
    EXPECT_EQ(last_choice.attribute_mask, 0x17);
    // The image holds rows 6-17, without the last question line.
    EXPECT_EQ(summary_image()[0], 'O');
    // A cell takes two bytes and an image row 65 cells, so 11 * 65 * 2 = 1430 is the first
    // character of screen row 17, where the question about the parameters stands by now.
    EXPECT_EQ(summary_image()[(11 * 65) * 2], ' ') << "taken before the questions were written";
}

TEST_F(SummaryStepTest, copy_without_options_shows_none) {
    copy_to_d();
    summary("");
    const Line lines[] = {
        {"OPERATION: COPY", attribute(4, 3)},
        {"FILE NAME *.*", WINDOW_COLOURS},
        {"From C:\\UTIL", WINDOW_COLOURS},
        {"To D:\\", WINDOW_COLOURS},
        {"NO SUBDIRECTORIES", WINDOW_COLOURS},
        {"", WINDOW_COLOURS},
        {"OPTIONS CHOSEN", WINDOW_COLOURS},
        {"NONE", WINDOW_COLOURS},
        {"Are these the correct parameters?", WINDOW_COLOURS},
        {"Continue? Y/N", WINDOW_COLOURS},
        {"", WINDOW_COLOURS},
    };
    for (int n = 0; n < 11; ++n) {
        EXPECT_EQ(line(n), padded(lines[n].text)) << n << dump();
        EXPECT_EQ(attribute_at(LINE_ROW + n, LINE_COLUMN), lines[n].colours) << n;
    }
    // The same path without its drive: C:\UTIL becomes \UTIL.
    EXPECT_EQ(operation.source_dir, "\\UTIL");
    EXPECT_EQ(operation.attribute_mask, 0);
}

TEST_F(SummaryStepTest, delete_with_preview_and_a_replayed_copy_with_missing_directories) {
    operation.kind = KIND_DELETE;
    operation.preview = 1;
    summary("");
    EXPECT_EQ(line(0), padded("OPERATION: DELETE"));
    EXPECT_EQ(attribute_at(LINE_ROW, LINE_COLUMN), attribute(0, 3));
    EXPECT_EQ(line(6), padded("Files To Be Previewed"));
    EXPECT_EQ(preview_summaries, 1);

    fresh();
    set_host_clock(&clock);
    copy_to_d();
    operation.source_dir_full = "C:\\GONE";
    operation.source_home_dir = "C:\\HOME";
    operation.default_dir = "D:\\DEF";
    operation.source_dir_missing = -1;
    operation.target_dir_missing = -1;
    wizard.replay_copy = 2;
    summary("", STEP_REPLAY);
    EXPECT_EQ(line(2), padded("From C:\\HOME")) << dump();
    EXPECT_EQ(line(3), padded("To D:\\DEF"));
    EXPECT_EQ(operation.source_dir, "\\HOME");
}

TEST_F(SummaryStepTest, the_from_line_shows_the_directory_the_run_will_use) {
    operation.kind = KIND_SEARCH;
    operation.source_dir_full = "C:\\OLD";
    operation.use_default_dir = 1;
    summary("");
    EXPECT_EQ(line(2), padded("from C:\\UTIL")) << "LAST CHOICE left the default";
    fresh();
    set_host_clock(&clock);
    directory("c/UTIL");
    directory("c/OLD");
    operation.kind = KIND_SEARCH;
    // Both flags start out set, and use_default_dir alone made the first half show C:\UTIL. The
    // directory typed below must win over them.
    operation.use_default_dir = 1;
    operation.source_dir_missing = -1;
    operation.file_pattern = "*.*";
    operation.source_drive_letter = 'C';
    operation.default_dir = operation.source_home_dir = "C:\\UTIL";
    ASSERT_EQ(dos_change_directory("C:\\UTIL"), 0);
    type("\\OLD<Enter>");
    // The directory step has to run first: it leaves its choice in the records that the summary
    // then reads.
    run([] { directory_step(STEP_FORWARD); });
    summary("");
    EXPECT_EQ(line(2), padded("from C:\\OLD")) << "chosen anew" << dump();
}

TEST_F(SummaryStepTest, long_paths_are_cut_at_the_window_edge) {
    copy_to_d();
    const std::string long_dir = "C:\\" + std::string(80, 'p');
    operation.source_dir_full = long_dir;
    operation.target_dir = "D:\\" + std::string(80, 'q');
    summary("");
    // "From " and the 83 characters of the path make 88, of which the first 66 fit.
    EXPECT_EQ(line(2), ("From " + long_dir).substr(0, 66)) << dump();
    EXPECT_EQ(line(3), ("To " + operation.target_dir).substr(0, 66));
    EXPECT_EQ(character_at(LINE_ROW + 2, 73), 186) << "the frame stands";
    EXPECT_EQ(line(4), padded("NO SUBDIRECTORIES")) << "nothing wrapped onto the next line";
}

TEST_F(SummaryStepTest, esc_and_tab_by_mode_leave_the_window_open) {
    struct Case {
        StepMode mode;
        const char* key;
        int result, back, esc, tab;
    };
    // Esc marks the way back in both modes, but its result is 1 going forward and 0 in a replay.
    // Tab gives 0 in both and sets only its own flag.
    const Case cases[] = {
        {STEP_FORWARD, "<Esc>", 1, 1, 1, 0},
        {STEP_REPLAY, "<Esc>", 0, 1, 1, 0},
        {STEP_FORWARD, "<Tab>", 0, 0, 0, 1},
        {STEP_REPLAY, "<Tab>", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Without a new state, a flag set by the case before could pass for one set by this case.
        fresh();
        set_host_clock(&clock);
        operation.kind = KIND_SEARCH;
        EXPECT_EQ(summary(c.key, c.mode), c.result) << c.key;
        EXPECT_EQ(wizard.back_from_summary, c.back) << c.key;
        EXPECT_EQ(wizard.esc_pressed, c.esc) << c.key;
        EXPECT_EQ(wizard.tab_pressed, c.tab) << c.key;
        EXPECT_NE(summary_window(), nullptr) << c.key << ": the caller closes it";
        EXPECT_EQ(last_choice.kind, KIND_SEARCH) << c.key;
    }
}

TEST_F(SummaryStepTest, an_answer_other_than_y_shows_incorrect_options_and_resets) {
    operation.kind = KIND_COPY;
    copy_to_d();
    startup_directory = "C:\\";
    ASSERT_EQ(dos_change_directory("C:\\UTIL"), 0);
    // The n answers the question and the x dismisses the message box.
    EXPECT_EQ(summary("nx"), 1) << dump();
    EXPECT_TRUE(shown(18, 20, "          INCORRECT OPTIONS!"));
    EXPECT_EQ(summary_window(), nullptr);
    EXPECT_EQ(operation.source_dir_full, "") << "the run state was reset";
    EXPECT_EQ(last_choice.kind, KIND_COPY) << "still offered by LAST CHOICE";
    EXPECT_FALSE(exists("c/COPY_LOG.DWR"));
}

TEST_F(SummaryStepTest, y_creates_or_empties_the_log_with_its_date_header) {
    struct Case {
        char kind;
        const char* name;
    };
    for (const Case& c : {Case{KIND_COPY, "COPY_LOG.DWR"}, Case{KIND_DELETE, "DEL_LOG.DWR"}}) {
        fresh();
        set_host_clock(&clock);
        directory("c/UTIL");
        operation.kind = c.kind;
        if (c.kind == KIND_COPY) copy_to_d();
        // The old text has 37 characters and the header 28, so a log that was overwritten but not
        // emptied would keep 9 old ones at its end.
        file(std::string("c/") + c.name, "an old log, longer than the header is");
        // The run that follows finds no directory to work in: one key for its message.
        EXPECT_EQ(summary("Yx"), 1) << dump();
        EXPECT_EQ(content(std::string("c/") + c.name), "Mon Jan 06 14:05:09 1992\r\n\r\n")
            << c.name;
        EXPECT_EQ(run_state.log_handle, 0) << "closed by the run";
        EXPECT_EQ(summary_window(), nullptr);
    }
}

TEST_F(SummaryStepTest, the_log_is_made_in_the_startup_directory_under_its_own_name) {
    directory("c/HOME");
    startup_directory = "C:\\HOME";
    copy_to_d();
    EXPECT_EQ(summary("yx"), 1);
    EXPECT_TRUE(exists("c/HOME/COPY_LOG.DWR"));
    // The host file system tells upper from lower case, so the name must be stored in capitals.
    EXPECT_FALSE(exists("c/HOME/copy_log.dwr"));
    EXPECT_FALSE(exists("c/COPY_LOG.DWR"));
}

TEST_F(SummaryStepTest, a_confirmed_search_creates_no_log) {
    operation.kind = KIND_SEARCH;
    run_state.listing_mode = 4;
    EXPECT_EQ(summary("yx"), 1);
    EXPECT_FALSE(exists("c/COPY_LOG.DWR"));
    EXPECT_FALSE(exists("c/DEL_LOG.DWR"));
    EXPECT_FALSE(shown(ERROR_ROW, ERROR_COLUMN, ERROR_TEXT));
}

TEST_F(SummaryStepTest, a_link_or_fifo_at_the_log_name_gives_the_creation_error_box) {
    // Case 0 is a link to an existing file, case 1 a link to nothing, case 2 a fifo. Opening a
    // fifo for writing with no reader would normally block, so the log must be refused without
    // hanging.
    for (int kind = 0; kind < 3; ++kind) {
        fresh();
        set_host_clock(&clock);
        operation.kind = KIND_DELETE;
        file("outside.txt", "keep");
        const char* pointed[] = {"outside.txt", "nowhere"};
        if (kind < 2) {
            ASSERT_EQ(::symlink(path(pointed[kind]).c_str(), path("c/DEL_LOG.DWR").c_str()), 0);
        } else {
            fifo("c/DEL_LOG.DWR");
        }
        type("x");
        const RunOutcome outcome = run(create_run_log);
        EXPECT_FALSE(outcome.keys_used_up) << kind;
        EXPECT_TRUE(shown(ERROR_ROW, ERROR_COLUMN, ERROR_TEXT)) << kind << dump();
        EXPECT_TRUE(shown(ERROR_ROW + 2, ERROR_COLUMN, " Log file will not be created."));
        EXPECT_TRUE(shown(ERROR_ROW + 4, ERROR_COLUMN, "   Press any key to continue"));
        EXPECT_EQ(run_state.log_handle, 0) << kind << ": the run goes on without a log";
        // The links must not be followed: the existing target keeps its text, and the absent one
        // is not created.
        EXPECT_EQ(content("outside.txt"), "keep") << kind;
        EXPECT_FALSE(exists("nowhere")) << kind;
        // A log that was never opened is not counted; log_errors rises when a write fails.
        EXPECT_EQ(run_state.log_errors, 0) << kind;
    }
    // The tree is still that of the last case, so this shows that the fifo was not replaced by a
    // regular file.
    EXPECT_TRUE(S_ISFIFO(mode_of("c/DEL_LOG.DWR")));
}

TEST_F(SummaryStepTest, creation_error_box_has_its_place_and_colours_and_goes_away) {
    operation.kind = KIND_COPY;
    // A directory under the log's name makes the creation fail.
    directory("c/COPY_LOG.DWR");
    const std::string before = row_text(12);
    type("x");
    run(create_run_log);
    ASSERT_EQ(watching.waited.size(), 1u);
    // The box is gone once the key is taken, so it is examined in the page kept at the wait.
    const PageImage& box = watching.waited[0];
    const auto cell = [&](int row, int column) {
        return box[static_cast<std::size_t>(video_offset(0, row, column))];
    };
    // The colour byte follows the character byte of its cell.
    const auto colours = [&](int row, int column) {
        return box[static_cast<std::size_t>(video_offset(0, row, column)) + 1];
    };
    EXPECT_TRUE(page_has(box, ERROR_ROW, ERROR_COLUMN, ERROR_TEXT));
    EXPECT_EQ(colours(ERROR_ROW, ERROR_COLUMN + 6), attribute(14, 0));
    EXPECT_EQ(cell(11, 23), 218);
    EXPECT_EQ(colours(11, 23), attribute(0, 8));
    EXPECT_EQ(cell(17, 55), 217);
    EXPECT_EQ(row_text(12), before) << "saved_screen back" << dump();
    EXPECT_EQ(run_state.log_handle, 0);
}

TEST_F(SummaryStepTest, a_read_only_startup_directory_gives_the_creation_error_box) {
    operation.kind = KIND_COPY;
    // Mode bits do not hold back the superuser, so the check runs as an unprivileged user, who is
    // given the tree first.
    ASSERT_TRUE(hand_to_unprivileged(root));
    ASSERT_EQ(::chmod(path("c").c_str(), 0555), 0);
    EXPECT_TRUE(run_unprivileged([&] {
        type("x");
        run(create_run_log);
        EXPECT_TRUE(shown(ERROR_ROW, ERROR_COLUMN, ERROR_TEXT)) << dump();
        EXPECT_EQ(run_state.log_handle, 0);
        EXPECT_FALSE(exists("c/COPY_LOG.DWR"));
    }));
    ::chmod(path("c").c_str(), 0755);
}

TEST_F(SummaryStepTest, a_header_that_cannot_be_written_counts_a_log_error) {
    if (!mount_tmpfs("c/FULL", "4k")) GTEST_SKIP() << "no tmpfs mounts allowed here";
    // The filler uses up all 4096 bytes: the log can still be created as an empty file, but there
    // is no room for its header. No key is scripted, as no box is expected.
    file_of_size("c/FULL/filler", 4096);
    startup_directory = "C:\\FULL";
    operation.kind = KIND_DELETE;
    run(create_run_log);
    EXPECT_GT(run_state.log_handle, 0);
    EXPECT_EQ(run_state.log_errors, 1);
}

TEST_F(SummaryStepTest, the_fifth_preview_summary_ends_the_program_after_its_key) {
    operation.kind = KIND_COPY;
    copy_to_d();
    // The count of previews carries over from call to call, so there is no fresh() here. Tab
    // leaves the window open, and the test closes it as the caller would.
    for (int n = 1; n <= 4; ++n) {
        operation.preview = 1;
        EXPECT_EQ(summary("<Tab>"), 0) << n;
        EXPECT_FALSE(last.ended) << n;
        summary_window_close();
    }
    operation.preview = 1;
    // The x answers the termination message; the four summaries before needed no key beyond Tab.
    summary("<Tab>x");
    EXPECT_TRUE(last.ended) << dump();
    EXPECT_EQ(preview_summaries, 5);
    EXPECT_TRUE(shown(21, 28, "  Memory Termination  "));
}

}  // namespace
