// Bytes the terminal gets for a pick list's moves: one Down at the bottom row
// of a 17-row list of 60 items (it scrolls the list a line), and one move of
// the highlight inside the list. Goals: under 200 bytes, under 60.
//
// The list is the preview's: full-width double frame, check marks on the
// left, at row 5. It runs on the real terminal back end in a pseudo-terminal;
// a second thread types the keys and counts what comes back.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend_pty.h"
#include "platform/backend.h"
#include "platform/terminal_backend.h"
#include "platform/video_memory.h"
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
constexpr std::size_t MOVE_GOAL = 60;
constexpr const char* DOWN = "\x1b[B";
constexpr const char* UP = "\x1b[A";
constexpr const char* F1 = "\x1bOP";
constexpr int ACCEPT_KEY = -59;

BackendPty pty;

std::size_t take_output() {
    return pty.take_output(50);
}

std::size_t bytes_for(const char* key) {
    [[maybe_unused]] const ssize_t written =
        write(pty.master_fd, key, std::char_traits<char>::length(key));
    return take_output();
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
    std::vector<std::size_t> at_bottom;
    std::vector<std::size_t> at_top;
    std::size_t first_screen = 0;
    std::thread typist([&] {
        first_screen = take_output();
        for (int move = 0; move < INSIDE_MOVES; ++move)
            inside.push_back(bytes_for(DOWN));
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
    report("one highlight move inside the list", inside, MOVE_GOAL);
    return 0;
}
