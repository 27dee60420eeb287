/*
 * Shows four information boxes: machine configuration, system version, memory and the about text.
 * Each handler saves the screen and cursor in a ScreenKeeper, opens its box, prints its lines,
 * waits for a key, closes the box and puts the saved screen back. Three use popup boxes through
 * the info_box helpers; the about box uses the window stack. Two pure functions, equipment_decode
 * and dos_version_parse, turn raw facts into what is shown and can be called without a screen.
 */
#include "sysinfo/info_boxes.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "errors/termination.h"
#include "platform/base/video_memory.h"
#include "platform/host/host_facts.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/popup_box.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"

namespace {

constexpr int FRAME_FG = 8, FRAME_BG = 1;
constexpr int TEXT_FG = 15, TEXT_BG = 0;

// The corners are those of the frame, so the text area is one cell smaller on each side.
struct BoxPlace {
    int top;
    int left;
    int bottom;
    int right;
};

// Rows and columns of text inside a box count from its first interior cell.
struct BoxLine {
    int row;
    int column;
    const char* text;
};

// Rows 13 to 22 leave eight rows inside the frame, 0 to 7, so the "Press any key" line at row 7 is
// the last that fits.
constexpr BoxPlace MACHINE_BOX = {13, 22, 22, 56};
constexpr BoxLine MACHINE_TITLE = {0, 0, "      MACHINE CONFIGURATION"};
constexpr int FLOPPY_ROW = 1, COPROCESSOR_ROW = 2, VIDEO_ROW = 3, SERIAL_ROW = 4, MODEM_ROW = 5;
constexpr const char* FLOPPY_FORMAT = " Floppy drives: %d";
constexpr const char* SERIAL_FORMAT = " Serial Ports: %d";
constexpr BoxLine MACHINE_PRESS_KEY = {7, 0, "    Press any key to continue"};

// Indexed by the equipment bit or bit field.
constexpr const char* COPROCESSOR_TEXTS[] = {" Math Coprocessor: Not Installed",
                                             " Math Coprocessor: Installed"};
constexpr const char* VIDEO_MODE_TEXTS[] = {
    " Video Mode: Unspecified",
    " Video Mode: 40 x 25 Color Text",
    " Video Mode: 80 x 25 Color Text",
    " Video Mode: 80 x 25 Monochrome",
};
constexpr const char* MODEM_TEXTS[] = {" Internal Modem: Not Installed",
                                       " Internal Modem: Installed"};

constexpr BoxPlace DOS_BOX = {16, 25, 20, 53};
// The text is a format with two numbers; it has to go through snprintf and not straight to
// info_box_print.
constexpr BoxLine DOS_VERSION_LINE = {0, 2, "   DOS VERSION %d.%d   "};
constexpr BoxLine DOS_PRESS_KEY = {2, 0, " Press any key to continue "};

constexpr BoxPlace MEMORY_BOX = {16, 18, 21, 60};
constexpr BoxLine MEMORY_HEADING = {0, 0, " Conventional memory size as reported by "};
constexpr BoxLine MEMORY_PRESS_KEY = {3, 0, "        Press any key to continue"};

// A number too long for its line in K is shown in M, and in G when M is
// still too long (100 GiB free and more), so the unit never falls off.
struct MemoryUnit {
    const char* text;
    long kilobytes;
};
// Must stay in rising order, because memory_text takes the first unit that fits.
constexpr MemoryUnit MEMORY_UNITS[] = {{"K.", 1}, {"M.", 1024}, {"G.", 1024 * 1024}};

struct MemoryLine {
    BoxLine place;  // the text is a format of the number and its unit
    // The HostFacts method that supplies the number, so a new line needs only a new row in
    // MEMORY_LINES.
    long (HostFacts::*kilobytes)();
};
constexpr MemoryLine MEMORY_LINES[] = {
    {{1, 1, "DOS for application programs is %ld %s"}, &HostFacts::available_memory_kb},
    {{2, 1, "Extended memory is %ld %s "}, &HostFacts::total_memory_kb},
};

constexpr int ABOUT_TOP = 7, ABOUT_LEFT = 17, ABOUT_ROWS = 9, ABOUT_COLUMNS = 45;
constexpr int ABOUT_FRAME_SINGLE = 1;
constexpr BoxLine ABOUT_LINES[] = {
    {1, 0, "               DISKWRANGLER"},
    {3, 0, "  Ver 1.01   by the DISKWRANGLER project"},
    {5, 0, " Report problems to your system's maintainer"},
    {7, 0, "         Press any key to continue"},
};

// The whole screen and the cursor, as the handler found them.
class ScreenKeeper {
  public:
    // Must be built before the box is opened, or the box itself would be part of the saved
    // picture. There is no destructor that restores: each handler has to reach put_back.
    ScreenKeeper() {
        save_whole_screen(cells_.data());
        get_cursor(row_, column_);
    }
    void put_back() {
        restore_whole_screen(cells_.data());
        set_cursor(row_, column_);
    }

  private:
    // Two bytes for each cell of the page.
    std::array<std::uint8_t, PAGE_CELLS * 2> cells_{};
    int row_ = 0;
    int column_ = 0;
};

// Never returns null to its callers: when no box can be had the program is ended, so they use the
// result unchecked.
PopupBox* info_box_open(const BoxPlace& place) {
    PopupBox* box = popup_open(place.top, place.left, place.bottom, place.right, FRAME_SINGLE,
                               TEXT_FG, TEXT_BG, FRAME_FG, FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    return box;
}

// The box cuts off whatever would reach its frame.
void info_box_print(PopupBox* box, int row, int column, const char* text) {
    // A place that popup_goto refuses is skipped without a message.
    if (popup_goto(box, row, column) == 0) popup_print(box, text, TEXT_FG, TEXT_BG, 0);
}

void info_box_print(PopupBox* box, const BoxLine& line) {
    info_box_print(box, line.row, line.column, line.text);
}

void info_box_close(PopupBox* box, ScreenKeeper& screen) {
    // The key is awaited while the box is still visible. The saved screen goes back last, so that
    // it and the old cursor position have the final word over whatever popup_close draws.
    read_key();
    popup_close(box);
    screen.put_back();
}

// Pre: the format takes a long and a unit text.
std::array<char, SCREEN_PRINTF_BUFFER> memory_text(const char* format, long kilobytes, int room) {
    std::array<char, SCREEN_PRINTF_BUFFER> text{};
    for (const MemoryUnit& unit : MEMORY_UNITS) {
        // The division drops the remainder. With 40 columns of room for the first memory line,
        // 8000000 K is too long by two digits, so the line is written again as 7812 M.
        std::snprintf(text.data(), text.size(), format, kilobytes / unit.kilobytes, unit.text);
        // If even the last unit is too long, the loop ends with that text and the box cuts it off.
        if (static_cast<int>(std::strlen(text.data())) <= room) break;
    }
    return text;
}

}  // namespace

MachineConfig equipment_decode(std::uint16_t word) {
    return {
        (word & 0x0001) ? ((word >> 6) & 0x3) + 1 : 0,
        COPROCESSOR_TEXTS[(word >> 1) & 0x1],
        VIDEO_MODE_TEXTS[(word >> 4) & 0x3],
        (word >> 9) & 0x7,
        MODEM_TEXTS[(word >> 13) & 0x1],
    };
}

DosVersion dos_version_parse(std::string_view release) {
    const char* const end = release.data() + release.size();
    // Reads one number and moves p past it. The digit test comes first because from_chars would
    // also accept a minus sign; a number too large for an int fails.
    const auto number_at = [end](const char*& p, int& value) {
        if (p == end || *p < '0' || *p > '9') return false;
        const auto [next, error] = std::from_chars(p, end, value);
        p = next;
        return error == std::errc();
    };
    DosVersion version{};
    const char* p = release.data();
    // The order of the tests matters: p is compared with end before it is read, and it steps over
    // the dot only then. "6.8.0-45" gives 6 and 8 with the rest ignored, while "6" or "6." gives
    // 0.0.
    if (!number_at(p, version.major) || p == end || *p++ != '.' || !number_at(p, version.minor)) {
        return {0, 0};
    }
    return version;
}

void show_machine_config() {
    ScreenKeeper screen;
    const MachineConfig config = equipment_decode(equipment_word());
    PopupBox* box = info_box_open(MACHINE_BOX);
    info_box_print(box, MACHINE_TITLE);
    // screen_printf is given no box, so the place of its text comes from the popup_goto just
    // before it.
    popup_goto(box, FLOPPY_ROW, 0);
    screen_printf(0, TEXT_FG, TEXT_BG, FLOPPY_FORMAT, config.floppy_drives);
    info_box_print(box, COPROCESSOR_ROW, 0, config.coprocessor);
    info_box_print(box, VIDEO_ROW, 0, config.video_mode);
    popup_goto(box, SERIAL_ROW, 0);
    screen_printf(0, TEXT_FG, TEXT_BG, SERIAL_FORMAT, config.serial_ports);
    info_box_print(box, MODEM_ROW, 0, config.internal_modem);
    info_box_print(box, MACHINE_PRESS_KEY);
    info_box_close(box, screen);
}

void show_dos_version() {
    ScreenKeeper screen;
    // The version shown is the first two numbers of the host kernel's release.
    const DosVersion version = dos_version_parse(host_facts().kernel_release());
    PopupBox* box = info_box_open(DOS_BOX);
    char text[SCREEN_PRINTF_BUFFER];
    std::snprintf(text, sizeof text, DOS_VERSION_LINE.text, version.major, version.minor);
    info_box_print(box, DOS_VERSION_LINE.row, DOS_VERSION_LINE.column, text);
    info_box_print(box, DOS_PRESS_KEY);
    info_box_close(box, screen);
}

void show_memory() {
    ScreenKeeper screen;
    HostFacts& facts = host_facts();
    long kilobytes[std::size(MEMORY_LINES)];
    for (std::size_t i = 0; i < std::size(MEMORY_LINES); ++i) {
        // Both figures are read before the box opens.
        kilobytes[i] = (facts.*MEMORY_LINES[i].kilobytes)();
    }
    PopupBox* box = info_box_open(MEMORY_BOX);
    // A line may use the interior from its own column to the frame.
    const int interior_columns = MEMORY_BOX.right - MEMORY_BOX.left - 1;
    info_box_print(box, MEMORY_HEADING);
    for (std::size_t i = 0; i < std::size(MEMORY_LINES); ++i) {
        const BoxLine& line = MEMORY_LINES[i].place;
        const auto text = memory_text(line.text, kilobytes[i], interior_columns - line.column);
        info_box_print(box, line.row, line.column, text.data());
    }
    info_box_print(box, MEMORY_PRESS_KEY);
    info_box_close(box, screen);
}

void show_about() {
    ScreenKeeper screen;
    Window* window = window_open({.top = ABOUT_TOP,
                                  .left = ABOUT_LEFT,
                                  .rows = ABOUT_ROWS,
                                  .cols = ABOUT_COLUMNS,
                                  .fill = {TEXT_FG, TEXT_BG},
                                  .frame = ABOUT_FRAME_SINGLE,
                                  .frame_colours = {FRAME_FG, FRAME_BG},
                                  .title = "",
                                  .footer = ""});
    if (!window) terminate_program(TERMINATE_NO_MEMORY);
    for (const BoxLine& line : ABOUT_LINES) {
        window_goto(line.row, line.column);
        window_puts(window, line.text);
    }
    read_key();
    // Closed before put_back, so that closing cannot draw over the restored screen.
    window_close(window);
    screen.put_back();
}
