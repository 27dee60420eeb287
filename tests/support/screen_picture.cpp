/*
 * Checks a block of the screen in video memory against a picture written as rows of text, once for
 * characters and once for attributes. Both entry points first turn their rows into expected byte
 * values, through code page 437 or a letter legend, and fail at once on a symbol they cannot
 * translate. They then pass those bytes with a Layer to compare(), which picks the byte of each
 * cell to read and words the failure. Nothing here writes to video memory, so a check can be
 * repeated.
 */
#include "support/screen_picture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

#include "platform/base/cp437.h"
#include "platform/base/video_memory.h"

namespace {

// Enough to find the pattern of a wrong picture, few enough to read.
constexpr std::size_t LISTED_CELLS = 10;

using Cells = std::vector<std::vector<std::uint8_t>>;

// What a picture compares and how its cells read in a message.
struct Layer {
    const char* name;
    int byte;                                              // 0 the character, 1 the attribute
    std::function<std::string(std::uint8_t)> glyph;        // one column wide
    std::function<std::string(std::uint8_t)> description;  // with its code
};

// Two digits at least, so attribute 7 reads 0x07; a byte never needs more, and the buffer holds
// the four characters and the terminator.
std::string hex(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// The next code point of UTF-8 text, or false at a malformed sequence.
bool next_code_point(std::string_view text, std::size_t& at, char32_t& code) {
    // The caller must keep at below text.size(). On success at moves past the whole sequence; on
    // failure it stays put, so the caller can still report where the bad sequence starts.
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    if (lead < 0x80) {
        code = lead;
        length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07;
        length = 4;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is refused before its continuation bytes are read.
    // The subtraction cannot wrap, because at is inside the text.
    if (text.size() - at < static_cast<std::size_t>(length)) return false;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits. E2 96 88 starts as 2, becomes 0x96 after the
        // second byte and 0x2588, the full block, after the third.
        code = code << 6 | (next & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return true;
}

// shown is the number of columns, passed in because a UTF-8 glyph may take several bytes and
// text.size() would pad too little. It must not exceed width, or the unsigned count becomes huge.
std::string pad(const std::string& text, int shown, int width) {
    return text + std::string(static_cast<std::size_t>(width - shown), ' ');
}

::testing::AssertionResult compare(const Layer& layer, int top, int left, const Cells& expected) {
    int width = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int row = top + static_cast<int>(i);
        const int cells = static_cast<int>(expected[i].size());
        // Every row is checked before any cell is read, so the loop below never indexes video
        // memory outside the screen. An empty row still needs a valid screen row.
        if (row < 0 || row >= SCREEN_ROWS || left < 0 || left + cells > SCREEN_COLUMNS) {
            return ::testing::AssertionFailure()
                   << layer.name << ": picture row " << i << " (screen row " << row << ", columns "
                   << left << "-" << left + cells - 1 << ") lies outside the screen";
        }
        width = std::max(width, cells);
    }
    // Room for the expected rows with their closing bar, and for the heading.
    const int field = std::max(width + 1, 8);

    struct Difference {
        int row, column;
        std::uint8_t want, got;
    };
    std::vector<Difference> differences;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int row = top + static_cast<int>(i);
        const int cells = static_cast<int>(expected[i].size());
        std::string want, got, marks;
        for (int c = 0; c < cells; ++c) {
            const std::uint8_t wanted = expected[i][static_cast<std::size_t>(c)];
            // A cell's character is at its offset and its attribute in the byte after it, which
            // layer.byte selects.
            const std::uint8_t shown = video().memory[video_offset(0, row, left + c) + layer.byte];
            want += layer.glyph(wanted);
            got += layer.glyph(shown);
            // One mark a cell, matching the one-column glyphs, keeps each caret under its cell in
            // the actual picture.
            marks += wanted == shown ? ' ' : '^';
            if (wanted != shown) differences.push_back({row, left + c, wanted, shown});
        }
        const bool differs = marks.find('^') != std::string::npos;
        char number[8];
        std::snprintf(number, sizeof number, "%c%3d ", differs ? '>' : ' ', row);
        lines.push_back(std::string(number) + "|" + pad(want + "|", cells + 1, field) + "  |" +
                        got + "|");
        if (differs) {
            // The row prefix, the opening bar, the padded expected field and the two spaces with a
            // bar. For a picture 10 cells wide field is 11, so 5 + 1 + 11 + 3 = 20 blanks put the
            // first mark under the first actual cell.
            const std::size_t before = 5 + 1 + static_cast<std::size_t>(field) + 3;
            // A differing row has at least one caret, so the search always finds a position and
            // only trailing blanks go.
            marks.erase(marks.find_last_not_of(' ') + 1);
            lines.push_back(std::string(before, ' ') + marks);
        }
    }
    // A picture without cells has nothing to differ and so succeeds.
    if (differences.empty()) return ::testing::AssertionSuccess();

    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << layer.name << ": " << differences.size()
            << (differences.size() == 1 ? " cell differs" : " cells differ");
    // Only this list is cut short; the pictures below it show every row, matching ones too, for
    // context.
    for (std::size_t d = 0; d < differences.size() && d < LISTED_CELLS; ++d) {
        const Difference& cell = differences[d];
        failure << "\n  row " << cell.row << ", column " << cell.column << ": expected "
                << layer.description(cell.want) << ", got " << layer.description(cell.got);
    }
    if (differences.size() > LISTED_CELLS) failure << "\n  ...";
    failure << "\n row |" << pad("expected", 8, field) << "  |actual\n";
    for (const std::string& line : lines)
        failure << line << "\n";
    return failure;
}

std::string glyph_of(std::uint8_t character) {
    std::string text;
    append_utf8(text, cp437_to_unicode(character));
    return text;
}

}  // namespace

::testing::AssertionResult screen_shows(int top, int left, const std::vector<std::string>& rows) {
    Cells expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Added even for an empty string, so that picture row i stays on screen row top + i.
        std::vector<std::uint8_t>& cells = expected.emplace_back();
        for (std::size_t at = 0; at < rows[i].size();) {
            char32_t code = 0;
            const std::size_t start = at;
            if (!next_code_point(rows[i], at, code)) {
                return ::testing::AssertionFailure()
                       << "screen_shows: picture row " << i << " is not UTF-8 at byte " << start;
            }
            // A negative result means the code page has no such character, so it must be tested
            // before the cast to a byte.
            const int character = unicode_to_cp437(code);
            if (character < 0) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
                return ::testing::AssertionFailure()
                       << "screen_shows: picture row " << i << " holds " << name
                       << ", which code page 437 lacks";
            }
            cells.push_back(static_cast<std::uint8_t>(character));
        }
    }
    const Layer characters{"screen_shows", 0, glyph_of, [](std::uint8_t character) {
                               std::string text(1, '\'');
                               text += glyph_of(character);
                               text += "' (";
                               text += hex(character);
                               return text + ")";
                           }};
    return compare(characters, top, left, expected);
}

::testing::AssertionResult colours_show(int top, int left, const std::vector<std::string>& rows,
                                        const ColourLegend& legend) {
    Cells expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::uint8_t>& cells = expected.emplace_back();
        for (const char letter : rows[i]) {
            const auto found = legend.find(letter);
            if (found == legend.end()) {
                return ::testing::AssertionFailure()
                       << "colours_show: colour row " << i << " holds '" << letter
                       << "', which the legend lacks";
            }
            cells.push_back(found->second);
        }
    }
    // The first letter for an attribute, as a picture would name it.
    const auto letter_of = [&legend](std::uint8_t attribute) {
        // Letters sharing an attribute all print as the first one in the legend's order, which may
        // not be the letter the test wrote. The comparison uses values, so this affects only the
        // message.
        for (const auto& [letter, value] : legend) {
            if (value == attribute) return std::string(1, letter);
        }
        // The screen may hold an attribute outside the legend; the picture still needs one column
        // for it, and the description gives its hex code alone.
        return std::string("?");
    };
    const Layer attributes{"colours_show", 1, letter_of, [letter_of](std::uint8_t attribute) {
                               const std::string letter = letter_of(attribute);
                               return (letter == "?" ? "" : "'" + letter + "' ") + hex(attribute);
                           }};
    return compare(attributes, top, left, expected);
}
