#pragma once
// The diff-and-scroll writer: brings what the terminal shows to a frame of
// page 0 in few bytes (only changed cells, scrolls where they cost less, runs
// of blanks erased, the look changed only where it differs) and is the one
// writer of the terminal's bytes. Pre: one thread at a time; the session's
// lock sees to it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/video_memory.h"
#include "platform/terminal/terminal_looks.h"

// Page 0 and the cursor as they were at one moment, with the scrolls that led
// there: what a paint shows, whichever thread makes it.
struct Frame {
    std::array<std::uint8_t, PAGE_CELLS * 2> cells{};
    std::array<PlaneEntry, PAGE_CELLS> plane{};
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_on = false;
    bool bright = false;
    std::vector<ScrollHint> scrolls;
};

class TerminalWriter {
  public:
    // Pre: looks is loaded and outlives the writer.
    TerminalWriter(int out_fd, const TerminalLooks& looks);

    // The terminal is now rows x columns; the next frame repaints it all. A
    // terminal too small gets the notice; false then.
    bool resize(int rows, int columns);
    bool too_small() const { return too_small_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // The alternate screen and the terminal's own look.
    void take_terminal();
    // The same after a stop: where the cursor is and what look is set are no
    // longer known.
    void take_terminal_again();
    void paint_frame(const Frame& frame);
    void bell();
    // What is waiting, then leaving (the restore), unless it went away.
    void leave(std::string_view leaving);

    // Sends what was put together. A stop never cuts it: it waits for its end.
    void write_out();

  private:
    void start_repaint();
    void scroll_if_cheaper(const ScrollHint& hint, bool corner_scrolls);
    int blank_fill(int top, int bottom) const;
    bool rewrite_gap(int row, int column);
    bool erase_blanks(int row, int column, std::uint8_t attribute);
    void draw_corner(const std::uint8_t* cells);
    bool wide_head(int cell) const;
    void draw_plane_cell(int row, int column);
    void show_size_notice();
    void move_to(int row, int column);
    void set_look(std::uint8_t attribute, bool acs);
    void normal_look();
    void show_cursor(bool on);
    void write_bytes(const char* data, std::size_t length, bool until_given_back);

    int out_fd_;
    const TerminalLooks& looks_;

    // What it shows. A cell is character | attribute << 8, or UNKNOWN.
    std::array<int, PAGE_CELLS> shown_;
    // The characters beyond the screen set it shows, beside shown_.
    std::array<PlaneEntry, PAGE_CELLS> shown_plane_{};
    bool shown_bright_ = false;
    bool repaint_all_ = true;
    int look_;  // attribute | acs << 8 | bright << 9 last set, or UNKNOWN
    TerminalLook shown_look_{};
    bool shown_acs_ = false;
    int at_row_;
    int at_column_;
    int cursor_shown_;
    int rows_ = 0;
    int columns_ = 0;
    bool too_small_ = false;
    bool dead_ = false;  // written to after it went away

    int erased_ = 0;                // cells the last erase_blanks covered
    const Frame* frame_ = nullptr;  // the one being painted

    std::string out_;
};
