#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/base/cp437.h"
#include "platform/base/screen_chars.h"

namespace {

constexpr char ESC = '\x1b';

// A longer ESCDELAY only makes ESC feel broken; ncurses' own default is the ceiling.
constexpr int MAX_ESCAPE_DELAY_MS = 1000;

// Longer than any known sequence; bytes past it are not kept, so it never matches.
constexpr std::size_t MAX_SEQUENCE_BYTES = 32;

struct KeySequence {
    std::string_view bytes;
    BiosKey key;
};

// xterm (and screen, tmux, konsole, VTE) in both cursor-key modes, the Linux
// console and rxvt. A new terminal's keys are new rows here.
constexpr KeySequence KEY_SEQUENCES[] = {
    {"\033[A", extended_key(SCAN_UP)},
    {"\033[B", extended_key(SCAN_DOWN)},
    {"\033[C", extended_key(SCAN_RIGHT)},
    {"\033[D", extended_key(SCAN_LEFT)},
    {"\033[H", extended_key(SCAN_HOME)},
    {"\033[F", extended_key(SCAN_END)},
    {"\033OA", extended_key(SCAN_UP)},
    {"\033OB", extended_key(SCAN_DOWN)},
    {"\033OC", extended_key(SCAN_RIGHT)},
    {"\033OD", extended_key(SCAN_LEFT)},
    {"\033OH", extended_key(SCAN_HOME)},
    {"\033OF", extended_key(SCAN_END)},
    {"\033[1~", extended_key(SCAN_HOME)},
    {"\033[2~", extended_key(SCAN_INS)},
    {"\033[3~", extended_key(SCAN_DEL)},
    {"\033[4~", extended_key(SCAN_END)},
    {"\033[5~", extended_key(SCAN_PGUP)},
    {"\033[6~", extended_key(SCAN_PGDN)},
    {"\033[7~", extended_key(SCAN_HOME)},  // rxvt
    {"\033[8~", extended_key(SCAN_END)},   // rxvt
    {"\033[Z", extended_key(SCAN_SHIFT_TAB)},
    {"\033OP", extended_key(SCAN_F1)},
    {"\033OQ", extended_key(SCAN_F1 + 1)},
    {"\033OR", extended_key(SCAN_F1 + 2)},
    {"\033OS", extended_key(SCAN_F1 + 3)},
    {"\033[11~", extended_key(SCAN_F1)},  // rxvt, old xterm
    {"\033[12~", extended_key(SCAN_F1 + 1)},
    {"\033[13~", extended_key(SCAN_F1 + 2)},
    {"\033[14~", extended_key(SCAN_F1 + 3)},
    {"\033[[A", extended_key(SCAN_F1)},  // Linux console
    {"\033[[B", extended_key(SCAN_F1 + 1)},
    {"\033[[C", extended_key(SCAN_F1 + 2)},
    {"\033[[D", extended_key(SCAN_F1 + 3)},
    {"\033[[E", extended_key(SCAN_F1 + 4)},
    {"\033[15~", extended_key(SCAN_F1 + 4)},
    {"\033[17~", extended_key(SCAN_F1 + 5)},
    {"\033[18~", extended_key(SCAN_F1 + 6)},
    {"\033[19~", extended_key(SCAN_F1 + 7)},
    {"\033[20~", extended_key(SCAN_F1 + 8)},
    {"\033[21~", extended_key(SCAN_F1 + 9)},
    {"\033[23~", extended_key(SCAN_F11)},
    {"\033[24~", extended_key(SCAN_F12)},
    // The numeric keypad in application mode.
    {"\033OM", BiosKey{13, 28}},
    {"\033Oj", character_key('*')},
    {"\033Ok", character_key('+')},
    {"\033Om", character_key('-')},
    {"\033On", character_key('.')},
    {"\033Oo", character_key('/')},
    {"\033Op", character_key('0')},
    {"\033Oq", character_key('1')},
    {"\033Or", character_key('2')},
    {"\033Os", character_key('3')},
    {"\033Ot", character_key('4')},
    {"\033Ou", character_key('5')},
    {"\033Ov", character_key('6')},
    {"\033Ow", character_key('7')},
    {"\033Ox", character_key('8')},
    {"\033Oy", character_key('9')},
};

// The terminfo capabilities of the keys a terminal names.
struct TerminfoKey {
    const char* capability;
    BiosKey key;
};
constexpr TerminfoKey TERMINFO_KEYS[] = {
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

// Control bytes that are keys with a scan code of their own (DEL is what most
// terminals send for Backspace); the rest stand for themselves.
struct ControlKey {
    char byte;
    BiosKey key;
};
constexpr ControlKey CONTROL_KEYS[] = {
    {'\x03', CTRL_C_KEY},     {'\x08', BiosKey{8, 14}},  {'\x7f', BiosKey{8, 14}},
    {'\x09', BiosKey{9, 15}}, {'\x0d', BiosKey{13, 28}},
};

enum class Status { incomplete, complete, invalid };

std::uint8_t byte_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

bool is_csi_parameter(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x3F;
}
bool is_csi_final(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}
bool utf8_is_continuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Continuation bytes a UTF-8 lead byte announces; 0 for a byte that cannot lead.
int utf8_continuations(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

Status utf8_status(std::string_view bytes) {
    const int needed = utf8_continuations(byte_at(bytes, 0));
    if (needed == 0) return Status::complete;  // a stray byte, decoded to nothing
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if (!utf8_is_continuation(byte_at(bytes, i))) return Status::invalid;
    }
    return static_cast<int>(bytes.size()) - 1 < needed ? Status::incomplete : Status::complete;
}

// Parameter and intermediate bytes, then one final byte.
Status csi_status(std::string_view bytes, std::size_t first) {
    for (std::size_t i = first; i < bytes.size(); ++i) {
        const std::uint8_t byte = byte_at(bytes, i);
        if (is_csi_final(byte)) return i + 1 == bytes.size() ? Status::complete : Status::invalid;
        if (!is_csi_parameter(byte)) return Status::invalid;
    }
    return Status::incomplete;
}

// Whether the bytes are one whole keystroke, its beginning, or a beginning
// spoiled by the last byte.
Status sequence_status(std::string_view bytes, bool utf8) {
    const std::uint8_t first = byte_at(bytes, 0);
    // A terminal may send UTF-8 whatever the locale says: its sequences are
    // taken whole either way.
    if (first != ESC) return first >= 0x80 ? utf8_status(bytes) : Status::complete;
    if (bytes.size() == 1) return Status::incomplete;
    const std::uint8_t second = byte_at(bytes, 1);
    if (second == ESC) return Status::invalid;
    if (second == 'O') return bytes.size() == 2 ? Status::incomplete : csi_status(bytes, 2);
    if (utf8 && second >= 0x80) return utf8_status(bytes.substr(1));
    if (second != '[') return Status::complete;
    if (bytes.size() == 2) return Status::incomplete;
    const std::uint8_t third = byte_at(bytes, 2);
    if (third == '[') {  // Linux console function keys: one more letter
        if (bytes.size() == 3) return Status::incomplete;
        return is_csi_final(byte_at(bytes, 3)) ? Status::complete : Status::invalid;
    }
    // An X10 mouse report carries three raw bytes after its final byte.
    if (third == 'M') return bytes.size() < 6 ? Status::incomplete : Status::complete;
    return csi_status(bytes, 2);
}

// A glyph whose CP437 code is a control code is refused: control keys come
// only from their own bytes, so a pasted "←" is never ESC.
// In a UTF-8 terminal a printable character the set lacks is a key of its own.
std::optional<BiosKey> character_of(char32_t code_point, bool utf8 = false) {
    const int character = unicode_to_cp437(code_point);
    if (character < 0 && utf8 && unicode_columns(code_point) > 0) return unicode_key(code_point);
    if (character < 0x20 || character == 0x7F) return std::nullopt;
    return character_key(static_cast<std::uint8_t>(character));
}

std::optional<BiosKey> decode_utf8_key(std::string_view bytes, bool utf8) {
    static constexpr char32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
    const int continuations = utf8_continuations(byte_at(bytes, 0));
    if (continuations == 0) return std::nullopt;
    char32_t code_point = byte_at(bytes, 0) & (0x3F >> continuations);
    for (int i = 1; i <= continuations; ++i)
        code_point = code_point << 6 | (byte_at(bytes, i) & 0x3F);
    const bool overlong = code_point < SMALLEST[continuations];
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (overlong || surrogate || code_point > 0x10FFFF) return std::nullopt;
    return character_of(code_point, utf8);
}

std::optional<BiosKey> decode_single(std::uint8_t byte) {
    for (const ControlKey& control : CONTROL_KEYS) {
        if (static_cast<std::uint8_t>(control.byte) == byte) return control.key;
    }
    if (byte == 0) return std::nullopt;
    if (byte < 0x80) return character_key(byte);
    return character_of(byte);  // Latin-1
}

// ESC + a key is that key with Alt held.
std::optional<BiosKey> decode_alt(std::uint8_t byte) {
    if (byte >= '1' && byte <= '9') return extended_key(SCAN_ALT_1 + (byte - '1'));
    if (byte == '0') return extended_key(SCAN_ALT_1 + 9);
    const std::uint8_t scan = letter_scan_code(static_cast<char>(byte));
    if (scan != 0) return extended_key(scan);
    return std::nullopt;
}

// Pre: sequence_status(bytes) is complete.
template <typename Learned>
std::optional<BiosKey> decode_complete(std::string_view bytes, bool utf8, const Learned& learned) {
    const std::uint8_t first = byte_at(bytes, 0);
    if (first != ESC) {
        // A byte that leads no UTF-8 sequence is a Latin-1 character where the
        // locale is not UTF-8.
        const bool whole_sequence = first >= 0x80 && (utf8 || bytes.size() > 1);
        return whole_sequence ? decode_utf8_key(bytes, utf8) : decode_single(first);
    }
    for (const auto& known : learned) {
        if (known.bytes == bytes) return known.key;
    }
    for (const KeySequence& sequence : KEY_SEQUENCES) {
        if (sequence.bytes == bytes) return sequence.key;
    }
    if (bytes.size() == 2) return decode_alt(byte_at(bytes, 1));
    return std::nullopt;
}

// ESC and a key that has no Alt form: ESC, then that key.
bool decode_escape_then_key(std::string_view bytes, bool utf8, std::vector<BiosKey>& out) {
    if (bytes.size() < 2 || byte_at(bytes, 0) != ESC || byte_at(bytes, 1) == '[' ||
        byte_at(bytes, 1) == 'O')
        return false;
    const std::string_view rest = bytes.substr(1);
    const std::uint8_t second = byte_at(rest, 0);
    if (rest.size() > 1 && !(utf8 && second >= 0x80)) return false;
    const std::optional<BiosKey> key =
        utf8 && second >= 0x80 ? decode_utf8_key(rest, utf8) : decode_single(second);
    if (!key) return false;
    out.push_back(ESC_KEY);
    out.push_back(*key);
    return true;
}

// The beginning of a sequence that will get no more bytes; false when it
// makes no key. Outside a UTF-8 locale the bytes of a UTF-8 beginning that
// went no further are Latin-1 characters.
bool settle_cut_off(std::string_view bytes, bool utf8, std::vector<BiosKey>& out) {
    if (!utf8 && !bytes.empty() && byte_at(bytes, 0) != ESC) {
        bool any = false;
        for (const char byte : bytes) {
            if (const std::optional<BiosKey> key = decode_single(static_cast<std::uint8_t>(byte))) {
                out.push_back(*key);
                any = true;
            }
        }
        return any;
    }
    if (bytes == "\033") {
        out.push_back(ESC_KEY);
        return true;
    }
    if (bytes == "\033O") {
        out.push_back(extended_key(letter_scan_code('O')));
        return true;
    }
    return false;
}

template <typename Learned>
void take_byte(std::string& pending, bool utf8, const Learned& learned, char byte,
               std::vector<BiosKey>& out, int& refused) {
    pending.push_back(byte);
    switch (sequence_status(pending, utf8)) {
        case Status::incomplete:
            if (pending.size() > MAX_SEQUENCE_BYTES) pending.pop_back();
            return;
        case Status::complete:
            if (const std::optional<BiosKey> key = decode_complete(pending, utf8, learned)) {
                out.push_back(*key);
            } else if (!decode_escape_then_key(pending, utf8, out)) {
                ++refused;
            }
            pending.clear();
            return;
        case Status::invalid:
            // The byte cannot continue what came before: settle that, then start afresh
            // (a single byte is never invalid, so this recurses once at most).
            pending.pop_back();
            if (!settle_cut_off(pending, utf8, out)) ++refused;
            pending.clear();
            take_byte(pending, utf8, learned, byte, out, refused);
            return;
    }
}

}  // namespace

int escape_delay_from_env(const char* value) {
    if (value == nullptr || *value == '\0') return DEFAULT_ESCAPE_DELAY_MS;
    char* end = nullptr;
    const long delay = std::strtol(value, &end, 10);
    while (end != value && *end == ' ')
        ++end;
    if (end == value || *end != '\0' || delay < 0) return DEFAULT_ESCAPE_DELAY_MS;
    return static_cast<int>(std::min<long>(delay, MAX_ESCAPE_DELAY_MS));
}

KeyDecoder::KeyDecoder(int escape_delay_ms, bool utf8)
    : escape_delay_ms_(std::max(escape_delay_ms, 0)), utf8_(utf8) {}

void KeyDecoder::learn_terminal_keys(const char* (*lookup)(const char* capability)) {
    for (const TerminfoKey& known : TERMINFO_KEYS) {
        const char* bytes = lookup(known.capability);
        // Only what starts like a sequence: a key that sends a plain byte stays that byte.
        if (bytes != nullptr && bytes[0] == ESC && bytes[1] != '\0')
            learned_.push_back({bytes, known.key});
    }
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms, std::vector<BiosKey>& out) {
    // Bytes that come after the wait start afresh, even if nobody called expire().
    expire(now_ms, out);
    for (const char byte : bytes)
        take_byte(pending_, utf8_, learned_, byte, out, refused_);
    // The wait runs from the latest byte, as ncurses times ESCDELAY between bytes.
    if (!bytes.empty() && !pending_.empty()) pending_since_ms_ = now_ms;
}

int KeyDecoder::timeout_ms(std::int64_t now_ms) const {
    if (pending_.empty()) return -1;
    const std::int64_t left = pending_since_ms_ + escape_delay_ms_ - now_ms;
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

void KeyDecoder::expire(std::int64_t now_ms, std::vector<BiosKey>& out) {
    if (pending_.empty() || now_ms - pending_since_ms_ < escape_delay_ms_) return;
    if (!settle_cut_off(pending_, utf8_, out)) ++refused_;
    pending_.clear();
}
