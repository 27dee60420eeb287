/*
 * Defines the menu bar as constant tables: three pull-downs with their item texts, the function
 * each item runs and the help line that goes with it. The tables are tied together by position
 * alone, each menu entry pointing at the start of its own stretch in the shared handler and help
 * arrays. The few functions here adapt calls that need an argument to the plain handler form.
 */
#include "shell/main_menu.h"

#include "errors/termination.h"
#include "services/last_choice.h"
#include "services/option_dialogs.h"
#include "sysinfo/info_boxes.h"
#include "sysinfo/time_date.h"

namespace {

constexpr int ITEM_FG = 14, ITEM_BG = 9;
constexpr int HELP_ROW = 24, HELP_FG = 7, HELP_BG = 1, BANNER_FG = 1, BANNER_BG = 7;
constexpr int PULLDOWN_FRAME = -2;

// The arrays carry no end marker; their lengths are written by hand in main_menu and must change
// with them.
const char* const FILE_SERVICES_ITEMS[] = {" SEARCH ", " COPY ", " DELETE ", " LAST CHOICE ",
                                           " EXIT "};
const char* const SYSTEM_INFO_ITEMS[] = {" TIME, DATE ", " MEMORY ", " DOS VERSION ", " ABOUT...",
                                         " EXIT "};
const char* const EQUIPMENT_ITEMS[] = {" MACHINE INFO ", " TIME (SET) ", " DATE (SET) ", " EXIT "};

}  // namespace

const char banner[] =
    "          DISKWRANGLER Ver. 1.01  Search, copy and delete files in this terminal. ";
// sizeof counts the closing zero, hence the minus one: the text must stay exactly 82 characters.
static_assert(sizeof banner - 1 == 82);

void exit_item() {
    terminate_program(TERMINATE_QUIETLY);
}

void delete_item() {
    delete_options_dialog(1);
}

// One line per pull-down, in item order, starting at 0, 5 and 10. An item added to one menu shifts
// the starts of the menus after it, here and in the help table.
const MenuHandler main_menu_handlers[MAIN_MENU_HANDLERS] = {
    search_options_dialog, copy_options_dialog, delete_item,      last_choice_command, exit_item,
    show_time_date,        show_memory,         show_dos_version, show_about,          exit_item,
    show_machine_config,   set_system_time,     set_system_date,  exit_item,
};

const HelpLine main_menu_help[MAIN_MENU_HELP_LINES] = {
    {banner, BANNER_FG, BANNER_BG, HELP_ROW, 0},
    {banner, BANNER_FG, BANNER_BG, HELP_ROW, 0},
    {banner, BANNER_FG, BANNER_BG, HELP_ROW, 0},
    {"Press ENTER for file SEARCH.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER for file COPY.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER for file DELETE.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER for last FILE SERVICES selection.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER to EXIT.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER for SYSTEM TIME.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER for MERMORY STATS.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER for DOS VERSION.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER for DISKWRANGLER INFORMATION.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER to EXIT.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER for MACHINE CONFIGURATION INFORMATION.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER to set SYSTEM TIME.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER to set SYSTEM DATE.", HELP_FG, HELP_BG, HELP_ROW, 0},
    {"Press ENTER to EXIT.", HELP_FG, HELP_BG, HELP_ROW, 0},
};

const MenuBarEntry main_menu[MAIN_MENU_ENTRIES] = {
    {"FILE SERVICES", FILE_SERVICES_ITEMS, 5, 5, ITEM_FG, ITEM_BG, PULLDOWN_FRAME,
     &main_menu_handlers[0], &main_menu_help[3]},
    {"SYSTEM INFO", SYSTEM_INFO_ITEMS, 5, 5, ITEM_FG, ITEM_BG, PULLDOWN_FRAME,
     &main_menu_handlers[5], &main_menu_help[8]},
    {"EQUIPMENT", EQUIPMENT_ITEMS, 4, 4, ITEM_FG, ITEM_BG, PULLDOWN_FRAME, &main_menu_handlers[10],
     &main_menu_help[13]},
};
