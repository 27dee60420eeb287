/*
 * Runs the heap check step on a virtual screen, first with a sound heap and then after a byte
 * beyond a block has been changed, and pins the values of the two step modes.
 */
#include "services/wizard_state.h"

#include <gtest/gtest.h>

#include "platform/heap.h"
#include "support/virtual_session.h"

namespace {

class WizardStateTest : public VirtualScreenTest {};

TEST_F(WizardStateTest, a_sound_heap_lets_the_step_go_on) {
    const RunOutcome outcome = run(step_heap_check);
    EXPECT_FALSE(outcome.ended);
    EXPECT_EQ(terminal.key_waits(), 0);
}

TEST_F(WizardStateTest, a_damaged_heap_ends_the_program_as_heap_corrupted) {
    auto* block = static_cast<unsigned char*>(heap_alloc(8));
    block[8] ^= 0xFF;  // past its end
    const RunOutcome waiting = run(step_heap_check);
    EXPECT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(21, 30, "  HEAP CORRUPTED  "), "  HEAP CORRUPTED  ") << dump();
    type("x");
    const RunOutcome ended = run(step_heap_check);
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.status, 1);
    // Applying the same mask twice gives the old byte back, so the damage does not outlast this
    // test.
    block[8] ^= 0xFF;
}

TEST_F(WizardStateTest, step_modes_are_0_for_replay_and_1_forward) {
    EXPECT_EQ(STEP_REPLAY, 0);
    EXPECT_EQ(STEP_FORWARD, 1);
}

}  // namespace
