/*
 * Drives line_input from scripted keys on a virtual terminal and checks its result code, the text
 * it leaves in the buffer, the refusal beeps, the echoed cells and the fate of unread keys. Apart
 * from the bad-maximum test, keys are queued first and line_input is then called inside run, which
 * comes back even when the script runs dry. The first fixture covers plain fields; the second
 * turns on the terminal's Unicode display and passes the any_character flag. Bells add up on the
 * shared terminal, so a test that calls twice compares differences or running totals.
 */
#include "widgets/line_input.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/cursor.h"
#include "screen/text_output.h"
#include "support/virtual_session.h"
#include "ui/key_input.h"

namespace {

// One call of line_input with the keys to type and what must come out. exit_keys is a set of EXIT_
// bits, while the two end keys are single key codes, 0 where the case has none.
struct InputCase {
    const char* name;
    int maximum;
    int exit_keys;
    int end_key_1;
    int delete_mode;
    int stay_when_full;
    int end_key_2;
    const char* script;
    int result;
    // Compared up to the first zero byte, so an end key's stored byte counts: ABC ended by Esc is
    // four characters.
    std::string text;
    int bells;  // with the refusal beep on
};

class LineInputTest : public VirtualScreenTest {
  protected:
    // The lambda stores the result by reference. If the field is still waiting when the script is
    // used up, result stays 0 and the expectation below names the case.
    int input(const InputCase& c, char* buffer, int beep) {
        int result = 0;
        const RunOutcome outcome = run([&] {
            result = line_input(c.maximum, c.exit_keys, c.end_key_1, beep, c.delete_mode, buffer,
                                c.stay_when_full, c.end_key_2);
        });
        EXPECT_FALSE(outcome.keys_used_up) << c.name << ": still waiting for a key";
        return result;
    }
};

TEST_F(LineInputTest, result_codes_and_texts) {
    // An end key finishes the field and leaves its low byte behind the text, whereas Enter or an
    // exit arrow ends it and stores nothing. The texts below show which of the two a key did.
    const InputCase cases[] = {
        {"maximum 1 ends itself on the first character", 1, EXIT_ENTER, 0, DELETE_BACKSPACE, 0, 0,
         "y", LINE_INPUT_FULL, "y", 0},
        {"a pattern then Enter", 13, EXIT_ENTER, KEY_ESC, DELETE_BACKSPACE, 0, KEY_TAB,
         "*.TXT<Enter>", KEY_ENTER, "*.TXT", 0},
        {"ESC as end key is appended", 25, EXIT_ENTER, KEY_ESC, DELETE_BACKSPACE, 0, KEY_TAB,
         "ABC<Esc>", KEY_ESC, "ABC\x1B", 0},
        {"Tab as end key 2", 10, EXIT_ENTER, KEY_ESC, DELETE_BACKSPACE, 0, KEY_TAB, "12<Tab>",
         KEY_TAB, "12\t", 0},
        {"F1 as end key keeps its low byte", 66, EXIT_ENTER, KEY_ESC, DELETE_BACKSPACE, 0,
         function_key(1), "AB<F1>", function_key(1), "AB\xC5", 0},
        {"full field ends without Enter", 25, EXIT_ENTER, KEY_ESC, DELETE_BACKSPACE, 0, KEY_TAB,
         "0123456789012345678901234", LINE_INPUT_FULL, "0123456789012345678901234", 0},
        {"Backspace on empty text is refused", 5, EXIT_ENTER, 0, DELETE_BACKSPACE, 0, 0,
         "<Backspace>a<Enter>", KEY_ENTER, "a", 1},
        {"Backspace deletes", 5, EXIT_ENTER, 0, DELETE_BACKSPACE, 0, 0, "ab<Backspace>c<Enter>",
         KEY_ENTER, "ac", 0},
        {"Del with Backspace mode is refused", 5, EXIT_ENTER, 0, DELETE_BACKSPACE, 0, 0,
         "ab<Del><Enter>", KEY_ENTER, "ab", 1},
        {"Del mode deletes with Del only", 5, EXIT_ENTER, 0, DELETE_DEL, 0, 0,
         "ab<Del><Backspace><Enter>", KEY_ENTER, "a", 1},
        {"no delete mode", 5, EXIT_ENTER, 0, DELETE_NONE, 0, 0, "ab<Del><Backspace><Enter>",
         KEY_ENTER, "ab", 2},
        {"both delete", 5, EXIT_ENTER, 0, 7, 0, 0, "abc<Del><Backspace><Enter>", KEY_ENTER, "a", 0},
        {"arrows that are not exit keys are refused", 5, EXIT_ENTER, 0, DELETE_BACKSPACE, 0, 0,
         "<Up>a<Left><Enter>", KEY_ENTER, "a", 2},
        {"an arrow as exit key", 5, EXIT_ENTER | EXIT_UP, 0, DELETE_BACKSPACE, 0, 0, "x<Up>",
         KEY_UP, "x", 0},
        {"Ctrl-Break is refused", 5, EXIT_ENTER, 0, DELETE_BACKSPACE, 0, 0, "<CtrlBreak>z<Enter>",
         KEY_ENTER, "z", 1},
        {"control characters are stored", 5, EXIT_ENTER, 0, DELETE_BACKSPACE, 0, 0,
         "<Esc><Tab><Enter>", KEY_ENTER, "\x1B\t", 0},
        {"stay when full refuses more", 2, EXIT_ENTER, 0, DELETE_BACKSPACE, 1, 0, "abc<Enter>",
         KEY_ENTER, "ab", 1},
        {"stay when full still takes an end key", 2, EXIT_ENTER, KEY_ESC, DELETE_BACKSPACE, 1, 0,
         "ab<Esc>", KEY_ESC, "ab\x1B", 0},
    };
    for (const InputCase& c : cases) {
        // Result and text must be the same with the beep off and on; only the bell count may
        // differ.
        for (int beep : {0, 1}) {
            terminal.push_keys(keys(c.script));
            const int bells_before = terminal.bells();
            // Two bytes beyond the maximum: one for an appended end key, one for the closing zero.
            // With maximum 2, "ab" and then Esc fills four bytes.
            char buffer[LINE_INPUT_MAXIMUM + 2];
            EXPECT_EQ(input(c, buffer, beep), c.result) << c.name;
            EXPECT_EQ(std::string(buffer), c.text) << c.name;
            EXPECT_EQ(terminal.bells() - bells_before, beep ? c.bells : 0) << c.name;
            // A key left over would be read by the next pass, since the terminal is not reset
            // inside this loop.
            EXPECT_EQ(terminal.keys_left(), 0u) << c.name;
        }
    }
}

TEST_F(LineInputTest, only_a_field_that_ends_by_itself_drops_the_rest_of_its_burst) {
    struct Case {
        const char* name;
        int maximum;
        int stay_when_full;
        const char* ahead;  // already in the buffer
        const char* typed;  // typed when asked for
        int result;
        const char* text;
        int dropped;
        std::size_t left;
    };
    // In the first case abc fills the three places, so d, e and Enter are dropped: 3 gone, 0 left.
    // When Enter ends the field, the two keys behind it stay for the next reader.
    const Case cases[] = {
        {"full: the rest of the burst goes", 3, 0, "abcde<Enter>", "", LINE_INPUT_FULL, "abc", 3,
         0},
        {"full: keys typed afterwards stay", 3, 0, "abc", "de", LINE_INPUT_FULL, "abc", 0, 2},
        {"staying when full: Enter ends it", 3, 1, "abcd<Enter>xy", "", KEY_ENTER, "abc", 0, 2},
        {"ended by Enter: nothing goes", 3, 0, "ab<Enter>cd", "", KEY_ENTER, "ab", 0, 2},
        // The exit question's field: its one key is the whole answer.
        {"one key: no burst to drop", 1, 0, "yq", "", LINE_INPUT_FULL, "y", 0, 1},
    };
    for (const Case& c : cases) {
        // The expected counts are absolute, so each case relies on SetUp to start afresh: the
        // first drops 3 keys and the second expects 0.
        SetUp();
        type_ahead(c.ahead);
        type(c.typed);
        char buffer[8];
        int result = 0;
        run([&] {
            result = line_input(c.maximum, EXIT_ENTER, 0, 0, DELETE_BACKSPACE, buffer,
                                c.stay_when_full, 0);
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_STREQ(buffer, c.text) << c.name;
        EXPECT_EQ(terminal.keys_discarded(), c.dropped) << c.name;
        EXPECT_EQ(terminal.keys_left(), c.left) << c.name;
    }
}

TEST_F(LineInputTest, maximum_outside_1_to_2000_is_refused_untouched) {
    // Filled beforehand, so that a refused call which cleared or ended the text would show.
    char buffer[8] = "keep";
    EXPECT_EQ(line_input(0, EXIT_ENTER, 0, 0, 0, buffer, 0, 0), LINE_INPUT_BAD_MAXIMUM);
    EXPECT_EQ(line_input(2001, EXIT_ENTER, 0, 0, 0, buffer, 0, 0), LINE_INPUT_BAD_MAXIMUM);
    EXPECT_STREQ(buffer, "keep");
    // The calls above are made without run, which works only because a refused field returns
    // before it asks for a key.
    EXPECT_EQ(terminal.key_waits(), 0);
}

TEST_F(LineInputTest, typing_echoes_in_the_screen_colours_and_deleting_blanks) {
    // Black on cyan gives attribute 3 * 16 + 0 = 0x30. Three characters take the cursor from
    // column 5 to 8, and Backspace takes it back to 7.
    put_string_at(10, 5, 0, 3, "          ");
    set_cursor(10, 5);
    type("abc<Backspace><Enter>");
    char buffer[12];
    run([&] { line_input(10, EXIT_ENTER, 0, 0, DELETE_BACKSPACE, buffer, 0, 0); });
    EXPECT_EQ(row_text(10, 5, 8), "ab  ");
    EXPECT_EQ(attribute_at(10, 5), 0x30) << "typed characters keep the colours";
    int row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(column, 7);
}

TEST_F(LineInputTest, the_cursor_moves_to_the_next_row_after_the_last_column) {
    set_cursor(3, 79);
    type("xy<Enter>");
    char buffer[12];
    run([&] { line_input(10, EXIT_ENTER, 0, 0, DELETE_BACKSPACE, buffer, 0, 0); });
    EXPECT_EQ(character_at(3, 79), 'x');
    EXPECT_EQ(character_at(4, 0), 'y');
}

}  // namespace

namespace {

// Keys of a UTF-8 terminal: a character the screen set lacks carries itself.
constexpr BiosKey L_STROKE = unicode_key(0x142);  // l with stroke
constexpr BiosKey WIDE = unicode_key(0x5831);     // a CJK character, two columns
// In the buffer such a character is its UTF-8 bytes between two 0x7F bytes: four bytes for this
// one, which fills one place, and five for the wide one, which fills two.
const std::string L_STROKE_UNIT = "\x7F\xC5\x82\x7F";
const std::string WIDE_UNIT = "\x7F\xE5\xA0\xB1\x7F";

// Keys by script, with the two above as 'L' and 'W'.
std::vector<BiosKey> typed_keys(std::string_view script) {
    std::vector<BiosKey> out;
    for (const BiosKey& key : keys(script)) {
        if (key == character_key('L')) {
            out.push_back(L_STROKE);
        } else if (key == character_key('W')) {
            out.push_back(WIDE);
        } else {
            out.push_back(key);
        }
    }
    return out;
}

// The buffer is a member, so a test can look at it after input has returned. Neither cursor,
// buffer nor bell count is reset between two calls of input in one test.
class UnicodeInputTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        terminal.set_shows_unicode(true);
        // Ten blank cells in attribute 0x30, from which typed characters take their colours.
        put_string_at(10, 5, 0, 3, "          ");
        set_cursor(10, 5);
    }
    int input(int maximum, std::string_view script, bool any_character = true) {
        terminal.push_keys(typed_keys(script));
        int result = 0;
        run([&] {
            result = line_input(maximum, EXIT_ENTER, 0, 1, DELETE_BACKSPACE, buffer, 0, 0,
                                any_character);
        });
        return result;
    }
    // Sized by bytes per place rather than by characters, with two more for an end key and the
    // closing zero.
    char buffer[10 * LINE_INPUT_PLACE_BYTES + 2] = {};
};

TEST_F(UnicodeInputTest, a_name_field_takes_characters_the_set_lacks_a_wide_one_in_two_places) {
    EXPECT_EQ(input(10, "aLW.t<Enter>"), KEY_ENTER);
    EXPECT_EQ(std::string(buffer), "a" + L_STROKE_UNIT + WIDE_UNIT + ".t");
    EXPECT_EQ(terminal.bells(), 0);
    // From column 5 the cells are a, l with stroke, the wide character in 7 and 8, the point and
    // t. The screen set shows ? for each cell it cannot express, three in all.
    EXPECT_EQ(row_text(10, 5, 10), "a???.t") << "the cells keep the screen set";
    EXPECT_EQ(shown_text(10, 5, 10), "a\xC5\x82\xE5\xA0\xB1.t");
    // The second half of the wide character is marked as a tail, which is why shown_text gives the
    // character once for two columns.
    EXPECT_TRUE(plane_at(10, 8).tail());
    EXPECT_EQ(attribute_at(10, 7), 0x30) << "in the field's colours";
    EXPECT_EQ(attribute_at(10, 8), 0x30);
}

TEST_F(UnicodeInputTest, backspace_takes_a_wide_character_whole) {
    EXPECT_EQ(input(10, "aW<Backspace>b<Enter>"), KEY_ENTER);
    EXPECT_EQ(std::string(buffer), "ab");
    EXPECT_EQ(shown_text(10, 5, 8), "ab  ");
    // The b typed afterwards belongs to the screen set, so column 6 has no entry in the plane, and
    // column 7 must not keep the old tail.
    EXPECT_TRUE(plane_at(10, 6).empty());
    EXPECT_TRUE(plane_at(10, 7).empty());
}

TEST_F(UnicodeInputTest, a_wide_character_never_runs_past_the_last_place) {
    // Two places of three taken: the wide one needs two and is refused.
    EXPECT_EQ(input(3, "abW<Enter>"), KEY_ENTER);
    EXPECT_EQ(std::string(buffer), "ab");
    EXPECT_EQ(terminal.bells(), 1);
    EXPECT_EQ(row_text(10, 5, 8), "ab  ");
    // Ending by itself when the places are all taken, a wide one the last.
    EXPECT_EQ(input(3, "aW"), LINE_INPUT_FULL);
    EXPECT_EQ(std::string(buffer), "a" + WIDE_UNIT);
}

TEST_F(UnicodeInputTest, other_fields_and_other_terminals_refuse_it_as_before) {
    // Either condition alone is enough to refuse: here the field does not allow the character,
    // below the terminal cannot show it. The bell totals 1 and 2 count both calls.
    EXPECT_EQ(input(10, "aLb<Enter>", false), KEY_ENTER);
    EXPECT_EQ(std::string(buffer), "ab");
    EXPECT_EQ(terminal.bells(), 1);
    terminal.set_shows_unicode(false);
    set_cursor(10, 5);
    EXPECT_EQ(input(10, "aWb<Enter>"), KEY_ENTER);
    EXPECT_EQ(std::string(buffer), "ab");
    EXPECT_EQ(terminal.bells(), 2);
}

}  // namespace
