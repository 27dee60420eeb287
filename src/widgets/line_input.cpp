/*
 * Reads one line of text at the cursor, key by key, echoing it and keeping the caller's buffer
 * terminated after every change. line_input first turns the exit mask into a list of key codes,
 * then loops: exit keys are tested first, then end keys, then deletion, then storing. Two counts
 * run side by side, n for screen places and used for bytes, because one unit of screen text can
 * take several bytes and more than one place.
 */
#include "widgets/line_input.h"

#include <string>
#include <string_view>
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

bool backspace_deletes(int mode) {
    return mode != DELETE_DEL && mode != DELETE_NONE;
}
bool del_deletes(int mode) {
    return mode != DELETE_BACKSPACE && mode != DELETE_NONE;
}

}  // namespace

namespace {

// The start and places of the last unit of the text.
struct LastUnit {
    std::size_t at = 0;
    int columns = 1;
};
// Walks from the front because units differ in byte length: where the last one starts is known
// only after stepping over those before it.
LastUnit last_unit(std::string_view text) {
    LastUnit last;
    for (std::size_t at = 0; at < text.size();) {
        const ScreenUnit unit = screen_unit(text, at);
        last = {at, unit.columns};
        at += unit.bytes;
    }
    return last;
}

}  // namespace

int line_input(int maximum, int exit_keys, int end_key_1, int refusal_beep, int delete_mode,
               char* buffer, int stay_when_full, int end_key_2, bool any_character) {
    if (maximum < 1 || maximum > LINE_INPUT_MAXIMUM) return LINE_INPUT_BAD_MAXIMUM;
    int n = 0;             // places taken
    std::size_t used = 0;  // bytes of the buffer
    buffer[0] = '\0';
    const bool units = any_character && screen_shows_unicode();

    std::vector<KeyCode> selected;
    int mask = exit_keys;
    for (const ExitKey& key : EXIT_KEYS) {
        // Taking the highest bit first splits the sum: 521 gives Up (512), Tab (8) and Enter (1).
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
            // The end key is stored without a check against the maximum and is not echoed. After a
            // full text, its byte and the terminator are the two that the buffer needs beyond the
            // maximum.
            buffer[used++] = static_cast<char>(key & 0xFF);
            buffer[used] = '\0';
            return key;
        }
        const bool deletion = (key == KEY_BACKSPACE && backspace_deletes(delete_mode)) ||
                              (key == KEY_DEL && del_deletes(delete_mode));
        // With nothing typed, a deletion key falls through, builds no unit and ends at the refusal
        // beep.
        if (deletion && n > 0) {
            const LastUnit last =
                units ? last_unit(std::string_view(buffer, used)) : LastUnit{used - 1, 1};
            for (int place = 0; place < last.columns; ++place)
                cursor_left();
            put_char(last.columns, ' ');
            n -= last.columns;
            used = last.at;
            buffer[used] = '\0';
            continue;
        }
        std::string unit;
        if (units && key == KEY_UNICODE) {
            const char32_t code = key_unicode();
            append_screen_unit(unit, &code, 1);
        } else if (!deletion && key != KEY_BACKSPACE && key != KEY_DEL && key > 0 &&
                   !(units && key == static_cast<unsigned char>(SCREEN_MARK))) {
            // The mark's own glyph never comes from a key: it stays out of a
            // text that holds units.
            unit = static_cast<char>(key);
        }
        const ScreenUnit shown = unit.empty() ? ScreenUnit{} : screen_unit(unit, 0);
        // A wide character needs both its places: with 9 of 10 taken, 9 + 2 passes 10 and it is
        // refused, while a narrow one still fits.
        if (!unit.empty() && shown.bytes == unit.size() && n + shown.columns <= maximum) {
            unit.copy(buffer + used, unit.size());
            used += unit.size();
            buffer[used] = '\0';
            n += shown.columns;
            put_unit(shown);
            for (int place = 0; place < shown.columns; ++place)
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
