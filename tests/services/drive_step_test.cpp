/*
 * Runs the wizard's drive step with scripted keys and checks what it leaves in the operation
 * record, in the wizard flags and on the screen. A letter or Enter marks an item and F1 accepts;
 * unless exactly one item is marked, a message and a new list follow. An accepted drive has to
 * answer, and its current directory becomes the default directory. Scripts that run out stop the
 * step at a box so that it can be read, and some cases are run again with more keys to get past
 * it.
 */
#include "services/drive_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/file_services_fixture.h"

namespace file_services_test {
namespace {

// The drive list: box rows 10-21 from column 15, items on rows 11-20 with the
// check mark in column 17 and the text from column 19.
constexpr int LIST_TITLE_ROW = 10, FIRST_ITEM_ROW = 11, LAST_ITEM_ROW = 20;
constexpr int MARK_COLUMN = 17, TEXT_COLUMN = 19;
// Lies outside the results checked here (-1, 0 and 1), so a step that ended or is still waiting
// cannot be taken for one that returned.
constexpr int NOT_RETURNED = -100;

class DriveStepTest : public FileServicesTest {
  protected:
    // D: gets a current directory below its root while C: stays at C:\, so default_dir shows both
    // which drive was read and that its current directory, not its root, was taken.
    void start_fresh() override {
        FileServicesTest::start_fresh();
        operation.kind = KIND_SEARCH;
        make_current("D:\\DATA");
    }
    // The COPY target step after a source on C:.
    void copy_target_step() {
        // The source fields are filled as a finished source step leaves them: the index counts
        // from 0 and the number from 1, so C: is 2 and 3. The two flags then say that the target
        // is being asked for.
        operation.kind = KIND_COPY;
        operation.source_drive_letter = 'C';
        operation.source_drive_index = DRIVE_C;
        operation.source_drive_number = DRIVE_C + 1;
        operation.source_home_dir = "C:\\";
        wizard.choosing_source_drive = 0;
        wizard.choosing_target_dir = 1;
    }
    // Mirror image of copy_target_step(): the flags tell drive_step() which side of the COPY it
    // asks about, and no source is filled in yet.
    void copy_source_step() {
        operation.kind = KIND_COPY;
        wizard.choosing_source_drive = 1;
        wizard.choosing_target_dir = 0;
    }
    // The result stays untouched when the program ends inside the step, which the Quit test relies
    // on, so callers preset it to NOT_RETURNED.
    RunOutcome step(std::string_view script, int& result, StepMode mode = STEP_FORWARD) {
        type(script);
        return run_step([mode] { return drive_step(mode); }, result);
    }
    bool list_shown(const char* title) const {
        return row_text(LIST_TITLE_ROW, 15, 40).find(title) != std::string::npos &&
               text_at(FIRST_ITEM_ROW, TEXT_COLUMN, "A Drive A:") == "A Drive A:" &&
               text_at(LAST_ITEM_ROW, TEXT_COLUMN, "Q Quit") == "Q Quit";
    }
    int list_marks() const { return marks_in_column(MARK_COLUMN, FIRST_ITEM_ROW, LAST_ITEM_ROW); }
};

TEST_F(DriveStepTest, the_list_shows_ten_items_under_the_operations_title_beside_the_help_box) {
    struct Case {
        char kind;
        int choosing_source_drive;
        const char* title;
    };
    // COPY needs two rows because its kind is the same for both sides; choosing_source_drive
    // decides between COPY FROM and COPY TO.
    const Case cases[] = {
        {KIND_SEARCH, 0, " PERFORM SEARCH ON "},
        {KIND_DELETE, 0, " DELETE FROM "},
        {KIND_COPY, 1, " COPY FROM "},
        {KIND_COPY, 0, " COPY TO "},
    };
    const std::vector<std::string> texts = {
        "A Drive A:", "B Drive B:", "C Drive C:", "D Drive D:",  "E Drive E:",
        "F Drive F:", "G Drive G:", "H Drive H:", "M Main Menu", "Q Quit"};
    for (const Case& c : cases) {
        fresh();
        operation.kind = c.kind;
        wizard.choosing_source_drive = c.choosing_source_drive;
        int result = NOT_RETURNED;
        ASSERT_TRUE(step("", result).keys_used_up) << c.title;
        EXPECT_TRUE(row_has(LIST_TITLE_ROW, c.title)) << c.title << dump();
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(text_at(FIRST_ITEM_ROW + i, TEXT_COLUMN, texts[i]), texts[i])
                << c.title << dump();
        }
        // Read from the second item, since the bar starts on the first and would show other
        // colours there.
        EXPECT_EQ(attribute_at(FIRST_ITEM_ROW + 1, TEXT_COLUMN), attribute(14, 1)) << c.title;
        EXPECT_EQ(character_at(LIST_TITLE_ROW, 15), 0xC9) << "double frame" << dump();
        EXPECT_EQ(text_at(9, 41, "          SELECT A DRIVE"), "          SELECT A DRIVE")
            << c.title << dump();
        EXPECT_EQ(text_at(10, 41, "      Careful"), std::string(13, ' ')) << "drive variant";
    }
}

TEST_F(DriveStepTest, one_drive_accepted_records_it_and_takes_its_current_directory) {
    struct Case {
        const char* name;
        char kind;
        bool copy_target;
        std::string script;
        char source_letter, target_letter;
        int last_drive_number;
        const char* default_dir;
    };
    // A hot letter marks directly; three Downs and Enter reach D: from A:, where the bar starts.
    // Drive numbers count from 1, so D: gives last_drive_number 4, and a target letter of 0 means
    // that no target was chosen.
    const Case cases[] = {
        {"search on D:", KIND_SEARCH, false, "d<F1>", 'D', 0, 4, "D:\\DATA"},
        {"delete from C:", KIND_DELETE, false, "c<F1>", 'C', 0, 3, "C:\\"},
        {"copy from D:", KIND_COPY, false, "<Down><Down><Down><Enter><F1>", 'D', 0, 4, "D:\\DATA"},
        {"copy to D:", KIND_COPY, true, "d<F1>", 'C', 'D', 4, "D:\\DATA"},
    };
    for (const Case& c : cases) {
        fresh();
        if (c.kind == KIND_COPY) {
            c.copy_target ? copy_target_step() : copy_source_step();
        } else {
            operation.kind = c.kind;
        }
        // Taken after the setup and compared after the return, by which time the step has to have
        // freed what it allocated for the list and the help box.
        const std::size_t blocks = heap_blocks_in_use();
        int result = NOT_RETURNED;
        const RunOutcome outcome = step(c.script, result);
        ASSERT_FALSE(outcome.keys_used_up || outcome.ended) << c.name << dump();
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(operation.source_drive_letter, c.source_letter) << c.name;
        EXPECT_EQ(operation.target_drive_letter, c.target_letter) << c.name;
        // The directory listing works on this letter, so it has to follow the side just asked for:
        // the target in a COPY target step, otherwise the source.
        EXPECT_EQ(operation.list_drive_letter, c.copy_target ? c.target_letter : c.source_letter)
            << c.name;
        EXPECT_EQ(operation.last_drive_number, c.last_drive_number) << c.name;
        EXPECT_EQ(operation.source_drive_index, c.source_letter - 'A') << c.name;
        EXPECT_EQ(operation.source_drive_number, c.source_letter - 'A' + 1) << c.name;
        EXPECT_EQ(operation.default_dir, c.default_dir) << c.name;
        if (c.copy_target) {
            EXPECT_EQ(operation.target_home_dir, c.default_dir) << c.name;
            EXPECT_EQ(operation.source_home_dir, "C:\\") << c.name << ": the source's kept";
        } else {
            EXPECT_EQ(operation.source_home_dir, c.default_dir) << c.name;
        }
        EXPECT_EQ(page0(), saved()) << c.name << ": list and help box gone\n" << dump();
        EXPECT_EQ(selection_help(), nullptr) << c.name;
        EXPECT_EQ(heap_blocks_in_use(), blocks) << c.name << ": nothing left allocated";
    }
}

TEST_F(DriveStepTest, results_and_flags_by_mode_for_each_way_of_leaving) {
    struct Case {
        const char* name;
        bool copy_target;
        std::string script;
        StepMode mode;
        int result;
        int back_from_drive, back_from_target_drive;
        bool esc, tab;
    };
    // A drive gives 1 in both modes, ESC gives 1 forward and 0 in a replay, and Main Menu the
    // reverse. Going forward, 1 can therefore mean a drive or ESC, and the caller needs the flags
    // to tell them apart.
    const Case cases[] = {
        {"drive, forward", false, "c<F1>", STEP_FORWARD, 1, 0, 0, false, false},
        {"drive, replay", false, "c<F1>", STEP_REPLAY, 1, 0, 0, false, false},
        {"ESC, forward", false, "<Esc>", STEP_FORWARD, 1, 1, 0, true, false},
        {"ESC, replay", false, "<Esc>", STEP_REPLAY, 0, 1, 0, true, false},
        {"ESC after marks", false, "cd<Esc>", STEP_FORWARD, 1, 1, 0, true, false},
        {"Main Menu, forward", false, "m<F1>", STEP_FORWARD, 0, 0, 0, false, true},
        {"Main Menu, replay", false, "m<F1>", STEP_REPLAY, 1, 0, 0, false, true},
        {"COPY target ESC, forward", true, "<Esc>", STEP_FORWARD, 1, 0, 1, true, false},
        {"COPY target ESC, replay", true, "<Esc>", STEP_REPLAY, 0, 0, 1, true, false},
        {"COPY target Main Menu", true, "m<F1>", STEP_FORWARD, 0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        fresh();
        if (c.copy_target) copy_target_step();
        wizard.back_from_drive = wizard.back_from_target_drive = 1;  // cleared by the step
        // Starts from 3 so that a flag the step fails to reset is caught: the checks below take
        // anything above 0 as set.
        wizard.esc_pressed = wizard.tab_pressed = 3;
        int result = NOT_RETURNED;
        const RunOutcome outcome = step(c.script, result, c.mode);
        ASSERT_FALSE(outcome.keys_used_up || outcome.ended) << c.name << dump();
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(wizard.step_result, c.result) << c.name;
        EXPECT_EQ(wizard.back_from_drive, c.back_from_drive) << c.name;
        EXPECT_EQ(wizard.back_from_target_drive, c.back_from_target_drive) << c.name;
        EXPECT_EQ(wizard.esc_pressed > 0, c.esc) << c.name;
        EXPECT_EQ(wizard.tab_pressed > 0, c.tab) << c.name;
    }
}

TEST_F(DriveStepTest, esc_leaves_the_help_box_for_the_caller_to_close) {
    int result = NOT_RETURNED;
    ASSERT_FALSE(step("<Esc>", result).keys_used_up);
    // Unlike an accepted drive, ESC returns with the help box still open, so a caller that skips
    // selection_help_close() leaves it on the screen.
    ASSERT_NE(selection_help(), nullptr);
    selection_help_close();
    EXPECT_EQ(page0(), saved()) << dump();
}

TEST_F(DriveStepTest, anything_but_one_item_gives_message_6_and_a_fresh_list) {
    // In cc the second c takes the mark off again, which leaves nothing chosen, like a bare F1. In
    // mc, Main Menu and a drive count as two items.
    const char* scripts[] = {"cd<F1>", "mc<F1>", "<F1>", "cc<F1>", "abcdefgh<F1>"};
    for (const char* script : scripts) {
        fresh();
        int result = NOT_RETURNED;
        ASSERT_TRUE(step(script, result).keys_used_up) << script;
        EXPECT_EQ(validation_line(), "  SINGLE DRIVE SELECTION IS REQUIRED  ") << script << dump();
        EXPECT_EQ(text_at(21, 20, "      Press any key to reselect"),
                  "      Press any key to reselect");

        fresh();
        ASSERT_TRUE(step(std::string(script) + "x", result).keys_used_up) << script;
        EXPECT_TRUE(list_shown(" PERFORM SEARCH ON ")) << script << dump();
        EXPECT_EQ(list_marks(), 0) << script << ": nothing marked" << dump();
        EXPECT_FALSE(row_has(18, "SINGLE DRIVE")) << script << ": message box gone" << dump();

        fresh();
        // If old marks survived, cd followed by d would unmark D: and accept C:; getting D: shows
        // that the new list started empty.
        const RunOutcome outcome = step(std::string(script) + "xd<F1>", result);
        ASSERT_FALSE(outcome.keys_used_up) << script << dump();
        EXPECT_EQ(result, 1) << script;
        EXPECT_EQ(operation.source_drive_letter, 'D') << script;
        EXPECT_EQ(wizard.tab_pressed, 0) << script << ": Main Menu with a drive does not count";
        EXPECT_EQ(page0(), saved()) << script << dump();
    }
}

TEST_F(DriveStepTest, a_drive_that_does_not_answer_shows_disk_error_naming_it_then_the_list) {
    struct Case {
        const char* name;
        std::string script;
        char letter;
    };
    const Case cases[] = {
        {"unmapped E:", "e<F1>", 'E'},
        {"unmapped H:", "h<F1>", 'H'},
        {"unmapped A:", "a<F1>", 'A'},
        {"D: whose directory is gone", "d<F1>", 'D'},
    };
    for (const Case& c : cases) {
        fresh();
        if (c.letter == 'D') {
            make_current("C:\\");
            // The mapping for D: stays but its directory is gone, so a mapped letter alone does
            // not make a drive valid.
            fs::remove_all(root + "/d");
        }
        int result = NOT_RETURNED;
        ASSERT_TRUE(step(c.script, result).keys_used_up) << c.name;
        EXPECT_EQ(text_at(17, 24, "          DISK ERROR!"), "          DISK ERROR!")
            << c.name << dump();
        const std::string line = std::string("  Drive ") + c.letter + ": is an invalid drive!";
        EXPECT_EQ(text_at(19, 24, line), line) << c.name << dump();
        EXPECT_EQ(text_at(20, 24, " Press any key to reselect drive"),
                  " Press any key to reselect drive")
            << c.name;
        EXPECT_EQ(character_at(16, 23), 0xDA) << c.name << ": single frame";
        EXPECT_EQ(attribute_at(19, 26), attribute(15, 0)) << c.name;
        EXPECT_FALSE(row_has(LIST_TITLE_ROW, "PERFORM"))
            << c.name << ": saved screen under the box";

        fresh();
        // The directory is removed after fresh() in each of the three runs, because the fresh
        // start is meant to begin with a D: that answers.
        if (c.letter == 'D') fs::remove_all(root + "/d");
        ASSERT_TRUE(step(c.script + "x", result).keys_used_up) << c.name;
        EXPECT_TRUE(list_shown(" PERFORM SEARCH ON ")) << c.name << dump();
        EXPECT_EQ(list_marks(), 0) << c.name;
        EXPECT_FALSE(row_has(17, "DISK ERROR")) << c.name << dump();

        fresh();
        if (c.letter == 'D') fs::remove_all(root + "/d");
        const RunOutcome outcome = step(c.script + "xc<F1>", result);
        ASSERT_FALSE(outcome.keys_used_up) << c.name << dump();
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(operation.source_drive_letter, 'C') << c.name;
        EXPECT_EQ(operation.default_dir, "C:\\") << c.name;
    }
}

TEST_F(DriveStepTest, a_copy_target_on_the_sources_drive_is_warned_about_once_and_accepted) {
    copy_target_step();
    int result = NOT_RETURNED;
    // This is the source's own drive, so the warning opens and, with no key left, stays up to be
    // read.
    ASSERT_TRUE(step("c<F1>", result).keys_used_up);
    const std::vector<std::pair<int, std::string>> lines = {
        {13, "             !WARNING!"},
        {14, " Copy to same drive requires a"},
        {15, " different directory specification"},
        {17, "     Press any key to continue"},
    };
    for (const auto& [row, text] : lines)
        EXPECT_EQ(text_at(row, 23, text), text) << dump();
    EXPECT_EQ(character_at(12, 22), 0xDA) << dump();
    EXPECT_EQ(character_at(18, 58), 0xD9) << dump();
    EXPECT_EQ(attribute_at(13, 23), attribute(15, 0));

    fresh();
    copy_target_step();
    // Differs from the source's C:\, so target_home_dir shows that the current directory of C: was
    // read anew for the target.
    make_current("C:\\UTIL");
    // Exactly one key for one warning: a second warning would find none.
    const RunOutcome outcome = step("c<F1>x", result);
    ASSERT_FALSE(outcome.keys_used_up) << dump();
    EXPECT_EQ(terminal.keys_left(), 0u) << "one warning, one key";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(operation.target_drive_letter, 'C');
    EXPECT_EQ(operation.target_home_dir, "C:\\UTIL");
    EXPECT_EQ(operation.default_dir, "C:\\UTIL");
    EXPECT_EQ(page0(), saved()) << dump();
}

TEST_F(DriveStepTest, no_warning_for_a_copy_source_or_a_target_on_another_drive) {
    struct Case {
        const char* name;
        bool target;
        const char* script;
    };
    const Case cases[] = {{"source C:", false, "c<F1>"}, {"target D:", true, "d<F1>"}};
    for (const Case& c : cases) {
        fresh();
        c.target ? copy_target_step() : copy_source_step();
        operation.source_drive_letter = 'C';  // a source left from before is cleared first
        int result = NOT_RETURNED;
        const RunOutcome outcome = step(c.script, result);
        ASSERT_FALSE(outcome.keys_used_up) << c.name << ": no key awaited after the list" << dump();
        EXPECT_EQ(result, 1) << c.name;
    }
}

TEST_F(DriveStepTest, q_or_the_quit_item_ends_the_program_with_status_1) {
    // None of these needs F1. End jumps to the last item, Quit, where Enter is enough, and cq
    // shows that a mark already set does not hold the exit back.
    for (const char* script : {"q", "Q", "<End><Enter>", "cq"}) {
        fresh();
        int result = NOT_RETURNED;
        const RunOutcome outcome = step(script, result);
        EXPECT_TRUE(outcome.ended) << script;
        EXPECT_EQ(outcome.status, 1) << script;
        EXPECT_EQ(result, NOT_RETURNED) << script;
    }
}

TEST_F(DriveStepTest, keys_with_no_meaning_beep_and_change_nothing) {
    int result = NOT_RETURNED;
    // A single d is accepted after the meaningless keys, so none of them marked an item; if one
    // had, F1 would have brought the single-drive message instead.
    const RunOutcome outcome = step("xz9<F5><Left><Right>d<F1>", result);
    ASSERT_FALSE(outcome.keys_used_up) << dump();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(operation.source_drive_letter, 'D');
    EXPECT_GE(terminal.bells(), 3) << "x, z and 9 are no hot letter";
    EXPECT_EQ(page0(), saved()) << dump();
}

TEST_F(DriveStepTest, check_drive_tests_the_source_while_a_copy_replay_examines_it) {
    operation.kind = KIND_COPY;
    operation.source_drive_number = DRIVE_D + 1;
    operation.last_drive_number = 5;  // E:, unmapped
    operation.list_drive_letter = 0;  // as the replay leaves it: nothing picked
    wizard.choosing_target_dir = 0;
    wizard.replay_copy = 1;
    wizard.replay_pass = 0;
    // Number 4 is D:, taken from source_drive_number because replay_copy is 1 and the pass is 0;
    // last_drive_number, 5, would have failed. No key is awaited, so the call needs no run_step().
    EXPECT_EQ(check_drive(), 0);
    EXPECT_EQ(operation.source_home_dir, "D:\\DATA");
    EXPECT_EQ(operation.default_dir, "D:\\DATA");

    // In pass 1 last_drive_number decides instead: 5 is E:, which is unmapped, so the error box
    // takes the x and -1 comes back.
    wizard.replay_pass = 1;
    type("x");
    int result = NOT_RETURNED;
    ASSERT_FALSE(run_step([] { return check_drive(); }, result).keys_used_up) << dump();
    EXPECT_EQ(result, -1);

    wizard.replay_pass = 0;
    // Back in pass 0 the source number, 6, is tested again, and the box has to say F:, not the E:
    // that last_drive_number still holds.
    operation.source_drive_number = 6;  // F:, unmapped
    ASSERT_TRUE(run_step([] { return check_drive(); }, result).keys_used_up);
    const std::string line = "  Drive F: is an invalid drive!";
    EXPECT_EQ(text_at(19, 24, line), line) << "the drive tested is named" << dump();
}

}  // namespace
}  // namespace file_services_test
