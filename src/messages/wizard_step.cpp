/*
 * Runs the common start and end of a wizard step. step_begin checks the heap and clears the exit
 * flags in the shared wizard record, then the step does its work, and step_end notes how it was
 * left and looks up its result by kind and mode. step_leave does the same but hands the exit back.
 */
#include "messages/wizard_step.h"

#include "errors/termination.h"
#include "platform/host/heap.h"

namespace {

// A step's result for each way of leaving it, in each mode.
struct ExitResults {
    int accepted, esc, tab;
};
struct StepResults {
    StepKind kind;
    ExitResults forward, replay;
};
// Forward, ESC keeps going (the back flag tells it); in a replay it goes back.
constexpr StepResults STEP_RESULTS[] = {
    {StepKind::time_spec, {1, 0, 0}, {1, 0, 0}}, {StepKind::drive, {1, 1, 0}, {1, 0, 1}},
    {StepKind::directory, {1, 1, 0}, {1, 0, 1}}, {StepKind::file_name, {1, 1, 0}, {1, 0, 1}},
    {StepKind::summary, {1, 1, 0}, {1, 0, 0}},
};

int result_of(const ExitResults& results, StepExit how) {
    switch (how) {
        case StepExit::esc:
            return results.esc;
        case StepExit::tab:
            return results.tab;
        case StepExit::accepted:
            break;
    }
    return results.accepted;
}

}  // namespace

void step_heap_check() {
    if (heap_check() != 0) terminate_program(TERMINATE_HEAP_CORRUPTED);
}

void step_begin(int* back_flag) {
    step_heap_check();
    wizard.esc_pressed = 0;
    wizard.tab_pressed = 0;
    // A step without a back flag passes null, here and to step_end.
    if (back_flag) *back_flag = 0;
}

int step_end(StepKind kind, StepMode mode, StepExit how, int* back_flag) {
    if (how == StepExit::esc) {
        ++wizard.esc_pressed;
        if (back_flag) *back_flag = 1;
    } else if (how == StepExit::tab) {
        ++wizard.tab_pressed;
    }
    // Stands for a kind with no row in the table.
    int result = 1;
    for (const StepResults& step : STEP_RESULTS) {
        if (step.kind == kind) {
            // For example, TAB in the drive step gives 0 going forward but 1 in a replay.
            result = result_of(mode == STEP_FORWARD ? step.forward : step.replay, how);
        }
    }
    wizard.step_result = result;
    return result;
}

StepExit step_leave(StepKind kind, StepMode mode, StepExit how, int* back_flag) {
    step_end(kind, mode, how, back_flag);
    return how;
}
