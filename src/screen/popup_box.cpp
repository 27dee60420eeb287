/*
 * Opens boxes over the screen, prints into them and closes them again. popup_open saves the cells
 * beneath, grows the box outward and returns a heap record; popup_goto and popup_print keep their
 * output position in it, and popup_close shrinks the box, puts the cells back and frees the
 * record. Overlapping boxes have to be closed in reverse order of opening, because each puts back
 * what it found.
 */
#include "screen/popup_box.h"

#include <algorithm>

#include "platform/base/video_memory.h"
#include "platform/host/heap.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"

namespace {

void clear_rect(int top, int left, int bottom, int right, int foreground, int background) {
    scroll_window(0, foreground, background, top, left, bottom, right, 0);
}

// The explosion starts from a cell or two near the centre. A box two cells
// wide or high would start outside itself and leave debris after closing.
int inner_start(int low, int size) {
    // With low 10, size 7 gives 10 + 3 - 1 = 12 and size 8 gives 10 + 4 - 2 = 12. Size 2 would
    // give 9, which max lifts back to 10.
    return std::max(low, low + size / 2 - (size % 2 == 1 ? 1 : 2));
}

}  // namespace

PopupBox* popup_open(int top, int left, int bottom, int right, int style, int fill_fg, int fill_bg,
                     int frame_fg, int frame_bg) {
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    // No constructor runs on this memory, so a field added to PopupBox needs its own assignment
    // below.
    auto* box = static_cast<PopupBox*>(heap_alloc(sizeof(PopupBox)));
    if (!box) return nullptr;
    box->saved =
        static_cast<ScreenBuffer>(heap_alloc(screen_buffer_bytes(top, left, bottom, right)));
    if (!box->saved) {
        // Nothing has been drawn yet, so a failed open leaves the screen as it was and no memory
        // behind.
        heap_free(box);
        return nullptr;
    }
    box->fill_fg = fill_fg;
    box->fill_bg = fill_bg;
    box->frame_fg = frame_fg;
    box->frame_bg = frame_bg;
    // Has to come before the first frame is drawn, or the box itself would be saved as background.
    save_region(top, left, bottom, right, box->saved);
    box->left = left;
    box->top = top;
    box->right = right;
    box->bottom = bottom;
    box->style = style;
    const int border = style != 0 ? 1 : 0;
    // Only the record is set here; popup_goto is what also moves the cursor.
    box->output_row = top + border;
    box->output_column = left + border;

    int inner_right = std::max(left, right - (width / 2 + 1));
    int inner_left = inner_start(left, width);
    int inner_bottom = std::max(top, bottom - (height / 2 + 1));
    int inner_top = inner_start(top, height);
    // Each pass draws first and grows afterwards, so the loop ends without having drawn the full
    // size; the code below it does that. A box of one cell skips the loop.
    while (inner_left > left || inner_right < right || inner_top > top || inner_bottom < bottom) {
        clear_rect(inner_top, inner_left, inner_bottom, inner_right, fill_fg, fill_bg);
        if (style != 0) {
            draw_frame(inner_top, inner_left, inner_bottom, inner_right, frame_fg, frame_bg, style);
        }
        video_flush();  // each frame is seen as it is drawn
        // The clamps stop each side at its final edge, so a wide, low box goes on growing sideways
        // once its height is reached.
        inner_left = std::max(left, inner_left - ANIMATION_STEP);
        inner_right = std::min(right, inner_right + ANIMATION_STEP);
        inner_top = std::max(top, inner_top - ANIMATION_STEP);
        inner_bottom = std::min(bottom, inner_bottom + ANIMATION_STEP);
    }

    if (style != 0) {
        clear_rect(top + 1, left + 1, bottom - 1, right - 1, fill_fg, fill_bg);
        draw_frame(top, left, bottom, right, frame_fg, frame_bg, style);
    } else {
        clear_rect(top, left, bottom, right, fill_fg, fill_bg);
    }
    video_flush();
    return box;
}

int popup_goto(PopupBox* box, int row, int column) {
    // Tested before any change, so a refused position leaves both the record and the cursor alone.
    if (box->left + column >= box->right || box->top + row >= box->bottom) return -1;
    const int border = box->style != 0 ? 1 : 0;
    // Positions count from the first cell inside the frame: with top 5, row 0 is screen row 6 when
    // framed and 5 when not.
    box->output_row = box->top + row + border;
    box->output_column = box->left + column + border;
    set_cursor(box->output_row, box->output_column);
    return 0;
}

void popup_print(PopupBox* box, const char* text, int foreground, int background, int wrap) {
    const int border = box->style != 0 ? 1 : 0;
    // Columns written and bytes of the text taken differ where it holds
    // characters beyond the screen set.
    int room = box->right - box->output_column;
    std::size_t taken = screen_fit(text, room);
    int written = put_string_max(text, foreground, background, room);
    box->output_column += written;
    text += taken;
    int next_row = box->output_row + 1;
    // Without wrap, whatever did not fit on the first row is dropped.
    if (!wrap) return;
    // Text still left when the rows run out is dropped too.
    while (*text && next_row < box->bottom - 1) {
        ++box->output_row;
        box->output_column = box->left + border;
        set_cursor(next_row, box->left + 1);
        room = box->right - box->left - 1;
        taken = screen_fit(text, room);
        written = put_string_max(text, foreground, background, room);
        box->output_column += written;
        text += taken;
        ++next_row;
    }
}

int popup_close(PopupBox* box) {
    // The loop shrinks the record's own edges, while the saved cells belong to the full rectangle,
    // so the original edges are kept for every restore.
    const int left = box->left, top = box->top, right = box->right, bottom = box->bottom;
    bool ran = false;
    const auto draw_current = [box] {
        clear_rect(box->top, box->left, box->bottom, box->right, box->fill_fg, box->fill_bg);
        draw_frame(box->top, box->left, box->bottom, box->right, box->frame_fg, box->frame_bg,
                   box->style);
        video_flush();  // seen only until the restore that follows
    };
    while (box->right > box->left + ANIMATION_STEP || box->bottom > box->top + ANIMATION_STEP) {
        ran = true;
        draw_current();
        if (box->right > box->left + ANIMATION_STEP) {
            box->right -= ANIMATION_STEP;
            // The second test keeps the left edge from passing the right. Were the step 2, a gap
            // of 5 would shrink to 3 and then to 1 in one pass.
            if (box->right > box->left + ANIMATION_STEP) box->left += ANIMATION_STEP;
        }
        if (box->bottom > box->top + ANIMATION_STEP) {
            box->bottom -= ANIMATION_STEP;
            if (box->bottom > box->top + ANIMATION_STEP) box->top += ANIMATION_STEP;
        }
        // Putting back the whole rectangle wipes the frame just shown, so the next, smaller one is
        // drawn over the original screen.
        restore_region(top, left, bottom, right, box->saved);
    }
    // A box no larger than one step never enters the loop; it is drawn once and removed here, and
    // the result is 0.
    if (!ran) {
        draw_current();
        restore_region(top, left, bottom, right, box->saved);
    }
    // Else the last shrinking frame stays on the terminal through whatever
    // work comes next without a screen call.
    video_flush();
    // The buffer goes first because its pointer is in the record. After this the caller's box
    // pointer must not be used again.
    free_screen_buffer(box->saved);
    heap_free(box);
    return ran ? 1 : 0;
}

void free_screen_buffer(ScreenBuffer buffer) {
    heap_free(buffer);
}
