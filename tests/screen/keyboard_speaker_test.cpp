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

TEST_F(KeyboardSpeakerTest, each_beep_rings_the_bell_once) {
    beep();
    short_beep();
    sound_tone(0, 4);  // no tone: silence
    EXPECT_EQ(terminal.bells(), 2);
}

}  // namespace
