/*
 * Holds the one wizard record shared by the steps and their driver, and ends the program when a
 * heap check fails.
 */
#include "services/wizard_state.h"

#include "errors/termination.h"
#include "platform/heap.h"

WizardState wizard;

namespace {

constexpr int HEAP_CORRUPTED = -4;

}  // namespace

// step_result, esc_pressed and tab_pressed are not cleared here.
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

void step_heap_check() {
    if (heap_check() != 0) terminate_program(HEAP_CORRUPTED);
}
