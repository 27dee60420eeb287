// The manual page's KEYS section against the real binary: one table, a row
// per (kind of screen, key the page names there, what the screen shows after
// it), and a check that the table and the page name the same keys.

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

// Marks a Shows that is not tied to one row. Real rows count from 0, so -1 cannot clash with one;
// screen_shows then tries each row in turn.
constexpr int ANY_ROW = -1;
// With this value row_shows skips the background test altogether, so it must differ from every
// background a row of the table asks for.
constexpr int ANY_COLOUR = -100;
constexpr int STATUS_AFTER_EXIT = 1;
// A key that changes nothing has had this long to show that it did not.
constexpr PtyDuration SETTLE{150};

// What the screen shows: text on a row (any row with ANY_ROW), its first cell
// on a background when one is given, and a text that no row shows.
struct Shows {
    // A fixed row is the stricter check: " SEARCH " on row 5 is not satisfied by the same words
    // elsewhere on the screen.
    int row = ANY_ROW;
    // Null asks for no text, and row_shows then ignores bg too. A Shows left at its defaults
    // therefore matches at the first row tried and proves nothing.
    const char* text = nullptr;
    // Needed where a key only moves a highlight. The item's text can be on the screen before the
    // key as well as after it, so only the colour tells the two apart.
    int bg = ANY_COLOUR;
    // Looked for on all rows, whatever row says. It proves that a box or question has closed,
    // which matters when the expected text alone could be found while that box is still open.
    const char* gone = nullptr;
};

// One key and the screen that answers it, on the way to the screen a row is about.
struct Step {
    // Sent only after the previous step's screen has appeared, so that no key goes to a screen
    // that is not ready for it.
    const char* key;
    // Choose something the screen before this key does not show. Text that is already there would
    // satisfy the wait at once, and the next key could go out too early.
    Shows shows;
};
using Path = std::vector<Step>;

// Takes the left path by value and appends to that copy, so a named path such as SEARCH_OPTIONS
// stays as it was and can begin several longer ones.
Path operator+(Path path, const Path& more) {
    path.insert(path.end(), more.begin(), more.end());
    return path;
}

// How the test judges the key: shows waits for the row's Shows; bell wants a new bell and an
// unchanged screen; ignored wants neither a bell nor a change; ends wants the program to exit with
// STATUS_AFTER_EXIT and the terminal restored.
enum class After { shows, bell, ignored, ends };

struct KeyRow {
    const char* screen;    // the KEYS subsection, as the page titles it
    // Can differ from the key that is sent: the page's "A letter" is tested with "s", "c", "h" and
    // "x". The coverage test compares this field, while the key test sends the other.
    const char* page_key;  // the key as the page's tag names it
    Path path;             // from the main menu to that screen
    const char* key;       // as PtySession::send_key names it
    After after;
    // Read only for After::shows; rows with another outcome leave it at its defaults.
    Shows shows{};
};

// GoogleTest finds this by argument-dependent lookup and prints the row as, for example, "Text
// fields: Tab" in its messages instead of the bytes of the struct.
void PrintTo(const KeyRow& row, std::ostream* out) {
    *out << row.screen << ": " << row.key;
}

// Colours of the highlights: the bar's titles, the pull-downs' items, and the
// SEARCH OPTIONS and directory lists' rows (their normal foregrounds).
constexpr int BAR_HIGHLIGHT_BG = 7, PULLDOWN_HIGHLIGHT_BG = 14, LIST_HIGHLIGHT_BG = 15;
// Expected on row 24 in two roles: the sign that the program is ready for its first key, and the
// sign that a key has led back to the menu bar.
constexpr const char* BANNER = "DISKWRANGLER Ver. 1.01";

// These titles must equal the page's .SS headings character for character once plain has stripped
// them, because the coverage test compares them as strings.
const char* const MENUS = "Menu bar and pull-down menus";
const char* const OPTION_LISTS = "Option and drive lists";
const char* const LONG_LISTS = "Preview and directory lists";
const char* const FIELDS = "Text fields";
const char* const QUESTIONS = "Questions and pauses";
const char* const CONTROL_KEYS = "Ctrl-C and Ctrl-Z";

// The program runs on its temporary directory as drive C:, which holds
// twenty directories (a directory listing of 21 entries scrolls) and eight
// files (a DELETE of them pauses after six).
const Path BAR = {};
// The paths are built at run time in the order they stand here, and so is KEY_ROWS after them. A
// path must be defined below those it is made from, or it would copy a vector that is not yet
// constructed.
const Path PULLDOWN = {{"Enter", {5, " SEARCH "}}};
const Path PULLDOWN_END = PULLDOWN + Path{{"End", {9, " EXIT ", PULLDOWN_HIGHLIGHT_BG}}};
const Path EXIT_QUESTION = {{"Esc", {20, "EXIT DISKWRANGLER?"}}};
const Path SEARCH_OPTIONS = {{"f", {5, " SEARCH "}}, {"s", {5, " SEARCH OPTIONS "}}};
const Path SEARCH_OPTIONS_END = SEARCH_OPTIONS + Path{{"End", {14, "Quit", LIST_HIGHLIGHT_BG}}};
// The "n" is needed: F1 with no option marked opens the "A SEARCH OPTION IS REQUIRED" box, the way
// MESSAGE_BOX takes.
const Path SEARCH_DRIVES = SEARCH_OPTIONS + Path{{"n", {11, "\u221a None Of The Above"}},
                                                 {"F1", {ANY_ROW, " PERFORM SEARCH ON "}}};
// A drive has to be marked before F1, which otherwise answers "SINGLE DRIVE SELECTION IS
// REQUIRED".
const Path DIRECTORY_FIELD = SEARCH_DRIVES + Path{{"c", {ANY_ROW, "\u221a C Drive C:"}},
                                                  {"F1", {13, "Or select another directory."}}};
const Path DIRECTORY_LIST = DIRECTORY_FIELD + Path{{"F1", {22, "C:\\D16"}}};
const Path DIRECTORY_LIST_END = DIRECTORY_LIST + Path{{"End", {22, "C:\\D20", LIST_HIGHLIGHT_BG}}};
const Path FILE_NAME = DIRECTORY_FIELD + Path{{"Enter", {12, "When finished press the ENTER key"}}};
// Enter on the empty field stands for *.*, as the row expecting "FILE NAME *.*" checks, so the
// operation covers all the files of the directory.
const Path SUMMARY = FILE_NAME + Path{{"Enter", {ANY_ROW, "Continue? Y/N"}}};
const Path END_PAUSE = SUMMARY + Path{{"y", {ANY_ROW, " Press any key to continue"}}};
// Only Esc leads from the closing pause to this question; the row that presses "x" there expects
// the menu bar instead.
const Path RESELECT = END_PAUSE + Path{{"Esc", {ANY_ROW, " Reselect Last File Services"}}};
const Path RESELECTED_SUMMARY = RESELECT + Path{{"y", {ANY_ROW, "Continue? Y/N"}}};
const Path TIME_SPEC = SEARCH_OPTIONS + Path{{"t", {10, "\u221a Time Specification"}},
                                             {"F1", {ANY_ROW, "PRESS ENTER FOR NO CHOICE"}}};
const Path MESSAGE_BOX = SEARCH_OPTIONS + Path{{"F1", {ANY_ROW, "A SEARCH OPTION IS REQUIRED"}}};
const Path DELETE_WARNING = {{"f", {5, " SEARCH "}},
                             {"d", {ANY_ROW, "Do you want to continue? Y/N"}}};
const Path DELETE_OPTIONS = DELETE_WARNING + Path{{"y", {ANY_ROW, " DELETE OPTIONS "}},
                                                  {"n", {ANY_ROW, "\u221a No Attribute Choice"}}};
// Not a path from the main menu but a shared tail. It has to follow a DELETE OPTIONS list with an
// option marked, and it leaves the file name empty so that all eight files are taken.
const Path DELETE_TO_SUMMARY = {
    {"F1", {ANY_ROW, " DELETE FROM "}},
    {"c", {ANY_ROW, "\u221a C Drive C:"}},
    {"F1", {13, "Or select another directory."}},
    {"Enter", {12, "When finished press the ENTER key"}},
    {"Enter", {ANY_ROW, "Continue? Y/N"}},
};
const Path CONFIRM_EACH =
    DELETE_OPTIONS + DELETE_TO_SUMMARY + Path{{"y", {ANY_ROW, " Individual Confirmation of the"}}};
const Path PER_FILE = CONFIRM_EACH + Path{{"y", {ANY_ROW, " DELETE THE ABOVE FILE? "}}};
// Answering "n" deletes without asking for each file. With eight files the pause comes after the
// sixth, and the row that presses "x" here then expects f07.txt.
const Path PAGE_PAUSE = CONFIRM_EACH + Path{{"n", {ANY_ROW, " Press any key to continue"}}};
// With the preview option marked, the summary's "y" opens a list of files to choose from instead
// of the question about individual confirmation.
const Path PREVIEW = DELETE_OPTIONS + Path{{"p", {ANY_ROW, "\u221a Preview Files To Delete"}}} +
                     DELETE_TO_SUMMARY + Path{{"y", {5, " Choose Files to DELETE! "}}};

// Each row becomes a test with its own program and directory, so rows that delete files do not
// disturb the others. A key may have several rows, one for each screen where it acts differently;
// the coverage test needs only one of them.
const KeyRow KEY_ROWS[] = {
    {MENUS, "Left", BAR, "Left", After::shows, {2, "EQUIPMENT", BAR_HIGHLIGHT_BG}},
    {MENUS, "Left", PULLDOWN, "Left", After::shows, {5, " MACHINE INFO "}},
    {MENUS, "Right", BAR, "Right", After::shows, {2, "SYSTEM INFO", BAR_HIGHLIGHT_BG}},
    {MENUS, "Right", PULLDOWN, "Right", After::shows, {5, " TIME, DATE "}},
    {MENUS, "Space", BAR, "Space", After::shows, {2, "SYSTEM INFO", BAR_HIGHLIGHT_BG}},
    {MENUS, "Space", PULLDOWN, "Space", After::shows, {6, " COPY ", PULLDOWN_HIGHLIGHT_BG}},
    {MENUS, "Up", PULLDOWN, "Up", After::shows, {9, " EXIT ", PULLDOWN_HIGHLIGHT_BG}},
    {MENUS, "Down", PULLDOWN, "Down", After::shows, {6, " COPY ", PULLDOWN_HIGHLIGHT_BG}},
    {MENUS, "Home", PULLDOWN_END, "Home", After::shows, {5, " SEARCH ", PULLDOWN_HIGHLIGHT_BG}},
    {MENUS, "End", PULLDOWN, "End", After::shows, {9, " EXIT ", PULLDOWN_HIGHLIGHT_BG}},
    {MENUS, "PgUp", PULLDOWN_END, "PgUp", After::shows, {5, " SEARCH ", PULLDOWN_HIGHLIGHT_BG}},
    {MENUS, "PgDn", PULLDOWN, "PgDn", After::shows, {9, " EXIT ", PULLDOWN_HIGHLIGHT_BG}},
    {MENUS, "Enter", BAR, "Enter", After::shows, {5, " SEARCH "}},
    {MENUS, "Enter", PULLDOWN, "Enter", After::shows, {5, " SEARCH OPTIONS "}},
    {MENUS, "A letter", BAR, "s", After::shows, {5, " TIME, DATE "}},
    {MENUS, "A letter", PULLDOWN, "c", After::shows, {ANY_ROW, " COPY OPTIONS "}},
    {MENUS, "ESC", PULLDOWN, "Esc", After::shows, {24, BANNER}},
    {MENUS, "ESC", BAR, "Esc", After::shows, {20, "EXIT DISKWRANGLER?"}},
    {MENUS, "Any other key", BAR, "Tab", After::bell},
    {MENUS, "Any other key", PULLDOWN, "Tab", After::bell},

    {OPTION_LISTS, "Up", SEARCH_OPTIONS, "Up", After::shows, {14, "Quit", LIST_HIGHLIGHT_BG}},
    {OPTION_LISTS,
     "Down",
     SEARCH_OPTIONS,
     "Down",
     After::shows,
     {7, "Hidden Files", LIST_HIGHLIGHT_BG}},
    {OPTION_LISTS,
     "Space",
     SEARCH_OPTIONS,
     "Space",
     After::shows,
     {7, "Hidden Files", LIST_HIGHLIGHT_BG}},
    {OPTION_LISTS,
     "Home",
     SEARCH_OPTIONS_END,
     "Home",
     After::shows,
     {6, "System Files", LIST_HIGHLIGHT_BG}},
    {OPTION_LISTS, "End", SEARCH_OPTIONS, "End", After::shows, {14, "Quit", LIST_HIGHLIGHT_BG}},
    {OPTION_LISTS, "PgUp", SEARCH_OPTIONS, "PgUp", After::bell},
    {OPTION_LISTS, "PgDn", SEARCH_OPTIONS, "PgDn", After::bell},
    {OPTION_LISTS, "Enter", SEARCH_OPTIONS, "Enter", After::shows, {6, "\u221a System Files"}},
    {OPTION_LISTS, "A letter", SEARCH_OPTIONS, "h", After::shows, {7, "\u221a Hidden Files"}},
    {OPTION_LISTS, "A letter", SEARCH_DRIVES, "c", After::shows, {ANY_ROW, "\u221a C Drive C:"}},
    {OPTION_LISTS, "A letter", SEARCH_OPTIONS, "x", After::bell},
    {OPTION_LISTS, "q", SEARCH_OPTIONS, "q", After::ends},
    {OPTION_LISTS, "Q", SEARCH_DRIVES, "Q", After::ends},
    {OPTION_LISTS,
     "F1",
     SEARCH_OPTIONS,
     "F1",
     After::shows,
     {ANY_ROW, "A SEARCH OPTION IS REQUIRED"}},
    {OPTION_LISTS,
     "F1",
     SEARCH_DRIVES,
     "F1",
     After::shows,
     {ANY_ROW, "SINGLE DRIVE SELECTION IS REQUIRED"}},
    {OPTION_LISTS,
     "ESC",
     SEARCH_OPTIONS,
     "Esc",
     After::shows,
     {24, BANNER, ANY_COLOUR, " SEARCH OPTIONS "}},
    {OPTION_LISTS,
     "ESC",
     SEARCH_DRIVES,
     "Esc",
     After::shows,
     {5, " SEARCH OPTIONS ", ANY_COLOUR, " PERFORM SEARCH ON "}},
    {OPTION_LISTS, "Any other key", SEARCH_OPTIONS, "Tab", After::bell},
    {OPTION_LISTS, "Any other key", SEARCH_DRIVES, "Tab", After::bell},

    // Up on the first entry of a scrolling list: the last row, no scroll.
    {LONG_LISTS, "Up", DIRECTORY_LIST, "Up", After::shows, {22, "C:\\D16", LIST_HIGHLIGHT_BG}},
    {LONG_LISTS, "Down", DIRECTORY_LIST, "Down", After::shows, {7, "C:\\D01", LIST_HIGHLIGHT_BG}},
    {LONG_LISTS, "Space", DIRECTORY_LIST, "Space", After::shows, {7, "C:\\D01", LIST_HIGHLIGHT_BG}},
    {LONG_LISTS, "PgUp", DIRECTORY_LIST_END, "PgUp", After::shows, {6, "C:\\", LIST_HIGHLIGHT_BG}},
    {LONG_LISTS, "PgDn", DIRECTORY_LIST, "PgDn", After::shows, {22, "C:\\D20", LIST_HIGHLIGHT_BG}},
    {LONG_LISTS, "Home", DIRECTORY_LIST_END, "Home", After::shows, {6, "C:\\", LIST_HIGHLIGHT_BG}},
    {LONG_LISTS, "End", DIRECTORY_LIST, "End", After::shows, {22, "C:\\D20", LIST_HIGHLIGHT_BG}},
    {LONG_LISTS, "Enter", DIRECTORY_LIST, "Enter", After::shows, {6, "\u221a C:\\"}},
    {LONG_LISTS, "Enter", PREVIEW, "Enter", After::shows, {6, "\u221a C:\\f01.txt"}},
    {LONG_LISTS,
     "F1",
     DIRECTORY_LIST + Path{{"Enter", {6, "\u221a C:\\"}}},
     "F1",
     After::shows,
     {ANY_ROW, "Please enter File/Directory name"}},
    {LONG_LISTS, "F1", PREVIEW, "F1", After::shows, {ANY_ROW, "NO FILES SELECTED"}},
    {LONG_LISTS,
     "ESC",
     DIRECTORY_LIST,
     "Esc",
     After::shows,
     {ANY_ROW, "ESC PRESSED! NO DIRECTORY SELECTED"}},
    {LONG_LISTS, "ESC", PREVIEW, "Esc", After::shows, {ANY_ROW, "ESC DETECTED! NO FILES SELECTED"}},
    {LONG_LISTS, "Any other key", DIRECTORY_LIST, "q", After::bell},
    {LONG_LISTS, "Any other key", DIRECTORY_LIST, "Tab", After::bell},
    {LONG_LISTS, "Any other key", PREVIEW, "x", After::bell},

    {FIELDS, "A character", FILE_NAME, "x", After::shows, {13, "x"}},
    {FIELDS,
     "Backspace",
     FILE_NAME + Path{{"a", {13, "a"}}, {"b", {13, "ab"}}},
     "Backspace",
     After::shows,
     {13, "a", ANY_COLOUR, "ab"}},
    {FIELDS,
     "Enter",
     DIRECTORY_FIELD,
     "Enter",
     After::shows,
     {ANY_ROW, "Please enter File/Directory name"}},
    {FIELDS, "Enter", FILE_NAME, "Enter", After::shows, {ANY_ROW, "FILE NAME *.*"}},
    {FIELDS, "Enter", TIME_SPEC, "Enter", After::shows, {ANY_ROW, " PERFORM SEARCH ON "}},
    {FIELDS, "ESC", DIRECTORY_FIELD, "Esc", After::shows, {ANY_ROW, " PERFORM SEARCH ON "}},
    {FIELDS,
     "ESC",
     FILE_NAME,
     "Esc",
     After::shows,
     {8, "SEARCH operation to be performed on Directory?"}},
    {FIELDS,
     "ESC",
     TIME_SPEC,
     "Esc",
     After::shows,
     {5, " SEARCH OPTIONS ", ANY_COLOUR, "PRESS ENTER FOR NO CHOICE"}},
    {FIELDS, "TAB", FILE_NAME, "Tab", After::shows, {24, BANNER}},
    {FIELDS, "TAB", TIME_SPEC, "Tab", After::shows, {24, BANNER}},
    {FIELDS, "TAB", DIRECTORY_FIELD, "Tab", After::shows, {14, "\u25cb"}},
    {FIELDS, "F1", DIRECTORY_FIELD, "F1", After::shows, {5, " Choose a Directory! "}},
    {FIELDS, "F1", FILE_NAME, "F1", After::ignored},
    {FIELDS, "Left", FILE_NAME, "Left", After::ignored},
    {FIELDS, "Right", FILE_NAME, "Right", After::ignored},
    {FIELDS, "Up", FILE_NAME, "Up", After::ignored},
    {FIELDS, "Down", FILE_NAME, "Down", After::ignored},
    {FIELDS, "Home", FILE_NAME, "Home", After::ignored},
    {FIELDS, "End", FILE_NAME, "End", After::ignored},
    {FIELDS, "PgUp", FILE_NAME, "PgUp", After::ignored},
    {FIELDS, "PgDn", FILE_NAME, "PgDn", After::ignored},
    {FIELDS, "Del", FILE_NAME + Path{{"a", {13, "a"}}}, "Del", After::ignored},

    {QUESTIONS, "Y", SUMMARY, "y", After::shows, {ANY_ROW, "[ SEARCH ]"}},
    {QUESTIONS, "Y", EXIT_QUESTION, "y", After::ends},
    {QUESTIONS, "Y", DELETE_WARNING, "y", After::shows, {ANY_ROW, " DELETE OPTIONS "}},
    {QUESTIONS, "Y", CONFIRM_EACH, "y", After::shows, {ANY_ROW, " DELETE THE ABOVE FILE? "}},
    {QUESTIONS, "Y", PER_FILE, "y", After::shows, {ANY_ROW, "File Deleted"}},
    {QUESTIONS, "Y", RESELECT, "y", After::shows, {ANY_ROW, "Continue? Y/N"}},
    {QUESTIONS, "N", CONFIRM_EACH, "n", After::shows, {ANY_ROW, "File Deleted"}},
    {QUESTIONS, "N", PER_FILE, "n", After::shows, {ANY_ROW, "FILE NOT DELETED"}},
    {QUESTIONS,
     "N",
     RESELECT,
     "n",
     After::shows,
     {24, BANNER, ANY_COLOUR, " Reselect Last File Services"}},
    {QUESTIONS, "ESC", SUMMARY, "Esc", After::shows, {ANY_ROW, "Please enter File/Directory name"}},
    {QUESTIONS, "ESC", PAGE_PAUSE, "Esc", After::shows, {24, BANNER, ANY_COLOUR, "[ DELETE ]"}},
    {QUESTIONS, "ESC", END_PAUSE, "Esc", After::shows, {ANY_ROW, " Reselect Last File Services"}},
    {QUESTIONS, "TAB", SUMMARY, "Tab", After::shows, {24, BANNER, ANY_COLOUR, "Continue? Y/N"}},
    // A replayed summary's TAB is its ESC; from the file name it leads on to the bar.
    {QUESTIONS,
     "TAB",
     RESELECTED_SUMMARY,
     "Tab",
     After::shows,
     {ANY_ROW, "Please enter File/Directory name", ANY_COLOUR, "Continue? Y/N"}},
    {QUESTIONS,
     "TAB",
     RESELECTED_SUMMARY + Path{{"Tab", {ANY_ROW, "Please enter File/Directory name"}}},
     "Tab",
     After::shows,
     {24, BANNER, ANY_COLOUR, "Please enter File/Directory name"}},
    {QUESTIONS, "Any other key", SUMMARY, "x", After::shows, {ANY_ROW, "INCORRECT OPTIONS!"}},
    {QUESTIONS,
     "Any other key",
     EXIT_QUESTION,
     "n",
     After::shows,
     {24, BANNER, ANY_COLOUR, "EXIT DISKWRANGLER?"}},
    {QUESTIONS,
     "Any other key",
     DELETE_WARNING,
     "x",
     After::shows,
     {24, BANNER, ANY_COLOUR, "!WARNING!"}},
    {QUESTIONS,
     "Any other key",
     CONFIRM_EACH,
     "x",
     After::shows,
     {24, BANNER, ANY_COLOUR, " Individual Confirmation of the"}},
    {QUESTIONS, "Any other key", PER_FILE, "x", After::shows, {ANY_ROW, "OPERATION TERMINATED"}},
    {QUESTIONS, "Any other key", PAGE_PAUSE, "x", After::shows, {ANY_ROW, "C:\\f07.txt"}},
    {QUESTIONS,
     "Any other key",
     MESSAGE_BOX,
     "x",
     After::shows,
     {5, " SEARCH OPTIONS ", ANY_COLOUR, "A SEARCH OPTION IS REQUIRED"}},
    {QUESTIONS,
     "Any other key",
     END_PAUSE,
     "x",
     After::shows,
     {24, BANNER, ANY_COLOUR, "[ SEARCH ]"}},
    {QUESTIONS, "Any other key", RESELECT, "x", After::ignored},

    {CONTROL_KEYS, "Ctrl-C", BAR, "Ctrl-c", After::bell},
    {CONTROL_KEYS, "Ctrl-C", SEARCH_OPTIONS, "Ctrl-c", After::bell},
    {CONTROL_KEYS, "Ctrl-C", FILE_NAME, "Ctrl-c", After::ignored},
    {CONTROL_KEYS, "Ctrl-C", SUMMARY, "Ctrl-c", After::shows, {ANY_ROW, "INCORRECT OPTIONS!"}},
    {CONTROL_KEYS, "Ctrl-C", PER_FILE, "Ctrl-c", After::shows, {ANY_ROW, "OPERATION TERMINATED"}},
    {CONTROL_KEYS, "Ctrl-Z", BAR, "Ctrl-z", After::bell},
    {CONTROL_KEYS, "Ctrl-Z", DIRECTORY_LIST, "Ctrl-z", After::bell},
    {CONTROL_KEYS, "Ctrl-Z", SUMMARY, "Ctrl-z", After::shows, {ANY_ROW, "INCORRECT OPTIONS!"}},
    {CONTROL_KEYS, "Ctrl-Z", FILE_NAME, "Ctrl-z", After::shows, {13, "\u2192"}},
};

// The column where text begins on the row, -1 when the row does not show it.
int column_of(const PtySession& session, int row, const std::string& text) {
    for (int col = 0; col < session.cols(); ++col) {
        std::string from;
        // Stops once enough bytes are gathered. The last cell may add more than were needed, which
        // is why the result is tested as a prefix and not for equality.
        for (int c = col; c < session.cols() && from.size() < text.size(); ++c)
            from += session.cell(row, c).text;
        // With position 0, rfind can match only at the very start of the string.
        if (from.rfind(text, 0) == 0) return col;
    }
    return -1;
}

// True when the row contains the text and, if a background is given, the leftmost occurrence
// starts on it. For " EXIT " the cell examined is the leading blank, which belongs to the
// highlight too.
bool row_shows(const PtySession& session, int row, const Shows& shows) {
    const std::string text = session.row_text_full(row);
    if (shows.text && text.find(shows.text) == std::string::npos) return false;
    if (shows.text && shows.bg != ANY_COLOUR) {
        const int col = column_of(session, row, shows.text);
        if (col < 0 || session.cell(row, col).bg != shows.bg) return false;
    }
    return true;
}

bool screen_shows(const PtySession& session, const Shows& shows) {
    // Tested first and over the whole screen, so text that should have gone fails the check even
    // when the expected text is already in place.
    if (shows.gone) {
        for (int row = 0; row < session.rows(); ++row) {
            if (session.row_text_full(row).find(shows.gone) != std::string::npos) return false;
        }
    }
    // Passes the one named row on; the same words on another row do not count.
    if (shows.row != ANY_ROW) return row_shows(session, shows.row, shows);
    for (int row = 0; row < session.rows(); ++row) {
        if (row_shows(session, row, shows)) return true;
    }
    return false;
}

// Puts a Shows into words for failure messages, for example "Quit" on row 14 on background 15,
// leaving out whatever the Shows does not ask for.
std::string describe(const Shows& shows) {
    std::ostringstream text;
    if (shows.text) {
        text << '"' << shows.text << '"';
    } else {
        text << "the screen";
    }
    if (shows.row != ANY_ROW) text << " on row " << shows.row;
    if (shows.bg != ANY_COLOUR) text << " on background " << shows.bg;
    if (shows.gone) text << " without \"" << shows.gone << '"';
    return text.str();
}

// Counts the bell characters in the raw output, since a bell leaves no trace in a snapshot of the
// screen. Earlier bells are included, so callers compare with a count taken before the key.
std::size_t bells(const PtySession& session) {
    return static_cast<std::size_t>(std::count(session.raw().begin(), session.raw().end(), '\a'));
}

void settle(PtySession& session) {
    // The condition does not come true, so the wait runs for the whole of SETTLE. Its result is
    // ignored because running out of time is the purpose here.
    session.wait_until([] { return false; }, SETTLE);
}

// The temporary directory as drive C:.
void fill_drive(const fs::path& root) {
    for (int i = 1; i <= 20; ++i) {
        // The padding gives D01 to D20, so that alphabetical order is also numerical order and the
        // rows the table expects, such as D16 on row 22, hold.
        fs::create_directory(root / ((i < 10 ? "D0" : "D") + std::to_string(i)));
    }
    for (int i = 1; i <= 8; ++i) {
        // The fixed "f0" suits the single digits 1 to 8; a tenth file would be named f010.txt and
        // sort before f02.txt.
        std::ofstream(root / ("f0" + std::to_string(i) + ".txt")) << "file " << i << "\n";
    }
}

class ManualKeys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(ManualKeys, the_key_does_what_the_manual_page_says) {
    const KeyRow& row = GetParam();
    PtySession session;
    // Filled before the program starts, so that whatever it reads of its drive is already
    // complete.
    fill_drive(session.dir());
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.wait_for_text(24, BANNER)) << session.dump();
    for (const Step& step : row.path) {
        session.send_key(step.key);
        // An ASSERT, because once a step fails the key under test would go to the wrong screen and
        // its result would mean nothing.
        ASSERT_TRUE(session.wait_until([&] { return screen_shows(session, step.shows); }))
            << "on the way, after " << step.key << ": no " << describe(step.shows) << "\n"
            << session.dump(true);
    }
    // These two outcomes compare snapshots, so drawing still under way from the last step must
    // finish first, or it would be taken for an effect of the key.
    if (row.after == After::bell || row.after == After::ignored) settle(session);
    const std::vector<std::string> before = session.snapshot();
    const std::size_t bells_before = bells(session);

    session.send_key(row.key);
    switch (row.after) {
        case After::shows:
            EXPECT_TRUE(session.wait_until([&] { return screen_shows(session, row.shows); }))
                << "no " << describe(row.shows) << "\n"
                << session.dump(true);
            break;
        case After::bell:
            // Waits for the count to grow instead of for a fixed number, as keys on the way here
            // may have rung the bell too.
            EXPECT_TRUE(session.wait_until([&] { return bells(session) > bells_before; }))
                << "no bell\n"
                << session.dump();
            // The bell may arrive before any change to the screen, so the comparison waits a
            // little longer to catch one.
            settle(session);
            EXPECT_EQ(session.snapshot(), before) << "a beep that changed the screen\n"
                                                  << session.dump(true);
            break;
        case After::ignored:
            // Nothing is expected to arrive, so there is no event to wait for: the key gets the
            // SETTLE time in which to show an effect, and then both the bells and the screen must
            // be as before.
            settle(session);
            EXPECT_EQ(bells(session), bells_before) << "a bell for an ignored key";
            EXPECT_EQ(session.snapshot(), before) << "an ignored key changed the screen\n"
                                                  << session.dump(true);
            break;
        case After::ends:
            EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session.dump();
            // An empty string means that the harness found nothing wrong with how the terminal was
            // left.
            EXPECT_EQ(session.restore_problems(), "");
            // The program has already exited and been waited for, so the shutdown below is
            // skipped.
            return;
    }
    // The other outcomes leave the program running on some screen. It is stopped here, and its
    // status is not checked because the key did not cause the exit.
    session.signal(SIGTERM);
    session.wait_exit();
}

// GoogleTest needs unique names made of letters, digits and underscores. The index makes them
// unique where two rows share screen and key: the first row becomes
// 0_Menu_bar_and_pull_down_menus_Left_Left.
std::string row_name(const ::testing::TestParamInfo<KeyRow>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.screen + "_" +
                       info.param.page_key + "_" + info.param.key;
    for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Page, ManualKeys, ::testing::ValuesIn(KEY_ROWS), row_name);

// The page's own text without troff's quotes and font changes.
std::string plain(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'f') {
            // Skips the "f" and the font letter as well, the loop's own step completing the three
            // characters: \fBUp\fR becomes Up.
            i += 2;  // \fB and the like
            continue;
        }
        if (text[i] != '"') out += text[i];
    }
    return out;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    // Handles blank and empty text here, as the length computed below needs a character that is
    // not a space.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every (subsection, key) the KEYS section's tags name: a tag is the line after
// .TP, keys separated by commas.
std::set<std::pair<std::string, std::string>> page_keys() {
    // A page that cannot be opened gives an empty set and no error; the size check in the coverage
    // test reports it.
    std::ifstream page(DW_MAN_PAGE);
    std::set<std::pair<std::string, std::string>> keys;
    std::string line, screen;
    bool in_keys = false, tag_next = false;
    while (std::getline(page, line)) {
        if (line.rfind(".SH", 0) == 0) {
            // Every .SH line passes here, so the section after KEYS switches the collecting off
            // again.
            in_keys = line == ".SH KEYS";
            screen.clear();
            continue;
        }
        if (!in_keys) continue;
        if (line.rfind(".SS ", 0) == 0) {
            screen = plain(line.substr(4));
        } else if (line == ".TP") {
            tag_next = true;
        } else if (tag_next) {
            // Only the one line after .TP is a tag; the lines that follow it are description and
            // must not be read as keys.
            tag_next = false;
            const std::size_t macro_end = line.find(' ');
            // Drops the font macro before the keys, so ".B Home, End" leaves "Home, End". Without
            // a space, macro_end is npos, adding 1 wraps it to 0, and the whole line is kept.
            std::stringstream names(plain(line.substr(macro_end + 1)));
            std::string name;
            while (std::getline(names, name, ','))
                keys.emplace(screen, trimmed(name));
        }
    }
    return keys;
}

TEST(ManualKeysPage, the_table_covers_every_key_the_page_names_and_no_other) {
    const std::set<std::pair<std::string, std::string>> named = page_keys();
    // Stops early when the page was not read or its layout is no longer understood. Otherwise the
    // first loop below would have nothing to check and the second would complain about every key
    // in the table.
    ASSERT_GT(named.size(), 40u) << "the KEYS section was not read from " << DW_MAN_PAGE;
    // A set, so that several rows for one key on one kind of screen count once, just as the page
    // names it once.
    std::set<std::pair<std::string, std::string>> tested;
    for (const KeyRow& row : KEY_ROWS)
        tested.emplace(row.screen, row.page_key);
    // EXPECT in both loops lets one run list all the differences, in both directions.
    for (const auto& [screen, key] : named)
        EXPECT_TRUE(tested.count({screen, key}))
            << "the page names " << key << " in \"" << screen << "\"; no row tests it";
    for (const auto& [screen, key] : tested)
        EXPECT_TRUE(named.count({screen, key}))
            << "a row tests " << key << " in \"" << screen << "\"; the page does not name it there";
}

}  // namespace
