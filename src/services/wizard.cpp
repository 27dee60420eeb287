// INTERIM: these runs cover only the steps that exist so far (time
// specification, drive, file name, and for COPY the target drive). The
// directory steps and the summary are stood in for below, each at one marked
// place, until the full flow replaces this file.

#include "services/wizard.h"

#include "engine/operation_params.h"
#include "engine/run_controller.h"
#include "engine/time_spec.h"
#include "errors/program_state.h"
#include "screen/video_copy.h"
#include "services/drive_step.h"
#include "services/file_name_step.h"
#include "services/messages.h"
#include "services/wizard_state.h"

namespace {

enum class Step { time, source_drive, file_name, target_drive, done };

// The result the options dialog acts on.
int forward_result() {
    if (wizard.tab_pressed > 0) return 0;
    return wizard.step_result == 0 && wizard.esc_pressed == 0 ? 0 : 1;
}

Step first_step() {
    return operation.time_spec_requested > 0 ? Step::time : Step::source_drive;
}

// Rule of the time step: its windows go, and so does the help line.
bool run_time_step() {
    wizard.step_result = time_spec_step(STEP_FORWARD);
    time_spec_close_windows();
    help_line(HELP_LINE_BLANK);
    return wizard.step_result != 0;
}

// ESC in the first drive step: back to the time step, or out to the options.
Step back_from_source_drive() {
    if (operation.time_spec_requested > 0) {
        restore_whole_screen(saved_screen.data());
        return Step::time;
    }
    wizard.step_result = 0;
    ++wizard.esc_pressed;
    return Step::done;
}

// INTERIM hand-over: with no summary and no run yet, an accepted last step
// ends the operation as a refused summary would, less its message.
Step hand_over() {
    restore_whole_screen(saved_screen.data());
    reset_run_state();
    wizard.step_result = 0;
    return Step::done;
}

int run_forward(bool copy) {
    selection_help_close();
    Step step = first_step();
    while (step != Step::done) {
        switch (step) {
            case Step::time:
                step = run_time_step() ? Step::source_drive : Step::done;
                break;
            case Step::source_drive:
                if (copy) wizard.choosing_source_drive = 1;
                wizard.step_result = drive_step(STEP_FORWARD);
                if (wizard.step_result == 0 || wizard.back_from_drive) {
                    selection_help_close();
                    step = wizard.step_result == 0 ? Step::done : back_from_source_drive();
                    break;
                }
                // INTERIM: the source directory step, accepting, would count
                // this up; the file name and the target drive depend on it.
                if (copy) ++wizard.choosing_target_dir;
                step = Step::file_name;
                break;
            case Step::file_name:
                wizard.step_result = file_name_step(STEP_FORWARD);
                // INTERIM: ESC goes back to the drive step, in place of the
                // directory step.
                if (wizard.back_from_name) {
                    step = Step::source_drive;
                } else if (wizard.step_result == 0) {
                    step = Step::done;
                } else {
                    step = copy ? Step::target_drive : hand_over();
                }
                break;
            case Step::target_drive:
                wizard.choosing_source_drive = 0;
                wizard.step_result = drive_step(STEP_FORWARD);
                if (wizard.back_from_target_drive) {
                    selection_help_close();
                    step = Step::file_name;
                } else {
                    // INTERIM: the target directory step and the summary.
                    step = wizard.step_result == 0 ? Step::done : hand_over();
                }
                break;
            case Step::done:
                break;
        }
    }
    return forward_result();
}

}  // namespace

int wizard_forward() {
    return run_forward(false);
}

int wizard_forward_copy() {
    return run_forward(true);
}
