/*
 * Checks the decoder that turns raw terminal bytes into PC keys with a character and a scan code.
 * Bytes go in through feed() with a time in milliseconds, finished keys are appended to a list,
 * and an unfinished beginning stays pending until more bytes come or expire() is called after the
 * escape delay. Times are passed in as plain numbers, so the tests need no real waiting. The cases
 * cover escape sequences, Alt keys, UTF-8 and Latin-1 text, broken input, and the count of input
 * that gave no key.
 */
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

// Lets failure messages show keys as {character, scan}.
void PrintTo(const BiosKey& key, std::ostream* out) {
    *out << "{" << int{key.character} << ", " << int{key.scan};
    // The stream belongs to the caller, so it is set back to decimal after the hexadecimal code
    // point.
    if (key.unicode != 0)
        *out << ", U+" << std::hex << static_cast<unsigned>(key.unicode) << std::dec;
    *out << "}";
}

namespace {

using Keys = std::vector<BiosKey>;

// The escape delay in milliseconds used by most tests; feed and expire times are worked out from
// it.
constexpr int DELAY = 50;
constexpr BiosKey ESC_KEY{27, 1};

// The bytes with control and high bytes spelled out, for failure messages.
std::string visible(std::string_view bytes) {
    std::string shown;
    for (const char byte : bytes) {
        // char may be signed, and a high byte such as 0xC3 would then be negative and compare
        // wrongly with the limits below.
        const auto value = static_cast<unsigned char>(byte);
        if (value == 0x1B) {
            shown += "\\e";
        } else if (value < 0x20 || value >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", value);
            shown += hex;
        } else {
            shown += byte;
        }
    }
    return shown;
}

// Makes the named terminal the current one, after freeing the one before. Passing an error
// variable makes setupterm return a failure instead of ending the program.
bool load_terminfo(const char* name) {
    int error = 0;
    if (term* old = set_curterm(nullptr)) del_curterm(old);
    return setupterm(name, -1, &error) == 0;
}

void unload_terminfo() {
    if (term* old = set_curterm(nullptr)) del_curterm(old);
}

// tigetstr answers -1 for a name that is no string capability and null for one the terminal lacks;
// both become null. The text belongs to the loaded entry, so it must not be used after
// unload_terminfo().
const char* terminfo_string(const char* capability) {
    char* value = tigetstr(capability);
    return value == reinterpret_cast<char*>(-1) || value == nullptr ? nullptr : value;
}

// Everything the bytes give once the wait after them is over.
Keys decode_settled(std::string_view bytes, bool utf8 = true) {
    // Feeding at 0 and expiring at exactly DELAY settles whatever is still pending, so cut-off
    // input gives its final result too.
    KeyDecoder decoder(DELAY, utf8);
    Keys keys;
    decoder.feed(bytes, 0, keys);
    decoder.expire(DELAY, keys);
    return keys;
}

struct Case {
    // A view does not own its bytes: literals are fine, but a std::string used here must outlive
    // the table. A literal converted to a view also ends at its first zero byte, so a case with a
    // zero byte must give its length.
    std::string_view bytes;
    Keys keys;
};

TEST(KeyDecoder, terminal_key_sequences_give_their_scan_codes_at_once) {
    struct Sequence {
        const char* terminal;
        std::string_view bytes;
        std::uint8_t scan;
    };
    // The terminal name only labels failures. The decoder is not told which terminal it serves, so
    // its built-in sequences must cover them all together.
    const Sequence sequences[] = {
        {"xterm", "\033[A", SCAN_UP},        {"xterm", "\033[B", SCAN_DOWN},
        {"xterm", "\033[C", SCAN_RIGHT},     {"xterm", "\033[D", SCAN_LEFT},
        {"xterm", "\033OA", SCAN_UP},        {"xterm", "\033OB", SCAN_DOWN},
        {"xterm", "\033OC", SCAN_RIGHT},     {"xterm", "\033OD", SCAN_LEFT},
        {"xterm", "\033[H", SCAN_HOME},      {"xterm", "\033[F", SCAN_END},
        {"xterm", "\033OH", SCAN_HOME},      {"xterm", "\033OF", SCAN_END},
        {"xterm", "\033OP", SCAN_F1},        {"xterm", "\033OQ", SCAN_F1 + 1},
        {"xterm", "\033OR", SCAN_F1 + 2},    {"xterm", "\033OS", SCAN_F1 + 3},
        {"xterm", "\033[15~", SCAN_F1 + 4},  {"xterm", "\033[17~", SCAN_F1 + 5},
        {"xterm", "\033[18~", SCAN_F1 + 6},  {"xterm", "\033[19~", SCAN_F1 + 7},
        {"xterm", "\033[20~", SCAN_F1 + 8},  {"xterm", "\033[21~", SCAN_F1 + 9},
        {"xterm", "\033[23~", SCAN_F11},     {"xterm", "\033[24~", SCAN_F12},
        {"xterm", "\033[2~", SCAN_INS},      {"xterm", "\033[3~", SCAN_DEL},
        {"xterm", "\033[5~", SCAN_PGUP},     {"xterm", "\033[6~", SCAN_PGDN},
        {"xterm", "\033[Z", SCAN_SHIFT_TAB}, {"screen", "\033[1~", SCAN_HOME},
        {"screen", "\033[4~", SCAN_END},     {"linux", "\033[[A", SCAN_F1},
        {"linux", "\033[[B", SCAN_F1 + 1},   {"linux", "\033[[C", SCAN_F1 + 2},
        {"linux", "\033[[D", SCAN_F1 + 3},   {"linux", "\033[[E", SCAN_F1 + 4},
        {"linux", "\033[1~", SCAN_HOME},     {"linux", "\033[4~", SCAN_END},
        {"linux", "\033[17~", SCAN_F1 + 5},  {"linux", "\033[24~", SCAN_F12},
        {"rxvt", "\033[7~", SCAN_HOME},      {"rxvt", "\033[8~", SCAN_END},
        {"rxvt", "\033[11~", SCAN_F1},       {"rxvt", "\033[12~", SCAN_F1 + 1},
        {"rxvt", "\033[13~", SCAN_F1 + 2},   {"rxvt", "\033[14~", SCAN_F1 + 3},
        {"rxvt", "\033[2~", SCAN_INS},       {"rxvt", "\033[3~", SCAN_DEL},
        {"rxvt", "\033[5~", SCAN_PGUP},      {"rxvt", "\033[6~", SCAN_PGDN},
    };
    for (const Sequence& sequence : sequences) {
        KeyDecoder decoder(DELAY);
        Keys keys;
        // There is no expire() call here on purpose: a complete sequence must give its key during
        // feed() and leave nothing pending.
        decoder.feed(sequence.bytes, 0, keys);
        EXPECT_EQ(keys, Keys{extended_key(sequence.scan)})
            << sequence.terminal << " " << visible(sequence.bytes);
        EXPECT_FALSE(decoder.pending()) << sequence.terminal << " " << visible(sequence.bytes);
    }
}

TEST(KeyDecoder, application_keypad_gives_its_characters) {
    // In these rows the final byte is the character plus 0x40: 'p' (0x70) gives '0' (0x30), 'k'
    // (0x6B) gives '+' (0x2B), and 'M' (0x4D) gives 13, which is Enter.
    const Case cases[] = {
        {"\033OM", {BiosKey{13, 28}}},    {"\033Ok", {character_key('+')}},
        {"\033Om", {character_key('-')}}, {"\033Op", {character_key('0')}},
        {"\033Oy", {character_key('9')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_settled(c.bytes), c.keys) << visible(c.bytes);
}

TEST(KeyDecoder, esc_before_a_key_is_alt) {
    // Upper and lower case give the same Alt code. The digits follow the keyboard row, so '1' is
    // 120, '9' is 128 and '0' comes last with 129.
    const Case cases[] = {
        {"\033x", {extended_key(45)}},
        {"\033X", {extended_key(45)}},
        {"\033q", {extended_key(16)}},
        {"\033m", {extended_key(50)}},
        {"\033o", {extended_key(24)}},
        {"\0331", {extended_key(120)}},
        {"\0339", {extended_key(128)}},
        {"\0330", {extended_key(129)}},
        // A key with no Alt code after ESC (a fast typist, a paste) is ESC, then that key.
        {"\033;", {ESC_KEY, character_key(';')}},
        {"\033 ", {ESC_KEY, character_key(' ')}},
        {"\033\x7f", {ESC_KEY, BiosKey{8, 14}}},
        {"\033\r", {ESC_KEY, BiosKey{13, 28}}},
        {"\033\t", {ESC_KEY, BiosKey{9, 15}}},
        {"\033\x08", {ESC_KEY, BiosKey{8, 14}}},
        {"\033\x03", {ESC_KEY, CTRL_C_KEY}},
        {"\033\xc3\xa9z", {ESC_KEY, character_key(130), character_key('z')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_settled(c.bytes), c.keys) << visible(c.bytes);
}

TEST(KeyDecoder, control_bytes_are_the_pc_keys) {
    // DEL and backspace are the same key, while line feed stays character 10 and is not taken for
    // Enter. A zero byte gives no key.
    const Case cases[] = {
        {"\x03", {CTRL_C_KEY}},
        {"\x7f", {BiosKey{8, 14}}},
        {"\x08", {BiosKey{8, 14}}},
        {"\r", {BiosKey{13, 28}}},
        {"\t", {BiosKey{9, 15}}},
        {"\n", {character_key(10)}},
        {"\x01", {character_key(1)}},
        {"\x1a", {character_key(26)}},
        {std::string_view("\0", 1), {}},
        {"aA ~", {character_key('a'), character_key('A'), character_key(' '), character_key('~')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_settled(c.bytes), c.keys) << visible(c.bytes);
}

// An ESC may be the key itself or the start of a sequence, and only time can tell. Fed at 100 with
// a delay of 50 it is due at 150: at 130 there are 20 left, at 149 nothing happens, and at 150 it
// becomes a key. A timeout of -1 means there is nothing to wait for.
TEST(KeyDecoder, lone_esc_waits_for_the_escape_delay) {
    KeyDecoder decoder(DELAY);
    Keys keys;
    EXPECT_EQ(decoder.timeout_ms(0), -1);
    decoder.feed("\033", 100, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.timeout_ms(100), DELAY);
    EXPECT_EQ(decoder.timeout_ms(130), 20);
    decoder.expire(100 + DELAY - 1, keys);
    EXPECT_TRUE(keys.empty()) << "ESC settled before its delay";
    decoder.expire(100 + DELAY, keys);
    EXPECT_EQ(keys, Keys{ESC_KEY});
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.timeout_ms(200), -1);
}

TEST(KeyDecoder, timeout_never_goes_negative_once_overdue) {
    KeyDecoder decoder(DELAY);
    Keys keys;
    decoder.feed("\033", 0, keys);
    // Asked at 150 for something due at 50, the answer is 0 and not -100, since a negative number
    // would read as no deadline at all.
    EXPECT_EQ(decoder.timeout_ms(DELAY * 3), 0);
}

TEST(KeyDecoder, cut_off_beginnings_settle_after_the_delay) {
    // An unfinished ESC O still has a meaning as Alt-O, but an unfinished ESC [ has none and gives
    // no key. Of two ESCs, the second is settled by the delay.
    const Case cases[] = {
        {"\033O", {extended_key(24)}},  // nothing followed: Alt-O
        {"\033[", {}},                  // Alt-[ means nothing
        {"\033[1;", {}},
        {"\033[[", {}},
        {"\033\033", {ESC_KEY, ESC_KEY}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_settled(c.bytes), c.keys) << visible(c.bytes);
}

TEST(KeyDecoder, second_esc_settles_the_first_at_once) {
    KeyDecoder decoder(DELAY);
    Keys keys;
    decoder.feed("\033\033[A", 0, keys);
    // The second ESC is free to begin a sequence of its own, so the result is Esc and then Up. The
    // extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(keys, (Keys{ESC_KEY, extended_key(SCAN_UP)}));
}

TEST(KeyDecoder, sequence_arriving_in_pieces_within_the_delay_is_one_key) {
    KeyDecoder decoder(DELAY);
    Keys keys;
    // Each piece comes within the delay of the one before, though the whole
    // takes longer than one delay.
    decoder.feed("\033", 0, keys);
    decoder.expire(30, keys);
    decoder.feed("[", 40, keys);
    decoder.expire(70, keys);
    decoder.feed("1", 80, keys);
    decoder.feed("5", 120, keys);
    EXPECT_TRUE(keys.empty());
    // A new piece restarts the wait: the byte at 120 moves the deadline to 170, so the full delay
    // is left and the last byte at 160 is still in time.
    EXPECT_EQ(decoder.timeout_ms(120), DELAY);
    decoder.feed("~", 160, keys);
    EXPECT_EQ(keys, Keys{extended_key(SCAN_F1 + 4)});
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, any_split_within_the_delay_decodes_like_one_read) {
    // Sequences, Alt keys, multi-byte characters, unknown input and broken input are all cut at
    // every position. The last literal is written in two parts because "\xc3a" would be read as
    // one long hexadecimal escape.
    const std::string_view inputs[] = {
        "\033[15~x",
        "\033OPq",
        "\033[[Ea",
        "\033x1",
        "\033\033[B",
        "\xe2\x95\x90\xc3\xa9",
        "\033[1;5Az",
        "\033[M !!z",
        "\xc3"
        "a\033",
    };
    for (const std::string_view input : inputs) {
        const Keys whole = decode_settled(input);
        for (std::size_t split = 1; split < input.size(); ++split) {
            KeyDecoder decoder(DELAY);
            Keys keys;
            decoder.feed(input.substr(0, split), 0, keys);
            // One millisecond before the deadline nothing may settle. The rest then arrives at 49,
            // so the closing expire() at 99 is exactly one delay later.
            decoder.expire(DELAY - 1, keys);
            decoder.feed(input.substr(split), DELAY - 1, keys);
            decoder.expire(2 * DELAY - 1, keys);
            EXPECT_EQ(keys, whole) << visible(input) << " split after " << split << " bytes";
        }
    }
}

TEST(KeyDecoder, bytes_after_the_delay_start_afresh_even_without_expire) {
    // A byte arriving exactly at the deadline is already late. "A" after a stale ESC [ is
    // therefore a plain letter and not Up, and a late 0xA9 no longer completes 0xC3, so both bytes
    // are dropped.
    const struct {
        std::string_view first, late;
        Keys keys;
    } cases[] = {
        {"\033", "x", {ESC_KEY, character_key('x')}},
        {"\033[", "A", {character_key('A')}},
        {"\033O", "P", {extended_key(24), character_key('P')}},
        {"\xc3", "\xa9", {}},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder(DELAY);
        Keys keys;
        decoder.feed(c.first, 0, keys);
        decoder.feed(c.late, DELAY, keys);
        EXPECT_EQ(keys, c.keys) << visible(c.first) << " then late " << visible(c.late);
    }
}

TEST(KeyDecoder, unknown_complete_sequences_vanish_whole) {
    // 200 digits are far more than a real sequence has, yet the decoder must go on swallowing to
    // the final '~' so that none of them shows up as typed text. The Case views point into this
    // string, so it has to outlive the table.
    const std::string overlong = "\033[" + std::string(200, '1') + "~z";
    // The whole sequence must go, including what follows its final letter: an X10 mouse report has
    // three more bytes after the M, which would otherwise be typed as a space and two exclamation
    // marks. The paste markers vanish too, but the text between them counts as typed.
    const Case cases[] = {
        {"\033[1;5Aa", {character_key('a')}},                                // Ctrl-Up
        {"\033[200~hi\033[201~", {character_key('h'), character_key('i')}},  // bracketed paste
        {"\033[<0;12;5Mz", {character_key('z')}},                            // SGR mouse
        {"\033[M !!z", {character_key('z')}},                                // X10 mouse
        {"\033[?1;2cz", {character_key('z')}},                               // device attributes
        {"\033O2Pq", {character_key('q')}},                                  // old xterm Shift-F1
        {"\033[[Zq", {character_key('q')}},
        {overlong, {character_key('z')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_settled(c.bytes), c.keys) << visible(c.bytes);
}

TEST(KeyDecoder, byte_that_breaks_a_sequence_still_counts) {
    // The breaking byte is decoded afresh: Ctrl-C stays Ctrl-C, and an ESC starts the next
    // sequence. What came before it is settled as if the delay had run out, so ESC O becomes Alt-O
    // and an unfinished ESC [ disappears.
    const Case cases[] = {
        {"\033[1\x03", {CTRL_C_KEY}},
        {"\033[2\033[B", {extended_key(SCAN_DOWN)}},
        {"\033O\r", {extended_key(24), BiosKey{13, 28}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_settled(c.bytes), c.keys) << visible(c.bytes);
}

TEST(KeyDecoder, utf8_text_becomes_cp437_characters) {
    // For example, E2 95 90 is U+2550, which CP437 holds at 0xCD. Glyphs whose code lies in the
    // control range give no key, as they would act as control codes. Invalid bytes are dropped,
    // but the valid character that follows them must survive.
    const Case cases[] = {
        {"\xc3\xa9", {character_key(130)}},       // é
        {"\xc3\x9f", {character_key(225)}},       // ß
        {"\xe2\x95\x90", {character_key(0xCD)}},  // ═
        {"\xe2\x98\xba", {}},                     // ☺ stands for a control code
        {"\xc2\xa0", {character_key(255)}},       // no-break space
        // A printable character CP437 lacks carries its Unicode character.
        {"\xe2\x82\xac", {unicode_key(0x20AC)}},                            // €
        {"\xf0\x9f\x98\x80x", {unicode_key(0x1F600), character_key('x')}},  // emoji
        {"\xe5\xa0\xb1", {unicode_key(0x5831)}},                            // wide
        // Nothing that could hide or reorder what is shown.
        {"\xe2\x80\x8b", {}},  // zero-width space
        {"\xe2\x80\xae", {}},  // right-to-left override
        {"\xcc\x81", {}},      // a combining mark alone
        {"\xff"
         "a",
         {character_key('a')}},  // never valid
        {"\xa9"
         "a",
         {character_key('a')}},  // stray continuation
        {"\xc3"
         "a",
         {character_key('a')}},  // cut short by ASCII
        {"\xe2\x82"
         "b",
         {character_key('b')}},
        {"\xc3\033[A", {extended_key(SCAN_UP)}},  // cut short by a sequence
        {"\xc0\xa9"
         "c",
         {character_key('c')}},  // overlong
        {"\xe0\x80\xa9"
         "c",
         {character_key('c')}},
        {"\xed\xa0\x80"
         "d",
         {character_key('d')}},  // surrogate
        {"\xf4\x90\x80\x80"
         "e",
         {character_key('e')}},  // beyond U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_settled(c.bytes), c.keys) << visible(c.bytes);
}

TEST(KeyDecoder, utf8_character_split_over_feeds_is_one_key) {
    KeyDecoder decoder(DELAY);
    Keys keys;
    decoder.feed("\xe2", 0, keys);
    decoder.feed("\x95", 10, keys);
    EXPECT_TRUE(keys.empty());
    // Two of the three bytes are there, so the character waits just as an unfinished escape
    // sequence does.
    EXPECT_TRUE(decoder.pending());
    decoder.feed(
        "\x90"
        "a",
        20, keys);
    EXPECT_EQ(keys, (Keys{character_key(0xCD), character_key('a')}));
}

TEST(KeyDecoder, truncated_utf8_is_dropped_after_the_delay) {
    KeyDecoder decoder(DELAY);
    Keys keys;
    decoder.feed("\xc3", 0, keys);
    decoder.expire(DELAY, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(decoder.pending());
    // Nothing of the dropped byte may cling to the next one; 'a' must come out as an ordinary key.
    decoder.feed("a", DELAY + 1, keys);
    EXPECT_EQ(keys, Keys{character_key('a')});
}

TEST(KeyDecoder, latin1_terminal_bytes_are_code_points) {
    // Here a high byte is its own code point: E9 is U+00E9 and becomes 130. It could also open a
    // three-byte UTF-8 character, so a lone E9 is held back and falls to the Latin-1 reading only
    // when nothing fitting follows.
    const Case cases[] = {
        {"\xe9\xfc", {character_key(130), character_key(129)}},
        {"\xe9", {character_key(130)}},  // a UTF-8 beginning that went no further
        {"\xa0", {character_key(255)}},
        {"\x85", {}},  // a C1 control
        {"\033\xe9", {ESC_KEY, character_key(130)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_settled(c.bytes, false), c.keys) << visible(c.bytes);
    }
}

// A UTF-8 terminal in a locale that is not UTF-8 (LANG=C): its sequences are
// still one character each, and CP437 decides what that becomes.
TEST(KeyDecoder, utf8_sent_outside_a_utf8_locale_is_read_whole) {
    const Case cases[] = {
        {"\xc3\xa9", {character_key(130)}},  // é
        {"\xc3\xa9"
         "a",
         {character_key(130), character_key('a')}},
        {"\xe2\x82\xac", {}},                    // €: CP437 has none, a beep
        {"\xe2\x94\x80", {character_key(196)}},  // ─
        {"\xc3"
         "a",
         {character_key('a')}},  // Ã alone, then a
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_settled(c.bytes, false), c.keys) << visible(c.bytes);
    }
    // The refusal must already be counted when the last byte arrives, without an expire() call,
    // and once for the character as a whole.
    KeyDecoder decoder(DELAY, false);
    Keys keys;
    decoder.feed("\xe2\x82\xac", 0, keys);
    EXPECT_EQ(decoder.take_refused(), 1) << "one refusal, not three";
}

TEST(KeyDecoder, escape_delay_comes_from_escdelay) {
    // The value must be a plain number as a whole: "25ms" and "-5" fall back to the default. Zero
    // is allowed, and anything above 1000 is held to 1000, even a number too large for an integer
    // type.
    const struct {
        const char* value;
        int delay;
    } cases[] = {
        {nullptr, DEFAULT_ESCAPE_DELAY_MS},
        {"", DEFAULT_ESCAPE_DELAY_MS},
        {"abc", DEFAULT_ESCAPE_DELAY_MS},
        {"25ms", DEFAULT_ESCAPE_DELAY_MS},
        {"-5", DEFAULT_ESCAPE_DELAY_MS},
        {"25", 25},
        {"0", 0},
        {"1000", 1000},
        {"5000", 1000},
        {"99999999999999999999", 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_delay_from_env(c.value), c.delay) << (c.value ? c.value : "(null)");
    }
}

TEST(KeyDecoder, escape_delay_sets_when_esc_settles) {
    // A delay other than DELAY shows that the constructor's value is the one in use.
    KeyDecoder decoder(10);
    Keys keys;
    decoder.feed("\033", 0, keys);
    EXPECT_EQ(decoder.timeout_ms(0), 10);
    decoder.expire(10, keys);
    EXPECT_EQ(keys, Keys{ESC_KEY});
}

// Each listed terminal's keys as its terminfo entry names them, read from the
// database installed on this machine: proved, not listed.
TEST(KeyDecoder, every_terminals_terminfo_keys_decode) {
    const struct {
        const char* capability;
        BiosKey key;
    } keys[] = {
        {"kcuu1", extended_key(SCAN_UP)},       {"kcud1", extended_key(SCAN_DOWN)},
        {"kcub1", extended_key(SCAN_LEFT)},     {"kcuf1", extended_key(SCAN_RIGHT)},
        {"khome", extended_key(SCAN_HOME)},     {"kend", extended_key(SCAN_END)},
        {"kpp", extended_key(SCAN_PGUP)},       {"knp", extended_key(SCAN_PGDN)},
        {"kich1", extended_key(SCAN_INS)},      {"kdch1", extended_key(SCAN_DEL)},
        {"kcbt", extended_key(SCAN_SHIFT_TAB)}, {"kf1", extended_key(SCAN_F1)},
        {"kf2", extended_key(SCAN_F1 + 1)},     {"kf3", extended_key(SCAN_F1 + 2)},
        {"kf4", extended_key(SCAN_F1 + 3)},     {"kf5", extended_key(SCAN_F1 + 4)},
        {"kf6", extended_key(SCAN_F1 + 5)},     {"kf7", extended_key(SCAN_F1 + 6)},
        {"kf8", extended_key(SCAN_F1 + 7)},     {"kf9", extended_key(SCAN_F1 + 8)},
        {"kf10", extended_key(SCAN_F1 + 9)},    {"kf11", extended_key(SCAN_F11)},
        {"kf12", extended_key(SCAN_F12)},
    };
    for (const char* term :
         {"xterm", "xterm-256color", "screen", "tmux-256color", "linux", "rxvt-unicode", "vt220"}) {
        SCOPED_TRACE(term);
        ASSERT_TRUE(load_terminfo(term)) << "no terminfo entry for " << term;
        // A new decoder for each terminal, so keys learned from one entry cannot help another
        // pass. The entry must be loaded first, because learn_terminal_keys looks its capabilities
        // up through terminfo_string.
        KeyDecoder decoder(DELAY);
        decoder.learn_terminal_keys(terminfo_string);
        for (const auto& k : keys) {
            const char* bytes = terminfo_string(k.capability);
            if (bytes == nullptr) continue;  // the terminal has no such key
            Keys got;
            decoder.feed(bytes, 0, got);
            // Clears anything still pending, so that a sequence the decoder does not finish shows
            // up as a wrong key here and does not spoil the next one.
            decoder.expire(DELAY, got);
            EXPECT_EQ(got, Keys{k.key}) << k.capability << " = " << visible(bytes);
        }
        // ESC Tab is Shift-Tab only where the terminal says so.
        Keys esc_tab;
        // No expire() is needed in either case: Tab completes the learned sequence, or else
        // settles the ESC before it at once.
        decoder.feed("\033\t", 0, esc_tab);
        const char* back_tab = terminfo_string("kcbt");
        const bool named = back_tab != nullptr && std::string(back_tab) == "\033\t";
        EXPECT_EQ(esc_tab,
                  named ? Keys{extended_key(SCAN_SHIFT_TAB)} : (Keys{ESC_KEY, BiosKey{9, 15}}));
    }
    unload_terminfo();
}

TEST(KeyDecoder, outside_utf8_a_character_cp437_lacks_is_no_key) {
    // The same euro sign gives a key carrying U+20AC in UTF-8 mode; here it is dropped whole, and
    // the letter after it is kept.
    EXPECT_EQ(decode_settled("\xe2\x82\xac"
                             "a",
                             false),
              Keys{character_key('a')});
    EXPECT_EQ(decode_settled("\xf8", false), Keys{}) << "Latin-1 o-slash";
}

TEST(KeyDecoder, refused_input_is_counted_for_the_beep) {
    // Input is refused when it is understood or broken but gives no key. In the last case Up and
    // 'x' are keys and the heart between them is not, so the count is 1. The bytes are a
    // std::string, which keeps the zero byte of the Ctrl-Space case.
    const struct {
        std::string bytes;
        int refused;
    } cases[] = {
        {"a", 0},
        {"\xe2\x82\xac", 0},  // € is not in CP437: a key of its own
        {"\xe2\x80\x8b", 1},  // a zero-width space is no key
        {"\xc3\xa9", 0},      // é is in CP437
        {"\xe2\x86\x90", 1},  // ← stands for ESC
        {"\033[1;5A", 1},     // Ctrl-Up means nothing here
        {"\033[99~", 1},
        {"\xff", 1},                 // never valid UTF-8
        {std::string("\0", 1), 1},   // Ctrl-Space
        {"\033[A\xe2\x99\xa5x", 1},  // ♥ stands for Ctrl-C
    };
    for (const auto& c : cases) {
        KeyDecoder decoder(DELAY);
        Keys keys;
        decoder.feed(c.bytes, 0, keys);
        decoder.expire(DELAY, keys);
        EXPECT_EQ(decoder.take_refused(), c.refused) << visible(c.bytes);
        // Reading the count also clears it, so one refusal cannot cause a second beep.
        EXPECT_EQ(decoder.take_refused(), 0) << "taken once";
    }
}

}  // namespace
