/*
 * Records the state found at start, prepares the screen, connects the menu bar's hooks and then
 * hands control to the bar. The order matters: the border must be read before paint_screen sets a
 * new one, and the drive and directory before a menu item can change them.
 */
#include "shell/startup.h"

#include "engine/run_controller.h"
#include "errors/critical_error.h"
#include "menus/menu_bar.h"
#include "platform/base/program_end.h"
#include "platform/dos/dos_drive.h"
#include "records/program_state.h"
#include "screen/colours.h"
#include "screen/screen_control.h"
#include "services/last_choice.h"
#include "shell/exit_confirmation.h"
#include "shell/main_menu.h"
#include "ui/window_stack.h"

namespace {

constexpr const char* BAR_TITLE = " DISKWRANGLER ";
constexpr int BAR_TOP = 1;
constexpr int BAR_FG = LIGHT_GREY, BAR_BG = BLUE;
constexpr int BAR_FRAME = -2;
constexpr int SCREEN_FG = BLACK, SCREEN_BG = LIGHT_GREY, SCREEN_BORDER = BLUE;

}  // namespace

void run_diskwrangler() {
    startup_border = get_border();
    install_critical_error_handler();
    startup_drive = dos_current_drive();
    startup_directory = dos_current_directory();
    clear_screen();
    window_word_wrap = 1;
    set_bright_backgrounds(1);
    paint_screen(SCREEN_FG, SCREEN_BG, SCREEN_BORDER);
    // Both hooks are set before run_menu_bar, since nothing after that call could set them in
    // time.
    set_menu_bar_escape(exit_confirmation);
    set_run_reselect(last_choice_command);
    const int result = run_menu_bar(BAR_TITLE, BAR_TOP, BAR_FG, BAR_BG, main_menu,
                                    MAIN_MENU_ENTRIES, BAR_FRAME, main_menu_help);
    // Only when the bar cannot start: -1 and -2 end as 255 and 254.
    end_program(result & 0xFF);
}
