/*
 * Runs the program inside the test process and reads back what it drew. SetUp clears the video
 * model and program state and installs the fixture's own back end and host facts. keys() turns a
 * script into key codes for that back end, and run() executes program code and turns the two
 * exceptions that stop it into a RunOutcome. The readers look at page 0 of the video model, which
 * keeps its contents after run() returns, so a screen can be checked even when the code stopped
 * while waiting for a key.
 */
#include "support/virtual_session.h"

#include <map>

#include "platform/base/backend.h"
#include "platform/base/cp437.h"
#include "platform/base/program_end.h"
#include "platform/base/video_memory.h"
#include "shell/program_reset.h"

namespace {

// Built once, at the first call. The transparent comparator std::less<> lets keys() search with a
// string_view without making a string.
const std::map<std::string, BiosKey, std::less<>>& named_keys() {
    static const std::map<std::string, BiosKey, std::less<>> table = [] {
        std::map<std::string, BiosKey, std::less<>> names = {
            {"Enter", {13, 28}},
            {"Esc", {27, 1}},
            {"Tab", {9, 15}},
            {"Backspace", {8, 14}},
            {"Space", {32, 57}},
            {"Up", extended_key(SCAN_UP)},
            {"Down", extended_key(SCAN_DOWN)},
            {"Left", extended_key(SCAN_LEFT)},
            {"Right", extended_key(SCAN_RIGHT)},
            {"Home", extended_key(SCAN_HOME)},
            {"End", extended_key(SCAN_END)},
            {"PgUp", extended_key(SCAN_PGUP)},
            {"PgDn", extended_key(SCAN_PGDN)},
            {"Ins", extended_key(SCAN_INS)},
            {"Del", extended_key(SCAN_DEL)},
            {"ShiftTab", extended_key(SCAN_SHIFT_TAB)},
            {"F11", extended_key(SCAN_F11)},
            {"F12", extended_key(SCAN_F12)},
            {"CtrlC", CTRL_C_KEY},
            {"CtrlBreak", CTRL_BREAK_KEY},
        };
        // The ten scan codes are consecutive, so F10 gets SCAN_F1 + 9; F11 and F12 have constants
        // of their own above.
        for (int n = 1; n <= 10; ++n) {
            std::string name(1, 'F');
            name += std::to_string(n);
            names[name] = extended_key(static_cast<std::uint8_t>(SCAN_F1 + n - 1));
        }
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            names[std::string("Alt-") + letter] = extended_key(letter_scan_code(letter));
        }
        // 0 comes after 9 in scan code order: Alt-1 is SCAN_ALT_1, Alt-9 is SCAN_ALT_1 + 8 and
        // Alt-0 is SCAN_ALT_1 + 9.
        for (int digit = 0; digit <= 9; ++digit) {
            const int scan = digit == 0 ? SCAN_ALT_1 + 9 : SCAN_ALT_1 + digit - 1;
            names["Alt-" + std::to_string(digit)] = extended_key(static_cast<std::uint8_t>(scan));
        }
        return names;
    }();
    return table;
}

}  // namespace

// "a<Up><<" gives three keys: a, the Up key and a literal '<'. A bad name or a missing '>' fails
// the test without stopping it, and the keys that could be read are still returned.
std::vector<BiosKey> keys(std::string_view script) {
    std::vector<BiosKey> out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c != '<') {
            out.push_back(character_key(static_cast<std::uint8_t>(c)));
            continue;
        }
        // Tested before the search for '>', or the second '<' would be taken as the start of a key
        // name.
        if (i + 1 < script.size() && script[i + 1] == '<') {
            out.push_back(character_key('<'));
            ++i;
            continue;
        }
        const std::size_t close = script.find('>', i);
        if (close == std::string_view::npos) {
            ADD_FAILURE() << "unclosed key name in script: " << script;
            break;
        }
        const std::string_view name = script.substr(i + 1, close - i - 1);
        const auto found = named_keys().find(name);
        if (found == named_keys().end()) {
            ADD_FAILURE() << "unknown key name <" << name << "> in script: " << script;
        } else {
            out.push_back(found->second);
        }
        // The loop's own increment then steps past the '>'.
        i = close;
    }
    return out;
}

// The fields of facts are not reset here, so values set for one case last through a repeated SetUp
// until the test sets them again.
void VirtualScreenTest::SetUp() {
    terminal = VirtualBackend{};  // a test may call SetUp again between its cases
    video_reset();
    video().video_mode = VIDEO_MODE_COLOUR;
    reset_program_state();
    set_backend(&terminal);
    set_host_facts(&facts);
}

void VirtualScreenTest::TearDown() {
    // Both installed pointers lead into this fixture, which is destroyed after TearDown.
    set_backend(nullptr);
    set_host_facts(nullptr);
    reset_program_state();
}

// When code simply returns, both flags stay false. Exceptions of other types pass through to the
// caller.
RunOutcome VirtualScreenTest::run(const std::function<void()>& code) {
    RunOutcome outcome;
    try {
        code();
    } catch (const ProgramEnd& end) {
        outcome.ended = true;
        outcome.status = end.status;
    } catch (const KeyScriptExhausted&) {
        outcome.keys_used_up = true;
    }
    return outcome;
}

std::string VirtualScreenTest::row_text(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column) {
        text += static_cast<char>(character_at(row, column));
    }
    return text;
}

std::string VirtualScreenTest::shown_text(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column) {
        const PlaneEntry& plane = plane_at(row, column);
        // The character's codes were already added at its first cell, so a wide character yields
        // one character for two columns.
        if (plane.tail()) continue;
        if (plane.empty()) {
            append_utf8(text, cp437_to_unicode(character_at(row, column)));
            continue;
        }
        for (const char32_t code : plane.codes) {
            if (code != 0) append_utf8(text, code);
        }
    }
    return text;
}

const PlaneEntry& VirtualScreenTest::plane_at(int row, int column) const {
    return video_plane[static_cast<std::size_t>(row * SCREEN_COLUMNS + column)];
}

std::uint8_t VirtualScreenTest::character_at(int row, int column) const {
    return video().memory[video_offset(0, row, column)];
}

std::uint8_t VirtualScreenTest::attribute_at(int row, int column) const {
    // Each cell is two bytes, the character and then its attribute.
    return video().memory[video_offset(0, row, column) + 1];
}

std::string VirtualScreenTest::dump() const {
    std::string out = "\n";
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d|", row);
        out += number;
        out += shown_text(row);
        out += "|\n";
    }
    return out;
}
