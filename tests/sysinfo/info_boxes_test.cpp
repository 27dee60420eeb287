/*
 * Checks the four information boxes as a user sees them: their text, frame, colours and place, the
 * wait for a key, and the screen left behind. The fixture fills the screen with a pattern in which
 * neighbouring cells differ, then a test runs a handler with either no key, which leaves the box
 * on the screen to be read, or one key, which lets it close. HANDLERS gives the expected geometry
 * to the tests that treat all boxes alike. Tests with several cases call SetUp and TearDown around
 * each one, in addition to the calls gtest makes around the whole test, so both must bear being
 * called twice in a row.
 */
#include "sysinfo/info_boxes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/base/video_memory.h"
#include "platform/host/heap.h"
#include "platform/host/host_facts.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/screen_picture.h"
#include "support/virtual_session.h"
#include "ui/window_stack.h"

namespace {

// Single-line frame glyphs in CP437.
constexpr std::uint8_t TOP_LEFT = 0xDA, TOP_RIGHT = 0xBF, BOTTOM_LEFT = 0xC0, BOTTOM_RIGHT = 0xD9,
                       HORIZONTAL = 0xC4, VERTICAL = 0xB3;
// In an attribute the high four bits are the background and the low four the foreground: 0x18 is
// background 1 and foreground 8.
constexpr std::uint8_t FRAME_ATTRIBUTE = 0x18;  // dark grey on blue
constexpr std::uint8_t TEXT_ATTRIBUTE = 0x0F;   // white on black

// What the shared tests need to know of one box. All positions are screen coordinates counted from
// 0, and the bounds are inclusive: left 22 and right 56 make a box 35 columns wide with 33 columns
// inside.
struct Handler {
    const char* name;
    void (*show)();
    int top, left, bottom, right;  // the box with its frame
    // Where press_text begins: the first column inside the frame, so its leading spaces are part
    // of the check.
    int press_row, press_column;
    const char* press_text;
};

// The order matters: single-box tests pick their entry by index, 0 for the machine configuration
// up to 3 for the about box.
const Handler HANDLERS[] = {
    {"machine config", show_machine_config, 13, 22, 22, 56, 21, 23,
     "    Press any key to continue"},
    {"dos version", show_dos_version, 16, 25, 20, 53, 19, 26, " Press any key to continue "},
    {"memory", show_memory, 16, 18, 21, 60, 20, 19, "        Press any key to continue"},
    {"about", show_about, 7, 17, 17, 63, 15, 18, "         Press any key to continue"},
};

// Pads on the right to exactly width characters. A longer text would be cut, so width must be at
// least the text's length where the whole text is to be compared.
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

class InfoBoxesTest : public VirtualScreenTest {
  protected:
    // Draws a known screen over the base fixture's blank one. It must run again before each case,
    // because a handler stopped while waiting leaves its box on the screen.
    void SetUp() override {
        VirtualScreenTest::SetUp();
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        // Every cell differs from its neighbours, so a misplaced restore shows.
        for (int row = 1; row < 24; ++row) {
            for (int column = 0; column < 80; ++column) {
                set_cursor(row, column);
                // The character moves on by 1 along a row and by 7 down a column, modulo 90, so it
                // runs from '!' (33) to 'z' (122) and is never a space. Row 1, column 0 gives 33 +
                // 7 = 40, '('; row 2, column 76 gives 90 % 90 = 0 and so '!' again.
                put_cell('!' + (row * 7 + column) % 90, (row + column) % 16, (row * 3) % 16);
            }
        }
        // Rows 0 and 24 are left out of the pattern and get text padded to all 80 columns.
        put_string_at(0, 0, 0, 3, padded(" FILES  DIRECTORY  SYSTEM INFO  EQUIPMENT", 80).c_str());
        put_string_at(24, 0, 15, 1, padded("  DISKWRANGLER  F1 Help  F10 Menu", 80).c_str());
        // Set last, since the drawing above moves the cursor; the restore test expects to find it
        // at (5, 9) again.
        set_cursor(5, 9);
    }

    // A copy of both bytes of each cell, so comparing two of them covers attributes as well as
    // characters.
    std::vector<std::uint8_t> page0() const {
        return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
    }
    std::pair<int, int> cursor() const {
        int row = 0, column = 0;
        get_cursor(row, column);
        return {row, column};
    }
    // The handler stopped waiting for a key the script does not have.
    void show_and_wait(void (*show)()) {
        // No key is queued here, so the handler is stopped at its first wait beyond the keys
        // already typed and its box stays in the video model. ASSERT_TRUE leaves only this helper;
        // the calling test goes on after a failure.
        const RunOutcome outcome = run(show);
        ASSERT_TRUE(outcome.keys_used_up) << "waits for a key" << dump();
    }
    // Interior rows of the box, all its columns.
    std::vector<std::string> interior(const Handler& h) const {
        // Element 0 is the row just below the top frame, h.top + 1. The frame's rows and columns
        // are left out.
        std::vector<std::string> rows;
        for (int row = h.top + 1; row < h.bottom; ++row) {
            rows.push_back(row_text(row, h.left + 1, h.right - 1));
        }
        return rows;
    }
};

// Goes the whole way from machine facts through the equipment word to the drawn box. In 0x4461,
// bit 0 says there are drives, bits 6-7 hold 1 for two of them, bit 1 is clear for no coprocessor,
// bits 4-5 hold 2 for 80 x 25 colour, bits 9-11 hold 2 serial ports and bits 14-15 one printer.
TEST_F(InfoBoxesTest, machine_config_shows_the_decoded_equipment_word) {
    struct Case {
        const char* name;
        int floppies;
        bool coprocessor;
        int serial;
        int video_mode;
        std::uint16_t word;  // what the facts make
        std::vector<std::string> box;
    };
    const Case cases[] = {
        {"0x4461: two drives, colour, two ports",
         2,
         false,
         2,
         VIDEO_MODE_COLOUR,
         0x4461,
         {
             "┌─────────────────────────────────┐",
             "│      MACHINE CONFIGURATION      │",
             "│ Floppy drives: 2                │",
             "│ Math Coprocessor: Not Installed │",
             "│ Video Mode: 80 x 25 Color Text  │",
             "│ Serial Ports: 2                 │",
             "│ Internal Modem: Not Installed   │",
             "│                                 │",
             "│    Press any key to continue    │",
             "└─────────────────────────────────┘",
         }},
        {"bit 0 clear: no drives",
         0,
         true,
         0,
         VIDEO_MODE_COLOUR,
         0x4022,
         {
             "┌─────────────────────────────────┐",
             "│      MACHINE CONFIGURATION      │",
             "│ Floppy drives: 0                │",
             "│ Math Coprocessor: Installed     │",
             "│ Video Mode: 80 x 25 Color Text  │",
             "│ Serial Ports: 0                 │",
             "│ Internal Modem: Not Installed   │",
             "│                                 │",
             "│    Press any key to continue    │",
             "└─────────────────────────────────┘",
         }},
        {"monochrome, four drives, seven ports",
         4,
         true,
         7,
         VIDEO_MODE_MONO,
         0x4EF3,
         {
             "┌─────────────────────────────────┐",
             "│      MACHINE CONFIGURATION      │",
             "│ Floppy drives: 4                │",
             "│ Math Coprocessor: Installed     │",
             "│ Video Mode: 80 x 25 Monochrome  │",
             "│ Serial Ports: 7                 │",
             "│ Internal Modem: Not Installed   │",
             "│                                 │",
             "│    Press any key to continue    │",
             "└─────────────────────────────────┘",
         }},
    };
    const Handler& box = HANDLERS[0];
    for (const Case& c : cases) {
        SetUp();
        facts.floppies = c.floppies;
        facts.coprocessor = c.coprocessor;
        facts.serial = c.serial;
        // The expected words all have bit 14 set for this one printer, which the box itself does
        // not show.
        facts.printer_count = 1;
        facts.game_port = false;
        // Must follow SetUp, which puts the colour mode back.
        video().video_mode = c.video_mode;
        // Checked before the box, so that a wrong word is told apart from a wrong decoding or
        // drawing.
        ASSERT_EQ(equipment_word(), c.word) << c.name;
        show_and_wait(show_machine_config);
        EXPECT_TRUE(screen_shows(box.top, box.left, c.box)) << c.name;
        TearDown();
    }
}

// Feeds words straight to the decoder, which also reaches the modem bit and the video values the
// box test does not use. 0x00C0 and 0x00C1 differ only in bit 0: with it clear the drive count is
// 0 whatever bits 6-7 hold, with it set their 3 means four drives. 0x2E30 has bit 13 set for the
// modem, 7 in bits 9-11 and 3 in bits 4-5 for monochrome.
TEST_F(InfoBoxesTest, equipment_fields_decode_every_value_of_their_bits) {
    struct Case {
        std::uint16_t word;
        int drives;
        const char* coprocessor;
        const char* video;
        int serial;
        const char* modem;
    };
    const Case cases[] = {
        {0x4461, 2, " Math Coprocessor: Not Installed", " Video Mode: 80 x 25 Color Text", 2,
         " Internal Modem: Not Installed"},
        {0x00C0, 0, " Math Coprocessor: Not Installed", " Video Mode: Unspecified", 0,
         " Internal Modem: Not Installed"},
        {0x00C1, 4, " Math Coprocessor: Not Installed", " Video Mode: Unspecified", 0,
         " Internal Modem: Not Installed"},
        {0x0013, 1, " Math Coprocessor: Installed", " Video Mode: 40 x 25 Color Text", 0,
         " Internal Modem: Not Installed"},
        {0x2E30, 0, " Math Coprocessor: Not Installed", " Video Mode: 80 x 25 Monochrome", 7,
         " Internal Modem: Installed"},
    };
    for (const Case& c : cases) {
        const MachineConfig config = equipment_decode(c.word);
        EXPECT_EQ(config.floppy_drives, c.drives) << std::hex << c.word;
        EXPECT_STREQ(config.coprocessor, c.coprocessor) << std::hex << c.word;
        EXPECT_STREQ(config.video_mode, c.video) << std::hex << c.word;
        EXPECT_EQ(config.serial_ports, c.serial) << std::hex << c.word;
        EXPECT_STREQ(config.internal_modem, c.modem) << std::hex << c.word;
    }
}

// Major and minor are read as whole numbers, so "5.00" shows as 5.0 while "6.10" keeps its 10, and
// whatever follows the minor is dropped. A release without two such numbers, with a sign, or with
// a number too large shows as 0.0.
TEST_F(InfoBoxesTest, dos_version_shows_the_kernel_release_major_and_minor) {
    struct Case {
        const char* release;
        const char* line;  // from column 28 of row 17
    };
    const Case cases[] = {
        {"3.30.0", "   DOS VERSION 3.30   "},
        {"5.00", "   DOS VERSION 5.0   "},
        {"6.1.0-18-amd64", "   DOS VERSION 6.1   "},
        {"6.10", "   DOS VERSION 6.10   "},
        {"", "   DOS VERSION 0.0   "},
        {"linux", "   DOS VERSION 0.0   "},
        {"6", "   DOS VERSION 0.0   "},
        {"6.", "   DOS VERSION 0.0   "},
        {"6.x", "   DOS VERSION 0.0   "},
        {"-6.1", "   DOS VERSION 0.0   "},
        {"6.-1", "   DOS VERSION 0.0   "},
        {"99999999999.1", "   DOS VERSION 0.0   "},
        // Too long for the box: cut at the frame.
        {"1234567.1234567", "   DOS VERSION 1234567.12"},
    };
    const Handler& box = HANDLERS[1];
    for (const Case& c : cases) {
        SetUp();
        facts.release = c.release;
        show_and_wait(show_dos_version);
        // The inside is 27 columns wide, from 26 to 52, and the line starts at column 28, hence
        // two spaces before it. That leaves 25 columns: 15 for "   DOS VERSION " and 10 for the
        // number, so 1234567.1234567 is cut to 1234567.12.
        const std::vector<std::string> expected = {padded(std::string("  ") + c.line, 27),
                                                   padded("", 27), " Press any key to continue "};
        EXPECT_EQ(interior(box), expected) << '"' << c.release << '"' << dump();
        // Column 53 is the right frame on the text's row, the first cell an overlong version would
        // run into.
        EXPECT_EQ(character_at(17, 53), VERTICAL) << c.release;
        EXPECT_EQ(attribute_at(17, 53), FRAME_ATTRIBUTE) << c.release;
        TearDown();
    }
}

// Each line has 40 columns, from 20 to 59. "DOS for application programs is " takes 32 and leaves
// 8, enough for "99999 K." but not for "100000 K.", which becomes 100000 / 1024 = 97 M. From
// 102400000 K the megabytes need six digits too, so 102400000 / 1048576 = 97 G is shown. Divisions
// round down.
TEST_F(InfoBoxesTest, memory_shows_kilobytes_megabytes_or_gigabytes_as_fits_never_over_the_frame) {
    struct Case {
        long available_kb;
        long total_kb;
        const char* conventional;  // from column 20 of row 18
        const char* extended;      // from column 20 of row 19
    };
    // The extended line's closing space counts towards the fit: 19 characters of text, 17 digits
    // and " K. " make 40. With 18 digits only that space would be lost, yet the line already
    // changes to megabytes.
    const Case cases[] = {
        {640, 2048000, "DOS for application programs is 640 K.", "Extended memory is 2048000 K. "},
        {0, 0, "DOS for application programs is 0 K.", "Extended memory is 0 K. "},
        // Reaches the last interior column exactly.
        {99999, 12345678901234567, "DOS for application programs is 99999 K.",
         "Extended memory is 12345678901234567 K. "},
        // One digit more: whole megabytes.
        {100000, 123456789012345678, "DOS for application programs is 97 M.",
         "Extended memory is 120563270519868 M. "},
        {512000, 16384000, "DOS for application programs is 500 M.",
         "Extended memory is 16384000 K. "},
        // 100 GiB and more: "102400 M." would lose its "." at the frame.
        {104857600, 8000000, "DOS for application programs is 100 G.",
         "Extended memory is 8000000 K. "},
        {104857599, 8000000, "DOS for application programs is 99 G.",
         "Extended memory is 8000000 K. "},
        {102400000 - 1, 8000000, "DOS for application programs is 99999 M.",
         "Extended memory is 8000000 K. "},
        {102400000, 8000000, "DOS for application programs is 97 G.",
         "Extended memory is 8000000 K. "},
        // Too long even in G: cut at the frame.
        {LONG_MAX, LONG_MAX, "DOS for application programs is 87960930",
         "Extended memory is 9007199254740991 M. "},
    };
    const Handler& box = HANDLERS[2];
    for (const Case& c : cases) {
        SetUp();
        facts.available_kb = c.available_kb;
        facts.total_kb = c.total_kb;
        show_and_wait(show_memory);
        // The inside is 41 columns wide, from 19 to 59. The one space put before both figures
        // covers column 19.
        const std::vector<std::string> expected = {
            " Conventional memory size as reported by ",
            padded(std::string(" ") + c.conventional, 41),
            padded(std::string(" ") + c.extended, 41),
            padded("        Press any key to continue", 41),
        };
        EXPECT_EQ(interior(box), expected) << c.available_kb << " " << c.total_kb << dump();
        // Rows 17 to 20 are all the rows between the top and bottom frame, and column 60 is the
        // right frame.
        for (int row = 17; row <= 20; ++row) {
            EXPECT_EQ(character_at(row, 60), VERTICAL) << "row " << row << dump();
            EXPECT_EQ(attribute_at(row, 60), FRAME_ATTRIBUTE) << "row " << row;
        }
        TearDown();
    }
}

// Calls the handler twice without a SetUp between, so a figure kept from the first call would show
// up as 640 in the second.
TEST_F(InfoBoxesTest, memory_reads_available_and_total_memory_at_each_call) {
    facts.available_kb = 640;
    // Lets the first box close, so that the second call starts from the restored screen.
    type("x");
    run(show_memory);
    facts.available_kb = 320;
    show_and_wait(show_memory);
    EXPECT_EQ(text_at(18, 20, "DOS for application programs is 320 K."),
              "DOS for application programs is 320 K.")
        << dump();
}

// Index i of rows is screen row 8 + i, so the prompt in rows[7] is on row 15, as in HANDLERS.
TEST_F(InfoBoxesTest, about_window_shows_name_version_maker_and_prompt) {
    const Handler& box = HANDLERS[3];
    show_and_wait(show_about);
    const std::vector<std::string> rows = interior(box);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[1], padded("               DISKWRANGLER", 45)) << dump();
    EXPECT_EQ(rows[3].substr(0, 11), "  Ver 1.01 ") << dump();
    // Only the presence of text is required here and in rows[5], not its wording, so that wording
    // can change without touching the test.
    EXPECT_NE(rows[3].find_first_not_of(' ', 11), std::string::npos) << "a maker's notice";
    EXPECT_NE(rows[5], padded("", 45)) << "an address line" << dump();
    EXPECT_EQ(rows[7], padded("         Press any key to continue", 45)) << dump();
    // The even rows separate the lines of text, so together with the odd rows checked above all
    // nine are covered.
    for (int blank : {0, 2, 4, 6, 8}) {
        EXPECT_EQ(rows[blank], padded("", 45)) << "interior row " << blank << dump();
    }
    // top_window still points to the about box, because the run stopped before a key could close
    // it.
    EXPECT_EQ(top_window->title[0], '\0') << "no title";
}

// Runs over all four boxes. The corners and edges are checked by character, then the whole
// rectangle by colour.
TEST_F(InfoBoxesTest, each_box_has_a_dark_grey_on_blue_single_frame_and_white_on_black_inside) {
    for (const Handler& h : HANDLERS) {
        SetUp();
        show_and_wait(h.show);
        EXPECT_EQ(character_at(h.top, h.left), TOP_LEFT) << h.name << dump();
        EXPECT_EQ(character_at(h.top, h.right), TOP_RIGHT) << h.name;
        EXPECT_EQ(character_at(h.bottom, h.left), BOTTOM_LEFT) << h.name;
        EXPECT_EQ(character_at(h.bottom, h.right), BOTTOM_RIGHT) << h.name;
        for (int column = h.left + 1; column < h.right; ++column) {
            EXPECT_EQ(character_at(h.top, column), HORIZONTAL) << h.name << " column " << column;
            EXPECT_EQ(character_at(h.bottom, column), HORIZONTAL) << h.name << " column " << column;
        }
        for (int row = h.top + 1; row < h.bottom; ++row) {
            EXPECT_EQ(character_at(row, h.left), VERTICAL) << h.name << " row " << row;
            EXPECT_EQ(character_at(row, h.right), VERTICAL) << h.name << " row " << row;
        }
        const std::size_t width = static_cast<std::size_t>(h.right - h.left + 1);
        // Builds a colour picture the size of the box: rows of 'f', then 'w' for the inside, then
        // 'f', with the first and last row all 'f'. For the machine configuration that is 10 rows
        // of 35 letters, 33 of them 'w' in a middle row.
        std::vector<std::string> colours(static_cast<std::size_t>(h.bottom - h.top + 1),
                                         "f" + std::string(width - 2, 'w') + "f");
        colours.front() = colours.back() = std::string(width, 'f');
        EXPECT_TRUE(
            colours_show(h.top, h.left, colours, {{'f', FRAME_ATTRIBUTE}, {'w', TEXT_ATTRIBUTE}}))
            << h.name;
        TearDown();
    }
}

// Takes two rounds for each box, each from a fresh screen: one without a key, to see the box while
// it waits, and one with a key, to see what it leaves behind.
TEST_F(InfoBoxesTest, box_stays_until_a_key_then_the_whole_screen_comes_back) {
    const char* const any_keys[] = {"x", "<Esc>", "<F10>", "<Enter>"};
    // Counts on across the boxes, so each gets a different key: x, Esc, F10 and Enter in the order
    // of HANDLERS.
    int key = 0;
    for (const Handler& h : HANDLERS) {
        SetUp();
        const std::vector<std::uint8_t> outside_before = page0();
        show_and_wait(h.show);
        EXPECT_EQ(text_at(h.press_row, h.press_column, h.press_text), h.press_text)
            << h.name << " waits with its box shown" << dump();
        // Only the box's cells changed while it waits.
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                if (row >= h.top && row <= h.bottom && column >= h.left && column <= h.right)
                    continue;
                // The offset of the cell's character byte, the same in the video memory and in the
                // copy made by page0().
                const int offset = video_offset(0, row, column);
                ASSERT_EQ(video().memory[offset], outside_before[offset])
                    << h.name << " at " << row << "," << column << dump();
            }
        }
        TearDown();

        SetUp();
        const std::vector<std::uint8_t> before = page0();
        // Counted just before the handler runs, so that blocks already in use do not matter and
        // only what the box takes and gives back is compared.
        const std::size_t blocks = heap_blocks_in_use();
        type(any_keys[key++ % std::size(any_keys)]);
        const RunOutcome outcome = run(h.show);
        EXPECT_FALSE(outcome.ended) << h.name;
        // The script holds a single key, so a handler that waited for a second one would set this
        // flag.
        EXPECT_FALSE(outcome.keys_used_up) << h.name << " reads one key";
        EXPECT_EQ(page0(), before) << h.name << " puts back every cell" << dump();
        EXPECT_EQ(cursor(), std::make_pair(5, 9)) << h.name;
        EXPECT_EQ(heap_blocks_in_use(), blocks) << h.name << " frees its box";
        EXPECT_EQ(top_window, nullptr) << h.name;
        TearDown();
    }
}

// Makes each of the two allocations fail in turn. Without its box a handler must show the
// termination message, wait for a key and then end the program with status 1. One round without a
// key sees the message, a second with a key sees the end.
TEST_F(InfoBoxesTest, box_that_cannot_be_opened_ends_with_memory_termination) {
    // The first allocation is the box's record, the second its screen buffer.
    for (const Handler& h : HANDLERS) {
        for (int failing : {1, 2}) {
            SetUp();
            // Armed after SetUp and right before the handler, so that the allocation counted is
            // one of the handler's own.
            heap_fail_allocation(failing);
            show_and_wait(h.show);
            // Columns 28 to 49 are the 22 characters of the message with its two spaces on either
            // side.
            EXPECT_EQ(row_text(21, 28, 49), "  Memory Termination  ")
                << h.name << " allocation " << failing << dump();
            EXPECT_NE(text_at(h.press_row, h.press_column, h.press_text), h.press_text)
                << h.name << " box not drawn" << dump();
            TearDown();

            SetUp();
            heap_fail_allocation(failing);
            type("x");
            const RunOutcome outcome = run(h.show);
            // The end comes as a ProgramEnd exception caught by run(), so the test itself goes on
            // to the next case.
            EXPECT_TRUE(outcome.ended) << h.name << " allocation " << failing;
            EXPECT_EQ(outcome.status, 1) << h.name << " allocation " << failing;
            TearDown();
        }
    }
}

}  // namespace
