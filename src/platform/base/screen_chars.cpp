/*
 * Measures and cuts texts that mix plain screen characters with marked groups of Unicode
 * characters. append_screen_unit writes such a group as UTF-8 between two SCREEN_MARK characters,
 * and screen_unit reads one unit back with its bytes, columns and codes. The measuring functions
 * walk a text unit by unit through screen_unit, so they agree on where each unit ends. Marks have
 * their special meaning only while the back end shows Unicode, so the same text can measure
 * differently under another one.
 */
#include "platform/base/screen_chars.h"

#include <algorithm>
#include <iterator>

#include "platform/base/backend.h"
#include "platform/base/cp437.h"

namespace {

// Both ends belong to the range.
struct Range {
    char32_t first;
    char32_t last;
};

// Binary search, so a table must be sorted by first code and its ranges must not overlap. A new
// row has to go in at its place.
template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t code) {
    // Finds the first range that starts after the code, which leaves the one before it as the only
    // candidate. For 0x2615 in WIDE that is 0x2614-0x2615, a hit; 0x2616 gets the same candidate
    // but lies past its end.
    const auto after = std::upper_bound(std::begin(ranges), std::end(ranges), code,
                                        [](char32_t c, const Range& r) { return c < r.first; });
    return after != std::begin(ranges) && code <= std::prev(after)->last;
}

// East Asian Wide and Fullwidth, as terminals measure them.
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x3029},
    {0x302E, 0x303E},   {0x3041, 0x3098},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF01, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Nonspacing and enclosing marks: they join the character before them.
constexpr Range COMBINING[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},
    {0x05C1, 0x05C2},   {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},
    {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x06DF, 0x06E4},
    {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0711, 0x0711},   {0x0730, 0x074A},
    {0x07A6, 0x07B0},   {0x07EB, 0x07F3},   {0x0816, 0x082D},   {0x0859, 0x085B},
    {0x08D3, 0x08E1},   {0x08E3, 0x0902},   {0x093A, 0x093A},   {0x093C, 0x093C},
    {0x0941, 0x0948},   {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0962, 0x0963},
    {0x0981, 0x0981},   {0x09BC, 0x09BC},   {0x09C1, 0x09C4},   {0x09CD, 0x09CD},
    {0x0A01, 0x0A02},   {0x0A3C, 0x0A3C},   {0x0A41, 0x0A51},   {0x0A70, 0x0A71},
    {0x0A81, 0x0A82},   {0x0ABC, 0x0ABC},   {0x0AC1, 0x0AC8},   {0x0ACD, 0x0ACD},
    {0x0B01, 0x0B01},   {0x0B3C, 0x0B3C},   {0x0B3F, 0x0B3F},   {0x0B41, 0x0B44},
    {0x0B4D, 0x0B4D},   {0x0BC0, 0x0BC0},   {0x0BCD, 0x0BCD},   {0x0C3E, 0x0C40},
    {0x0C46, 0x0C56},   {0x0CBC, 0x0CBC},   {0x0CCC, 0x0CCD},   {0x0D41, 0x0D44},
    {0x0D4D, 0x0D4D},   {0x0DCA, 0x0DCA},   {0x0DD2, 0x0DD6},   {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E},   {0x0EB1, 0x0EB1},   {0x0EB4, 0x0EBC},
    {0x0EC8, 0x0ECD},   {0x0F18, 0x0F19},   {0x0F35, 0x0F35},   {0x0F37, 0x0F37},
    {0x0F39, 0x0F39},   {0x0F71, 0x0F7E},   {0x0F80, 0x0F84},   {0x0F86, 0x0F87},
    {0x0F8D, 0x0FBC},   {0x102D, 0x1030},   {0x1032, 0x1037},   {0x1039, 0x103A},
    {0x135D, 0x135F},   {0x1712, 0x1714},   {0x17B4, 0x17B5},   {0x17B7, 0x17BD},
    {0x17C6, 0x17C6},   {0x17C9, 0x17D3},   {0x17DD, 0x17DD},   {0x180B, 0x180D},
    {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x20D0, 0x20F0},   {0x2CEF, 0x2CF1},
    {0x2DE0, 0x2DFF},   {0x302A, 0x302D},   {0x3099, 0x309A},   {0xA66F, 0xA672},
    {0xA674, 0xA67D},   {0xA69E, 0xA69F},   {0xFB1E, 0xFB1E},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},   {0x1D165, 0x1D169}, {0x1D16D, 0x1D172}, {0x1D17B, 0x1D182},
    {0xE0100, 0xE01EF},
};

// What could reorder or hide what the user reads: format characters (Cf), the
// line and paragraph separators, and the C1 controls.
constexpr Range HIDDEN[] = {
    {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool noncharacter(char32_t code) {
    // The mask drops the lowest bit and the plane number, so the last two codes of every plane
    // match: 0x1FFFE and 0x1FFFF both give 0xFFFE.
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

}  // namespace

bool screen_shows_unicode() {
    return backend().shows_unicode();
}

// Gives -1 for a code that must not be shown, 0 for a mark that joins the character before it, and
// otherwise the 1 or 2 cells it takes.
int unicode_columns(char32_t code) {
    if (code < 0x20 || code == 0x7F || code > 0x10FFFF) return -1;
    // Printable ASCII is answered without searching the tables.
    if (code < 0x7F) return 1;
    if (in_ranges(HIDDEN, code) || noncharacter(code) || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    if (in_ranges(COMBINING, code)) return 0;
    return in_ranges(WIDE, code) ? 2 : 1;
}

// Needs at to be inside the text. Failure is told by a length of 0, not by the returned code,
// since a zero byte decodes to code 0 with length 1.
char32_t decode_utf8_at(std::string_view text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    length = 0;
    std::size_t count = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 2;
        code = lead & 0x1F;
        // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80,
        // and is refused.
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text fails before any byte past it is read.
    if (at + count > text.size()) return 0;
    for (std::size_t i = 1; i < count; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends as
        // 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    length = count;
    return code;
}

void append_screen_unit(std::string& text, const char32_t* codes, int count) {
    text += SCREEN_MARK;
    // Codes beyond PLANE_CODES are dropped. With a count of 0 the two marks stand side by side,
    // which screen_unit reads as a mark character and not as an empty group.
    for (int i = 0; i < std::min(count, PLANE_CODES); ++i)
        append_utf8(text, codes[i]);
    text += SCREEN_MARK;
}

// Reads the unit that starts at this byte, which must be inside the text. The caller moves on by
// its bytes, so a position must always be the start of a unit, never the middle of a group.
ScreenUnit screen_unit(std::string_view text, std::size_t at) {
    ScreenUnit unit;
    unit.character = static_cast<std::uint8_t>(text[at]);
    if (text[at] != SCREEN_MARK || !screen_shows_unicode()) return unit;
    // A doubled mark stands for the mark character itself and uses up both bytes.
    if (at + 1 < text.size() && text[at + 1] == SCREEN_MARK) {
        unit.bytes = 2;
        return unit;
    }
    const std::size_t close = text.find(SCREEN_MARK, at + 1);
    // Set before the group is decoded, so a group that turns out unreadable shows this character.
    unit.character = UNSHOWN_CELL;
    if (close == std::string_view::npos) {
        // Without a closing mark the rest of the text is taken as one unit, so a walk over the
        // text ends here.
        unit.bytes = text.size() - at;
        return unit;
    }
    // Covers both marks whatever the decoding finds, so codes past PLANE_CODES are skipped along
    // with the group.
    unit.bytes = close + 1 - at;
    int count = 0;
    for (std::size_t from = at + 1; from < close && count < PLANE_CODES;) {
        std::size_t length = 0;
        const char32_t code = decode_utf8_at(text, from, length);
        if (length == 0) return unit;
        unit.plane.codes[static_cast<std::size_t>(count++)] = code;
        from += length;
    }
    const char32_t base = unit.plane.codes[0];
    const int columns = count > 0 ? unicode_columns(base) : -1;
    // The first code must take a cell of its own. A combining mark in that place gives 0 and a
    // hidden character -1, and either way the codes are cleared.
    if (columns < 1) {
        unit.plane = PlaneEntry{};
        return unit;
    }
    // The first code alone sets the width; the codes after it add no columns.
    unit.columns = columns;
    const int own = unicode_to_cp437(base);
    // Where CP437 has the first code, its screen character replaces the unshown one. The codes
    // stay in the plane either way.
    if (own > 0) unit.character = static_cast<std::uint8_t>(own);
    return unit;
}

int screen_characters(std::string_view text) {
    int characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        const ScreenUnit unit = screen_unit(text, at);
        int codes = 0;
        for (const char32_t code : unit.plane.codes)
            codes += code != 0 ? 1 : 0;
        // A group counts each code it holds, so a letter with one combining accent is two
        // characters in one column. A unit without codes counts as one.
        characters += std::max(codes, 1);
        at += unit.bytes;
    }
    return characters;
}

int screen_columns(std::string_view text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const ScreenUnit unit = screen_unit(text, at);
        columns += unit.columns;
        at += unit.bytes;
    }
    return columns;
}

// Returns how many bytes from the start fit in the given columns, without splitting a unit.
std::size_t screen_fit(std::string_view text, int columns) {
    std::size_t at = 0;
    int used = 0;
    while (at < text.size()) {
        const ScreenUnit unit = screen_unit(text, at);
        // With 3 columns and two units of 2 columns each, the second would make 4, so the result
        // ends after the first and one column stays unused.
        if (used + unit.columns > columns) break;
        used += unit.columns;
        at += unit.bytes;
    }
    return at;
}
