#include "platform/terminal/terminal_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/cp437.h"
#include "platform/base/screen_chars.h"
#include "platform/terminal/terminal_signals.h"

namespace {

constexpr int UNKNOWN = -1;
constexpr const char* SIZE_NOTICE = "DISKWRANGLER needs %d x %d, has %d x %d. Ctrl-C quits.";
// Rough byte costs, to choose between a scroll and the plain diff: a region
// scroll (set the region, move, scroll, set it back), a cursor move, a cell.
constexpr int SCROLL_COST = 26;
constexpr int MOVE_COST = 6;
constexpr int WIDEST_REWRITTEN_GAP = 3;

// What the diff would send to bring those rows of shown to the model.
int diff_cost(const std::uint8_t* cells, const std::array<int, PAGE_CELLS>& shown, int top,
              int bottom) {
    int cost = 0;
    for (int row = top; row <= bottom; ++row) {
        int last_changed = -SCREEN_COLUMNS;
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const int cell = row * SCREEN_COLUMNS + column;
            if (shown[cell] == (cells[cell * 2] | cells[cell * 2 + 1] << 8)) continue;
            const int gap = column - last_changed - 1;
            cost += gap > WIDEST_REWRITTEN_GAP ? MOVE_COST + 1 : gap + 1;
            last_changed = column;
        }
    }
    return cost;
}

}  // namespace

TerminalWriter::TerminalWriter(int out_fd, const TerminalLooks& looks)
    : out_fd_(out_fd),
      looks_(looks),
      look_(UNKNOWN),
      at_row_(UNKNOWN),
      at_column_(UNKNOWN),
      cursor_shown_(UNKNOWN) {
    shown_.fill(UNKNOWN);
}

bool TerminalWriter::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    repaint_all_ = true;
    if (rows_ < SCREEN_ROWS || columns_ < SCREEN_COLUMNS) {
        show_size_notice();
        return false;
    }
    too_small_ = false;
    return true;
}

void TerminalWriter::take_terminal() {
    put_capability(out_, looks_.enter_alternate_screen);
    put_capability(out_, looks_.enable_line_drawing);
    normal_look();
}

// The restore on stopping left the attributes off and the cursor shown.
void TerminalWriter::take_terminal_again() {
    put_capability(out_, looks_.enter_alternate_screen);
    // What ran meanwhile may have chosen other character sets.
    put_capability(out_, looks_.enable_line_drawing);
    look_ = UNKNOWN;
    normal_look();
    at_row_ = at_column_ = UNKNOWN;
    cursor_shown_ = 1;
}

void TerminalWriter::bell() {
    if (dead_) return;
    put_capability(out_, looks_.bell);
    write_out();
}

void TerminalWriter::leave(std::string_view leaving) {
    if (dead_) return;
    write_out();
    // They restore: they go out even when a handler has already given it back.
    write_bytes(leaving.data(), leaving.size(), false);
}

void TerminalWriter::paint_frame(const Frame& frame) {
    if (too_small_ || dead_) return;
    frame_ = &frame;
    const std::uint8_t* cells = frame.cells.data();
    const bool cursor_on = frame.cursor_on;
    if (!cursor_on) show_cursor(false);
    if (frame.bright != shown_bright_) repaint_all_ = true;
    const bool corner_scrolls =
        looks_.bottom_right_scrolls && rows_ == SCREEN_ROWS && columns_ == SCREEN_COLUMNS;
    if (repaint_all_) {
        start_repaint();
    } else {
        for (const ScrollHint& hint : frame.scrolls)
            scroll_if_cheaper(hint, corner_scrolls);
    }
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const int offset = video_offset(0, row, column);
            const std::uint8_t character = cells[offset];
            const std::uint8_t attribute = cells[offset + 1];
            const int cell = character | attribute << 8;
            const int at = row * SCREEN_COLUMNS + column;
            int& shown = shown_[at];
            const PlaneEntry& plane = frame.plane[static_cast<std::size_t>(at)];
            PlaneEntry& shown_plane = shown_plane_[static_cast<std::size_t>(at)];
            if (shown == cell && shown_plane == plane) continue;
            // Writing there would scroll the whole screen up a line.
            if (corner_scrolls && row == SCREEN_LAST_ROW && column == SCREEN_LAST_COLUMN) {
                shown = cell;
                shown_plane = plane;
                draw_corner(cells);
                continue;
            }
            // A wide character the terminal shows here goes whole when half
            // of it is written over: its other half is drawn again.
            const bool was_tail = shown_plane.tail();
            if (!shown_plane.empty() && !was_tail && column < SCREEN_LAST_COLUMN)
                shown_[at + 1] = UNKNOWN;
            if (!plane.empty()) {
                if (was_tail && column > 0 && !plane.tail()) draw_plane_cell(row, column - 1);
                draw_plane_cell(row, column);
                if (wide_head(at)) ++column;
                continue;
            }
            if (was_tail && column > 0) draw_plane_cell(row, column - 1);
            shown = cell;
            shown_plane = plane;
            const Glyph& glyph = looks_.glyphs[character];
            if (!rewrite_gap(row, column)) move_to(row, column);
            set_look(attribute, glyph.acs);
            if (character == BLANK_CHARACTER && erase_blanks(row, column, attribute)) {
                column += erased_ - 1;
                continue;
            }
            out_.append(glyph.bytes.data(), glyph.length);
            // At the last column the terminal may wrap or wait to: no longer known.
            if (++at_column_ >= columns_) at_row_ = at_column_ = UNKNOWN;
        }
    }
    if (cursor_on) move_to(frame.cursor_row, frame.cursor_column);
    if (cursor_on) show_cursor(true);
    write_out();
}

// A cell whose plane entry heads a wide character with its tail beside it.
bool TerminalWriter::wide_head(int cell) const {
    const PlaneEntry& entry = frame_->plane[static_cast<std::size_t>(cell)];
    return !entry.empty() && !entry.tail() && cell % SCREEN_COLUMNS < SCREEN_LAST_COLUMN &&
           frame_->plane[static_cast<std::size_t>(cell) + 1].tail();
}

// Draws one cell of the frame whatever it holds, with its plane entry: a
// character beyond the set as UTF-8, a wide one with its tail, a tail whose
// head is gone as a blank. The terminal's own idea of the width may differ
// from ours, so the next cell is always reached by a cursor move.
void TerminalWriter::draw_plane_cell(int row, int column) {
    const int at = row * SCREEN_COLUMNS + column;
    const std::uint8_t* cells = frame_->cells.data();
    const std::uint8_t character = cells[at * 2];
    const std::uint8_t attribute = cells[at * 2 + 1];
    const PlaneEntry& plane = frame_->plane[static_cast<std::size_t>(at)];
    shown_[at] = character | attribute << 8;
    shown_plane_[static_cast<std::size_t>(at)] = plane;
    if (plane.tail() && column > 0 && wide_head(at - 1)) {
        draw_plane_cell(row, column - 1);
        return;
    }
    move_to(row, column);
    if (plane.empty()) {
        const Glyph& glyph = looks_.glyphs[character];
        set_look(attribute, glyph.acs);
        out_.append(glyph.bytes.data(), glyph.length);
    } else if (plane.tail() || (!wide_head(at) && unicode_columns(plane.codes[0]) == 2)) {
        // Half a wide character with no other half: a blank.
        set_look(attribute, false);
        out_ += ' ';
    } else {
        set_look(attribute, false);
        if (wide_head(at)) {
            // Some terminals keep the colours the right half's cell had: a
            // blank in the character's own first makes them its colours.
            move_to(row, column + 1);
            out_ += ' ';
            at_row_ = at_column_ = UNKNOWN;
            move_to(row, column);
        }
        for (const char32_t code : plane.codes) {
            if (code != 0) append_utf8(out_, code);
        }
        if (wide_head(at)) {
            shown_[at + 1] = cells[at * 2 + 2] | cells[at * 2 + 3] << 8;
            shown_plane_[static_cast<std::size_t>(at) + 1] =
                frame_->plane[static_cast<std::size_t>(at) + 1];
        }
    }
    at_row_ = at_column_ = UNKNOWN;
}

void TerminalWriter::start_repaint() {
    const std::uint8_t* cells = frame_->cells.data();
    repaint_all_ = false;
    shown_bright_ = frame_->bright;
    // Clear to the commonest blank, so those cells cost nothing: possible where the
    // terminal clears in the current background colour, or where there is none,
    // and only where the 80 x 25 screen is the whole terminal: the rest of a
    // larger one keeps the terminal's own colours.
    const bool exact_size = rows_ == SCREEN_ROWS && columns_ == SCREEN_COLUMNS;
    std::array<int, 256> blanks{};
    for (int cell = 0; cell < PAGE_CELLS; ++cell) {
        if (cells[cell * 2] == BLANK_CHARACTER) ++blanks[cells[cell * 2 + 1]];
    }
    int fill = UNKNOWN;
    for (int attribute = 0; attribute < 256 && exact_size; ++attribute) {
        const TerminalLook look =
            terminal_look(static_cast<std::uint8_t>(attribute), shown_bright_, looks_.depth);
        const bool clears_to = !look.reverse && !look.blink &&
                               (looks_.depth == ColourDepth::MONO || looks_.back_colour_erase);
        if (clears_to && blanks[attribute] > 0 && (fill < 0 || blanks[attribute] > blanks[fill]))
            fill = attribute;
    }
    if (fill >= 0) {
        set_look(static_cast<std::uint8_t>(fill), false);
    } else {
        normal_look();
    }
    if (looks_.clear != nullptr) {
        put_capability(out_, looks_.clear);
        at_row_ = at_column_ = 0;
    }
    shown_.fill(fill >= 0 && looks_.clear != nullptr ? BLANK_CHARACTER | fill << 8 : UNKNOWN);
    shown_plane_.fill(PlaneEntry{});
}

// A region scroll moves whole rows, so the columns beside the hint's move too;
// the diff that follows mends them, and the scroll is made only when it and
// that mending cost less than the diff alone.
void TerminalWriter::scroll_if_cheaper(const ScrollHint& hint, bool corner_scrolls) {
    const int lines = std::abs(hint.lines);
    const int top = hint.top;
    const int bottom = hint.bottom;
    const bool by_lines = looks_.delete_line != nullptr && looks_.insert_line != nullptr;
    const bool by_region = looks_.scroll_region != nullptr && looks_.scroll_forward != nullptr &&
                           looks_.scroll_reverse != nullptr;
    if ((!by_lines && !by_region) || lines == 0 || top < 0 || bottom > SCREEN_LAST_ROW ||
        bottom - top + 1 <= lines) {
        return;
    }
    // The corner cell is never written there, so what it holds must not move.
    if (corner_scrolls && bottom == SCREEN_LAST_ROW) return;
    const int first = top * SCREEN_COLUMNS;
    const int end = (bottom + 1) * SCREEN_COLUMNS;
    std::array<int, PAGE_CELLS> moved = shown_;
    const int shift = lines * SCREEN_COLUMNS;
    // Freed rows are cleared in the current background where the terminal
    // clears so, and only at the exact width: wider, the rest keeps its colours.
    const int fill = columns_ == SCREEN_COLUMNS &&
                             (looks_.depth == ColourDepth::MONO || looks_.back_colour_erase)
                         ? blank_fill(hint.lines > 0 ? bottom - lines + 1 : top,
                                      hint.lines > 0 ? bottom : top + lines - 1)
                         : UNKNOWN;
    const int freed = fill >= 0 ? BLANK_CHARACTER | fill << 8 : UNKNOWN;
    std::array<PlaneEntry, PAGE_CELLS> moved_plane = shown_plane_;
    if (hint.lines > 0) {
        std::copy(moved.begin() + first + shift, moved.begin() + end, moved.begin() + first);
        std::fill(moved.begin() + end - shift, moved.begin() + end, freed);
        std::copy(moved_plane.begin() + first + shift, moved_plane.begin() + end,
                  moved_plane.begin() + first);
        std::fill(moved_plane.begin() + end - shift, moved_plane.begin() + end, PlaneEntry{});
    } else {
        std::copy_backward(moved.begin() + first, moved.begin() + end - shift, moved.begin() + end);
        std::fill(moved.begin() + first, moved.begin() + first + shift, freed);
        std::copy_backward(moved_plane.begin() + first, moved_plane.begin() + end - shift,
                           moved_plane.begin() + end);
        std::fill(moved_plane.begin() + first, moved_plane.begin() + first + shift, PlaneEntry{});
    }
    const std::uint8_t* cells = frame_->cells.data();
    if (diff_cost(cells, moved, top, bottom) + SCROLL_COST >= diff_cost(cells, shown_, top, bottom))
        return;

    if (fill >= 0) {
        set_look(static_cast<std::uint8_t>(fill), false);
    } else {
        normal_look();
    }
    if (by_lines) {
        // Lines deleted at one end of the rows and as many inserted at the
        // other: the rows below move away and back, whole.
        const int delete_at = hint.lines > 0 ? top : bottom - lines + 1;
        const int insert_at = hint.lines > 0 ? bottom - lines + 1 : top;
        move_to(delete_at, 0);
        for (int line = 0; line < lines; ++line)
            put_capability(out_, looks_.delete_line);
        at_row_ = at_column_ = UNKNOWN;  // terminals differ on where it leaves the cursor
        move_to(insert_at, 0);
        for (int line = 0; line < lines; ++line)
            put_capability(out_, looks_.insert_line);
    } else {
        put_capability(out_, terminfo_format(looks_.scroll_region, top, bottom).c_str());
        at_row_ = at_column_ = UNKNOWN;  // setting a region may move the cursor anywhere
        move_to(hint.lines > 0 ? bottom : top, 0);
        for (int line = 0; line < lines; ++line)
            put_capability(out_, hint.lines > 0 ? looks_.scroll_forward : looks_.scroll_reverse);
        put_capability(out_, terminfo_format(looks_.scroll_region, 0, rows_ - 1).c_str());
    }
    at_row_ = at_column_ = UNKNOWN;
    std::copy(moved.begin() + first, moved.begin() + end, shown_.begin() + first);
    std::copy(moved_plane.begin() + first, moved_plane.begin() + end, shown_plane_.begin() + first);
}

// The commonest attribute of the model's blanks in those rows that a clear can
// give; UNKNOWN when none can.
int TerminalWriter::blank_fill(int top, int bottom) const {
    const std::uint8_t* cells = frame_->cells.data();
    std::array<int, 256> blanks{};
    for (int cell = top * SCREEN_COLUMNS; cell < (bottom + 1) * SCREEN_COLUMNS; ++cell) {
        if (cells[cell * 2] == BLANK_CHARACTER) ++blanks[cells[cell * 2 + 1]];
    }
    int fill = UNKNOWN;
    for (int attribute = 0; attribute < 256; ++attribute) {
        const TerminalLook look =
            terminal_look(static_cast<std::uint8_t>(attribute), shown_bright_, looks_.depth);
        if (!look.reverse && !look.blink && blanks[attribute] > 0 &&
            (fill < 0 || blanks[attribute] > blanks[fill]))
            fill = attribute;
    }
    return fill;
}

// A few unchanged cells between two changed ones cost less written again than
// skipped with a cursor move, when they need no change of look.
bool TerminalWriter::rewrite_gap(int row, int column) {
    if (row != at_row_ || column <= at_column_ || column - at_column_ > WIDEST_REWRITTEN_GAP)
        return false;
    const std::uint8_t* cells = frame_->cells.data();
    std::string gap;
    for (int at = at_column_; at < column; ++at) {
        const int offset = video_offset(0, row, at);
        const std::uint8_t character = cells[offset];
        const std::uint8_t attribute = cells[offset + 1];
        const Glyph& glyph = looks_.glyphs[character];
        const int key = attribute | (glyph.acs ? 1 << 8 : 0) | (shown_bright_ ? 1 << 9 : 0);
        if (key != look_ || shown_[row * SCREEN_COLUMNS + at] != (character | attribute << 8))
            return false;
        const auto cell = static_cast<std::size_t>(row * SCREEN_COLUMNS + at);
        if (!frame_->plane[cell].empty() || !shown_plane_[cell].empty()) return false;
        gap.append(glyph.bytes.data(), glyph.length);
    }
    const std::string across = terminfo_format(looks_.column_address, column);
    if (across.empty() || gap.size() >= across.size()) return false;
    out_ += gap;
    at_column_ = column;
    return true;
}

// A run of changed blanks in one look is erased in a few bytes where the
// terminal erases in the current background; the cursor stays where it is.
// Pre: the cursor is at the cell and the look is the blank's.
bool TerminalWriter::erase_blanks(int row, int column, std::uint8_t attribute) {
    constexpr int SHORTEST_RUN = 6;
    if (looks_.erase_characters == nullptr ||
        (looks_.depth != ColourDepth::MONO && !looks_.back_colour_erase) || shown_look_.reverse ||
        shown_look_.blink) {
        return false;
    }
    const std::uint8_t* cells = frame_->cells.data();
    const int blank = BLANK_CHARACTER | attribute << 8;
    int end = column + 1;
    int changed = 1;
    while (end < SCREEN_COLUMNS) {
        const int offset = video_offset(0, row, end);
        if ((cells[offset] | cells[offset + 1] << 8) != blank) break;
        if (shown_[row * SCREEN_COLUMNS + end] != blank) ++changed;
        ++end;
    }
    if (changed < SHORTEST_RUN) return false;
    put_capability(out_, terminfo_format(looks_.erase_characters, end - column).c_str());
    // Half of a wide character erased takes its other half with it.
    if (shown_plane_[static_cast<std::size_t>(row * SCREEN_COLUMNS + column)].tail() && column > 0)
        shown_[row * SCREEN_COLUMNS + column - 1] = UNKNOWN;
    std::fill(shown_.begin() + row * SCREEN_COLUMNS + column,
              shown_.begin() + row * SCREEN_COLUMNS + end, blank);
    std::fill(shown_plane_.begin() + row * SCREEN_COLUMNS + column,
              shown_plane_.begin() + row * SCREEN_COLUMNS + end, PlaneEntry{});
    erased_ = end - column;
    return true;
}

// Where writing the last cell would scroll the terminal, its glyph is written
// a column to the left and pushed into the corner by inserting a cell there,
// which then gets its own glyph; without a way to insert, the corner stays
// unwritten.
void TerminalWriter::draw_corner(const std::uint8_t* cells) {
    const std::string insert = looks_.insert_character != nullptr
                                   ? looks_.insert_character
                                   : terminfo_format(looks_.insert_characters, 1);
    if (insert.empty()) return;
    const int before = video_offset(0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN - 1);
    const int corner = video_offset(0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN);
    for (const int offset : {corner, before}) {
        const Glyph& glyph = looks_.glyphs[cells[offset]];
        move_to(SCREEN_LAST_ROW, SCREEN_LAST_COLUMN - 1);
        set_look(cells[offset + 1], glyph.acs);
        if (offset == before) put_capability(out_, insert.c_str());
        out_.append(glyph.bytes.data(), glyph.length);
        at_column_ = SCREEN_LAST_COLUMN;
    }
    shown_[PAGE_CELLS - 2] = cells[before] | cells[before + 1] << 8;
}

void TerminalWriter::show_size_notice() {
    too_small_ = true;
    repaint_all_ = true;
    shown_.fill(UNKNOWN);
    if (dead_) return;
    show_cursor(false);
    normal_look();
    put_capability(out_, looks_.clear);
    char notice[128];
    const int length = std::snprintf(notice, sizeof notice, SIZE_NOTICE, SCREEN_COLUMNS,
                                     SCREEN_ROWS, columns_, rows_);
    out_.append(notice, static_cast<std::size_t>(std::clamp(length, 0, columns_)));
    at_row_ = at_column_ = UNKNOWN;
    write_out();
}

void TerminalWriter::move_to(int row, int column) {
    if (row == at_row_ && column == at_column_) return;
    std::string move = terminfo_format(looks_.cursor_address, row, column);
    if (row == at_row_) {
        const std::string across = terminfo_format(looks_.column_address, column);
        if (!across.empty() && (move.empty() || across.size() < move.size())) move = across;
    }
    if (move.empty()) {
        // The library could fill in neither address: the cursor stays where it was.
        at_row_ = at_column_ = UNKNOWN;
        return;
    }
    put_capability(out_, move.c_str());
    at_row_ = row;
    at_column_ = column;
}

// The terminal's own colours, no attributes: what it had before we came.
void TerminalWriter::normal_look() {
    put_capability(out_, looks_.attributes_off);
    if (looks_.depth != ColourDepth::MONO) put_capability(out_, looks_.original_pair);
    look_ = UNKNOWN;
    shown_look_ = TerminalLook{};
    shown_acs_ = false;
}

// Only what changed is sent; a mode turned off takes sgr0 and all again, as
// terminals have no common way to turn one off alone.
void TerminalWriter::set_look(std::uint8_t attribute, bool acs) {
    const int key = attribute | (acs ? 1 << 8 : 0) | (shown_bright_ ? 1 << 9 : 0);
    if (key == look_) return;
    const TerminalLook look = terminal_look(attribute, shown_bright_, looks_.depth);
    const bool fresh = look_ == UNKNOWN;
    const bool modes_off = fresh || (shown_look_.bold && !look.bold) ||
                           (shown_look_.blink && !look.blink) ||
                           (shown_look_.reverse && !look.reverse);
    const bool colours_change = modes_off || shown_look_.pair != look.pair;
    if (modes_off) {
        if (shown_acs_ || fresh) put_capability(out_, looks_.acs_off);
        put_capability(out_, looks_.attributes_off);
        shown_look_ = TerminalLook{};
        shown_acs_ = false;
    }
    if (look.bold && !shown_look_.bold) put_capability(out_, looks_.bold);
    if (look.blink && !shown_look_.blink) put_capability(out_, looks_.blink);
    if (look.reverse && !shown_look_.reverse) put_capability(out_, looks_.reverse);
    if (looks_.depth != ColourDepth::MONO && colours_change) {
        const PairColours colours = pair_colours(looks_.depth, look.pair);
        const auto sent = [&](int colour) {
            if (looks_.direct_colour) return direct_colour_value(colour);
            return looks_.pc_colour_order ? pc_order_colour(colour) : colour;
        };
        const int foreground = sent(colours.foreground);
        const int background = sent(colours.background);
        put_merged_sgr(out_, terminfo_format(looks_.foreground, foreground),
                       terminfo_format(looks_.background, background));
    }
    if (acs != shown_acs_) put_capability(out_, acs ? looks_.acs_on : looks_.acs_off);
    shown_look_ = look;
    shown_acs_ = acs;
    look_ = key;
}

void TerminalWriter::show_cursor(bool on) {
    if (cursor_shown_ == (on ? 1 : 0) || dead_) return;
    put_capability(out_, on ? looks_.cursor_normal : looks_.cursor_invisible);
    cursor_shown_ = on ? 1 : 0;
}

void TerminalWriter::write_out() {
    // While the terminal is given back (a stop, a crash) nothing goes out: a
    // frame's bytes would land on the user's own screen. Taking it again
    // repaints everything.
    if (!dead_ && !out_.empty() && signal_output_begin()) {
        write_bytes(out_.data(), out_.size(), true);
        signal_output_end();
    }
    out_.clear();
}

void TerminalWriter::write_bytes(const char* data, std::size_t left, bool until_given_back) {
    while (left > 0 && !dead_ && !(until_given_back && signal_output_given_back())) {
        const ssize_t written = write(out_fd_, data, left);
        if (written > 0) {
            data += written;
            left -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd output{out_fd_, POLLOUT, 0};
            poll(&output, 1, 100);
        } else {
            dead_ = true;  // it went away: the input side ends the program
        }
    }
}
