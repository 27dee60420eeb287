/*
 * Drives directory_step, the wizard step that asks for a directory, with scripted keys on a
 * virtual screen and a directory tree mapped to DOS drives. A test first puts the operation in the
 * state the step expects, through on_drive_c or copy_on, then step() types the keys and runs it.
 * Afterwards the test reads the operation and wizard fields, the current DOS directories and the
 * screens seen while keys were awaited. A COPY runs the step twice, for the source and then for
 * the target, with to_target() in between. A script that runs out early stops the run at that
 * wait, which leaves the window there to be examined.
 */
#include "services/directory_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/directory_listing.h"
#include "platform/dos/dos_drive.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "services/step_fixture.h"

namespace {

using engine_test::DRIVE_C;
using step_test::attribute;

// Where the text starts, inside the box; the corner of the frame is one row up and one column
// left.
constexpr int INVALID_ROW = 18, INVALID_COLUMN = 26;
constexpr const char* INVALID_TEXT = "     INVALID DIRECTORY!";
// Shared by the notices for a listing left with ESC and for a copy onto its own source.
constexpr int MESSAGE_ROW = 18, MESSAGE_COLUMN = 20;

class DirectoryStepTest : public step_test::StepTest {
  protected:
    void SetUp() override {
        StepTest::SetUp();
        // The mixed case of Sub shows whether a result has the spelling of the disk or of the
        // entry, and file.txt is a name that exists without being a directory.
        directory("c/UTIL/Sub");
        directory("c/UTIL/NEW");
        file("c/UTIL/file.txt");
        directory("c/OLD");
        directory("c/DOS");
        // Differs from the current directory C:\UTIL, so a test can tell which of the two the step
        // made current.
        startup_directory = "C:\\OLD";
    }
    // Runs the step with the keys; its result, or -1 when it did not return.
    int step(const std::string& script, StepMode mode = STEP_FORWARD) {
        // The keys are queued before the run, because the step reads them while it runs.
        type(script);
        int result = -1;
        last = run([&] { result = directory_step(mode); });
        return result;
    }
    // How the latest run ended: whether the keys ran out, or the program ended and with what
    // status.
    RunOutcome last;
};

// ---- typed entries ----

TEST_F(DirectoryStepTest, typed_entries_resolve_case_blind_keep_real_names_and_undo_each_trial) {
    struct Case {
        const char* typed;
        const char* full;    // source_dir_full
        const char* source;  // source_dir
    };
    const Case cases[] = {
        {"", "C:\\UTIL", "\\UTIL"},
        {"sub", "C:\\UTIL\\Sub", "\\UTIL\\Sub"},
        {"SUB\\..\\new", "C:\\UTIL\\NEW", "\\UTIL\\NEW"},
        {"..\\old", "C:\\OLD", "\\OLD"},
        {"..", "C:\\", "\\"},
        {"..\\..\\..\\..\\OLD", "C:\\OLD", "\\OLD"},
        {"\\", "C:\\", "\\"},
        {"\\util\\sub", "C:\\UTIL\\SUB", "\\UTIL\\SUB"},
        {".", "C:.", "."},
    };
    for (const Case& c : cases) {
        // Starts each entry from a new state, so fields left by the one before cannot make it
        // pass.
        fresh();
        on_drive_c(KIND_SEARCH);
        EXPECT_EQ(step(std::string(c.typed) + "<Enter>"), 1) << c.typed << dump();
        EXPECT_EQ(operation.source_dir_full, c.full) << c.typed;
        EXPECT_EQ(operation.source_dir, c.source) << c.typed;
        // An entry is tried by making it the current directory, so the step has to put the old one
        // back, also after success.
        EXPECT_EQ(dos_drive_directory(DRIVE_C), "C:\\UTIL") << c.typed << ": the trial was undone";
        EXPECT_EQ(dos_current_drive(), DRIVE_C) << c.typed;
        EXPECT_EQ(directory_window(), nullptr) << c.typed;
        EXPECT_FALSE(shown(INVALID_ROW, INVALID_COLUMN, INVALID_TEXT)) << c.typed;
        EXPECT_EQ(wizard.back_from_dir, 0) << c.typed;
        // text_at reads as many cells as its text is long, here eight.
        EXPECT_EQ(text_at(24, 0, "Press F1"), "        ") << c.typed << ": help line blanked";
    }
}

TEST_F(DirectoryStepTest, refused_entries_show_invalid_directory_and_the_step_again) {
    struct Case {
        const char* typed;
        bool relative;  // a refused relative entry makes the start-up directory current
    };
    // C:\DOS exists but is refused, since the entry may not name a drive. The others are missing
    // names, files, wildcards, control characters and a lone byte above ASCII.
    const Case cases[] = {
        {"C:\\DOS", true}, {"NOPE", true},     {"file.txt", true},   {"UTIL\\*", true},
        {"*", false},      {"?", false},       {"\\UTIL\\*", false}, {"\x01", false},
        {"\n", false},     {"\t\\OLD", false}, {"\xC5", false},      {"\\UTIL\\FILE.TXT", false},
        {"...", false},
    };
    for (const Case& c : cases) {
        fresh();
        on_drive_c(KIND_SEARCH);
        // The entry, a key for the box, then ESC in the step shown again.
        EXPECT_EQ(step(std::string(c.typed) + "<Enter>x<Esc>"), 1) << c.typed << dump();
        // The step returned by itself, so the box took exactly one key and ESC reached the step
        // shown again.
        EXPECT_FALSE(last.keys_used_up) << c.typed;
        EXPECT_TRUE(shown(INVALID_ROW, INVALID_COLUMN, INVALID_TEXT)) << c.typed;
        EXPECT_TRUE(shown(INVALID_ROW + 2, INVALID_COLUMN, " Press any key to reselect"))
            << c.typed;
        // Both calls give the position of a wait for a key; a question seen at a later wait than
        // the box means that the window was drawn a second time.
        EXPECT_GT(last_wait_showing(8, 7, "SEARCH operation to be performed on Directory?"),
                  first_wait_showing(INVALID_ROW, INVALID_COLUMN, INVALID_TEXT))
            << c.typed << ": the step was shown again";
        // Result and flag both come from the closing ESC, not from the refused entry.
        EXPECT_EQ(wizard.back_from_dir, 1) << c.typed;
        EXPECT_EQ(scan_count, 0) << c.typed << ": nothing listed";
        EXPECT_EQ(operation.source_dir, "") << c.typed;
        EXPECT_EQ(dos_drive_directory(DRIVE_C), c.relative ? "C:\\OLD" : "C:\\UTIL") << c.typed;
    }
}

TEST_F(DirectoryStepTest, invalid_directory_box_has_its_place_and_colours) {
    on_drive_c(KIND_SEARCH);
    // No key is given for the box, so the run stops with it on the screen.
    step("NOPE<Enter>");
    ASSERT_TRUE(last.keys_used_up);
    EXPECT_EQ(text_at(INVALID_ROW, INVALID_COLUMN, INVALID_TEXT), INVALID_TEXT) << dump();
    // The text begins with five spaces; this is the colour of its first letter.
    EXPECT_EQ(attribute_at(INVALID_ROW, INVALID_COLUMN + 5), attribute(15, 0));
    // 218 and 217 are the top left and bottom right corners of a single-line frame in code page
    // 437.
    EXPECT_EQ(character_at(17, 25), 218) << "single frame";
    EXPECT_EQ(attribute_at(17, 25), attribute(0, 8));
    EXPECT_EQ(character_at(21, 53), 217);
    EXPECT_EQ(text_at(24, 0, "Press F1"), "        ") << "help line blanked under the box";
}

TEST_F(DirectoryStepTest, a_default_directory_gone_since_the_drive_step_is_invalid) {
    on_drive_c(KIND_DELETE);
    // Removed after the default was taken over, so plain Enter must check the default on the disk
    // as it would a typed name.
    std::filesystem::remove_all(path("c/UTIL"));
    EXPECT_EQ(step("<Enter>x<Esc>"), 1) << dump();
    EXPECT_TRUE(shown(INVALID_ROW, INVALID_COLUMN, INVALID_TEXT));
    EXPECT_EQ(operation.source_dir_full, "");
}

// ---- the window ----

TEST_F(DirectoryStepTest, window_lines_by_operation_with_their_colours) {
    struct Case {
        char kind;
        int target;
        const char* heading;
        std::uint8_t heading_attribute;
        const char* default_shown;
    };
    // One window serves the three operations. Heading, heading colour and default vary; for COPY
    // the target flag picks the side that is asked about.
    const Case cases[] = {
        {KIND_SEARCH, 0, "SEARCH operation to be performed on Directory?", attribute(1, 3),
         "C:\\UTIL"},
        {KIND_DELETE, 0, "DELETE operation to be performed on Directory?", attribute(0, 3),
         "C:\\UTIL"},
        {KIND_COPY, 0, "COPY FROM Directory?", attribute(4, 3), "C:\\UTIL"},
        {KIND_COPY, 1, "COPY TO Directory?", attribute(4, 3), "D:\\"},
    };
    for (const Case& c : cases) {
        fresh();
        if (c.kind == KIND_COPY) {
            copy_on('D', "C:\\UTIL", "D:\\");
            wizard.choosing_target_dir = c.target;
        } else {
            on_drive_c(c.kind);
        }
        // With no keys the run stops at the first wait, with the window complete and nothing
        // typed.
        step("");
        ASSERT_TRUE(last.keys_used_up);
        EXPECT_EQ(text_at(8, 7, c.heading), c.heading) << dump();
        EXPECT_EQ(attribute_at(8, 7), c.heading_attribute) << c.heading;
        const std::string line1 = "Press the ENTER key to choose the default drive and directory.";
        EXPECT_EQ(text_at(9, 7, line1), line1);
        EXPECT_EQ(attribute_at(9, 7), attribute(1, 3));
        EXPECT_EQ(text_at(11, 7, c.default_shown), c.default_shown) << c.heading;
        const std::string line5 = "Or select another directory.  Example: \\BIN";
        EXPECT_EQ(text_at(13, 7, line5), line5);
        // Columns 7 to 72 are 66 cells, the length of the longest entry.
        EXPECT_EQ(row_text(14, 7, 72), std::string(66, ' ')) << "the input line";
        // 201 and 188 are the top left and bottom right corners of a double-line frame.
        EXPECT_EQ(character_at(7, 6), 201) << "double frame";
        EXPECT_EQ(attribute_at(7, 6), attribute(14, 1));
        EXPECT_EQ(character_at(15, 73), 188);
        const std::string help = "Press F1, for Directory Listing.";
        EXPECT_EQ(text_at(24, 0, help), help);
        EXPECT_EQ(attribute_at(24, 0), attribute(7, 1));
    }
}

TEST_F(DirectoryStepTest, the_field_takes_66_characters_and_ends_by_itself) {
    on_drive_c(KIND_SEARCH);
    const std::string name(66, 'q');
    // There is no Enter in the script: the 66th character ends the entry, "x" closes the box, and
    // ESC leaves the step shown again.
    EXPECT_EQ(step(name + "x<Esc>"), 1) << dump();
    EXPECT_TRUE(shown(INVALID_ROW, INVALID_COLUMN, INVALID_TEXT)) << "ended at the 66th";
    EXPECT_EQ(terminal.keys_left(), 0u);
}

// ---- ESC ----

TEST_F(DirectoryStepTest, esc_goes_back_by_mode_with_the_back_flag_of_the_side) {
    struct Case {
        StepMode mode;
        int target;
        int result;
    };
    // The result follows the mode alone: 1 going forward, 0 in a replay, for source and target
    // alike.
    const Case cases[] = {
        {STEP_FORWARD, 0, 1}, {STEP_REPLAY, 0, 0}, {STEP_FORWARD, 1, 1}, {STEP_REPLAY, 1, 0}};
    for (const Case& c : cases) {
        fresh();
        copy_on('D', "C:\\UTIL", "D:\\");
        wizard.choosing_target_dir = c.target;
        // 7 is a value the step does not set, so the checks below prove that both flags are
        // written: 1 for the side that was asked, 0 for the other.
        wizard.back_from_dir = wizard.back_from_target_dir = 7;
        // The two letters typed before ESC are dropped with the entry.
        EXPECT_EQ(step("ab<Esc>", c.mode), c.result);
        EXPECT_EQ(wizard.esc_pressed, 1);
        EXPECT_EQ(wizard.back_from_dir, c.target ? 0 : 1);
        EXPECT_EQ(wizard.back_from_target_dir, c.target ? 1 : 0);
        EXPECT_EQ(wizard.choosing_target_dir, c.target) << "nothing accepted";
        EXPECT_EQ(directory_window(), nullptr);
    }
}

// ---- COPY ----

TEST_F(DirectoryStepTest, copy_source_then_target_leave_their_fields) {
    struct Case {
        const char* startup;
        const char* source_typed;
        const char* source_full;
        const char* target_typed;
        const char* target;
        const char* log_path;
    };
    // The log goes into the start-up directory, and a root, which already ends in a backslash,
    // must not get a second one. The last row shows that a backslash typed at the end of the
    // target is kept.
    const Case cases[] = {
        {"C:\\OLD", "", "C:\\UTIL", "", "D:\\", "C:\\OLD\\COPY_LOG.DWR"},
        {"C:\\", "sub", "C:\\UTIL\\Sub", "in", "D:\\In", "C:\\COPY_LOG.DWR"},
        {"C:\\OLD", "\\old", "C:\\OLD", "\\in\\", "D:\\IN\\", "C:\\OLD\\COPY_LOG.DWR"},
    };
    for (const Case& c : cases) {
        fresh();
        directory("d/In");
        startup_directory = c.startup;
        copy_on('D', "C:\\UTIL", "D:\\");
        EXPECT_EQ(step(std::string(c.source_typed) + "<Enter>"), 1) << dump();
        EXPECT_EQ(operation.source_dir_full, c.source_full);
        EXPECT_EQ(operation.log_path, c.log_path);
        // Accepting the source of a COPY turns the wizard to the target, which the next run then
        // asks for.
        EXPECT_EQ(wizard.choosing_target_dir, 1);
        to_target();
        EXPECT_EQ(step(std::string(c.target_typed) + "<Enter>"), 1) << dump();
        EXPECT_EQ(operation.target_dir, c.target) << c.target_typed;
        // The trials touched both drives, so both current directories are checked, and the current
        // drive as well.
        EXPECT_EQ(dos_drive_directory(DRIVE_C), "C:\\UTIL");
        EXPECT_EQ(dos_drive_directory(engine_test::DRIVE_D), "D:\\");
        EXPECT_EQ(dos_current_drive(), DRIVE_C);
    }
}

TEST_F(DirectoryStepTest, copy_target_that_is_the_source_in_other_case_is_refused_with_5) {
    copy_on('C', "C:\\UTIL", "C:\\UTIL");
    EXPECT_EQ(step("<Enter>"), 1);
    to_target();
    // The refused target is asked for again: "x" closes the message and ESC leaves, which sets the
    // back flag checked below.
    EXPECT_EQ(step("\\util<Enter>x<Esc>"), 1) << dump();
    EXPECT_TRUE(shown(MESSAGE_ROW, MESSAGE_COLUMN, "  CANNOT COPY TO THE SAME DIRECTORY"));
    EXPECT_EQ(wizard.back_from_target_dir, 1);
    // The same directory reached through "..": resolution decides, not the text.
    wizard.choosing_target_dir = 1;
    // Forgets the screens recorded so far; otherwise the message of the first attempt would
    // satisfy the check after the second.
    watching.clear();
    // From C:\UTIL this goes up to the root, down to UTIL and SUB, and up again, which ends at the
    // source.
    EXPECT_EQ(step("..\\UTIL\\SUB\\..<Enter>x<Esc>"), 1) << dump();
    EXPECT_TRUE(shown(MESSAGE_ROW, MESSAGE_COLUMN, "  CANNOT COPY TO THE SAME DIRECTORY"));
    EXPECT_EQ(dos_drive_directory(DRIVE_C), "C:\\UTIL");
}

TEST_F(DirectoryStepTest, copy_between_case_twins_is_not_the_same_directory) {
    // Needs a file system that tells case apart: this directory stands beside the UTIL made by
    // SetUp.
    directory("c/util");
    copy_on('C', "C:\\util", "C:\\util");
    EXPECT_EQ(step("<Enter>"), 1);
    EXPECT_EQ(operation.source_dir_full, "C:\\util");
    to_target();
    // With both spellings on the disk, comparing without regard to case would wrongly take this
    // target for the source.
    EXPECT_EQ(step("\\UTIL<Enter>"), 1) << dump();
    EXPECT_EQ(operation.target_dir, "C:\\UTIL") << "the typed spelling wins";
    EXPECT_FALSE(shown(MESSAGE_ROW, MESSAGE_COLUMN, "  CANNOT COPY TO THE SAME DIRECTORY"));
    // Typed as the source is spelled, it is the source.
    wizard.choosing_target_dir = 1;
    watching.clear();
    EXPECT_EQ(step("\\util<Enter>x<Esc>"), 1) << dump();
    EXPECT_TRUE(shown(MESSAGE_ROW, MESSAGE_COLUMN, "  CANNOT COPY TO THE SAME DIRECTORY"));
}

TEST_F(DirectoryStepTest, refused_copy_source_asks_for_the_source_again) {
    copy_on('D', "C:\\UTIL", "D:\\");
    // One call handles both entries: "x" closes the box and the step asks again without returning.
    // The wizard must stay on the source until \OLD is accepted.
    EXPECT_EQ(step("NOPE<Enter>x\\OLD<Enter>"), 1) << dump();
    EXPECT_TRUE(shown(INVALID_ROW, INVALID_COLUMN, INVALID_TEXT));
    EXPECT_GT(last_wait_showing(8, 7, "COPY FROM Directory?"),
              first_wait_showing(INVALID_ROW, INVALID_COLUMN, INVALID_TEXT));
    EXPECT_EQ(operation.source_dir_full, "C:\\OLD");
    EXPECT_EQ(wizard.choosing_target_dir, 1);
}

// ---- LAST CHOICE leftovers ----

TEST_F(DirectoryStepTest, a_directory_chosen_anew_clears_what_last_choice_left) {
    on_drive_c(KIND_SEARCH);
    // Both fields are set by hand to what LAST CHOICE can leave; an accepted directory must reset
    // them to 0.
    operation.use_default_dir = 1;
    operation.source_dir_missing = -1;
    EXPECT_EQ(step("\\OLD<Enter>"), 1);
    EXPECT_EQ(operation.use_default_dir, 0);
    EXPECT_EQ(operation.source_dir_missing, 0);

    copy_on('C', "C:\\UTIL", "C:\\UTIL");
    // The source step is not run in this half, so its result is filled in here. The target \OLD
    // differs from it and is accepted.
    operation.source_dir_full = "C:\\UTIL";
    operation.target_dir_missing = -1;
    wizard.choosing_target_dir = 1;
    to_target();
    EXPECT_EQ(step("\\OLD<Enter>"), 1);
    EXPECT_EQ(operation.target_dir_missing, 0);
}

TEST_F(DirectoryStepTest, missing_directory_notice_names_the_directory_and_the_default) {
    on_drive_c(KIND_SEARCH);
    operation.source_dir_full = "C:\\GONE";
    // No keys: the notice is left on the screen while it waits.
    type("");
    const RunOutcome outcome = run(missing_directory_notice);
    ASSERT_TRUE(outcome.keys_used_up);
    const char* lines[] = {"The directory chosen for this operation does",
                           "does not exist on this drive.",
                           "C:\\GONE ",
                           "",
                           "The default directory will be used",
                           "C:\\UTIL ",
                           "",
                           "          Press any key to continue"};
    for (int line = 0; line < 8; ++line) {
        std::string expected = lines[line];
        // Padded to 46, the cells from column 17 to 62, so leftover characters behind a line fail
        // as well.
        expected.resize(46, ' ');
        EXPECT_EQ(row_text(13 + line, 17, 62), expected) << line << dump();
    }
    EXPECT_EQ(character_at(12, 16), 218);
    EXPECT_EQ(attribute_at(12, 16), attribute(0, 8));
    EXPECT_EQ(attribute_at(13, 17), attribute(15, 0));
    // This time a key lets the notice finish, which is when its choice of the default directory
    // can be checked.
    type("x");
    run(missing_directory_notice);
    EXPECT_EQ(operation.use_default_dir, 1);
}

// ---- F1 ----

TEST_F(DirectoryStepTest, f1_then_esc_gives_the_step_again_and_the_kept_list_is_reused) {
    on_drive_c(KIND_SEARCH);
    // Makes C: the start-up drive, whose list is kept for the next F1; lists of other drives are
    // released after use.
    startup_drive = DRIVE_C;
    // F1 opens the listing, ESC leaves it, "x" closes the message, and the last ESC leaves the
    // step shown again.
    EXPECT_EQ(step("<F1><Esc>x<Esc>"), 1) << dump();
    EXPECT_TRUE(shown(MESSAGE_ROW, MESSAGE_COLUMN, " ESC PRESSED! NO DIRECTORY SELECTED"));
    EXPECT_GT(
        last_wait_showing(8, 7, "SEARCH operation to be performed on Directory?"),
        first_wait_showing(MESSAGE_ROW, MESSAGE_COLUMN, " ESC PRESSED! NO DIRECTORY SELECTED"));
    EXPECT_EQ(scan_count, 1);
    EXPECT_EQ(start_drive_scanned, 1);
    EXPECT_EQ(wizard.back_from_dir, 1);

    // In a new scan, two steps down would land on C:\DOS. Getting C:\OLD below shows that the old
    // list was used.
    directory("c/AAA");  // a scan would list it first
    watching.clear();
    // Slots: C:\, C:\DOS, C:\OLD, C:\UTIL, ...: the third is C:\OLD.
    EXPECT_EQ(step("<F1><Down><Down><Enter><F1>"), 1) << dump();
    EXPECT_EQ(scan_count, 1) << "the kept list, no scan";
    EXPECT_FALSE(shown(12, 28, "Scanning Directories"));
    EXPECT_EQ(operation.source_dir_full, "C:\\OLD");
    EXPECT_EQ(operation.source_dir, "\\OLD");
    EXPECT_EQ(run_state.listing_mode, 0);
    // The text of the start drive's list must still be held after the step has returned.
    EXPECT_NE(dir_list_start_drive[1].text, nullptr) << "kept";
    EXPECT_EQ(dos_drive_directory(DRIVE_C), "C:\\UTIL");
}

// The drive lists offer five drives besides C:, and a listing of another
// drive scans it every time, so the sixth scan lists D: again.
TEST_F(DirectoryStepTest, six_scans_of_other_drives_work_and_the_seventh_ends_the_program) {
    std::string mapping = "C=" + root + "/c";
    // Gives each letter from D to H a directory of its own, joined to the mapping by semicolons.
    for (char letter = 'D'; letter <= 'H'; ++letter) {
        directory(std::string("x") + letter);
        mapping += std::string(";") + letter + "=" + root + "/x" + letter;
    }
    map(mapping);
    // One letter per scan. D comes twice, since the list of its first scan was not kept.
    const std::string scanned = "DEFGHD";
    for (std::size_t scan = 0; scan < scanned.size(); ++scan) {
        const char letter = scanned[scan];
        operation.kind = KIND_SEARCH;
        operation.source_drive_letter = letter;
        operation.source_home_dir = operation.default_dir = std::string(1, letter) + ":\\";
        watching.clear();
        EXPECT_EQ(step("<F1><Esc>x<Esc>"), 1) << letter << dump();
        EXPECT_EQ(scan_count, static_cast<int>(scan) + 1);
        EXPECT_TRUE(shown(12, 28, "Scanning Directories")) << letter;
        // Each list is released before the next scan, so what stops the seventh is not the number
        // of lists held at once.
        EXPECT_EQ(dir_list_other_drive[0].text, nullptr) << letter << ": released";
    }
    operation.source_home_dir = operation.default_dir = "E:\\";
    operation.source_drive_letter = 'E';
    watching.clear();
    // "x" answers the termination message, after which the program ends with status 1 and the step
    // does not return.
    step("<F1>x");
    EXPECT_TRUE(last.ended) << dump();
    EXPECT_EQ(last.status, 1);
    EXPECT_TRUE(shown(21, 28, "  Memory Termination  ")) << dump();
    EXPECT_FALSE(shown(12, 28, "Scanning Directories")) << "the seventh scan never starts";
}

TEST_F(DirectoryStepTest, a_copy_target_picked_from_another_drive_listing) {
    directory("d/In/Deep");
    copy_on('D', "C:\\UTIL", "D:\\In");
    wizard.choosing_target_dir = 1;
    // Names the drive that F1 lists, here the target's and not the source's.
    operation.list_drive_letter = 'D';
    to_target();
    // Slots: D:\, D:\In, D:\In\Deep.
    EXPECT_EQ(step("<F1><Down><Down><Enter><F1>"), 1) << dump();
    EXPECT_EQ(operation.target_dir, "D:\\In\\Deep");
    EXPECT_EQ(dir_list_other_drive[0].text, nullptr) << "released";
    // Picking D:\In\Deep fills in the target but leaves the current directory of the drive where
    // it was.
    EXPECT_EQ(dos_drive_directory(engine_test::DRIVE_D), "D:\\In");
}

}  // namespace
