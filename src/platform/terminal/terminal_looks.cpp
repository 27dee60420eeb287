/*
 * Gathers what one terminal can do and turns capability strings into bytes. load() looks up the
 * strings and flags, then settles the colour depth, then builds a table with one glyph for each of
 * the 256 character codes, so drawing needs no further lookups. The glyph step relies on utf8 and
 * acs_on, which load() fills in before it. Formatting and output share a lock, because the
 * library's buffer and output_sink are common to both threads.
 */
#include "platform/terminal/terminal_looks.h"

#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "platform/base/cp437.h"
#include "platform/base/thread_annotations.h"
#include "platform/base/video_memory.h"
#include "platform/terminal/terminfo.h"

namespace {

// tiparm formats into a buffer of the library's, and tputs hands out bytes
// one by one through a plain function, to this sink: both threads' strings
// pass through them.
Mutex terminfo_lock;
std::string* output_sink GUARDED_BY(terminfo_lock) = nullptr;

int collect_byte(int byte) REQUIRES(terminfo_lock) {
    output_sink->push_back(static_cast<char>(byte));
    return byte;
}

// The shortest match is four bytes, such as ESC [ 1 m. A string with a padding mark, a colon or a
// second sequence fails the test and is sent unmerged.
bool plain_sgr(std::string_view sequence) {
    if (sequence.size() < 4 || sequence.substr(0, 2) != "\x1b[" || sequence.back() != 'm')
        return false;
    return sequence.substr(2, sequence.size() - 3).find_first_not_of("0123456789;") ==
           std::string_view::npos;
}

bool utf8_codeset(const char* codeset) {
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// Anything outside 0x20 to 0x7E becomes a blank, so the cell still fills one column and no control
// byte is sent.
char printable_fallback(std::uint8_t character) {
    const char fallback = cp437_ascii_fallback(character);
    return fallback >= 0x20 && fallback < 0x7F ? fallback : ' ';
}

}  // namespace

// tigetstr returns -1 cast to a pointer for a name that is not a string capability, and null for
// one the entry lacks; callers need to test for null alone.
const char* capability(const char* name) {
    char* value = tigetstr(name);
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

void put_capability(std::string& out, const char* string) {
    if (string == nullptr) return;
    const MutexLock lock(terminfo_lock);
    output_sink = &out;
    tputs(string, 1, collect_byte);
    output_sink = nullptr;
}

// The result is copied into the returned string while the lock is held, since the next tiparm call
// may overwrite the library's buffer.
std::string terminfo_format(const char* string, int first) {
    if (string == nullptr) return {};
    const MutexLock lock(terminfo_lock);
    const char* formatted = tiparm(string, first);
    return formatted != nullptr ? formatted : "";
}

std::string terminfo_format(const char* string, int first, int second) {
    if (string == nullptr) return {};
    const MutexLock lock(terminfo_lock);
    const char* formatted = tiparm(string, first, second);
    return formatted != nullptr ? formatted : "";
}

// ESC [ 1 m and ESC [ 31 m become ESC [ 1;31 m: the first loses its final m, the second its ESC [.
// An empty string is not plain, so the other one goes out alone.
void put_merged_sgr(std::string& out, const std::string& first, const std::string& second) {
    if (plain_sgr(first) && plain_sgr(second)) {
        const std::string merged = first.substr(0, first.size() - 1) + ";" + second.substr(2);
        put_capability(out, merged.c_str());
        return;
    }
    put_capability(out, first.c_str());
    put_capability(out, second.c_str());
}

// Swaps bits 0 and 2 and keeps bits 1 and 3: red 1 becomes 4, yellow 3 becomes 6, and bright red 9
// becomes 12. Applying it twice gives the number back.
int pc_order_colour(int curses_number) {
    return (curses_number & 8) | (curses_number & 1) << 2 | (curses_number & 2) |
           (curses_number & 4) >> 2;
}

bool TerminalLooks::load(const char* term_name, std::string& error) {
    // nl_langinfo answers for the locale in force, so setlocale must have run before this.
    utf8 = utf8_codeset(nl_langinfo(CODESET));
    cursor_address = capability("cup");
    if (cursor_address == nullptr) {
        error = std::string("terminal type \"") + term_name + "\" cannot move the cursor";
        return false;
    }
    column_address = capability("hpa");
    clear = capability("clear");
    enter_alternate_screen = capability("smcup");
    leave_alternate_screen = capability("rmcup");
    attributes_off = capability("sgr0");
    original_pair = capability("op");
    bold = capability("bold");
    blink = capability("blink");
    reverse = capability("rev");
    acs_on = capability("smacs");
    acs_off = capability("rmacs");
    cursor_invisible = capability("civis");
    cursor_normal = capability("cnorm");
    bell = capability("bel");
    scroll_region = capability("csr");
    scroll_forward = capability("ind");
    scroll_reverse = capability("ri");
    erase_characters = capability("ech");
    delete_line = capability("dl1");
    insert_line = capability("il1");
    insert_character = capability("ich1");
    insert_characters = capability("ich");
    // tigetflag gives 0 for an absent flag and -1 for a name that is not a flag, hence the tests
    // against zero.
    back_colour_erase = tigetflag("bce") > 0;
    // With am but no xenl the cursor wraps as soon as the last column is written, so a character
    // in the bottom right corner scrolls the screen.
    bottom_right_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    prepare_colours();
    prepare_glyphs();
    return true;
}

void TerminalLooks::prepare_colours() {
    depth = ColourDepth::MONO;
    foreground = capability("setaf");
    background = capability("setab");
    // Both setters are replaced together, because setaf/setab and setf/setb number their colours
    // differently and a mixed pair would disagree.
    if (foreground == nullptr || background == nullptr) {
        foreground = capability("setf");
        background = capability("setb");
        pc_colour_order = true;
    }
    // An empty NO_COLOR counts as unset. Without colours the depth stays MONO, as it does when
    // tigetnum returns a negative number for a missing count.
    const char* no_colour = std::getenv("NO_COLOR");
    const bool colour_refused = no_colour != nullptr && *no_colour != '\0';
    if (!colour_refused && foreground != nullptr && background != nullptr)
        depth = colour_depth(tigetnum("colors"), tigetnum("pairs"));
    direct_colour = depth != ColourDepth::MONO && !pc_colour_order &&
                    is_direct_colour(tigetflag("RGB") > 0, tigetnum("colors"));
    video().video_mode = depth == ColourDepth::MONO ? VIDEO_MODE_MONO : VIDEO_MODE_COLOUR;
}

void TerminalLooks::prepare_glyphs() {
    // acsc pairs a VT100 line-drawing letter with what this terminal sends for it.
    std::array<char, 128> acs_map{};
    // Without smacs there is no way to switch to the line-drawing set, so the map stays zero and
    // those characters take their ASCII fallback. The loop steps by pairs and stops at a letter
    // left without a partner.
    if (const char* pairs = capability("acsc"); pairs != nullptr && acs_on != nullptr) {
        for (std::size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2) {
            const auto letter = static_cast<unsigned char>(pairs[i]);
            if (letter < acs_map.size()) acs_map[letter] = pairs[i + 1];
        }
    }
    for (int code = 0; code < 256; ++code) {
        const auto character = static_cast<std::uint8_t>(code);
        Glyph& glyph = glyphs[code];
        if (utf8) {
            const char32_t unicode = cp437_to_unicode(character);
            // C0 codes, DEL and the C1 range 0x80 to 0x9F could be obeyed by the terminal instead
            // of drawn.
            const bool control = unicode < 0x20 || (unicode >= 0x7F && unicode < 0xA0);
            // A glyph the terminal would draw two columns wide would shift the row.
            if (!control && unicode <= 0xFFFF && wcwidth(static_cast<wchar_t>(unicode)) == 1) {
                std::string bytes;
                append_utf8(bytes, unicode);
                // Code points up to 0xFFFF take at most three bytes in UTF-8, so they fit the
                // four-byte array.
                std::copy(bytes.begin(), bytes.end(), glyph.bytes.begin());
                glyph.length = static_cast<std::uint8_t>(bytes.size());
                continue;
            }
        } else if (const char letter = cp437_acs_letter(character); letter != 0) {
            const char drawn = acs_map[static_cast<unsigned char>(letter)];
            if (drawn != 0) {
                glyph.bytes[0] = drawn;
                glyph.length = 1;
                glyph.acs = true;
                continue;
            }
        }
        glyph.bytes[0] = printable_fallback(character);
        glyph.length = 1;
    }
    // With utf8 set no glyph is marked acs, so enacs is not sent there.
    const bool line_drawing =
        std::any_of(glyphs.begin(), glyphs.end(), [](const Glyph& glyph) { return glyph.acs; });
    enable_line_drawing = line_drawing ? capability("enacs") : nullptr;
}

// The order matters: attributes and colours are reset before clear, which may fill with the
// current background, and the alternate screen is left first so that clear acts on the normal one.
std::string TerminalLooks::restore_bytes() const {
    std::string bytes;
    put_capability(bytes, attributes_off);
    if (depth != ColourDepth::MONO) put_capability(bytes, original_pair);
    put_capability(bytes, cursor_normal);
    put_capability(bytes, leave_alternate_screen);
    put_capability(bytes, clear);
    return bytes;
}
