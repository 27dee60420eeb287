/*
 * Feeds scripted keys to the three ways of reading the keyboard and checks the codes they give:
 * one signed code from read_key, and a class with a separate value from bios_read_key and
 * poll_key.
 */
#include "ui/key_input.h"

#include <gtest/gtest.h>

#include "support/virtual_session.h"

namespace {

class KeyInputTest : public VirtualScreenTest {};

TEST_F(KeyInputTest, read_key_folds_keys_into_key_codes) {
    struct Case {
        const char* script;
        KeyCode code;
    };
    // Characters keep their positive code, while keys such as Alt-X give their scan code negated,
    // 45 becoming -45, so one int can carry both kinds.
    const Case cases[] = {
        {"A", 65},
        {"a", 97},
        {"<Enter>", KEY_ENTER},
        {"<Esc>", KEY_ESC},
        {"<Tab>", KEY_TAB},
        {"<Backspace>", KEY_BACKSPACE},
        {"<Space>", KEY_SPACE},
        {"<CtrlC>", KEY_BREAK},
        {"<CtrlBreak>", KEY_BREAK},
        {"<Alt-X>", -45},
        {"<Alt-1>", -120},
        {"<F1>", KEY_F1},
        {"<F10>", KEY_F10},
        {"<F12>", -134},
        {"<ShiftTab>", KEY_SHIFT_TAB},
        {"<Home>", KEY_HOME},
        {"<Up>", KEY_UP},
        {"<PgUp>", KEY_PGUP},
        {"<Left>", KEY_LEFT},
        {"<Right>", KEY_RIGHT},
        {"<End>", KEY_END},
        {"<Down>", KEY_DOWN},
        {"<PgDn>", KEY_PGDN},
        {"<Del>", KEY_DEL},
    };
    for (const Case& c : cases) {
        type(c.script);
        EXPECT_EQ(read_key(0), c.code) << c.script;
    }
}

TEST_F(KeyInputTest, bios_read_key_classifies_ctrl_c_and_ctrl_break_alike) {
    // The result tells the two kinds of value apart: 0 for a character, 1 for a scan code or a
    // break, which is reported as 3 from either key.
    int value = 0;
    type("<CtrlC><CtrlBreak>x<Up>");
    EXPECT_EQ(bios_read_key(value), 1);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(bios_read_key(value), 1);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(bios_read_key(value), 0);
    EXPECT_EQ(value, 'x');
    EXPECT_EQ(bios_read_key(value), 1);
    EXPECT_EQ(value, 72);
}

TEST_F(KeyInputTest, poll_key_with_nothing_waiting_leaves_its_output_alone) {
    int key = 1234;
    // The result -1 is the only sign that no key was there, so a caller must look at it before
    // using key.
    EXPECT_EQ(poll_key(key), -1);
    EXPECT_EQ(key, 1234);
    EXPECT_EQ(terminal.key_waits(), 0) << "poll_key must never wait";
}

TEST_F(KeyInputTest, poll_key_gives_characters_and_positive_scan_codes) {
    int key = 0;
    type("q<CtrlC><F1><Down>");
    EXPECT_EQ(poll_key(key), 0);
    EXPECT_EQ(key, 'q');
    EXPECT_EQ(poll_key(key), 1);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(poll_key(key), 1);
    EXPECT_EQ(key, 59);
    EXPECT_EQ(poll_key(key), 1);
    EXPECT_EQ(key, 80);
    EXPECT_EQ(poll_key(key), -1);
}

TEST_F(KeyInputTest, read_key_waits_for_the_keyboard_and_stops_when_the_script_ends) {
    // The wait is counted once, at the point where the empty script stops the run.
    const RunOutcome outcome = run([] { read_key(0); });
    EXPECT_TRUE(outcome.keys_used_up);
    EXPECT_EQ(terminal.key_waits(), 1);
}

}  // namespace
