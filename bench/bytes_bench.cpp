// Bytes the terminal gets for a pick list's moves: one Down at the bottom row
// of a 17-row list of 60 items (it scrolls the list a line), and one move of
// the highlight inside the list. Goals: under 200 bytes for a scroll; for a
// move, at most 10 % above what the changed cells need: their text, their
// colour changes and one cursor move to each run of them, counted from the
// screen before and after the move as this terminal (xterm-256color, 16
// colours) spells them most briefly.
//
// The list is the preview's: full-width double frame, check marks on the
// left, at row 5. It runs on the real terminal back end in a pseudo-terminal;
// a second thread types the keys and counts what comes back.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend_pty.h"
#include "platform/base/backend.h"
#include "platform/base/cp437.h"
#include "platform/base/video_memory.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/terminal/terminal_colours.h"
#include "records/operation_params.h"
#include "screen/frames.h"
#include "widgets/pick_list.h"

namespace {

constexpr int ITEMS = 60;
constexpr int LIST_ROWS = 17;
constexpr int LIST_TOP = 5;
constexpr int INSIDE_MOVES = LIST_ROWS - 1;
constexpr int BOTTOM_MOVES = 25;
constexpr std::size_t SCROLL_GOAL = 200;
constexpr double MOVE_GOAL = 1.10;  // times the changed cells' bytes
constexpr const char* DOWN = "\x1b[B";
constexpr const char* UP = "\x1b[A";
constexpr const char* F1 = "\x1bOP";
constexpr int ACCEPT_KEY = -59;

BackendPty pty;

using Page = std::array<std::uint8_t, PAGE_CELLS * 2>;

Page page_now() {
    Page page;
    std::copy_n(video().memory.begin(), page.size(), page.begin());
    return page;
}

// The briefest SGR from one look to another on a 16-colour terminal.
std::size_t colour_change_bytes(std::uint8_t from, std::uint8_t to, bool first) {
    const bool bright = video().bright_backgrounds;
    const TerminalLook a = terminal_look(from, bright, ColourDepth::COLOURS_16);
    const TerminalLook b = terminal_look(to, bright, ColourDepth::COLOURS_16);
    if (!first && a == b) return 0;
    const PairColours pa = pair_colours(ColourDepth::COLOURS_16, a.pair);
    const PairColours pb = pair_colours(ColourDepth::COLOURS_16, b.pair);
    std::vector<std::string> parameters;
    const bool reset =
        first || (a.bold && !b.bold) || (a.blink && !b.blink) || (a.reverse && !b.reverse);
    if (reset) parameters.push_back("0");
    if (b.bold && (reset || !a.bold)) parameters.push_back("1");
    if (b.blink && (reset || !a.blink)) parameters.push_back("5");
    if (b.reverse && (reset || !a.reverse)) parameters.push_back("7");
    const auto colour = [](int base, int bright_base, int c) {
        return std::to_string(c < 8 ? base + c : bright_base + c - 8);
    };
    if (reset || pa.foreground != pb.foreground)
        parameters.push_back(colour(30, 90, pb.foreground));
    if (reset || pa.background != pb.background)
        parameters.push_back(colour(40, 100, pb.background));
    std::size_t bytes = 3;  // ESC [ ... m
    for (std::size_t i = 0; i < parameters.size(); ++i)
        bytes += parameters[i].size() + (i > 0 ? 1 : 0);
    return bytes;
}

// What the cells that differ need: per run of them on a row, one cursor move,
// then each cell's glyph in UTF-8 and a colour change where its look differs
// from the one before it (the first of a run always sets its own).
std::size_t changed_cells_bytes(const Page& before, const Page& after) {
    std::size_t bytes = 0;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        bool in_run = false;
        std::uint8_t last = 0;
        for (int col = 0; col < SCREEN_COLUMNS; ++col) {
            const std::size_t at = static_cast<std::size_t>(row * SCREEN_COLUMNS + col) * 2;
            if (before[at] == after[at] && before[at + 1] == after[at + 1]) {
                in_run = false;
                continue;
            }
            if (!in_run) {
                bytes += std::string("\x1b[" + std::to_string(row + 1) + ";" +
                                     std::to_string(col + 1) + "H")
                             .size();
            }
            bytes += colour_change_bytes(last, after[at + 1], !in_run);
            std::string glyph;
            append_utf8(glyph, cp437_to_unicode(after[at]));
            bytes += glyph.size();
            last = after[at + 1];
            in_run = true;
        }
    }
    return bytes;
}

std::size_t take_output() {
    return pty.take_output(50);
}

std::size_t bytes_for(const char* key, std::size_t* floor = nullptr) {
    // The list waits for the key: its screen stands still until it comes.
    const Page before = page_now();
    [[maybe_unused]] const ssize_t written =
        write(pty.master_fd, key, std::char_traits<char>::length(key));
    const std::size_t sent = take_output();
    if (floor) *floor = changed_cells_bytes(before, page_now());
    return sent;
}

std::size_t median(std::vector<std::size_t> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void report(const char* what, const std::vector<std::size_t>& bytes, std::size_t goal) {
    const std::size_t middle = median(bytes);
    const std::size_t most = bytes.empty() ? 0 : *std::max_element(bytes.begin(), bytes.end());
    std::printf("%-44s median %5zu bytes, most %5zu  (goal < %zu: %s)\n", what, middle, most, goal,
                most < goal ? "met" : "MISSED");
}

}  // namespace

int main() {
    if (!pty.open("bytes_bench")) return 1;
    std::unique_ptr<TerminalBackend>& terminal = pty.terminal;
    set_backend(terminal.get());

    // Texts as the preview shows them: a path, its date and its size.
    std::vector<std::string> texts;
    for (int i = 0; i < ITEMS; ++i) {
        char text[80];
        std::snprintf(text, sizeof text, "C:\\PROJECTS\\REPORTS\\R%04d.TXT 06-14-124 12:00 %d", i,
                      1000 + 37 * i);
        texts.emplace_back(text);
    }
    std::vector<PickItem> items;
    for (std::string& text : texts)
        items.push_back(PickItem{text.data(), 0});

    PickListSpec spec{};
    spec.top = LIST_TOP;
    spec.left = 0;
    spec.items = items.data();
    spec.count = ITEMS;
    spec.rows = LIST_ROWS;
    spec.foreground = 14;
    spec.background = 1;
    spec.mark_foreground = 14;
    spec.mark_style = PICK_CHECK_MARK_LEFT;
    spec.frame_style = FRAME_DOUBLE;
    spec.title = " Choose Files to COPY! Enter to Select, F1 to accept choice ";
    spec.title_position = 0;
    spec.accept_key = ACCEPT_KEY;
    run_state.in_pick_list = 1;

    std::vector<std::size_t> inside;
    std::vector<std::size_t> inside_floor;
    std::vector<std::size_t> at_bottom;
    std::vector<std::size_t> at_top;
    std::size_t first_screen = 0;
    std::thread typist([&] {
        first_screen = take_output();
        for (int move = 0; move < INSIDE_MOVES; ++move) {
            std::size_t floor = 0;
            inside.push_back(bytes_for(DOWN, &floor));
            inside_floor.push_back(floor);
        }
        for (int move = 0; move < BOTTOM_MOVES; ++move)
            at_bottom.push_back(bytes_for(DOWN));
        for (int move = 0; move < INSIDE_MOVES; ++move)
            bytes_for(UP);
        for (int move = 0; move < BOTTOM_MOVES; ++move)
            at_top.push_back(bytes_for(UP));
        bytes_for(F1);
    });
    pick_list(spec);
    typist.join();
    set_backend(nullptr);
    terminal.reset();

    std::printf("%-44s %12zu bytes\n", "the list drawn", first_screen);
    report("one Down at the bottom row (scrolls a line)", at_bottom, SCROLL_GOAL);
    report("one Up at the top row (scrolls a line)", at_top, SCROLL_GOAL);
    double worst = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside_floor[i] > 0)
            worst = std::max(worst, static_cast<double>(inside[i]) / inside_floor[i]);
    }
    std::printf(
        "%-44s median %5zu bytes, most %5zu; the changed cells need %zu (median): "
        "at most %.2f times (goal %.2f: %s)\n",
        "one highlight move inside the list", median(inside),
        inside.empty() ? 0 : *std::max_element(inside.begin(), inside.end()), median(inside_floor),
        worst, MOVE_GOAL, worst <= MOVE_GOAL ? "met" : "MISSED");
    return 0;
}
