/*
 * Defines the one record the file-services steps share, with a full reset for a fresh program and
 * a narrower one for the end of a run.
 */
#include "records/wizard_state.h"

#include "platform/base/module_state.h"

WizardState wizard;

namespace {

bool wizard_state_fresh() {
    return wizard == WizardState{};
}
ModuleRecords records("records/wizard_state", "records wizard", wizard_state_reset,
                      wizard_state_fresh);

}  // namespace

void wizard_state_reset() {
    wizard = WizardState{};
}

// Leaves step_result, the key counters and the two choosing flags untouched.
void reset_wizard_state() {
    wizard.back_from_summary = 0;
    wizard.back_from_name = 0;
    wizard.back_from_dir = 0;
    wizard.back_from_drive = 0;
    wizard.back_from_target_dir = 0;
    wizard.back_from_target_drive = 0;
    wizard.steps_back = 0;
    wizard.steps_back_copy = 0;
    wizard.replay_mode = 0;
    wizard.replay_pass = 0;
    wizard.replay_copy = 0;
}
