/*
 * Reads keys one at a time into a buffer, echoing each accepted character at the cursor, until a
 * selected exit key, an end key or a full field ends the input. A key is tested as exit key first,
 * then as end key, deletion and text; what none of them takes is refused, with a beep if asked
 * for.
 */
#include "widgets/line_input.h"

#include <vector>

#include "screen/cursor.h"
#include "screen/keyboard_speaker.h"
#include "screen/text_output.h"
#include "ui/key_input.h"

namespace {

struct ExitKey {
    int bit;
    KeyCode code;
};

// Tested from the highest bit down.
constexpr ExitKey EXIT_KEYS[] = {
    {EXIT_DOWN, KEY_DOWN},           {EXIT_UP, KEY_UP},       {EXIT_RIGHT, KEY_RIGHT},
    {EXIT_LEFT, KEY_LEFT},           {EXIT_END, KEY_END},     {EXIT_HOME, KEY_HOME},
    {EXIT_SHIFT_TAB, KEY_SHIFT_TAB}, {EXIT_TAB, KEY_TAB},     {EXIT_PGUP, KEY_PGUP},
    {EXIT_PGDN, KEY_PGDN},           {EXIT_ENTER, KEY_ENTER},
};

// A mode other than the three named values, such as 2, lets both keys delete.
bool backspace_deletes(int mode) {
    return mode != DELETE_DEL && mode != DELETE_NONE;
}
bool del_deletes(int mode) {
    return mode != DELETE_BACKSPACE && mode != DELETE_NONE;
}

}  // namespace

int line_input(int maximum, int exit_keys, int end_key_1, int refusal_beep, int delete_mode,
               char* buffer, int stay_when_full, int end_key_2) {
    if (maximum < 1 || maximum > LINE_INPUT_MAXIMUM) return LINE_INPUT_BAD_MAXIMUM;
    int n = 0;
    buffer[0] = '\0';

    std::vector<KeyCode> selected;
    int mask = exit_keys;
    for (const ExitKey& key : EXIT_KEYS) {
        // Works as a bit test because the table runs downwards and taken bits are subtracted: 513
        // fails at 1024, takes EXIT_UP at 512, and the remaining 1 selects EXIT_ENTER.
        if (mask >= key.bit) {
            selected.push_back(key.code);
            mask -= key.bit;
        }
    }

    for (;;) {
        const KeyCode key = read_key(0);
        if (key == 0) continue;
        for (KeyCode exit_key : selected) {
            if (key == exit_key) return key;
        }
        if ((end_key_1 != 0 && key == end_key_1) || (end_key_2 != 0 && key == end_key_2)) {
            // Stored even at n == maximum, which stay_when_full makes possible, so the buffer
            // needs room for this character and the terminator beyond maximum.
            buffer[n++] = static_cast<char>(key & 0xFF);
            buffer[n] = '\0';
            return key;
        }
        const bool deletion = (key == KEY_BACKSPACE && backspace_deletes(delete_mode)) ||
                              (key == KEY_DEL && del_deletes(delete_mode));
        // With nothing to delete, the key falls through to the beep.
        if (deletion && n > 0) {
            cursor_left();
            put_char(1, ' ');
            buffer[--n] = '\0';
            continue;
        }
        if (!deletion && key != KEY_BACKSPACE && key != KEY_DEL && n < maximum && key > 0) {
            buffer[n++] = static_cast<char>(key);
            buffer[n] = '\0';
            put_char(1, key);
            cursor_advance();
            if (!stay_when_full && n == maximum) {
                // The rest of the burst that filled it was meant for the field;
                // a one-key answer has no burst behind it and goes on at once.
                if (maximum > 1) key_burst_discard();
                return LINE_INPUT_FULL;
            }
            continue;
        }
        if (refusal_beep) short_beep();
    }
}
