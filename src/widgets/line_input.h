#pragma once
// One line of text typed at the cursor, appended and removed only at the end.

// Exit keys: bits selecting keys that end the input without being stored.
inline constexpr int EXIT_DOWN = 1024;
inline constexpr int EXIT_UP = 512;
inline constexpr int EXIT_RIGHT = 256;
inline constexpr int EXIT_LEFT = 128;
inline constexpr int EXIT_END = 64;
inline constexpr int EXIT_HOME = 32;
inline constexpr int EXIT_SHIFT_TAB = 16;
inline constexpr int EXIT_TAB = 8;
inline constexpr int EXIT_PGUP = 4;
inline constexpr int EXIT_PGDN = 2;
inline constexpr int EXIT_ENTER = 1;

// Delete modes.
inline constexpr int DELETE_BACKSPACE = 0;
inline constexpr int DELETE_DEL = 1;
inline constexpr int DELETE_NONE = -1;

inline constexpr int LINE_INPUT_MAXIMUM = 2000;
inline constexpr int LINE_INPUT_BAD_MAXIMUM = -1;
inline constexpr int LINE_INPUT_FULL = -2;

// Bytes one place of a field can take when it takes any character: a
// character beyond the screen set is a unit of screen text (screen_chars.h).
inline constexpr int LINE_INPUT_PLACE_BYTES = 6;

// Returns -1 for a maximum outside 1-2000 (buffer untouched), -2 when the text
// reached the maximum and stay_when_full is 0, the code of an exit key, or an
// end key (its character appended to the text). End key 0: none. The buffer
// holds maximum + 2 characters. With any_character, while the back end shows
// Unicode, a printable character the screen set lacks is taken too, as a unit
// of screen text, a wide one in two of the maximum's places: the buffer then
// holds maximum * LINE_INPUT_PLACE_BYTES + 2 bytes.
int line_input(int maximum, int exit_keys, int end_key_1, int refusal_beep, int delete_mode,
               char* buffer, int stay_when_full, int end_key_2, bool any_character = false);
