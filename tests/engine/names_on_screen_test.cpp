// Host names in every script on the screen of a UTF-8 terminal: the cells
// keep the screen set ("?" for what it lacks) and the plane beside them holds
// what the terminal shows, a wide character in two cells.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/run_controller.h"
#include "records/wizard_state.h"
#include "widgets/pick_list.h"

namespace {

using namespace engine_test;

// Seventeen cells, leading space included, which is why the tests read name_to + 1 to name_to + 17
// for it. The date and time are the ones named_file() stamps, so the two must change together.
constexpr const char* DATE = " 06-09-92 14:03 4";

class NamesOnScreenTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        keyboard.unicode = true;
    }
    void TearDown() override {
        // The hooks the tests install capture loop locals by reference. Those are gone by now, so
        // the hook is dropped before the base teardown runs.
        keyboard.on_wait = nullptr;
        EngineTest::TearDown();
    }
    void named_file(const std::string& name) {
        file("c/" + name);
        stamp("c/" + name, {1992, 6, 9, 14, 3, 0});
    }
    // Each cell's plane entry: '.' none, '+' a character in one cell, '<' and
    // '>' the halves of a wide one.
    std::string plane_kinds(int row, int from, int to) const {
        std::string kinds;
        for (int column = from; column <= to; ++column) {
            const PlaneEntry& entry = plane_at(row, column);
            // A head is told from a one-cell character by the tail in the next cell. Because of
            // column < to, a wide character cut by the end of the range reads '+', so a range must
            // take in both halves.
            const bool head =
                !entry.empty() && !entry.tail() && column < to && plane_at(row, column + 1).tail();
            kinds += entry.empty() ? '.' : entry.tail() ? '>' : head ? '<' : '+';
        }
        return kinds;
    }
};

// cells and planes have one character per screen cell, so their lengths agree, while shown can be
// longer in bytes. An o with an acute accent is 0xA2 in CP437 and needs no plane entry ('.'); an L
// with a stroke is a "?" cell with an entry ('+').
struct NameCase {
    const char* what;
    std::string host;
    std::string cells;   // the name's cells, as CP437 bytes
    std::string shown;   // what the terminal shows, UTF-8
    std::string planes;  // plane_kinds of the name's cells
    std::string today;   // the cells outside a UTF-8 terminal
};

// The name's cells follow "C:\" in a listing line; the date line after them.
const std::vector<NameCase>& name_cases() {
    // A literal is split where a hex digit follows an escape: in "\xB3d" the d would be read as
    // part of the escape. The list is static because callers get a reference to it.
    static const std::vector<NameCase> cases = {
        {"Latin outside the set",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA.txt",
         "?\xA2"
         "d?.txt",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA.txt",
         "+..+....",
         "?\xA2"
         "d?.txt"},
        {"Greek", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "????\xE0",
         "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "++++.", "????\xE0"},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", "??????.txt",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", "++++++....", "??????.txt"},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt", "????.txt",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt", "++++....", "????.txt"},
        {"CJK, two cells each", "\xE5\xA0\xB1\xE5\x91\x8A.txt", "????.txt",
         "\xE5\xA0\xB1\xE5\x91\x8A.txt", "<><>....", "??.txt"},
        {"a combining mark joins its letter", "e\xCC\x81t\xC3\xA9", "et\x82", "e\xCC\x81t\xC3\xA9",
         "+..", "e?t\x82"},
        {"a third mark on one cell is a ?", "e\xCC\x81\xCC\x82\xCC\x83x", "e?x",
         "e\xCC\x81\xCC\x82?x", "+..", "e???x"},
        {"a glyph the set has at a control code",
         "\xE2\x98\xBA"
         "a",
         "\x01"
         "a",
         "\xE2\x98\xBA"
         "a",
         "..",
         "\x01"
         "a"},
        {"a mark on such a glyph", "\xE2\x98\xBA\xCC\x81", "\x01", "\xE2\x98\xBA\xCC\x81", "+",
         "\x01?"},
        {"a mark with nothing to join",
         "\xCC\x81"
         "a",
         "?a", "?a", "..", "?a"},
        {"a control character",
         "a\x01"
         "b.txt",
         "a?b.txt", "a?b.txt", ".......", "a?b.txt"},
        {"a bidirectional override",
         "a\xE2\x80\xAE"
         "b.txt",
         "a?b.txt", "a?b.txt", ".......", "a?b.txt"},
        {"a zero-width space",
         "a\xE2\x80\x8B"
         "b",
         "a?b", "a?b", "...", "a?b"},
        {"bytes that are not UTF-8",
         "a\xFF\xC3"
         "b",
         "a??b", "a??b", "....", "a??b"},
        {"the house glyph the mark shares its code with", "h\xE2\x8C\x82", "h\x7F", "h\xE2\x8C\x82",
         "..", "h\x7F"},
    };
    return cases;
}

TEST_F(NamesOnScreenTest, a_listing_line_shows_each_name_as_the_file_system_spells_it) {
    for (const NameCase& c : name_cases()) {
        fresh();
        keyboard.unicode = true;
        named_file(c.host);
        set_up_search();
        walk();
        const int row = WINDOW_ROW;
        const int name_from = WINDOW_COLUMN + 3;
        const int name_to = name_from + static_cast<int>(c.cells.size()) - 1;
        EXPECT_EQ(row_text(row, WINDOW_COLUMN, name_to), "C:\\" + c.cells) << c.what << dump();
        EXPECT_EQ(plane_kinds(row, name_from, name_to), c.planes) << c.what << dump();
        EXPECT_EQ(shown_text(row, WINDOW_COLUMN, name_to), "C:\\" + c.shown) << c.what;
        EXPECT_EQ(row_text(row, name_to + 1, name_to + 17), DATE)
            << c.what << ": the date line right after the name's cells";
        // No plane entry may stand between the name and the window's last column, WINDOW_COLUMN +
        // 65. That is WINDOW_COLUMN + 65 - name_to cells, one dot for each.
        EXPECT_EQ(plane_kinds(row, name_to + 1, WINDOW_COLUMN + 65),
                  std::string(static_cast<std::size_t>(WINDOW_COLUMN + 65 - name_to), '.'))
            << c.what;
    }
}

TEST_F(NamesOnScreenTest, a_preview_list_line_shows_each_name_as_the_file_system_spells_it) {
    for (const NameCase& c : name_cases()) {
        fresh();
        keyboard.unicode = true;
        // The list's first item, read while the list waits for its key.
        std::string cells, planes, shown, after;
        // The hook runs at each wait, and once cells is filled the later waits change nothing. If
        // no row ever shows "C:\", the strings stay empty and the checks after the run fail.
        keyboard.on_wait = [&](int) {
            if (!cells.empty()) return;
            for (int row = 0; row < SCREEN_ROWS; ++row) {
                // row_text() has one byte per cell, so the offset found is also the screen column.
                const std::size_t at = row_text(row).find("C:\\");
                if (at == std::string::npos) continue;
                const int from = static_cast<int>(at) + 3;
                const int to = from + static_cast<int>(c.cells.size()) - 1;
                cells = row_text(row, from, to);
                planes = plane_kinds(row, from, to);
                shown = shown_text(row, from - 3, to);
                after = row_text(row, to + 1, to + 17);
                return;
            }
        };
        named_file(c.host);
        set_up_preview_run(KIND_DELETE);
        answer("<Esc>x");
        run([] { run_operation(RUN_START); });
        EXPECT_EQ(cells, c.cells) << c.what;
        EXPECT_EQ(planes, c.planes) << c.what;
        EXPECT_EQ(shown, "C:\\" + c.shown) << c.what;
        EXPECT_EQ(after, DATE) << c.what;
    }
}

// 5 columns, then 31 characters of two: the last would take columns 66 and
// 67 of a 66-column line.
const std::string WIDE_31 = [] {
    std::string text;
    for (int i = 0; i < 31; ++i)
        text += "\xE5\xA0\xB1";
    return text;
}();

// "C:\ab" takes offsets 0 to 4 and thirty wide characters take 5 to 64. Offset 65 is a single
// cell, too narrow for the thirty-first, which moves whole to the next line.
TEST_F(NamesOnScreenTest, a_wide_character_is_never_cut_at_the_window_edge) {
    named_file("ab" + WIDE_31);
    set_up_search();
    walk();
    std::string first_line = "C:\\ab";
    for (int i = 0; i < 30; ++i)
        first_line += "\xE5\xA0\xB1";
    EXPECT_EQ(shown_text(WINDOW_ROW, WINDOW_COLUMN, WINDOW_COLUMN + 65), first_line + " ")
        << "a blank where the half would be" << dump();
    EXPECT_TRUE(plane_at(WINDOW_ROW, WINDOW_COLUMN + 65).empty());
    EXPECT_EQ(character_at(WINDOW_ROW, WINDOW_COLUMN + 65), ' ');
    EXPECT_EQ(character_at(WINDOW_ROW, WINDOW_COLUMN + 66), 0xBA) << "the frame stands";
    // Twenty cells: two for the wide character, 17 for DATE and one blank after it.
    EXPECT_EQ(shown_text(WINDOW_ROW + 1, WINDOW_COLUMN, WINDOW_COLUMN + 19),
              std::string("\xE5\xA0\xB1") + DATE + " ")
        << dump();
    EXPECT_EQ(run_state.search_line, 2) << "the entry took two lines";
}

TEST_F(NamesOnScreenTest, the_window_counts_lines_by_the_cells_a_name_takes) {
    // 40 characters that take 75 columns: two lines each, so the seventh
    // would start on the last line and the window pauses first.
    std::string name;
    for (int i = 0; i < 35; ++i)
        name += "\xE5\xA0\xB1";
    // The digit at the end makes seven distinct names of equal width.
    for (int i = 1; i <= 7; ++i)
        named_file(name + std::to_string(i));
    set_up_search();
    const RunOutcome outcome = walk();
    // The test queues no keys, so the pause shows as a walk that ran out of them.
    EXPECT_TRUE(outcome.keys_used_up) << dump();
    EXPECT_EQ(run_state.search_line, 12) << dump();
    EXPECT_EQ(character_at(WINDOW_ROW + 12, WINDOW_COLUMN), ' ');
}

TEST_F(NamesOnScreenTest, outside_a_utf8_terminal_the_same_names_show_as_before) {
    for (const NameCase& c : name_cases()) {
        fresh();
        keyboard.unicode = false;
        named_file(c.host);
        set_up_search();
        walk();
        const std::string line = row_text(WINDOW_ROW, WINDOW_COLUMN, WINDOW_COLUMN + 65);
        const std::string expected = "C:\\" + c.today + DATE;
        // The comparison stops at the end of the expected text; what pads the rest of the line is
        // left open.
        EXPECT_EQ(line.substr(0, expected.size()), expected) << c.what;
        EXPECT_EQ(plane_kinds(WINDOW_ROW, 0, SCREEN_LAST_COLUMN), std::string(80, '.')) << c.what;
    }
}

// Any bytes, any width, any script: the window's frame and columns stay, and
// the plane never holds half a wide character or reaches past the window.
TEST_F(NamesOnScreenTest, a_name_of_any_bytes_never_shifts_the_frame) {
    // No piece starts with a UTF-8 continuation byte, so "\xC3" stays incomplete whatever piece
    // follows it. A new piece should keep to that, or this case is no longer certain to occur.
    const std::string pieces[] = {
        "a",
        " ",
        "\xE5\xA0\xB1",
        "\xC5\x81",
        "\xCC\x81",
        "\x01",
        "\xFF",
        "\xE2\x80\xAE",
        "\xE2\x80\x8B",
        "\xE2\x8C\x82",
        "\xC3",
        "\xF0\x9F\x98\x80",
        "\\",
        "\x7F",
        "\xEF\xBC\xA1",
    };
    set_up_delete();
    open_operation_window();
    // The seed is fixed, so each run builds the same 300 names and the round number printed on a
    // failure identifies one of them.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        // The shift binds before the mask, which keeps bits 16 to 30, a value from 0 to 32767. The
        // low bits of such a generator repeat after short periods and would pick pieces in a
        // pattern.
        return static_cast<int>(seed >> 16 & 0x7FFF);
    };
    for (int round = 0; round < 300; ++round) {
        std::string name;
        // From 0 to 89 pieces: a bare "C:\" is covered as well as names that wrap over several
        // lines.
        const int length = next() % 90;
        for (int i = 0; i < length; ++i)
            name += pieces[static_cast<std::size_t>(next()) % std::size(pieces)];
        run_window_clear();
        run_window_show(0, screen_text("C:\\" + name));
        for (int row = WINDOW_ROW; row < WINDOW_ROW + RUN_WINDOW_ROWS; ++row) {
            ASSERT_EQ(character_at(row, WINDOW_COLUMN - 1), 0xBA) << round << dump();
            ASSERT_EQ(character_at(row, WINDOW_COLUMN + 66), 0xBA) << round << dump();
            // The whole screen width is scanned, not just the window, so that an entry under the
            // frame or beyond it is found.
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                const PlaneEntry& entry = plane_at(row, column);
                if (entry.empty()) continue;
                ASSERT_TRUE(column >= WINDOW_COLUMN && column < WINDOW_COLUMN + 66)
                    << round << " " << row << ":" << column << dump();
                // The bounds check above has already stopped the test for a column left of the
                // window, so column - 1 is at worst the frame's own column.
                if (entry.tail()) {
                    const PlaneEntry& head = plane_at(row, column - 1);
                    ASSERT_TRUE(!head.empty() && !head.tail()) << round << dump();
                }
            }
        }
    }
}

TEST_F(NamesOnScreenTest, a_text_is_measured_by_its_cells_and_a_limit_by_its_characters) {
    const std::string report = "C:\\\xE5\xA0\xB1\xE5\x91\x8A";  // two wide characters
    // Three cells for "C:\" and two for each wide character make 7; the same text has 3 + 2 = 5
    // characters.
    EXPECT_EQ(screen_length(report), 7);
    EXPECT_EQ(host_characters(report), 5);
    // The limit of 4 leaves "C:\" and the first wide character. The 0x7F bytes around that
    // character do not count towards it.
    EXPECT_EQ(screen_text_cut(report, 4), "C:\\\x7F\xE5\xA0\xB1\x7F");
    keyboard.unicode = false;
    EXPECT_EQ(screen_length(report), 5) << "one ? each, as before";
    EXPECT_EQ(host_characters(report), 5);
    EXPECT_EQ(screen_text_cut(report, 4), "C:\\?");
}

// Each letter is one character, two cells and three bytes, so a limit counted in the wrong unit
// gives a different answer.
std::string wide_letters(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xE5\xA0\xB1";
    return text;
}

// The specified limits count a path's characters, not the columns they take:
// the same tree runs the same in a UTF-8 terminal and outside one.
TEST_F(NamesOnScreenTest, the_subdirectory_path_limit_counts_characters_in_every_locale) {
    struct Case {
        int inner;  // characters of the inner directory's name, after 43 of its path
        bool refused;
    };
    for (const bool unicode : {true, false}) {
        // "C:\", 40 letters, a separator and 22 letters make 66 characters, which pass; 23 letters
        // make 67, which are refused. In cells the first path already takes 128.
        for (const Case c : {Case{22, false}, Case{23, true}}) {
            fresh();
            keyboard.unicode = unicode;
            directory("c/" + wide_letters(40) + "/" + wide_letters(c.inner));
            set_up_search();
            operation.want_directory = 1;
            operation.attribute_mask = ATTRIBUTE_DIRECTORY;
            walk();
            EXPECT_EQ(window_lines().find("Invalid Directory Length!") != std::string::npos,
                      c.refused)
                << "unicode " << unicode << ", " << c.inner << window_lines();
        }
    }
}

TEST_F(NamesOnScreenTest, the_preview_path_limit_counts_characters_in_every_locale) {
    struct Case {
        int letters;  // after "C:\"
        bool refused;
    };
    for (const bool unicode : {true, false}) {
        // With "C:\" the two paths have 73 and 74 characters, one on each side of the limit.
        for (const Case c : {Case{70, false}, Case{71, true}}) {
            fresh();
            keyboard.unicode = unicode;
            std::string seen;
            // The screen is collected at each wait, because a notice shown during the run may be
            // overwritten before the run ends.
            keyboard.on_wait = [&](int) { seen += dump(); };
            const std::string name = wide_letters(c.letters);
            named_file(name);
            set_up_preview_run(KIND_DELETE);
            open_log(DELETE_LOG_NAME);
            answer("<Enter><F1>xx");
            run([] { run_operation(RUN_START); });
            EXPECT_EQ(seen.find("PREVIEW FILENAME LENGTH EXCEEDED") != std::string::npos, c.refused)
                << "unicode " << unicode << ", " << c.letters << seen;
            // The file's fate must agree with the notice: a refused name is still on disk, an
            // accepted one has been deleted.
            EXPECT_EQ(exists("c/" + name), c.refused) << "unicode " << unicode << ", " << c.letters;
        }
    }
}

}  // namespace
