#include "shell/startup.h"

#include "platform/program_end.h"
#include "screen/colours.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "ui/key_input.h"

namespace {

constexpr int SCREEN_FOREGROUND = BLACK;
constexpr int SCREEN_BACKGROUND = LIGHT_GREY;
constexpr int SCREEN_BORDER = BLUE;
constexpr int EXIT_STATUS = 1;

}  // namespace

void run_diskwrangler() {
    clear_screen();
    set_bright_backgrounds(1);
    paint_screen(SCREEN_FOREGROUND, SCREEN_BACKGROUND, SCREEN_BORDER);
    cursor_off();
    read_key(0);
    end_program(EXIT_STATUS);
}
