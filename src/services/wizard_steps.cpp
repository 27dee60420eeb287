/*
 * Describes each wizard step as a constant row that the driver looks up by its WizardStep value,
 * runs through its function pointer and consults again when the step is left. Two small wrappers
 * add screen tidying around the time and summary steps, so that the driver can run every row
 * alike.
 */
#include "services/wizard_steps.h"

#include <cstddef>
#include <iterator>

#include "engine/time_spec.h"
#include "messages/messages.h"
#include "services/directory_step.h"
#include "services/drive_step.h"
#include "services/file_name_step.h"
#include "services/summary_step.h"

namespace {

// The exit is kept first and returned after the windows are closed, whichever way the step ended.
// That is why the time row can name no leftover in either mode.
StepExit run_time_step(StepMode mode) {
    const StepExit how = run_time_spec_step(mode);
    // Its help window and date box outlive the step's end.
    time_spec_close_windows();
    help_line(HELP_LINE_BLANK);
    return how;
}

StepExit run_summary(StepMode mode) {
    help_line(HELP_LINE_BLANK);
    return run_summary_step(mode);
}

using W = WizardState;
using L = Leftover;

// Both drive rows share one function and both directory rows another. In a COPY the member and
// value in the row tell the function which side it works on: choosing_source_drive is 1 then 0,
// choosing_target_dir 0 then 1.
constexpr WizardStepRow ROWS[] = {
    {WizardStep::time, run_time_step, nullptr, nullptr, 0, L::none, L::none, StepKind::time_spec,
     true},
    {WizardStep::source_drive, run_drive_step, &W::back_from_drive, &W::choosing_source_drive, 1,
     L::help_box_copy_screen, L::help_box_when_first, StepKind::drive, false},
    {WizardStep::source_dir, run_directory_step, &W::back_from_dir, &W::choosing_target_dir, 0,
     L::none, L::none, StepKind::directory, false},
    {WizardStep::file_name, run_file_name_step, &W::back_from_name, nullptr, 0, L::none, L::none,
     StepKind::file_name, false},
    {WizardStep::target_drive, run_drive_step, &W::back_from_target_drive,
     &W::choosing_source_drive, 0, L::help_box, L::help_box, StepKind::drive, false},
    {WizardStep::target_dir, run_directory_step, &W::back_from_target_dir, &W::choosing_target_dir,
     1, L::none, L::none, StepKind::directory, false},
    {WizardStep::summary, run_summary, &W::back_from_summary, nullptr, 0, L::summary_window,
     L::summary_window, StepKind::summary, false},
};

// Lookup uses the enum value as an index, so a misplaced row must stop the build: with source_dir
// and file_name swapped, index 2 would hold step 3 and this gives false.
constexpr bool rows_in_step_order() {
    for (std::size_t i = 0; i < std::size(ROWS); ++i) {
        if (static_cast<std::size_t>(ROWS[i].step) != i) return false;
    }
    return true;
}
static_assert(std::size(ROWS) == static_cast<std::size_t>(WizardStep::summary) + 1 &&
              rows_in_step_order());

}  // namespace

const WizardStepRow& wizard_step_row(WizardStep step) {
    return ROWS[static_cast<std::size_t>(step)];
}
