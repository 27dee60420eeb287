#pragma once
#include <cstdint>

// One keystroke as the keyboard BIOS delivers it: a character code, or 0 with
// the scan code of an extended key. Character 0 with scan code 0 is Ctrl-Break.
struct BiosKey {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    // With SCAN_UNICODE: a printable character the screen set lacks, typed in
    // a UTF-8 terminal. No BIOS key has it, so code that knows no better
    // takes it for an extended key with no meaning.
    char32_t unicode = 0;
    friend bool operator==(const BiosKey&, const BiosKey&) = default;
};

// Scan codes of the extended keys the terminal can produce.
inline constexpr std::uint8_t SCAN_SHIFT_TAB = 15;
inline constexpr std::uint8_t SCAN_F1 = 59;  // F1-F10 are 59-68
inline constexpr std::uint8_t SCAN_F11 = 133;
inline constexpr std::uint8_t SCAN_F12 = 134;
inline constexpr std::uint8_t SCAN_HOME = 71;
inline constexpr std::uint8_t SCAN_UP = 72;
inline constexpr std::uint8_t SCAN_PGUP = 73;
inline constexpr std::uint8_t SCAN_LEFT = 75;
inline constexpr std::uint8_t SCAN_RIGHT = 77;
inline constexpr std::uint8_t SCAN_END = 79;
inline constexpr std::uint8_t SCAN_DOWN = 80;
inline constexpr std::uint8_t SCAN_PGDN = 81;
inline constexpr std::uint8_t SCAN_INS = 82;
inline constexpr std::uint8_t SCAN_DEL = 83;
inline constexpr std::uint8_t SCAN_ALT_1 = 120;  // Alt-1 ... Alt-9, Alt-0 are 120-129
inline constexpr std::uint8_t SCAN_C = 46;       // the C key, carried by Ctrl-C
inline constexpr std::uint8_t SCAN_UNICODE = 255;

constexpr BiosKey extended_key(std::uint8_t scan) {
    return BiosKey{0, scan};
}
constexpr BiosKey character_key(std::uint8_t character) {
    return BiosKey{character, 0};
}
constexpr BiosKey unicode_key(char32_t code_point) {
    return BiosKey{0, SCAN_UNICODE, code_point};
}
inline constexpr BiosKey CTRL_C_KEY{3, SCAN_C};
inline constexpr BiosKey ESC_KEY{27, 1};
// What the program reads as ESC, whatever scan code came with it.
constexpr bool is_escape(BiosKey key) {
    return key.character == ESC_KEY.character;
}
inline constexpr BiosKey CTRL_BREAK_KEY{0, 0};

// Scan code of a letter's key (Alt+letter), 0 for a non-letter.
std::uint8_t letter_scan_code(char letter);
