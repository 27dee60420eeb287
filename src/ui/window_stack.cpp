/*
 * Keeps a stack of text windows, each holding the screen cells it covers, and writes text into the
 * top one. window_open saves the cells before drawing and links the window above top_window;
 * window_close swaps them back, first peeling off whatever stands above and then replacing it.
 * Text is split by next_segment or fit_end and written by put_unit, which advances the window's
 * cursor. That cursor is relative to the interior, while the writing happens at the hardware
 * cursor, so window_goto must place it first; the caller's cursor is put back afterwards.
 */
#include "ui/window_stack.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/module_state.h"
#include "platform/host/heap.h"
#include "screen/cursor.h"
#include "screen/popup_box.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"

Window* top_window = nullptr;
Window* message_window = nullptr;
// Nonzero breaks text at spaces and carries on below; zero cuts it at the right edge.
int window_word_wrap = 1;

namespace {

// A frame's characters, in the order of its parts.
enum FramePart { TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, HORIZONTAL, VERTICAL };
constexpr int DOUBLE_LINES[6] = {201, 187, 200, 188, 205, 186};
constexpr int SINGLE_LINES[6] = {218, 191, 192, 217, 196, 179};

bool window_stack_fresh() {
    return top_window == nullptr && message_window == nullptr && window_word_wrap == 1;
}
ModuleRecords records("ui/window_stack", "records top_window message_window window_word_wrap",
                      window_stack_reset, window_stack_fresh);

constexpr int TAB_WIDTH = 8;

// window_open stores the frame style only when it is above 0, so a negative style also counts as
// no border here.
int border_of(const Window* w) {
    return w->frame != 0 ? 1 : 0;
}
int first_row(const Window* w) {
    return w->top + border_of(w);
}
int first_col(const Window* w) {
    return w->left + border_of(w);
}
int interior_width(const Window* w) {
    return w->last_col - first_col(w) + 1;
}
int bottom_of(const Window* w) {
    return w->top + w->height - 1;
}
int right_of(const Window* w) {
    return w->left + w->width - 1;
}

// Restores the hardware cursor on every way out of a scope. Writers must bring the window's own
// cursor up to date before the keeper is destroyed, since the hardware position is lost then.
struct CursorKeeper {
    int row = 0, column = 0;
    CursorKeeper() { get_cursor(row, column); }
    ~CursorKeeper() { set_cursor(row, column); }
};

int hardware_column() {
    int row = 0, column = 0;
    get_cursor(row, column);
    return column;
}

// Cut to the window's width: what lies outside the window is not in its
// saved rectangle, so closing it could not put that back.
void write_centred(const Window* w, int row, const char* text, int foreground, int background) {
    // An empty title or footer returns here, which leaves the frame line unbroken.
    if (!text || !*text || w->width <= 0) return;
    const std::string_view whole(text);
    const std::string shown(whole.substr(0, screen_fit(whole, w->width)));
    // Counted in screen columns, not bytes. In a window 45 wide, a 10-column title starts (45 -
    // 10) / 2 = 17 columns from the left edge.
    const int length = screen_columns(shown);
    put_string_at(row, w->left + (w->width - length) / 2, foreground, background, shown.c_str());
}

// One line's worth of text from p: where it breaks and whether it is the last.
struct Segment {
    const char* end;
    bool last;
    bool nothing;  // a word that must go to the next line whole
};

// Where a line of at most columns that starts at p ends: never inside a unit.
const char* fit_end(const char* p, const char* text_end, int columns) {
    return p + screen_fit(std::string_view(p, static_cast<std::size_t>(text_end - p)), columns);
}

// Writes the unit at p and moves past it, the window's cursor with it.
void put_unit(Window* w, const char*& p, const char* text_end) {
    const ScreenUnit unit =
        screen_unit(std::string_view(p, static_cast<std::size_t>(text_end - p)), 0);
    w->cursor_col += put_unit_advance(unit, w->fill_fg, w->fill_bg);
    p += unit.bytes;
}

// A space never stands inside a unit, so the search back for one may go byte
// by byte.
Segment next_segment(const char* p, const char* text_end, int width, int indent) {
    // With "hello world", width 8 and no indent, the fit ends before the 'r' and the search steps
    // back to the space at index 5, so the line is "hello" and the caller skips the space. At
    // width 5 the fit already ends on that space and nothing is given up.
    const char* brk = fit_end(p, text_end, width - indent);
    // Test the end before the space, so nothing past the text is read.
    while (brk < text_end && brk > p && *brk != ' ')
        --brk;
    // No space to break at. Behind an indent the word is sent whole to the next line, where it may
    // fit; at column 0 a fresh line would not help, so it is cut at the width.
    if (brk <= p && p < text_end) {
        if (indent != 0) return {p, false, true};
        brk = fit_end(p, text_end, width);
    }
    if (brk >= text_end) return {text_end, true, false};
    return {brk, false, false};
}

// Columns already used on the current line. After a scroll the cursor stands at column 0, hence 0;
// otherwise the hardware cursor is the measure, so it must be in the window by now.
int segment_indent(Window* w) {
    return window_newline_scroll(w) ? 0 : hardware_column() - first_col(w);
}

void next_line(Window* w) {
    ++w->cursor_row;
    w->cursor_col = 0;
    window_goto(w->cursor_row, 0);  // refused below the interior: the next scroll test scrolls
}

// A text that ended exactly at the right edge leaves the cursor on the frame,
// where window_goto refuses it and the next text would go to the caller's
// cursor outside the window; it starts on the next line, as after a wrap.
void continue_after_edge(Window* w) {
    if (window_word_wrap && w->cursor_col >= interior_width(w)) next_line(w);
}

void put_text_wrapped(Window* w, const char* text) {
    const char* p = text;
    const char* end = text + std::strlen(text);
    const int width = interior_width(w);
    // A line without columns could take no text, and the loop would never reach the end.
    if (width <= 0) return;
    for (;;) {
        const Segment s = next_segment(p, end, width, segment_indent(w));
        while (!s.nothing && p < s.end)
            put_unit(w, p, end);
        if (s.last) {
            // Must happen before the caller's CursorKeeper moves the hardware cursor away, or the
            // next text would not continue here.
            window_sync_cursor(w);
            return;
        }
        next_line(w);
        // The space the line was broken at is swallowed; further spaces are kept and start the new
        // line.
        if (p < end && *p == ' ') ++p;
    }
}

void put_text_cut(Window* w, const char* text) {
    window_newline_scroll(w);
    // Columns left up to the right edge: in an interior 43 wide with the cursor at column 40,
    // three.
    const int room = interior_width(w) - w->cursor_col;
    const char* end = text + std::strlen(text);
    const char* cut = fit_end(text, end, room);
    for (const char* p = text; p < cut;)
        put_unit(w, p, cut);
}

// Writes one segment, letting control characters act. Returns how it ended.
enum class SegmentEnd { BREAK, LINE_FEED, TAB };

SegmentEnd put_control_segment(Window* w, const char*& p, const char* segment_end,
                               bool began_at_edge) {
    const int width = interior_width(w);
    for (; p < segment_end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20) {
            put_unit(w, p, segment_end);
            // put_unit has already moved past the whole unit, which may be several bytes; stepping
            // back one cancels the loop's own increment.
            --p;
        } else if (c == '\n') {
            ++p;
            next_line(w);
            return SegmentEnd::LINE_FEED;
        } else if (c == '\t') {
            ++p;
            // The next multiple of 8 beyond the cursor: column 10 goes to 16, and column 16 to 24.
            // The cells skipped are not written.
            const int stop = (w->cursor_col / TAB_WIDTH + 1) * TAB_WIDTH;
            if (stop > width - 1) {
                w->cursor_col = width;
            } else {
                w->cursor_col = stop;
                // The indent of the next segment is read from the hardware cursor, so that has to
                // move along with cursor_col.
                set_cursor(first_row(w) + w->cursor_row, first_col(w) + stop);
            }
            return SegmentEnd::TAB;
        } else if (c == '\b' && !began_at_edge) {
            cursor_left();
        }
    }
    return SegmentEnd::BREAK;
}

// The control-character writer: segments as in window_puts, but a line feed
// or a tab ends a segment where it stands.
void put_text_controls(Window* w, const char* text) {
    const char* p = text;
    const char* end = text + std::strlen(text);
    const int width = interior_width(w);
    if (width <= 0) return;
    for (;;) {
        const int indent = segment_indent(w);
        Segment s = window_word_wrap ? next_segment(p, end, width, indent)
                                     : Segment{fit_end(p, end, width - indent), false, false};
        // Without word wrap, a segment that reaches the end of the text is the last one; anything
        // shorter was cut at the edge.
        if (!window_word_wrap && s.end >= end) s = {end, true, false};
        const SegmentEnd how =
            s.nothing ? SegmentEnd::BREAK : put_control_segment(w, p, s.end, indent == 0);
        if (how == SegmentEnd::BREAK && s.last) break;
        if (p >= end) break;
        if (window_word_wrap) {
            if (how == SegmentEnd::BREAK) next_line(w);
            if (*p == ' ') ++p;
            if (p < end && (*p == '\t' || *p == '\n')) ++p;
        } else if (how == SegmentEnd::BREAK) {
            // Cut at the edge: the rest of this line is dropped up to its line feed.
            while (p < end && *p != '\n')
                ++p;
            if (p < end) {
                ++p;
                next_line(w);
            }
        }
    }
    window_sync_cursor(w);
}

// A swap row by row through a buffer on the stack: a close needs no memory,
// so one that runs out of it cannot leave a window standing on the screen.
void exchange_with_screen(Window* w) {
    std::uint8_t row[ROW_BUFFER_BYTES];
    const int right = right_of(w);
    // Bytes of one row of the window. The saved cells lie row after row, so row r starts at r *
    // row_bytes.
    const std::size_t row_bytes = screen_buffer_bytes(0, w->left, 0, right);
    if (row_bytes > sizeof row) {
        window_swap(w);
        return;
    }
    for (int r = 0; r < w->height; ++r) {
        ScreenBuffer saved = w->saved + static_cast<std::size_t>(r) * row_bytes;
        // The order matters: the screen row goes into the spare buffer first, then the saved row
        // is drawn, and only then may the saved row be overwritten.
        if (save_region(w->top + r, w->left, w->top + r, right, row) != 0) return;
        restore_region(w->top + r, w->left, w->top + r, right, saved);
        copy_saved_cells(saved, row, row_bytes);
    }
}

}  // namespace

void window_stack_reset() {
    top_window = nullptr;
    message_window = nullptr;
    window_word_wrap = 1;
}

Window* window_open(int top, int left, int rows, int cols, int fill_fg, int fill_bg, int frame,
                    int frame_fg, int frame_bg, const char* title, int title_fg, int title_bg,
                    const char* footer, int footer_fg, int footer_bg) {
    const CursorKeeper cursor;
    // rows and cols count the interior; a frame adds one cell on each side. With top 7, left 17, 6
    // rows, 43 columns and a frame, height is 8 and width 45, last_row is 13 and last_col 60, and
    // the frame itself reaches row 14 and column 61.
    const int border = frame > 0 ? 1 : 0;
    const int height = rows + 2 * border;
    const int width = cols + 2 * border;

    auto* w = static_cast<Window*>(heap_alloc(sizeof(Window)));
    if (!w) return nullptr;
    std::memset(w, 0, sizeof(Window));
    const std::size_t saved_bytes =
        screen_buffer_bytes(top, left, top + height - 1, left + width - 1);
    w->saved = static_cast<ScreenBuffer>(heap_alloc(saved_bytes));
    if (!w->saved) {
        // Both allocations come before any drawing or linking, so a failure leaves the screen and
        // the stack as they were.
        heap_free(w);
        return nullptr;
    }
    std::memset(w->saved, 0, saved_bytes);

    w->top = top;
    w->left = left;
    w->height = height;
    w->width = width;
    w->last_row = top + height - 1 - border;
    w->last_col = left + width - 1 - border;
    w->fill_fg = fill_fg;
    w->fill_bg = fill_bg;
    if (border) {
        w->frame = frame;
        w->frame_fg = frame_fg;
        w->frame_bg = frame_bg;
        w->title_fg = title_fg;
        w->title_bg = title_bg;
        w->footer_fg = footer_fg;
        w->footer_bg = footer_bg;
        // Only the pointers are kept, so the strings must live as long as anything reads them
        // through the window.
        w->title = title;
        w->footer = footer;
    }

    w->below = top_window;
    if (top_window) top_window->above = w;
    top_window = w;

    // Must come before the fill and the frame are drawn, or closing would bring back the window's
    // own picture.
    save_region(top, left, bottom_of(w), right_of(w), w->saved);
    scroll_window(0, fill_fg, fill_bg, top, left, bottom_of(w), right_of(w), 0);
    if (border) {
        draw_box_frame(top, left, bottom_of(w), right_of(w), frame_fg, frame_bg, frame == 2);
        write_centred(w, top, title, title_fg, title_bg);
        write_centred(w, bottom_of(w), footer, footer_fg, footer_bg);
    }
    return w;
}

Window* window_open(const WindowSpec& spec) {
    const ColourPair frame = spec.frame_colours;
    return window_open(spec.top, spec.left, spec.rows, spec.cols, spec.fill.fg, spec.fill.bg,
                       spec.frame, frame.fg, frame.bg, spec.title, frame.fg, frame.bg, spec.footer,
                       frame.fg, frame.bg);
}

Window* window_open_boxed(int top, int left, int rows, int cols, int foreground, int background) {
    return window_open(top, left, rows, cols, foreground, background, 2, foreground, background, "",
                       foreground, background, "", foreground, background);
}

int window_close(Window* w) {
    // Fails with -1 for null and for a window that is not the top one yet has nothing above it.
    // Closing A under B and C swaps C, B and A off the screen, relinks the neighbours, then swaps
    // B and C back on. Each swap leaves the other picture in the saved buffer, which is why the
    // same call serves both ways.
    if (!w) return -1;
    const bool was_top = w == top_window;
    if (was_top) {
        exchange_with_screen(w);
    } else {
        if (!w->above) return -1;
        // Peel off everything above it, newest first, then the window itself.
        for (Window* v = top_window; v && v != w; v = v->below)
            exchange_with_screen(v);
        exchange_with_screen(w);
    }

    // Takes w out of the chain but leaves its own above pointer alone, because the loop that puts
    // the peeled windows back starts from it.
    if (w->below) {
        w->below->above = w->above;
        if (w->above) w->above->below = w->below;
    } else if (w->above) {
        w->above->below = nullptr;
    }
    // Put the peeled windows back, oldest first; each saves the changed screen.
    for (Window* v = w->above; v; v = v->above)
        exchange_with_screen(v);

    free_screen_buffer(w->saved);
    // When a lower window closes, the top stays the same; when the last window closes, this
    // becomes null.
    if (was_top) top_window = w->below;
    if (top_window) top_window->above = nullptr;
    heap_free(w);
    return 0;
}

int window_swap(Window* w) {
    return swap_region(w->top, w->left, bottom_of(w), right_of(w), w->saved);
}

int swap_region(int top, int left, int bottom, int right, ScreenBuffer buffer) {
    const std::size_t bytes = screen_buffer_bytes(top, left, bottom, right);
    auto* screen = static_cast<ScreenBuffer>(heap_alloc(bytes));
    // Without memory the screen and the buffer both stay untouched.
    if (!screen) return -1;
    save_region(top, left, bottom, right, screen);
    restore_region(top, left, bottom, right, buffer);
    // The buffer now holds what the screen showed, so a second call with the same arguments undoes
    // the first.
    copy_saved_cells(buffer, screen, bytes);
    heap_free(screen);
    return 0;
}

int window_goto(int row, int col) {
    Window* w = top_window;
    if (!w) return -1;
    // Positions count from the interior's first cell. With 6 rows and 43 columns, row 5 and column
    // 42 are the last accepted; beyond them the call returns -1 and moves neither cursor.
    if (row > w->last_row - first_row(w) || col > w->last_col - first_col(w)) return -1;
    w->cursor_row = row;
    w->cursor_col = col;
    set_cursor(first_row(w) + row, first_col(w) + col);
    return 0;
}

int window_sync_cursor(Window* w) {
    // The hardware cursor is taken to stand in the top window, so its position means nothing for
    // one further down.
    if (w != top_window) return -1;
    int row = 0, column = 0;
    get_cursor(row, column);
    w->cursor_row = row - first_row(w);
    w->cursor_col = column - first_col(w);
    return 0;
}

int window_newline_scroll(Window* w) {
    // Below the interior's last line.
    if (first_row(w) + w->cursor_row <= w->last_row) return 0;
    // With 6 interior rows, a cursor_row of 6 is one below the last: the text moves up a line and
    // the cursor goes to row 5, column 0.
    window_scroll(w, 1, 0);
    window_goto(w->last_row - first_row(w), 0);
    return 1;
}

int window_scroll(Window* w, int lines, int direction) {
    if (w != top_window) return -1;
    // Limited to the interior, so the frame with its title and footer stays in place.
    scroll_window(lines, w->fill_fg, w->fill_bg, first_row(w), first_col(w), w->last_row,
                  w->last_col, direction);
    return 0;
}

int window_puts(Window* w, const char* text) {
    if (w != top_window) return -1;
    const CursorKeeper cursor;
    // Has to run before window_goto, which refuses a column equal to the interior width.
    continue_after_edge(w);
    window_goto(w->cursor_row, w->cursor_col);
    if (window_word_wrap) {
        put_text_wrapped(w, text);
    } else {
        put_text_cut(w, text);
    }
    return 0;
}

int window_wrapped_lines(const char* text, int width) {
    if (width <= 0) return 1;
    const char* p = text;
    const char* end = text + std::strlen(text);
    int lines = 1;
    for (;;) {
        // Breaks text just as put_text_wrapped does when it starts at column 0, so the count
        // matches what gets drawn: "hello world" at width 8 gives 2, and an empty text gives 1.
        const Segment s = next_segment(p, end, width, 0);
        if (s.last) return lines;
        p = s.end;
        ++lines;
        if (p < end && *p == ' ') ++p;
    }
}

int window_printf(Window* w, int mode, const char* format, ...) {
    if (w != top_window) return -1;
    auto* buffer = static_cast<char*>(heap_alloc(WINDOW_PRINTF_BUFFER));
    if (!buffer) return -1;
    va_list arguments;
    va_start(arguments, format);
    // Output longer than the buffer is cut off, still with its terminator.
    std::vsnprintf(buffer, WINDOW_PRINTF_BUFFER, format, arguments);
    va_end(arguments);
    if (mode == 0) {
        window_puts(w, buffer);
    } else {
        const CursorKeeper cursor;
        continue_after_edge(w);
        window_goto(w->cursor_row, w->cursor_col);
        put_text_controls(w, buffer);
    }
    heap_free(buffer);
    return 0;
}

int window_set_footer(Window* w, const char* footer) {
    if (!w || w->frame == 0) return -1;
    const CursorKeeper cursor;
    const int* lines = w->frame == 2 ? DOUBLE_LINES : SINGLE_LINES;
    set_cursor(bottom_of(w), w->left + 1);
    // Draws the plain frame line between the corners first, which wipes an older, longer footer.
    // With a null or empty footer that line is all that remains.
    put_char_attr(w->width - 2, lines[HORIZONTAL], w->frame_fg, w->frame_bg);
    w->footer = footer;
    write_centred(w, bottom_of(w), footer, w->footer_fg, w->footer_bg);
    return 0;
}

void draw_box_frame(int top, int left, int bottom, int right, int foreground, int background,
                    int double_line) {
    const int* g = double_line ? DOUBLE_LINES : SINGLE_LINES;
    const CursorKeeper cursor;
    const auto put = [&](int row, int column, int count, int character) {
        set_cursor(row, column);
        put_char_attr(count, character, foreground, background);
    };
    // Cells between the corners, whose rows and columns belong to the box: left 17 and right 61
    // give 43.
    const int run = right - left - 1;
    put(top, left, 1, g[TOP_LEFT]);
    put(top, left + 1, run, g[HORIZONTAL]);
    put(top, right, 1, g[TOP_RIGHT]);
    for (int row = top + 1; row < bottom; ++row) {
        put(row, left, 1, g[VERTICAL]);
        put(row, right, 1, g[VERTICAL]);
    }
    put(bottom, left, 1, g[BOTTOM_LEFT]);
    put(bottom, left + 1, run, g[HORIZONTAL]);
    put(bottom, right, 1, g[BOTTOM_RIGHT]);
}
