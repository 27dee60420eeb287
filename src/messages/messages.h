#pragma once
// The shared small pieces of the file-services screens: the help line, the
// validation-message box, the two Y/N prompts, the no-match window and the
// selection help box beside the option and drive lists.

#include <array>
#include <cstdint>

#include "screen/popup_box.h"
#include "ui/key_input.h"

// Help line codes; any code outside 0-3 (the program uses -1) only blanks.
inline constexpr int HELP_LINE_RESELECT = 0;
inline constexpr int HELP_LINE_MAIN_MENU = 1;
inline constexpr int HELP_LINE_TERMINATE = 2;
inline constexpr int HELP_LINE_LISTING = 3;
inline constexpr int HELP_LINE_BLANK = -1;

// Row 24 from column 0: 45 blanks in grey on grey, then the code's text.
void help_line(int code);

inline constexpr int VALIDATION_LAST_CODE = 16;

// Shows the code's message (codes above 16 and below 0: none), waits for a
// key and puts the screen back: codes 1-5 the screen as it was, every other
// code saved_screen. Code 0 also makes the start-up directory current again.
void validation_message(int code);

// Individual confirmation: 1 for Y, 2 for N, -1 for any other key (either case).
int confirm_each_prompt();
// Reselect the last operation: 1 for Y, 0 for N; the box comes back until one
// of them is pressed.
int reselect_prompt();

// The summary window's lower part, screen rows 6-17 and columns 7-71, as the
// summary last showed it; the no-match window shows its first 11 rows.
inline constexpr int SUMMARY_IMAGE_TOP = 6, SUMMARY_IMAGE_LEFT = 7;
inline constexpr int SUMMARY_IMAGE_ROWS = 12, SUMMARY_IMAGE_COLUMNS = 65;
using SummaryImage = std::array<std::uint8_t, SUMMARY_IMAGE_ROWS * SUMMARY_IMAGE_COLUMNS * 2>;
const SummaryImage& summary_image();
// Copies those screen cells into summary_image.
void summary_image_take();

// The one-line boxes of a run that wait for a key: a double frame, one colour
// pair for everything, a title and footer on the frame ("": none).
struct KeyBox {
    int top;
    int left;
    int columns;
    int fg;
    int bg;
    const char* title;
    const char* footer;
    const char* text;
};
// Shows the box, waits for a key and closes the box again; the key. No
// memory: the program ends (code 0).
KeyCode key_box(const KeyBox& box);

// Over saved_screen, the summary image under " NO MATCH FOUND! "; returns the
// key as a signed character code (ESC = 27, F1 = -59) with saved_screen back.
int no_match_box();

// Set to 1 by the drive step just before selection_help_box for the drive
// variant; the box clears it.
int selection_help_drive_variant();
void set_selection_help_drive_variant(int flag);
// The open selection help box, null when none. It stays open while its list
// runs; the drive step or the forward run closes it with selection_help_close.
PopupBox* selection_help();
// Opens the box into selection_help. A box still recorded there is taken to be
// gone already (a screen restore removed it): its record is freed unseen.
void selection_help_box();
// Closes selection_help if open, putting back what it covered.
void selection_help_close();

// No box recorded, no drive variant asked for, no summary image and no saved
// screen: as at start (the heap reset freed what a stopped run left open).
void messages_reset();
