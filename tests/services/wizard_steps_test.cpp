#include "services/wizard_steps.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "platform/host/host_clock.h"
#include "services/file_services_fixture.h"
#include "services/last_choice.h"
#include "services/option_dialogs.h"
#include "services/summary_step.h"
#include "support/fixed_clock.h"

// The driver reads how a step was left from what the step returns, so a row
// that names the wrong back flag, or a step that sets another one, shows in
// no flow: these tests hold each row to what its step does.
namespace file_services_test {
namespace {

constexpr int WizardState::*BACK_FLAGS[] = {
    &WizardState::back_from_summary,    &WizardState::back_from_name,
    &WizardState::back_from_dir,        &WizardState::back_from_drive,
    &WizardState::back_from_target_dir, &WizardState::back_from_target_drive,
};

class WizardStepsTest : public FileServicesTest {
  protected:
    void start_fresh() override {
        FileServicesTest::start_fresh();
        set_host_clock(&clock);
    }
    // Runs a menu item with the keys; true when a dialog is left waiting.
    bool waits_after(void (*item)(), const std::string& script) {
        type(script);
        const RunOutcome outcome = run(item);
        return !outcome.ended && outcome.keys_used_up;
    }
    // The back flags that are set, by name, for the failure message.
    std::string flags_set() const {
        static constexpr const char* NAMES[] = {"summary", "name",       "dir",
                                                "drive",   "target_dir", "target_drive"};
        std::string set;
        for (std::size_t i = 0; i < std::size(BACK_FLAGS); ++i) {
            if (wizard.*BACK_FLAGS[i] != 0) set += std::string(NAMES[i]) + " ";
        }
        return set;
    }

    FixedClock clock;
};

void search_item() {
    search_options_dialog();
}
void copy_item() {
    copy_options_dialog();
}

struct EscCase {
    WizardStep step;
    void (*item)();
    const char* before;  // a run left at its summary with TAB, for a replay
    const char* script;  // reaches the step, then ESC
};

constexpr const char* SEARCH_LEFT = "n<F1>c<F1><Enter><Enter><Tab>";
constexpr const char* COPY_LEFT = "n<F1>c<F1><Enter><Enter>d<F1><Enter><Tab>";

const EscCase ESC_CASES[] = {
    {WizardStep::time, search_item, "", "t<F1><Esc>"},
    {WizardStep::source_drive, search_item, "", "n<F1><Esc>"},
    {WizardStep::source_dir, search_item, "", "n<F1>c<F1><Esc>"},
    {WizardStep::file_name, search_item, "", "n<F1>c<F1><Enter><Esc>"},
    {WizardStep::summary, search_item, "", "n<F1>c<F1><Enter><Enter><Esc>"},
    {WizardStep::source_drive, copy_item, "", "n<F1><Esc>"},
    {WizardStep::source_dir, copy_item, "", "n<F1>c<F1><Esc>"},
    {WizardStep::file_name, copy_item, "", "n<F1>c<F1><Enter><Esc>"},
    {WizardStep::target_drive, copy_item, "", "n<F1>c<F1><Enter><Enter><Esc>"},
    {WizardStep::target_dir, copy_item, "", "n<F1>c<F1><Enter><Enter>d<F1><Esc>"},
    {WizardStep::summary, copy_item, "", "n<F1>c<F1><Enter><Enter>d<F1><Enter><Esc>"},
    // A replay walks back from the summary.
    {WizardStep::summary, last_choice_command, SEARCH_LEFT, "<Esc>"},
    {WizardStep::file_name, last_choice_command, SEARCH_LEFT, "<Esc><Esc>"},
    {WizardStep::source_dir, last_choice_command, SEARCH_LEFT, "<Esc><Esc><Esc>"},
    {WizardStep::source_drive, last_choice_command, SEARCH_LEFT, "<Esc><Esc><Esc><Esc>"},
    {WizardStep::summary, last_choice_command, COPY_LEFT, "<Esc>"},
    {WizardStep::target_dir, last_choice_command, COPY_LEFT, "<Esc><Esc>"},
    {WizardStep::target_drive, last_choice_command, COPY_LEFT, "<Esc><Esc><Esc>"},
    {WizardStep::file_name, last_choice_command, COPY_LEFT, "<Esc><Esc><Esc><Esc>"},
    {WizardStep::source_dir, last_choice_command, COPY_LEFT, "<Esc><Esc><Esc><Esc><Esc>"},
    {WizardStep::source_drive, last_choice_command, COPY_LEFT, "<Esc><Esc><Esc><Esc><Esc><Esc>"},
};

// The step whose row names the flag; none when no row does.
const WizardStepRow* row_of(int WizardState::*flag) {
    const WizardStepRow* named = nullptr;
    for (int step = 0; step <= static_cast<int>(WizardStep::summary); ++step) {
        const WizardStepRow& row = wizard_step_row(static_cast<WizardStep>(step));
        if (row.back_flag != flag) continue;
        EXPECT_EQ(named, nullptr) << "two rows name one back flag";
        named = &row;
    }
    return named;
}

TEST_F(WizardStepsTest, esc_in_each_step_sets_the_back_flag_its_row_names) {
    for (const EscCase& c : ESC_CASES) {
        fresh();
        const bool replay = *c.before != 0;
        if (replay) {
            const bool copy = std::string(c.before) == COPY_LEFT;
            ASSERT_FALSE(waits_after(copy ? copy_item : search_item, c.before)) << dump();
        }
        // The step before it, or the options, waits: it cleared only its own.
        ASSERT_TRUE(waits_after(c.item, c.script)) << c.script << dump();
        for (int WizardState::*flag : BACK_FLAGS) {
            const WizardStepRow* row = row_of(flag);
            ASSERT_NE(row, nullptr) << "a back flag no row names";
            // A replay came back through the steps after this one.
            if (replay && row->step > c.step) continue;
            EXPECT_EQ(wizard.*flag, row->step == c.step ? 1 : 0)
                << c.before << " " << c.script << ": set " << flags_set();
        }
    }
}

TEST_F(WizardStepsTest, a_step_left_backwards_closes_what_its_row_leaves_open) {
    struct Case {
        const char* name;
        const char* before;
        void (*item)();
        const char* script;
        bool help_box_open;
    };
    const Case cases[] = {
        {"the summary's window", "", search_item, "n<F1>c<F1><Enter><Enter><Esc>", false},
        {"the same in a replay", SEARCH_LEFT, last_choice_command, "<Esc>", false},
        {"the target drive's help box", "", copy_item, "n<F1>c<F1><Enter><Enter><Esc>", false},
        {"the same in a replay", COPY_LEFT, last_choice_command, "<Esc><Esc><Esc>", false},
        {"the drive's help box, back to the time step", "", search_item, "t<F1><Enter><Esc>",
         false},
        {"a replay keeps it, back to the time step", "t<F1>+3<Enter>c<F1><Enter><Enter><Tab>",
         last_choice_command, "<Esc><Esc><Esc><Esc>", true},
    };
    for (const Case& c : cases) {
        fresh();
        if (*c.before) {
            const bool copy = std::string(c.before) == COPY_LEFT;
            ASSERT_FALSE(waits_after(copy ? copy_item : search_item, c.before)) << dump();
        }
        ASSERT_TRUE(waits_after(c.item, c.script)) << c.name << dump();
        EXPECT_EQ(summary_window(), nullptr) << c.name << dump();
        EXPECT_EQ(selection_help() != nullptr, c.help_box_open) << c.name << dump();
    }
}

}  // namespace
}  // namespace file_services_test
