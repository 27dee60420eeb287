/*
 * Feeds keys to the virtual terminal, calls the key and speaker functions, and reads the
 * terminal's counters of keys left, keys discarded and bells rung.
 */
#include "screen/keyboard_speaker.h"

#include <gtest/gtest.h>

#include "support/virtual_session.h"

namespace {

class KeyboardSpeakerTest : public VirtualScreenTest {};

TEST_F(KeyboardSpeakerTest, key_waiting_leaves_the_key_in_the_buffer) {
    EXPECT_EQ(key_waiting(), 0);
    type("a");
    EXPECT_EQ(key_waiting(), 1);
    EXPECT_EQ(key_waiting(), 1);
    EXPECT_EQ(terminal.keys_left(), 1u);
}

TEST_F(KeyboardSpeakerTest, the_discards_drop_the_keys_typed_ahead_before_any_typed_later) {
    // One pass for each discard, under the same rule. SetUp has to start the terminal afresh,
    // because the second pass again expects exactly 2 discarded keys.
    for (void (*discard)() : {typed_ahead_discard, key_burst_discard}) {
        SetUp();
        type_ahead("ab");
        type("c");
        type_ahead("d");
        discard();
        EXPECT_EQ(terminal.keys_discarded(), 2);
        ASSERT_EQ(terminal.keys_left(), 2u);
        EXPECT_EQ(terminal.take_key(), character_key('c')) << "typed once it was asked for";
        discard();
        EXPECT_EQ(terminal.keys_left(), 0u) << "typed ahead of the next question";
    }
}

TEST_F(KeyboardSpeakerTest, each_beep_rings_the_bell_once) {
    beep();
    short_beep();
    sound_tone(0, 4);  // no tone: silence
    EXPECT_EQ(terminal.bells(), 2);
}

}  // namespace
