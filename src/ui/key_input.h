#pragma once
// Every keystroke of the program arrives through these, as one KeyCode: the
// character code, or minus the scan code of an extended key.

#include <cstdint>

using KeyCode = std::int16_t;

inline constexpr KeyCode KEY_BACKSPACE = 8;
inline constexpr KeyCode KEY_TAB = 9;
inline constexpr KeyCode KEY_ENTER = 13;
inline constexpr KeyCode KEY_ESC = 27;
inline constexpr KeyCode KEY_SPACE = 32;
inline constexpr KeyCode KEY_BREAK = -3;  // Ctrl-C and Ctrl-Break
inline constexpr KeyCode KEY_SHIFT_TAB = -15;
inline constexpr KeyCode KEY_F1 = -59;
inline constexpr KeyCode KEY_F10 = -68;
inline constexpr KeyCode KEY_HOME = -71;
inline constexpr KeyCode KEY_UP = -72;
inline constexpr KeyCode KEY_PGUP = -73;
inline constexpr KeyCode KEY_LEFT = -75;
inline constexpr KeyCode KEY_RIGHT = -77;
inline constexpr KeyCode KEY_END = -79;
inline constexpr KeyCode KEY_DOWN = -80;
inline constexpr KeyCode KEY_PGDN = -81;
inline constexpr KeyCode KEY_DEL = -83;
// A printable character the screen set lacks, typed in a UTF-8 terminal:
// key_unicode() gives it. Only the name fields take it.
inline constexpr KeyCode KEY_UNICODE = -255;

constexpr KeyCode function_key(int n) {
    return static_cast<KeyCode>(KEY_F1 - (n - 1));
}

// Waits for a keystroke and classifies it: value is the character code with
// result 0, or the scan code (3 for Ctrl-C and Ctrl-Break) with result 1.
int bios_read_key(int& value);

// The character of the last key read when it was KEY_UNICODE, else 0.
char32_t key_unicode();

// Waits for a keystroke. The key class is always 0: any key.
KeyCode read_key(int key_class = 0);

// The answer to a question just drawn: shows it, drops the keys typed before
// it was seen, and waits for one typed after.
KeyCode read_answer_key();

// Takes an ESC typed anywhere among the keys waiting, leaving the others in
// order for whatever reads them next. Never blocks.
bool escape_typed();

// -1 at once, key untouched, when no keystroke waits; else 0 with the
// character code, or 1 with the positive scan code of an extended key.
int poll_key(int& key);
// Ms until a key being decoded is settled (a lone ESC waits for what may
// follow it), or -1 when none is.
int key_settles_in_ms();
