/*
 * Drives the file-name entry step with scripted keystrokes and checks what it leaves on the
 * screen, in the operation record and in the wizard state. Each test queues its keys first and
 * then runs the step to its return, or until the keys run out. The tables set the wizard fields
 * beforehand, so that a field the step must change cannot pass by accident. Screen, cursor and
 * heap checks then show that the window leaves nothing behind.
 */
#include "services/file_name_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "screen/cursor.h"
#include "services/file_services_fixture.h"

namespace file_services_test {
namespace {

// Differs from the 0 and 1 the tables expect, so a step that never returned cannot pass for one
// that did.
constexpr int NOT_RETURNED = -100;
// The window's interior: rows 8-13 from column 15.
constexpr int INTERIOR_ROW = 8, INTERIOR_COLUMN = 15;

class FileNameStepTest : public FileServicesTest {
  protected:
    // The script is queued before the step starts. Keys pushed to the terminal earlier come first,
    // which lets a test put characters in front of the script.
    RunOutcome step(std::string_view script, int& result, StepMode mode = STEP_FORWARD) {
        type(script);
        return run_step([mode] { return file_name_step(mode); }, result);
    }
};

TEST_F(FileNameStepTest, the_window_shows_its_lines_and_the_help_line_while_the_entry_runs) {
    int result = NOT_RETURNED;
    // There is no ENTER in the script, so the step is still waiting when the keys run out and its
    // window stays open for the checks below.
    ASSERT_TRUE(step("ab", result).keys_used_up);
    const std::pair<int, std::string> lines[] = {
        {0, "Please enter File/Directory name"},
        {1, "Wild cards accepted.  Example: *.*"},
        {2, "Pressing the ENTER key with no choice selects *.*"},
        {4, "        When finished press the ENTER key"},
        {5, "ab"},
    };
    for (const auto& [line, text] : lines) {
        EXPECT_EQ(text_at(INTERIOR_ROW + line, INTERIOR_COLUMN, text), text) << dump();
    }
    EXPECT_EQ(attribute_at(INTERIOR_ROW, INTERIOR_COLUMN), attribute(1, 3));
    // The frame lies one cell outside the interior: row 7, column 14 is its upper left corner, and
    // row 14, column 65 its lower right.
    EXPECT_EQ(character_at(7, 14), 0xC9) << "double frame" << dump();
    EXPECT_EQ(character_at(14, 65), 0xBC) << dump();
    EXPECT_EQ(attribute_at(7, 14), attribute(14, 1));
    EXPECT_EQ(text_at(24, 0, "Press the TAB bar to return to the Main Menu."),
              "Press the TAB bar to return to the Main Menu.");
    EXPECT_TRUE(cursor_visible(video()));
    int row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(row, INTERIOR_ROW + 5);
    EXPECT_EQ(column, INTERIOR_COLUMN + 2);
}

TEST_F(FileNameStepTest, entries_results_and_flags_in_both_modes) {
    struct Case {
        const char* name;
        std::string script;
        StepMode mode;
        const char* pattern;  // null: not checked (the partial text and its key)
        int result;
        int back_from_name;
        bool esc, tab;
    };
    // TAB and ESC swap results with the mode: TAB gives 0 forward and 1 in replay, ESC 1 forward
    // and 0 in replay. ENTER gives 1 in both.
    const Case cases[] = {
        {"ENTER alone", "<Enter>", STEP_FORWARD, "*.*", 1, 0, false, false},
        {"ENTER alone, replay", "<Enter>", STEP_REPLAY, "*.*", 1, 0, false, false},
        {"lower case", "*.txt<Enter>", STEP_FORWARD, "*.TXT", 1, 0, false, false},
        {"lower case, replay", "*.txt<Enter>", STEP_REPLAY, "*.TXT", 1, 0, false, false},
        {"13 characters end it", "abcdefgh.txtx", STEP_FORWARD, "ABCDEFGH.TXTX", 1, 0, false,
         false},
        {"backspace", "ab<Backspace>c?.*<Enter>", STEP_FORWARD, "AC?.*", 1, 0, false, false},
        {"backspace on empty", "<Backspace><Enter>", STEP_FORWARD, "*.*", 1, 0, false, false},
        {"TAB, forward", "ab<Tab>", STEP_FORWARD, nullptr, 0, 0, false, true},
        {"TAB, replay", "<Tab>", STEP_REPLAY, nullptr, 1, 0, false, true},
        {"ESC, forward", "ab<Esc>", STEP_FORWARD, nullptr, 1, 1, true, false},
        {"ESC, replay", "<Esc>", STEP_REPLAY, nullptr, 0, 1, true, false},
    };
    for (const Case& c : cases) {
        fresh();
        operation.kind = KIND_SEARCH;
        wizard.back_from_name = 1;
        // Starting above zero means that a flag expected false must have been cleared by the step.
        wizard.esc_pressed = wizard.tab_pressed = 2;
        // Counted after fresh() and before the step, so that the later comparison covers the step
        // alone.
        const std::size_t blocks = heap_blocks_in_use();
        int result = NOT_RETURNED;
        const RunOutcome outcome = step(c.script, result, c.mode);
        ASSERT_FALSE(outcome.keys_used_up || outcome.ended) << c.name << dump();
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(wizard.step_result, c.result) << c.name;
        if (c.pattern) {
            EXPECT_EQ(operation.file_pattern, c.pattern) << c.name;
        }
        EXPECT_EQ(wizard.back_from_name, c.back_from_name) << c.name;
        EXPECT_EQ(wizard.esc_pressed > 0, c.esc) << c.name;
        EXPECT_EQ(wizard.tab_pressed > 0, c.tab) << c.name;
        EXPECT_EQ(terminal.keys_left(), 0u) << c.name;
        // The window gone, the help line blanked.
        const Page page = page0(), before = saved();
        // A cell takes two bytes, character and attribute. Rows 0 to 23 must match the saved
        // screen; row 24 is checked separately because it is blanked, not restored.
        const std::size_t above_help_line = 24 * SCREEN_COLUMNS * 2;
        EXPECT_TRUE(std::equal(page.begin(), page.begin() + above_help_line, before.begin()))
            << c.name << dump();
        // Columns 0 to 44 are 45 cells, the exact length of the help text.
        EXPECT_EQ(row_text(24, 0, 44), std::string(45, ' ')) << c.name;
        EXPECT_EQ(attribute_at(24, 0), attribute(7, 7)) << c.name;
        EXPECT_FALSE(cursor_visible(video())) << c.name;
        EXPECT_EQ(heap_blocks_in_use(), blocks) << c.name;
    }
}

TEST_F(FileNameStepTest, esc_in_a_copy_before_the_target_drive_goes_back_to_the_source_side) {
    struct Case {
        const char* name;
        char kind;
        char target_letter;
        std::string script;
        int choosing_target_dir;
    };
    const Case cases[] = {
        {"COPY, no target yet, ESC", KIND_COPY, 0, "<Esc>", 0},
        {"COPY, target chosen, ESC", KIND_COPY, 'D', "<Esc>", 1},
        {"COPY, no target yet, TAB", KIND_COPY, 0, "<Tab>", 1},
        {"COPY, no target yet, ENTER", KIND_COPY, 0, "<Enter>", 1},
        {"SEARCH, ESC", KIND_SEARCH, 0, "<Esc>", 1},
    };
    for (const Case& c : cases) {
        fresh();
        operation.kind = c.kind;
        operation.target_drive_letter = c.target_letter;
        // Starts at 1, so only the case where the step resets it ends at 0: ESC in a COPY with no
        // target letter.
        wizard.choosing_target_dir = 1;
        int result = NOT_RETURNED;
        ASSERT_FALSE(step(c.script, result).keys_used_up) << c.name;
        EXPECT_EQ(wizard.choosing_target_dir, c.choosing_target_dir) << c.name;
    }
}

TEST_F(FileNameStepTest, keys_with_no_meaning_in_the_field_are_not_stored) {
    int result = NOT_RETURNED;
    // Had the Left key moved the cursor, "b" would not have landed after "a".
    const RunOutcome outcome = step("a<F5><Left><Up><PgDn><F1>b<Enter>", result);
    ASSERT_FALSE(outcome.keys_used_up) << dump();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(operation.file_pattern, "AB");
}

TEST_F(FileNameStepTest, a_typed_name_in_another_script_is_kept_as_typed_and_shown_upper_cased) {
    terminal.set_shows_unicode(true);
    // "łódź.txt": l with stroke and z with acute are not in the screen set.
    terminal.push_key(unicode_key(0x142));
    // The literal is split because "d" is a hex digit and would otherwise be read as part of the
    // \xA2 escape.
    type(
        "\xA2"
        "d");
    terminal.push_key(unicode_key(0x17A));
    type(".txt");
    int result = NOT_RETURNED;
    const RunOutcome outcome = step("<Enter>", result);
    ASSERT_FALSE(outcome.keys_used_up) << dump();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(operation.file_pattern_typed,
              "\xC5\x82\xC3\xB3"
              "d\xC5\xBA.txt")
        << "the host's bytes as typed";
    // Each letter outside the screen set is held as its UTF-8 bytes between two 0x7F marks, while
    // the one in the set stays the single byte 0xA2.
    EXPECT_EQ(operation.file_pattern,
              "\x7F\xC5\x82\x7F\xA2"
              "D\x7F\xC5\xBA\x7F.TXT")
        << "ASCII letters upper-cased, the others as typed";
}

}  // namespace
}  // namespace file_services_test
