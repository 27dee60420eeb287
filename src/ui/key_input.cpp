/*
 * Reads keys from the backend and folds them into one signed KeyCode: characters stay positive,
 * extended keys become negative scan codes. read_key and poll_key both go through bios_read_key,
 * which counts the key and records its Unicode character. key_unicode therefore speaks for the
 * latest of those reads.
 */
#include "ui/key_input.h"

#include "platform/base/backend.h"
#include "platform/base/bios_key.h"
#include "platform/base/module_state.h"
#include "screen/keyboard_speaker.h"

namespace {

constexpr int CTRL_C_CHARACTER = 3;

struct KeyInputState {
    char32_t unicode = 0;
    bool operator==(const KeyInputState&) const = default;
};
ModuleState<KeyInputState> state("ui/key_input");

}  // namespace

char32_t key_unicode() {
    return state->unicode;
}

int bios_read_key(int& value) {
    while (!key_waiting())
        key_wait();
    const BiosKey key = backend().take_key();
    count_key_read();
    state->unicode = key.scan == SCAN_UNICODE ? key.unicode : 0;
    if (key.character != 0) {
        value = key.character;
        return key.character == CTRL_C_CHARACTER ? 1 : 0;
    }
    // Character 3 and a key with neither character nor scan code both end as value 3 with result
    // 1, which read_key turns into KEY_BREAK (-3).
    value = key.scan == 0 ? CTRL_C_CHARACTER : key.scan;
    return 1;
}

KeyCode read_key(int /*key_class*/) {
    // Blocks on the terminal instead of spinning on the poll.
    while (!key_waiting())
        key_wait();
    int value = 0;
    const int extended = bios_read_key(value);
    return static_cast<KeyCode>(extended ? -value : value);
}

KeyCode read_answer_key() {
    typed_ahead_discard();
    return read_key(0);
}

bool escape_typed() {
    if (!backend().take_escape()) return false;
    count_key_read();
    return true;
}

int key_settles_in_ms() {
    return backend().key_settles_in_ms();
}

int poll_key(int& key) {
    if (!key_waiting()) return -1;
    const KeyCode code = read_key(0);
    if (code < 0) {
        key = -code;
        return 1;
    }
    key = code;
    return 0;
}
