/*
 * Drives the wizard's heap check and step bookkeeping against a virtual screen. The heap tests go
 * through the fixture's run, which reports whether the program ended or ran out of typed keys, and
 * then look at the screen text. The flag tests set the global wizard state directly, call
 * step_begin or step_end, and read the flags back. Since that state is shared, a test has to put
 * in the values it depends on before it calls a step.
 */
#include "messages/wizard_step.h"

#include <gtest/gtest.h>

#include "platform/host/heap.h"
#include "support/virtual_session.h"

namespace {

class WizardStepTest : public VirtualScreenTest {};

TEST_F(WizardStepTest, a_sound_heap_lets_the_step_go_on) {
    const RunOutcome outcome = run(step_heap_check);
    EXPECT_FALSE(outcome.ended);
    EXPECT_EQ(terminal.key_waits(), 0);
}

TEST_F(WizardStepTest, a_damaged_heap_ends_the_program_as_heap_corrupted) {
    auto* block = static_cast<unsigned char*>(heap_alloc(8));
    // XOR with 0xFF changes the byte whatever it held, so the damage is certain, and it can be
    // undone without saving the old value.
    block[8] ^= 0xFF;  // past its end
    // No key has been typed yet, so the error box is left waiting and the run stops there. That
    // leaves the box on the screen for the text check. The damage is still present for the second
    // run, where the typed key lets the program end with status 1.
    const RunOutcome waiting = run(step_heap_check);
    EXPECT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(21, 30, "  HEAP CORRUPTED  "), "  HEAP CORRUPTED  ") << dump();
    type("x");
    const RunOutcome ended = run(step_heap_check);
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.status, 1);
    // The same XOR a second time brings back the original byte, so the heap is sound again for
    // whatever checks it next.
    block[8] ^= 0xFF;
}

TEST_F(WizardStepTest, step_modes_are_0_for_replay_and_1_forward) {
    EXPECT_EQ(STEP_REPLAY, 0);
    EXPECT_EQ(STEP_FORWARD, 1);
}

TEST_F(WizardStepTest, a_step_starts_with_its_flags_cleared) {
    wizard.esc_pressed = 2;
    wizard.tab_pressed = 1;
    wizard.back_from_name = 1;
    wizard.back_from_dir = 1;
    run([] { step_begin(&wizard.back_from_name); });
    EXPECT_EQ(wizard.esc_pressed, 0);
    EXPECT_EQ(wizard.tab_pressed, 0);
    EXPECT_EQ(wizard.back_from_name, 0);
    EXPECT_EQ(wizard.back_from_dir, 1) << "another step's flag stays";
}

TEST_F(WizardStepTest, each_way_out_of_a_step_gives_its_result_by_mode) {
    struct Case {
        StepKind kind;
        StepMode mode;
        StepExit how;
        int result;
    };
    constexpr StepExit OK = StepExit::accepted, ESC = StepExit::esc, TAB = StepExit::tab;
    const Case cases[] = {
        {StepKind::time_spec, STEP_FORWARD, OK, 1},  {StepKind::time_spec, STEP_FORWARD, ESC, 0},
        {StepKind::time_spec, STEP_FORWARD, TAB, 0}, {StepKind::time_spec, STEP_REPLAY, ESC, 0},
        {StepKind::time_spec, STEP_REPLAY, TAB, 0},  {StepKind::drive, STEP_FORWARD, ESC, 1},
        {StepKind::drive, STEP_FORWARD, TAB, 0},     {StepKind::drive, STEP_REPLAY, ESC, 0},
        {StepKind::drive, STEP_REPLAY, TAB, 1},      {StepKind::directory, STEP_FORWARD, ESC, 1},
        {StepKind::directory, STEP_REPLAY, ESC, 0},  {StepKind::file_name, STEP_FORWARD, TAB, 0},
        {StepKind::file_name, STEP_FORWARD, ESC, 1}, {StepKind::file_name, STEP_REPLAY, ESC, 0},
        {StepKind::file_name, STEP_REPLAY, TAB, 1},  {StepKind::summary, STEP_FORWARD, ESC, 1},
        {StepKind::summary, STEP_FORWARD, TAB, 0},   {StepKind::summary, STEP_REPLAY, ESC, 0},
        {StepKind::summary, STEP_REPLAY, TAB, 0},    {StepKind::summary, STEP_REPLAY, OK, 1},
    };
    for (const Case& c : cases) {
        // A fresh state for each row keeps a flag set by the row before from passing as this row's
        // result.
        wizard = WizardState{};
        int back = 0;
        EXPECT_EQ(step_end(c.kind, c.mode, c.how, &back), c.result)
            << static_cast<int>(c.kind) << " mode " << c.mode << " exit "
            << static_cast<int>(c.how);
        EXPECT_EQ(wizard.step_result, c.result);
        // Esc alone raises the caller's back flag. A drive step in replay left by Tab returns 1
        // with back still 0, while Esc returns 0 with back at 1.
        EXPECT_EQ(back, c.how == ESC ? 1 : 0);
        EXPECT_EQ(wizard.esc_pressed, c.how == ESC ? 1 : 0);
        EXPECT_EQ(wizard.tab_pressed, c.how == TAB ? 1 : 0);
    }
}

}  // namespace
