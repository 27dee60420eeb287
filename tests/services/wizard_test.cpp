#include "services/wizard.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/time_spec.h"
#include "services/file_services_fixture.h"
#include "services/option_dialogs.h"

namespace file_services_test {
namespace {

constexpr int NOT_RETURNED = -100;

class WizardTest : public FileServicesTest {
  protected:
    // A forward run as an options dialog starts it: its help box open.
    RunOutcome forward(char kind, int time_spec, std::string_view script, int& result) {
        operation.kind = kind;
        operation.time_spec_requested = time_spec;
        wizard.step_result = 1;
        wizard.choosing_source_drive = kind == KIND_COPY ? 1 : 0;
        selection_help_box();
        type(script);
        return run_step(kind == KIND_COPY ? wizard_forward_copy : wizard_forward, result);
    }
    bool options_shown(const char* title, int row) const { return row_has(row, title); }
};

TEST_F(WizardTest, the_result_tells_going_back_past_the_first_step_from_leaving_or_handing_over) {
    struct Case {
        const char* name;
        char kind;
        int time_spec;
        std::string script;
        int result;
    };
    const Case cases[] = {
        {"ESC at the drive", KIND_SEARCH, 0, "<Esc>", 1},
        {"Main Menu at the drive", KIND_SEARCH, 0, "m<F1>", 0},
        {"TAB at the file name", KIND_SEARCH, 0, "c<F1><Tab>", 0},
        {"accepted to the end", KIND_SEARCH, 0, "c<F1><Enter>", 0},
        {"ESC at the file name, then at the drive", KIND_DELETE, 0, "c<F1><Esc><Esc>", 1},
        {"ESC at the time step", KIND_SEARCH, 1, "<Esc>", 1},
        {"TAB at the time step", KIND_SEARCH, 1, "<Tab>", 0},
        {"ESC at the drive, then at the time step", KIND_SEARCH, 1, "<Enter><Esc><Esc>", 1},
        {"COPY accepted to the end", KIND_COPY, 0, "c<F1><Enter>d<F1>", 0},
        {"COPY ESC at the source drive", KIND_COPY, 0, "<Esc>", 1},
        {"COPY Main Menu at the target", KIND_COPY, 0, "c<F1><Enter>m<F1>", 0},
        {"COPY TAB at the file name", KIND_COPY, 0, "c<F1><Tab>", 0},
        {"COPY back from the target to the source drive", KIND_COPY, 0,
         "c<F1><Enter><Esc><Esc><Esc>", 1},
        {"COPY with a time step, ESC at the source drive", KIND_COPY, 1, "<Enter><Esc><Esc>", 1},
        {"COPY within one drive", KIND_COPY, 0, "c<F1><Enter>c<F1>x", 0},
    };
    for (const Case& c : cases) {
        fresh();
        const std::size_t blocks = heap_blocks_in_use();
        int result = NOT_RETURNED;
        const RunOutcome outcome = forward(c.kind, c.time_spec, c.script, result);
        ASSERT_FALSE(outcome.keys_used_up || outcome.ended) << c.name << dump();
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(terminal.keys_left(), 0u) << c.name;
        EXPECT_EQ(selection_help, nullptr) << c.name << ": every help box closed";
        EXPECT_EQ(time_spec_help, nullptr) << c.name;
        EXPECT_EQ(time_spec_date_box, nullptr) << c.name;
        EXPECT_EQ(heap_blocks_in_use(), blocks) << c.name << ": nothing left allocated";
    }
}

TEST_F(WizardTest, a_finished_run_puts_the_screen_back_and_resets_the_operation) {
    for (char kind : {KIND_SEARCH, KIND_DELETE, KIND_COPY}) {
        fresh();
        make_current("D:\\DATA");
        int result = NOT_RETURNED;
        const std::string script = kind == KIND_COPY ? "d<F1>*.txt<Enter>c<F1>" : "d<F1><Enter>";
        ASSERT_FALSE(forward(kind, 0, script, result).keys_used_up) << kind << dump();
        EXPECT_EQ(result, 0) << kind;
        EXPECT_EQ(page0(), saved()) << kind << dump();
        EXPECT_EQ(operation.source_drive_letter, 0) << kind;
        EXPECT_EQ(operation.default_dir, "") << kind;
        EXPECT_EQ(runs_completed, 1) << kind;
        EXPECT_EQ(dos_drive_directory(DRIVE_D), "D:\\DATA") << kind;
    }
}

TEST_F(WizardTest, copy_steps_go_back_one_step_on_esc) {
    int result = NOT_RETURNED;
    ASSERT_TRUE(forward(KIND_COPY, 0, "d<F1><Enter>", result).keys_used_up);
    EXPECT_TRUE(row_has(10, " COPY TO ")) << dump();
    EXPECT_EQ(operation.source_drive_letter, 'D');

    fresh();
    ASSERT_TRUE(forward(KIND_COPY, 0, "d<F1><Enter><Esc>", result).keys_used_up);
    EXPECT_TRUE(row_has(8, "Please enter File/Directory name"))
        << "target ESC: file name" << dump();
    EXPECT_FALSE(row_has(9, "SELECT A DRIVE")) << "the target's help box closed" << dump();

    fresh();
    ASSERT_TRUE(forward(KIND_COPY, 0, "d<F1><Enter><Esc><Esc>", result).keys_used_up);
    EXPECT_TRUE(row_has(10, " COPY FROM ")) << "file name ESC: the source side" << dump();
    EXPECT_EQ(wizard.choosing_target_dir, 0);

    fresh();
    ASSERT_TRUE(forward(KIND_COPY, 1, "<Enter><Esc>", result).keys_used_up);
    EXPECT_TRUE(row_has(9, "PRESS ENTER FOR NO CHOICE")) << "source ESC: the time step" << dump();
    EXPECT_FALSE(row_has(10, " COPY FROM ")) << dump();
}

// ---- through the options dialogs ----

TEST_F(WizardTest, esc_at_the_drive_shows_the_options_again_with_nothing_marked) {
    struct Case {
        const char* name;
        void (*dialog)();
        std::string script;
        const char* title;
        int title_row, mark_column, first_row, last_row;
    };
    const Case cases[] = {
        {"SEARCH", search_options_dialog, "sh<F1><Esc>", " SEARCH OPTIONS ", 5, 12, 6, 14},
        {"COPY", copy_options_dialog, "ip<F1><Esc>", " COPY OPTIONS ", 10, 11, 11, 16},
        {"SEARCH with time", search_options_dialog, "t<F1><Esc>", " SEARCH OPTIONS ", 5, 12, 6, 14},
    };
    for (const Case& c : cases) {
        fresh();
        type(c.script);
        ASSERT_TRUE(run(c.dialog).keys_used_up) << c.name;
        EXPECT_TRUE(row_has(c.title_row, c.title)) << c.name << dump();
        EXPECT_EQ(marks_in_column(c.mark_column, c.first_row, c.last_row), 0) << c.name << dump();
        EXPECT_EQ(operation.single_directory, 1) << c.name << ": the fields cleared";
        EXPECT_EQ(operation.want_hidden, 0) << c.name;
        EXPECT_EQ(operation.preview, 0) << c.name;
    }
}

TEST_F(WizardTest, esc_at_the_drive_after_a_time_step_shows_the_time_step_again) {
    type("t<F1><Enter><Esc>");
    ASSERT_TRUE(run(search_options_dialog).keys_used_up);
    EXPECT_TRUE(row_has(9, "PRESS ENTER FOR NO CHOICE")) << dump();
    EXPECT_FALSE(row_has(10, "PERFORM SEARCH ON")) << dump();
}

TEST_F(WizardTest, tab_or_the_end_of_the_steps_returns_to_the_menu_bar_with_the_screen_back) {
    struct Case {
        const char* name;
        void (*dialog)();
        std::string script;
    };
    const Case cases[] = {
        {"SEARCH TAB at the file name", search_options_dialog, "s<F1>c<F1><Tab>"},
        {"SEARCH to the end", search_options_dialog, "s<F1>c<F1>*.txt<Enter>"},
        {"SEARCH Main Menu at the drive", search_options_dialog, "s<F1>m<F1>"},
        {"SEARCH TAB at the time step", search_options_dialog, "t<F1><Tab>"},
        {"COPY to the end", copy_options_dialog, "n<F1>c<F1><Enter>d<F1>"},
        {"COPY TAB at the file name", copy_options_dialog, "n<F1>c<F1><Tab>"},
    };
    for (const Case& c : cases) {
        fresh();
        const Page before = page0();
        const std::size_t blocks = heap_blocks_in_use();
        type(c.script);
        const RunOutcome outcome = run(c.dialog);
        ASSERT_FALSE(outcome.keys_used_up || outcome.ended) << c.name << dump();
        EXPECT_EQ(page0(), before) << c.name << dump();
        EXPECT_EQ(heap_blocks_in_use(), blocks) << c.name;
        EXPECT_EQ(operation.source_drive_letter, 0) << c.name << ": reset";
        EXPECT_EQ(runs_completed, 1) << c.name << ": reset once";
    }
}

TEST_F(WizardTest, a_second_copy_starts_again_at_its_source) {
    type("n<F1>c<F1><Enter>d<F1>");
    ASSERT_FALSE(run(copy_options_dialog).keys_used_up) << dump();
    // ESC at the source drive must lead back to the options, not on to the
    // file name as if the target were being chosen.
    type("n<F1><Esc>");
    ASSERT_TRUE(run(copy_options_dialog).keys_used_up);
    EXPECT_TRUE(row_has(10, " COPY OPTIONS ")) << dump();
    EXPECT_FALSE(row_has(8, "Please enter")) << dump();
}

}  // namespace
}  // namespace file_services_test
