// A soak of the real binary in a pseudo-terminal: a long seeded stream of
// random keys, escape sequences and resizes, weighted by what the screen
// shows so that it reaches deep into the menus, the boxes and the file
// services' steps. It watches for crashes, hangs, CPU spins while idle and
// memory growth, restarts the program whenever it ends, and at the end
// compares the main menu cell by cell with a fresh run's. Run by hand:
//
//     build/bench/soak [--seed N] [--keys N] [--jobs N] [--trace]
//
// Safety: the program is started without CAP_SYS_TIME (proved on the live
// process, or the soak refuses to run), sees only drives inside a temporary
// tree of the soak's own, and runs with its working directory there.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "menu_runs.h"

namespace {

namespace fs = std::filesystem;
using menu_runs::Clock;
using menu_runs::seconds_since;
using menu_runs::status_kb;

constexpr std::uint64_t DEFAULT_SEED = 1;
constexpr long DEFAULT_KEYS = 100000;
constexpr int SCREEN_ROWS_WANTED = 25, SCREEN_COLS_WANTED = 80;
// Short, so that ESC and cut-off sequences cost little; the quiet time that
// ends a batch stays well above it so that every pause is seen as one.
constexpr const char* ESC_DELAY_MS = "20";
constexpr PtyDuration QUIET{40};
// Longer than the quiet a filled field waits for before it takes keys again.
constexpr PtyDuration BURST_QUIET_WAIT{350};
constexpr PtyDuration PUMP_STEP{10};
// A program that has not taken its keys and gone quiet by then hangs.
constexpr PtyDuration HANG_AFTER{5000};
constexpr PtyDuration PROBE_ANSWER{3000};
constexpr int IDLE_CHECK_EVERY = 100;  // batches
constexpr PtyDuration IDLE_GAP{300};
// CPU ticks the program may use in one idle gap: a clock box repaints once
// a second, far below one tick.
constexpr long SPIN_TICKS = 3;
constexpr int LAST_BATCHES_SHOWN = 6;
bool trace = false;  // every batch printed with the screen it started on
// Ctrl-C on the soak stops it at the next batch, so that its trees are removed.
// The parent passes it on to its workers.
volatile sig_atomic_t stop_requested = 0;
constexpr int MAX_JOBS = 64;
pid_t worker_pids[MAX_JOBS];
volatile sig_atomic_t worker_count = 0;
void request_stop(int sig) {
    stop_requested = 1;
    for (int i = 0; i < worker_count; ++i)
        kill(worker_pids[i], sig);
}

// splitmix64: the same stream from the same seed with any standard library.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }
};

// One key: a name the harness types as xterm does, or raw bytes. A pause
// key ends its batch, so that what follows cannot join it (a lone ESC, a
// cut-off sequence).
struct Key {
    std::string name;
    std::string bytes;
    bool pause = false;
};

Key named(std::string name) {
    return Key{std::move(name), {}, false};
}
Key raw(std::string bytes, bool pause = false) {
    return Key{{}, std::move(bytes), pause};
}

std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string shown(const Key& key) {
    if (!key.name.empty()) return key.name;
    std::string text = escaped(key.bytes);
    text.insert(text.begin(), '"');
    text.push_back('"');
    return text;
}

const std::vector<std::string> NAMED_KEYS = {
    "Enter", "Tab",  "Shift-Tab", "Backspace", "Up",  "Down", "Left", "Right", "Home",
    "End",   "PgUp", "PgDn",      "Ins",       "Del", "F1",   "F2",   "F3",    "F4",
    "F5",    "F6",   "F7",        "F8",        "F9",  "F10",  "F11",  "F12",
};
const std::vector<std::string> MODIFIED_KEYS = {"Alt-Up",   "Ctrl-Left", "Shift-Up", "Ctrl-Home",
                                                "Alt-F1",   "Shift-F5",  "Ctrl-F12", "Alt-Enter",
                                                "Ctrl-End", "Shift-Del", "Alt-Tab"};
// Sequences no terminal key sends, some cut off: the decoder must drop them
// whole or give their bytes as keys, never hang on them.
const std::vector<std::string> MALFORMED = {
    "\x1b[",           "\x1b[1;",
    "\x1bO",           "\x1b[99~",
    "\x1b[1;5",        "\x1b[[A",
    "\x1b[200~",       "\x1b[201~",
    "\x1b[<0;10;10M",  "\x1b]0;title\x07",
    "\x1b[999999999A", "\x1bP",
    "\x1b\x1b[A",      "\x1b[M !!",
    "\x1b[?1049h",     "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20~",
    "\x1b[O",          "\x1bOZ",
    "\x1b[15;99~",     "\x1b\x7f",
    "\x1b[\x1b[B",
};
const std::vector<std::string> GLYPHS = {
    "\xc3\xa9",         "\xc3\xbc",     "\xc3\x9f",     "\xc2\xa3", "\xc2\xa5", "\xe2\x96\x91",
    "\xe2\x96\x88",     "\xe2\x94\x82", "\xe2\x95\xac", "\xce\xb1", "\xcf\x80", "\xce\xa3",
    "\xc2\xb0",         "\xe2\x88\x9a", "\xe2\x82\xac",  // euro sign, not in CP437
    "\xe6\xbc\xa2",                                      // a CJK character
    "\xf0\x9f\x98\x80",                                  // an emoji
    "\xe2\x98\xba",                                      // CP437 1: a glyph below 32
    "\xe2\x8c\x82",                                      // CP437 127
};
const std::vector<std::string> BAD_UTF8 = {
    "\xff",         "\x80",     "\xc3",         "\xe2\x94",
    "\xf0\x9f\x98", "\xc0\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80"};
// Texts for the prompts: patterns, directories, dates, times, time
// specifications, and some that no prompt accepts.
const std::vector<std::string> TEXTS = {
    "*.*",
    "*.TXT",
    "A?RIL.*",
    "\\REPORTS",
    "\\",
    "..",
    "C:\\",
    "D:\\",
    "E:",
    "\\NOPE",
    "REPORTS",
    "SUB\\DEEP",
    "12:30:00",
    "23:59:59",
    "25:61:00",
    "06-09-92",
    "02-30-91",
    "13-45-99",
    "+3",
    "=1",
    "-2",
    ">10/01/91",
    "<01/01/80",
    "10/01/91-10/15/91",
    "*",
    "?",
    "........",
    "a b c",
    "\\\\\\",
    "C:\\REPORTS\\*.TXT",
    std::string(70, 'W'),
    std::string(130, '*'),
};

// Texts that the directory, file-name and time entries take, most of them.
const std::vector<std::string> DIRECTORY_TEXTS = {
    "\\", "\\REPORTS", "\\SUB",  "SUB\\DEEP", "\\SUB\\DEEP\\DEEPER", "REPORTS",
    ".",  "..",        "\\NOPE", "\\BULK",    "BULK\\MORE",
};
const std::vector<std::string> NAME_TEXTS = {
    "*.*",   "*.TXT",   "*.DAT",      "F*.*", "?????.*", "*",
    "*.DOC", "BULK*.*", "LOCKED.TXT", "*.",   "????.*",  "F00?.*",
};
const std::vector<std::string> TIME_TEXTS = {
    "+0", "=0", "+3", "+999", "=1", "01/01/90-12/31/99", "+", "=12345", "02/30/91",
};

std::vector<Key> ctrl_keys() {
    std::vector<Key> keys;
    // NUL and every control byte up to 31, Ctrl-C, Ctrl-Z and Ctrl-\ among them:
    // the terminal is raw, so none of them raises a signal.
    for (int c = 0; c < 32; ++c) {
        if (c == 0x1b) continue;  // ESC has its own class
        keys.push_back(raw(std::string(1, static_cast<char>(c))));
    }
    keys.push_back(raw("\x7f"));
    return keys;
}
const std::vector<Key> CTRL_KEYS = ctrl_keys();

// Any key at all, from every class in turn.
Key noise_key(Random& rng) {
    switch (rng.below(11)) {
        case 0:
            return named(rng.pick(NAMED_KEYS));
        case 1:
            return named(rng.pick(MODIFIED_KEYS));
        case 2:
            return raw(std::string(1, static_cast<char>(0x20 + rng.below(95))));
        case 3:
            return rng.pick(CTRL_KEYS);
        case 4:
            return raw("\x1b", true);
        case 5: {
            const char* alt = "abcdefghijklmnopqrstuvwxyz0123456789ABCXYZ";
            return raw(std::string("\x1b") + alt[rng.below(std::strlen(alt))]);
        }
        case 6:
            return raw(rng.pick(MALFORMED), true);
        case 7:
            return raw(rng.pick(GLYPHS));
        case 8:
            return raw(rng.pick(BAD_UTF8), true);
        case 9:
            return raw(rng.pick(TEXTS));
        default:
            return named(rng.pick(NAMED_KEYS));
    }
}

// What the screen shows, as far as choosing the next keys goes.
enum class Context {
    too_small,
    exit_question,
    file_confirm,
    confirm_question,
    summary,
    yes_no,
    pause,
    drive_list,
    preview_list,
    search_options,
    options,
    list,
    dir_entry,
    name_entry,
    time_entry,
    text_entry,
    services_pulldown,
    menu_bar,
    pulldown,
    other,
    count
};
const char* const CONTEXT_NAMES[] = {"size notice",
                                     "EXIT DISKWRANGLER?",
                                     "a per-file confirmation",
                                     "the individual confirmation question",
                                     "a Continue? Y/N",
                                     "another Y/N question",
                                     "a pause box",
                                     "the drive list",
                                     "the preview list",
                                     "the SEARCH options",
                                     "the COPY or DELETE options",
                                     "another list",
                                     "a directory entry",
                                     "a file-name entry",
                                     "a time specification entry",
                                     "another typed entry",
                                     "the FILE SERVICES pull-down",
                                     "the menu bar",
                                     "another pull-down",
                                     "another box"};
static_assert(std::size(CONTEXT_NAMES) == static_cast<std::size_t>(Context::count));

// Texts that show how far the soak got; each counted once a batch that starts
// on a screen holding it.
const std::vector<std::string> LANDMARKS = {
    " SEARCH OPTIONS ",
    " COPY OPTIONS ",
    " DELETE OPTIONS ",
    " PERFORM SEARCH ON ",
    " COPY FROM ",
    " COPY TO ",
    " DELETE FROM ",
    "Directory?",
    "Please enter File/Directory name",
    "+ is cummulative",
    " Individual Confirmation of the",
    "Continue? Y/N",
    "Files To Be Previewed",
    "Choose a Directory!",
    "[ SEARCH ]",
    "[ COPY ]",
    "[ DELETE ]",
    " COPY THE ABOVE FILE? ",
    " DELETE THE ABOVE FILE? ",
    "Press ESC to terminate.",
    "Press ESC to reselect.",
    "OPERATION TERMINATED",
    " NO MATCH FOUND! ",
    " NO PREVIOUS SELECTION!",
    "MACHINE CONFIGURATION",
    " DOS VERSION ",
    "Conventional memory",
    " System Date: ",
    "Ver 1.01   by the",
    "ENTER TIME",
    "ENTER DATE",
    "THE CLOCK COULD NOT BE SET!",
    "INVALID",
    " EXIT DISKWRANGLER? ",
    "is an invalid drive!",
    "SELECTED DIRECTORY DOES NOT EXIST",
    "REQUIRED",
    "Termination",
    "needs 80 x 25",
};

bool screen_has(const PtySession& session, std::string_view text) {
    for (int row = 0; row < session.rows(); ++row) {
        if (session.row_text_full(row).find(text) != std::string::npos) return true;
    }
    return false;
}

bool rows_blank(const PtySession& session, int first, int last) {
    for (int row = first; row <= last; ++row) {
        if (!session.row_text(row).empty()) return false;
    }
    return true;
}

Context classify(const PtySession& session) {
    if (session.rows() < SCREEN_ROWS_WANTED || session.cols() < SCREEN_COLS_WANTED ||
        screen_has(session, "needs 80 x 25")) {
        return Context::too_small;
    }
    if (screen_has(session, " EXIT DISKWRANGLER? ")) return Context::exit_question;
    if (screen_has(session, "THE ABOVE FILE?")) return Context::file_confirm;
    if (screen_has(session, " Individual Confirmation of the")) return Context::confirm_question;
    if (screen_has(session, "ontinue? Y/N")) return Context::summary;
    for (const char* text : {"Y/N?", "Press Y to EXIT", "Press r to retry"}) {
        if (screen_has(session, text)) return Context::yes_no;
    }
    for (const char* text : {"Press any key", "Press Any", "Press ESC to", "Any other key"}) {
        if (screen_has(session, text)) return Context::pause;
    }
    if (screen_has(session, "SELECT A DRIVE")) return Context::drive_list;
    if (screen_has(session, "Choose Files to")) return Context::preview_list;
    if (screen_has(session, "SELECT ONE OR MORE")) {
        return screen_has(session, " SEARCH OPTIONS ") ? Context::search_options : Context::options;
    }
    for (const char* text : {"Enter to Select", "F1 key to accept"}) {
        if (screen_has(session, text)) return Context::list;
    }
    if (screen_has(session, "Directory?")) return Context::dir_entry;
    if (screen_has(session, "File/Directory name")) return Context::name_entry;
    if (screen_has(session, "+ is cummulative")) return Context::time_entry;
    for (const char* text :
         {"ENTER TIME", "ENTER DATE", "ENTER key when finished", "When finished press"}) {
        if (screen_has(session, text)) return Context::text_entry;
    }
    if (session.row_text(menu_runs::HELP_ROW).find(menu_runs::MAIN_BANNER) != std::string::npos) {
        if (rows_blank(session, 4, 23)) return Context::menu_bar;
        return screen_has(session, " LAST CHOICE ") ? Context::services_pulldown
                                                    : Context::pulldown;
    }
    if (screen_has(session, "Press ENTER")) {
        return screen_has(session, " LAST CHOICE ") ? Context::services_pulldown
                                                    : Context::pulldown;
    }
    return Context::other;
}

// The keys of one batch, weighted by where the program stands: mostly the
// keys that lead on from there, always with some of everything.
// copy_target: the drive list asks for the COPY's target, best another drive.
std::vector<Key> draw_batch(Random& rng, Context context, bool copy_target) {
    std::size_t count = 1 + rng.below(3);
    if (rng.chance(0.15)) count = 3 + rng.below(6);
    if (rng.chance(0.03)) count = 10 + rng.below(30);
    std::vector<Key> keys;
    // Marks in the lists toggle, so the steps that go on are drawn whole: a
    // mark and its F1 in one batch, a text and its Enter.
    auto one_of = [&](const char* letters) {
        return raw(std::string(1, letters[rng.below(std::strlen(letters))]));
    };
    switch (context) {
        case Context::drive_list:
            // Most files are on C:.
            if (rng.chance(0.65)) return {one_of(copy_target ? "ddeDc" : "cccCde"), named("F1")};
            break;
        case Context::summary:
            if (rng.chance(0.65)) return {one_of("yyY")};
            break;
        case Context::confirm_question:
            // ESC while the run goes ends the program with its termination box.
            if (rng.chance(0.15)) return {one_of("nN"), raw("\x1b", true)};
            if (rng.chance(0.65)) return {one_of("yYnN")};
            break;
        case Context::file_confirm:
            // Any key but Y and N ends the run.
            if (rng.chance(0.08)) return {one_of("xq \r")};
            if (rng.chance(0.5)) return {one_of("yyYn")};
            break;
        case Context::pause:
            // One key a page, so that a run's pages are each seen.
            if (rng.chance(0.5)) return {rng.chance(0.5) ? named("Enter") : one_of("xz ")};
            break;
        case Context::search_options:
            if (rng.chance(0.3)) return {one_of("shrlniI"), named("F1")};
            if (rng.chance(0.15)) return {one_of("shrlni"), one_of("HRLI"), named("F1")};
            break;
        case Context::options:
            if (rng.chance(0.3)) return {one_of("iipnIP"), named("F1")};
            if (rng.chance(0.15)) return {one_of("iI"), one_of("pP"), named("F1")};
            break;
        case Context::list:
            if (rng.chance(0.35)) {
                keys.assign(rng.below(4), named("Down"));
                keys.push_back(named("Enter"));
                keys.push_back(named("F1"));
                return keys;
            }
            break;
        case Context::preview_list:
            if (rng.chance(0.3)) {
                for (std::size_t marks = 1 + rng.below(4); marks > 0; --marks) {
                    keys.push_back(named("Enter"));
                    keys.push_back(named("Down"));
                }
                keys.push_back(named("F1"));
                return keys;
            }
            break;
        case Context::dir_entry:
            if (rng.chance(0.15)) return {raw(rng.pick(DIRECTORY_TEXTS)), named("Enter")};
            break;
        case Context::name_entry:
            if (rng.chance(0.2)) return {raw(rng.pick(NAME_TEXTS)), named("Enter")};
            break;
        case Context::time_entry:
            if (rng.chance(0.2)) return {raw(rng.pick(TIME_TEXTS)), named("Enter")};
            break;
        default:
            break;
    }
    auto leading = [&]() -> Key {
        auto letter = [&](const char* letters) {
            return raw(std::string(1, letters[rng.below(std::strlen(letters))]));
        };
        const std::size_t roll = rng.below(100);
        // An options dialog: its option letters, the time specification less
        // often, main menu and quit rarely.
        auto option_key = [&](const char* options, std::size_t option_share) {
            if (roll < option_share) return letter(options);
            if (roll < option_share + 4) return letter("tT");
            if (roll < 75) return named("F1");
            if (roll < 81) return named("Enter");
            if (roll < 86) return named(rng.chance(0.5) ? "Down" : "Up");
            if (roll < 87) return letter("mq");
            if (roll < 89) return raw("\x1b", true);
            return noise_key(rng);
        };
        switch (context) {
            case Context::too_small:
                // Ctrl-C or q end the program here; rare, the resizes bring it back.
                if (roll < 3) return rng.chance(0.5) ? raw("\x03") : raw("q");
                return noise_key(rng);
            case Context::exit_question:
                if (roll < 25) return letter("yY");
                if (roll < 75) return letter("nN");
                return noise_key(rng);
            case Context::file_confirm:
                // Y copies or deletes, N omits, any other key ends the run.
                if (roll < 60) return letter("yY");
                if (roll < 82) return letter("nN");
                if (roll < 87) return letter("xq ");
                if (roll < 89) return raw("\x1b", true);
                return noise_key(rng);
            case Context::confirm_question:
                // Y asks at every file, N runs through to the page pauses.
                if (roll < 50) return letter("yY");
                if (roll < 85) return letter("nN");
                if (roll < 88) return raw("\x1b", true);
                return noise_key(rng);
            case Context::summary:
                if (roll < 75) return letter("yY");
                if (roll < 79) return letter("nN");
                if (roll < 83) return raw("\x1b", true);
                if (roll < 84) return named("Tab");
                return noise_key(rng);
            case Context::yes_no:
                if (roll < 55) return letter("yY");
                if (roll < 75) return letter("nN");
                if (roll < 80) return raw("\x1b", true);
                return noise_key(rng);
            case Context::pause:
                if (roll < 70) return rng.chance(0.5) ? named("Enter") : letter("xz ");
                if (roll < 76) return raw("\x1b", true);
                return noise_key(rng);
            case Context::preview_list:
                // Marks with Enter while moving down, then F1; ESC selects nothing.
                if (roll < 35) return named("Enter");
                if (roll < 60) return named("Down");
                if (roll < 65) return named("Up");
                if (roll < 70)
                    return named(rng.pick(std::vector<std::string>{"PgDn", "PgUp", "Home", "End"}));
                if (roll < 88) return named("F1");
                if (roll < 90) return raw("\x1b", true);
                if (roll < 92) return letter("acq");
                return noise_key(rng);
            case Context::search_options:
                // System, hidden, read-only, list, none, include.
                return option_key("shrlniiSHRLNI", 38);
            case Context::options:
                // Include subdirectories, preview, no attribute choice.
                return option_key("iippnIPN", 40);
            case Context::list:
                if (roll < 20) return named("Enter");
                if (roll < 42) return named("F1");
                if (roll < 54) return named(rng.chance(0.5) ? "Down" : "Up");
                if (roll < 57) return named(rng.pick(NAMED_KEYS));
                if (roll < 80) return letter("shrltnicdeabSHRTNICDE");
                if (roll < 81) return letter("mq");
                if (roll < 84) return raw("\x1b", true);
                if (roll < 85) return named("Tab");
                return noise_key(rng);
            case Context::drive_list:
                // One drive, then F1; more than one, or none, is refused.
                if (roll < 40) return letter("cdeCDE");
                if (roll < 62) return named("F1");
                if (roll < 70) return named("Enter");
                if (roll < 78) return named(rng.chance(0.5) ? "Down" : "Up");
                if (roll < 80) return letter("abfghABFGH");
                if (roll < 81) return letter("mq");
                if (roll < 84) return raw("\x1b", true);
                return noise_key(rng);
            case Context::dir_entry:
                // Enter takes the default directory, F1 lists them.
                if (roll < 62) return named("Enter");
                if (roll < 76) return raw(rng.pick(DIRECTORY_TEXTS));
                if (roll < 78) return named("F1");
                if (roll < 80) return named("Backspace");
                if (roll < 82) return raw(rng.pick(TEXTS));
                if (roll < 84) return raw("\x1b", true);
                return noise_key(rng);
            case Context::name_entry:
                // Enter alone gives *.*.
                if (roll < 55) return named("Enter");
                if (roll < 75) return raw(rng.pick(NAME_TEXTS));
                if (roll < 78) return named("Backspace");
                if (roll < 81) return raw(rng.pick(TEXTS));
                if (roll < 83) return raw("\x1b", true);
                return noise_key(rng);
            case Context::time_entry:
                if (roll < 45) return named("Enter");
                if (roll < 70) return raw(rng.pick(TIME_TEXTS));
                if (roll < 78) return raw(rng.pick(TEXTS));
                if (roll < 81) return named("Backspace");
                if (roll < 84) return raw("\x1b", true);
                return noise_key(rng);
            case Context::text_entry:
                if (roll < 30) return raw(rng.pick(TEXTS));
                if (roll < 75) return named("Enter");
                if (roll < 80) return named("Backspace");
                if (roll < 83) return raw("\x1b", true);
                return noise_key(rng);
            case Context::services_pulldown:
                // Copy and delete lead deepest; exit rarely.
                if (roll < 50) return letter("cccdddslCD");
                if (roll < 51) return raw("e");
                if (roll < 60) return named("Enter");
                if (roll < 72) return named(rng.chance(0.5) ? "Down" : "Up");
                if (roll < 77) return named(rng.chance(0.5) ? "Left" : "Right");
                if (roll < 80) return raw("\x1b", true);
                return noise_key(rng);
            case Context::menu_bar:
                // FILE SERVICES stands highlighted at the start: Enter opens it.
                if (roll < 35) return named("Enter");
                if (roll < 62) return letter("ffF");
                if (roll < 65) return letter("sS");
                if (roll < 67) return letter("eE");
                if (roll < 77) return named(rng.chance(0.5) ? "Left" : "Right");
                if (roll < 82) return named("Down");
                if (roll < 84) return raw("\x1b", true);
                return noise_key(rng);
            case Context::pulldown:
                // Item letters: search, copy, delete, last choice; time,
                // memory, DOS version, about; machine, time set, date set.
                if (roll < 40) return letter("scdscdltmavSCDLTMA");
                if (roll < 41) return raw("e");
                if (roll < 58) return named("Enter");
                if (roll < 70) return named(rng.chance(0.5) ? "Down" : "Up");
                if (roll < 77) return named(rng.chance(0.5) ? "Left" : "Right");
                if (roll < 81) return raw("\x1b", true);
                return noise_key(rng);
            default:
                if (roll < 25) return named("Enter");
                if (roll < 40) return raw("\x1b", true);
                if (roll < 50) return letter("xyn");
                return noise_key(rng);
        }
    };
    const double noise_share = count > 8 ? 0.8 : 0.07;
    while (keys.size() < count) {
        keys.push_back(rng.chance(noise_share) ? noise_key(rng) : leading());
        if (keys.back().pause) break;
    }
    return keys;
}

struct Size {
    int rows, cols;
};
const std::vector<Size> SMALL_SIZES = {{25, 79}, {24, 80}, {12, 40}, {3, 10}, {1, 1}, {2, 200}};
const std::vector<Size> LARGE_SIZES = {{25, 81}, {30, 100}, {50, 132}, {60, 200}, {26, 80}};

// --- Safety: what the program is given, proved on the live process.

bool inside(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const fs::path real = fs::weakly_canonical(path, error);
    if (error) return false;
    const std::string text = real.string(), base = root.string();
    return text == base || (text.size() > base.size() && text.compare(0, base.size(), base) == 0 &&
                            text[base.size()] == '/');
}

// Empty when the running program holds no right to the clock, sees only the
// temporary drives and works inside them; otherwise what is wrong.
std::string unsafe_because(pid_t pid, const fs::path& binary, const fs::path& root,
                           const fs::path& home) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    if (fs::read_symlink(proc + "/exe", error) != binary) return "the process is not the program";
    std::ifstream status(proc + "/status");
    std::string line;
    int capability_lines = 0;
    while (std::getline(status, line)) {
        for (const char* field : {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"}) {
            if (line.rfind(field, 0) != 0) continue;
            ++capability_lines;
            const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
            if ((caps >> CAP_SYS_TIME_BIT & 1) != 0) return std::string("CAP_SYS_TIME in ") + field;
        }
    }
    if (capability_lines != 5) return "capabilities not readable";
    if (!inside(fs::read_symlink(proc + "/cwd", error), root)) return "working directory outside";
    std::ifstream environ_file(proc + "/environ", std::ios::binary);
    const std::set<std::string> allowed = {
        "TERM",     "LANG",         "LC_ALL",        "HOME",        "PATH", "DISKWRANGLER_DRIVES",
        "ESCDELAY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};
    bool drives_seen = false;
    std::string entry;
    while (std::getline(environ_file, entry, '\0')) {
        const std::string name = entry.substr(0, entry.find('='));
        const std::string value = entry.substr(std::min(entry.size(), name.size() + 1));
        if (allowed.count(name) == 0) return "unexpected variable " + name;
        if (name == "HOME" && !inside(value, home)) return "HOME outside the session";
        if (name != "DISKWRANGLER_DRIVES") continue;
        drives_seen = true;
        std::stringstream pairs(value);
        std::string pair;
        while (std::getline(pairs, pair, ';')) {
            if (pair.size() < 3 || pair[1] != '=' || !inside(pair.substr(2), root)) {
                return "drive outside the tree: " + pair;
            }
        }
    }
    if (!drives_seen) return "DISKWRANGLER_DRIVES not set";
    return {};
}

// --- The temporary drives.

void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// C: holds enough files in a few directories that a SEARCH of *.* fills
// several pages while a preview stays below its limit; some are hidden or
// read-only, some names have odd bytes. D: starts almost empty; E: is the
// start-up directory, where the logs go. Made again for every life, so that
// what one life deleted or copied does not pile up.
void fill_drives(const fs::path& root) {
    for (const char* drive : {"c", "d", "e"}) {
        fs::create_directories(root / drive);
        menu_runs::empty_directory(root / drive);
    }
    const fs::path c = root / "c";
    for (const char* name : {"REPORTS/APRIL.TXT", "REPORTS/FEBRUARY.TXT", "REPORTS/NOTES.DOC",
                             "SUB/DEEP/INNER.TXT", "SUB/DEEP/DEEPER/LAST.DAT", "README.TXT",
                             "Mixed Case.txt", "REPORTS/.hidden", "SUB/\xc3\xa9t\xc3\xa9.txt",
                             "caf\xe9.TXT", "BULK/.secret.DAT", ".profile", "SUB/DEEP/.x"}) {
        write_file(c / name, "soak data\n");
    }
    // Counts per directory: about 140 files in all, the root alone two pages.
    const std::pair<const char*, int> bulk[] = {
        {"", 24}, {"REPORTS", 20}, {"SUB", 8}, {"SUB/DEEP", 8}, {"BULK", 50}, {"BULK/MORE", 20}};
    for (const auto& [directory, count] : bulk) {
        for (int i = 0; i < count; ++i) {
            char name[32];
            const char* extension = i % 3 == 0 ? "TXT" : i % 3 == 1 ? "DAT" : "DOC";
            std::snprintf(name, sizeof name, "F%03d.%s", i, extension);
            write_file(c / directory / name, std::string(static_cast<std::size_t>(i * 37), 'x'));
        }
    }
    for (const char* name : {"LOCKED.TXT", "REPORTS/KEEP.DOC", "BULK/F007.DAT"}) {
        write_file(c / name, "read only\n");
        fs::permissions(c / name, fs::perms::owner_read | fs::perms::group_read);
    }
    write_file(root / "d" / "OLD/KEEP.TXT", "old\n");
}

// --- One worker: a seed, its lives, its figures.

struct Figures {
    long keys = 0;
    long batches = 0;
    long settled_waiting = 0;  // the program asleep waiting for a key
    long settled_quiet = 0;    // only quiet for a while
    long resizes = 0;
    long lives = 0;
    long crashes = 0;
    long hangs = 0;
    long spins = 0;
    long idle_checks = 0;
    long idle_ticks = 0;
    double idle_seconds = 0;
    long rss_first_kb = -1;
    long rss_last_kb = -1;
    long rss_max_kb = -1;
    long rss_growth_max_kb = 0;  // the most one life grew from its start to its end
    long fresh_rss_kb = -1;
    long differences = -1;  // cells that differ from a fresh run; -1: not compared
    std::map<std::string, long> endings;
    std::array<long, static_cast<int>(Context::count)> contexts{};
    std::map<std::string, long> landmarks;
    double seconds = 0;
};

long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = -1, stime = -1;
    // Fields 3.. after the name; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::stol(field);
        if (number == 15) stime = std::stol(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

enum class Settle { settled, ended, hung };

class Soak {
  public:
    Soak(std::uint64_t seed, long keys, fs::path binary, std::vector<std::string> prefix)
        : seed_(seed),
          keys_wanted_(keys),
          binary_(std::move(binary)),
          prefix_(std::move(prefix)),
          rng_{seed} {}

    // false when the program could not be started safely: nothing else runs.
    bool run(Figures& figures);

  private:
    PtyOptions options() const {
        PtyOptions options;
        options.argv = prefix_;
        options.argv.push_back(binary_.string());
        options.env["DISKWRANGLER_DRIVES"] = "C=" + (root_ / "c").string() +
                                             ";D=" + (root_ / "d").string() +
                                             ";E=" + (root_ / "e").string();
        options.env["ESCDELAY"] = ESC_DELAY_MS;
        options.work_dir = root_ / "e";
        options.capture_stderr = true;
        return options;
    }
    bool start_life();
    void end_life(const std::string& how);
    Settle settle(PtyDuration limit = HANG_AFTER);
    void send(const Key& key);
    void report(const char* what, const std::string& detail);
    void idle_check();
    bool maybe_resize();
    bool to_main_menu();
    void compare_with_fresh();
    void note_rss();

    std::uint64_t seed_;
    long keys_wanted_;
    fs::path binary_;
    std::vector<std::string> prefix_;
    Random rng_;
    fs::path root_;
    std::unique_ptr<PtySession> session_;
    Figures* figures_ = nullptr;
    long life_rss_start_ = -1;
    std::vector<std::vector<Key>> last_batches_;
    long batch_first_key_ = 0;
    bool refused_ = false;
};

void Soak::report(const char* what, const std::string& detail) {
    std::printf("[seed %llu] %s at keys #%ld..#%ld (batch %ld), %s\n",
                static_cast<unsigned long long>(seed_), what, batch_first_key_, figures_->keys,
                figures_->batches, detail.c_str());
    std::printf("  last batches, oldest first:\n");
    for (const auto& batch : last_batches_) {
        std::string line;
        for (const Key& key : batch) {
            line += ' ';
            line += shown(key);
        }
        std::printf("   %s\n", line.c_str());
    }
    if (session_) {
        std::printf("%s", session_->dump().c_str());
        if (!session_->stderr_output().empty()) {
            std::printf("  stderr: %s\n", session_->stderr_output().c_str());
        }
    }
    std::fflush(stdout);
}

bool Soak::start_life() {
    fill_drives(root_);
    session_ = std::make_unique<PtySession>(options());
    if (!session_->start()) {
        std::printf("cannot start the program: %s\n", session_->error().c_str());
        refused_ = true;
        return false;
    }
    if (!session_->wait_until([&] { return classify(*session_) == Context::menu_bar; })) {
        report("no main menu at start", "");
        refused_ = true;
        return false;
    }
    const std::string unsafe = unsafe_because(session_->pid(), binary_, root_, session_->dir());
    if (!unsafe.empty()) {
        std::printf("REFUSED: the program is not safe to soak: %s\n", unsafe.c_str());
        session_.reset();
        refused_ = true;
        return false;
    }
    ++figures_->lives;
    life_rss_start_ = status_kb(session_->pid(), "VmRSS");
    if (figures_->rss_first_kb < 0) figures_->rss_first_kb = life_rss_start_;
    note_rss();
    return true;
}

void Soak::note_rss() {
    const long rss = status_kb(session_->pid(), "VmRSS");
    if (rss < 0) return;
    figures_->rss_last_kb = rss;
    figures_->rss_max_kb = std::max(figures_->rss_max_kb, rss);
    figures_->rss_growth_max_kb = std::max(figures_->rss_growth_max_kb, rss - life_rss_start_);
}

void Soak::end_life(const std::string& how) {
    if (trace) std::printf("life %ld ended: %s\n", figures_->lives, how.c_str());
    ++figures_->endings[how];
    session_.reset();
}

void Soak::send(const Key& key) {
    if (key.name.empty()) {
        session_->send(key.bytes);
    } else {
        session_->send_key(key.name);
    }
}

// True while the program sleeps in poll with no timeout: waiting for a key
// with nothing pending, no ESC to settle, no clock to redraw.
bool waits_for_key(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, first, second, third;
    if (!(in >> number >> first >> second >> third)) return false;
    constexpr const char* POLL = "7";
    constexpr const char* PPOLL = "271";
    if (number == POLL) {
        const unsigned long long timeout = std::stoull(third, nullptr, 16);
        return (timeout & 0xffffffffULL) == 0xffffffffULL;
    }
    return number == PPOLL && third == "0x0";
}

// Until the program has taken every byte and waits for a key, or has stayed
// quiet for a while (a box with a clock never waits without a timeout); a
// program that does neither within the limit hangs.
Settle Soak::settle(PtyDuration limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    std::size_t seen = session_->raw().size();
    Clock::time_point quiet_since = Clock::now();
    int idle_looks = 0;
    for (;;) {
        const bool idle = session_->unread_input() == 0 && waits_for_key(session_->pid());
        session_->wait_until([] { return false; }, idle ? PtyDuration{1} : PUMP_STEP);
        if (session_->exit_status() != ExitStatus::running()) return Settle::ended;
        if (session_->raw().size() != seen || session_->unread_input() > 0) {
            seen = session_->raw().size();
            quiet_since = Clock::now();
            idle_looks = 0;
        } else if (idle && ++idle_looks >= 2) {
            // Twice asleep with nothing written between: a resize's signal
            // or a key's arrival would have woken it.
            ++figures_->settled_waiting;
            return Settle::settled;
        } else if (Clock::now() - quiet_since >= QUIET) {
            ++figures_->settled_quiet;
            return Settle::settled;
        }
        if (Clock::now() >= deadline) return Settle::hung;
    }
}

// CPU time over a gap with no keys, and a resize that must be answered with
// a repaint: a loop that spins, or one that no longer listens, shows here.
void Soak::idle_check() {
    const pid_t pid = session_->pid();
    const long before = cpu_ticks(pid);
    const Clock::time_point start = Clock::now();
    session_->wait_until([] { return false; }, IDLE_GAP);
    const long after = cpu_ticks(pid);
    if (session_->exit_status() != ExitStatus::running() || before < 0 || after < 0) return;
    ++figures_->idle_checks;
    figures_->idle_ticks += after - before;
    figures_->idle_seconds += seconds_since(start);
    if (after - before >= SPIN_TICKS) {
        ++figures_->spins;
        report("CPU SPIN", std::to_string(after - before) + " ticks while idle on " +
                               CONTEXT_NAMES[static_cast<int>(classify(*session_))]);
    }
    if (session_->rows() != SCREEN_ROWS_WANTED || session_->cols() != SCREEN_COLS_WANTED) return;
    for (const Size size : {Size{SCREEN_ROWS_WANTED, SCREEN_COLS_WANTED + 1},
                            Size{SCREEN_ROWS_WANTED, SCREEN_COLS_WANTED}}) {
        const std::size_t seen = session_->raw().size();
        session_->resize(size.rows, size.cols);
        const bool answered =
            session_->wait_until([&] { return session_->raw().size() != seen; }, PROBE_ANSWER);
        if (!answered && session_->exit_status() == ExitStatus::running()) {
            ++figures_->hangs;
            report("HANG", "no repaint after a resize probe");
            end_life("killed after a hang");
            return;
        }
    }
}

bool Soak::maybe_resize() {
    const bool wanted =
        session_->rows() == SCREEN_ROWS_WANTED && session_->cols() == SCREEN_COLS_WANTED;
    const bool small =
        session_->rows() < SCREEN_ROWS_WANTED || session_->cols() < SCREEN_COLS_WANTED;
    std::optional<Size> next;
    if (wanted && rng_.chance(1.0 / 150)) {
        next = rng_.chance(0.6) ? rng_.pick(SMALL_SIZES) : rng_.pick(LARGE_SIZES);
    } else if (!wanted && rng_.chance(small ? 0.3 : 0.05)) {
        next = rng_.chance(0.85) ? Size{SCREEN_ROWS_WANTED, SCREEN_COLS_WANTED}
                                 : rng_.pick(rng_.chance(0.5) ? SMALL_SIZES : LARGE_SIZES);
    }
    if (!next) return false;
    session_->resize(next->rows, next->cols);
    ++figures_->resizes;
    return true;
}

// ESC back out of whatever is open, N to the exit question, any key to a
// pause, until the bar stands alone with FILE SERVICES highlighted. A life
// that ends on the way (ESC stops a running COPY and ends the program) is
// followed by a fresh one, which starts there.
bool Soak::to_main_menu() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (!session_ || session_->exit_status() != ExitStatus::running()) {
            if (session_) end_life("ended while brought back to the main menu");
            if (!start_life()) return false;
        }
        if (session_->rows() != SCREEN_ROWS_WANTED || session_->cols() != SCREEN_COLS_WANTED) {
            session_->resize(SCREEN_ROWS_WANTED, SCREEN_COLS_WANTED);
        }
        settle();
        // A field that filled up drops keys until none has come for 0.3 s:
        // keys sent faster than that would never reach it.
        if (attempt >= 3) session_->wait_until([] { return false; }, BURST_QUIET_WAIT);
        const Context context = classify(*session_);
        if (context == Context::menu_bar) {
            if (session_->cell(menu_runs::BAR_ROW, 2).bg == 7) {
                // A repaint still on its way (a resize's) can show the bar
                // for a moment: it must still stand after a quiet while.
                session_->wait_until([] { return false; }, QUIET * 3);
                settle();
                if (classify(*session_) == Context::menu_bar &&
                    session_->cell(menu_runs::BAR_ROW, 2).bg == 7) {
                    return true;
                }
                std::printf("[seed %llu] the main menu changed after it was reached:\n%s",
                            static_cast<unsigned long long>(seed_), session_->dump().c_str());
                continue;
            }
            send(named("Left"));
        } else if (context == Context::exit_question) {
            send(raw("n"));
        } else if (context == Context::pause || context == Context::yes_no ||
                   context == Context::summary || context == Context::confirm_question ||
                   context == Context::file_confirm) {
            send(attempt % 2 == 0 ? raw("n") : raw("\x1b"));
        } else {
            send(raw("\x1b"));
        }
    }
    return false;
}

void Soak::compare_with_fresh() {
    PtySession fresh(options());
    if (!fresh.start() || !fresh.wait_until([&] { return classify(fresh) == Context::menu_bar; })) {
        std::printf("[seed %llu] the fresh run did not show its main menu\n",
                    static_cast<unsigned long long>(seed_));
        return;
    }
    // Both quiet before they are read.
    fresh.wait_until([] { return false; }, QUIET * 3);
    settle();
    figures_->fresh_rss_kb = status_kb(fresh.pid(), "VmRSS");
    long differences = 0, unseen = 0;
    for (int row = 0; row < SCREEN_ROWS_WANTED; ++row) {
        for (int col = 0; col < SCREEN_COLS_WANTED; ++col) {
            const ScreenCell a = session_->cell(row, col), b = fresh.cell(row, col);
            const bool same_but_ink = a.text == b.text && a.bg == b.bg &&
                                      a.underline == b.underline && a.blink == b.blink &&
                                      a.reverse == b.reverse;
            if (same_but_ink && a.fg == b.fg && a.bold == b.bold) continue;
            // A blank's ink cannot be seen: a run's status text is blanked in
            // grey on grey, and what is kept of the screen may hold it.
            if (same_but_ink && (a.text == " " || a.text.empty()) && !a.underline && !a.reverse) {
                ++unseen;
                continue;
            }
            if (++differences <= 20) {
                std::printf(
                    "  differs at row %d col %d: soaked '%s' fg %d bg %d%s, fresh '%s' "
                    "fg %d bg %d%s\n",
                    row, col, a.text.c_str(), a.fg, a.bg, a.reverse ? " reverse" : "",
                    b.text.c_str(), b.fg, b.bg, b.reverse ? " reverse" : "");
            }
        }
    }
    const CursorState a = session_->cursor(), b = fresh.cursor();
    if (a.visible != b.visible || (a.visible && (a.row != b.row || a.col != b.col))) {
        ++differences;
        std::printf("  cursor differs: soaked %d,%d %s, fresh %d,%d %s\n", a.row, a.col,
                    a.visible ? "shown" : "hidden", b.row, b.col, b.visible ? "shown" : "hidden");
    }
    if (unseen > 0) {
        std::printf("[seed %llu] %ld blank cells differ from a fresh run only in their ink\n",
                    static_cast<unsigned long long>(seed_), unseen);
    }
    figures_->differences = differences;
    if (differences > 0) {
        std::printf("[seed %llu] the main menu after the soak:\n%s  a fresh run's:\n%s",
                    static_cast<unsigned long long>(seed_), session_->dump(true).c_str(),
                    fresh.dump(true).c_str());
    }
}

bool Soak::run(Figures& figures) {
    figures_ = &figures;
    const Clock::time_point start = Clock::now();
    TempDir tree;
    root_ = fs::canonical(tree.path());
    if (!start_life()) return false;
    Context last_context = Context::menu_bar;
    while (figures.keys < keys_wanted_ && stop_requested == 0) {
        note_rss();
        const bool resized = maybe_resize();
        Context context = last_context;
        std::vector<Key> batch;
        Settle outcome = resized ? settle() : Settle::settled;
        if (outcome == Settle::settled && session_->exit_status() != ExitStatus::running()) {
            outcome = Settle::ended;  // noticed only now, after the last batch settled
        }
        if (outcome == Settle::settled) {
            context = classify(*session_);
            ++figures.contexts[static_cast<int>(context)];
            for (const std::string& landmark : LANDMARKS) {
                if (screen_has(*session_, landmark)) ++figures.landmarks[landmark];
            }
            batch = draw_batch(rng_, context, screen_has(*session_, " COPY TO "));
            batch_first_key_ = figures.keys + 1;
            last_batches_.push_back(batch);
            if (last_batches_.size() > LAST_BATCHES_SHOWN) {
                last_batches_.erase(last_batches_.begin());
            }
            ++figures.batches;
            if (trace) {
                std::string line;
                for (const Key& key : batch) {
                    line += ' ';
                    line += shown(key);
                }
                std::printf("#%ld %s:%s\n", batch_first_key_,
                            CONTEXT_NAMES[static_cast<int>(context)], line.c_str());
            }
            try {
                for (const Key& key : batch) {
                    if (session_->exit_status() != ExitStatus::running()) break;
                    send(key);
                    ++figures.keys;
                }
                outcome = settle();
            } catch (const std::runtime_error& unread) {
                outcome = Settle::hung;
            }
        }
        const std::string where = std::string(resized && batch.empty() ? "a resize on " : "") +
                                  CONTEXT_NAMES[static_cast<int>(context)];
        last_context = context;
        if (outcome == Settle::hung) {
            ++figures.hangs;
            report("HANG", std::string("no settled screen within 5 s, from ") + where);
            end_life("killed after a hang");
            if (!start_life()) return false;
            last_context = Context::menu_bar;
            continue;
        }
        if (outcome == Settle::ended) {
            const ExitStatus status = session_->exit_status();
            const std::string& err = session_->stderr_output();
            std::ostringstream how;
            how << status << " from " << where;
            // The one documented end for keys alone is status 1, with nothing
            // on standard error; a sanitizer's report shows there too.
            if (status != ExitStatus::exited(1) || !err.empty()) {
                ++figures.crashes;
                report("CRASH", how.str());
                end_life("CRASH: " + how.str());
            } else {
                end_life(how.str());
            }
            if (!start_life()) return false;
            last_context = Context::menu_bar;
            continue;
        }
        if (figures.batches % IDLE_CHECK_EVERY == 0) idle_check();
        if (!session_) {
            if (!start_life()) return false;
            last_context = Context::menu_bar;
        }
    }
    if (to_main_menu()) {
        note_rss();
        compare_with_fresh();
    } else if (!refused_) {
        report("the main menu could not be brought back", "");
    }
    session_.reset();
    figures.seconds = seconds_since(start);
    return !refused_;
}

void print_figures(const char* title, const Figures& f) {
    std::printf("%s\n", title);
    std::printf("  keys sent            %ld in %ld batches (%.0f keys/s), wall %.1f s\n", f.keys,
                f.batches, f.seconds > 0 ? static_cast<double>(f.keys) / f.seconds : 0.0,
                f.seconds);
    std::printf("  settled              %ld waiting for a key, %ld only quiet\n", f.settled_waiting,
                f.settled_quiet);
    std::printf("  resizes              %ld\n", f.resizes);
    std::printf("  program lives        %ld\n", f.lives);
    for (const auto& [how, count] : f.endings)
        std::printf("    %6ld  %s\n", count, how.c_str());
    std::printf("  crashes              %ld\n", f.crashes);
    std::printf("  hangs                %ld\n", f.hangs);
    std::printf("  CPU spins            %ld in %ld idle checks (%.2f%% CPU while idle)\n", f.spins,
                f.idle_checks,
                f.idle_seconds > 0 ? 100.0 * static_cast<double>(f.idle_ticks) /
                                         static_cast<double>(sysconf(_SC_CLK_TCK)) / f.idle_seconds
                                   : 0.0);
    std::printf(
        "  VmRSS                first %ld kB, last %ld kB, max %ld kB; most one life grew "
        "%ld kB; a fresh run %ld kB\n",
        f.rss_first_kb, f.rss_last_kb, f.rss_max_kb, f.rss_growth_max_kb, f.fresh_rss_kb);
    if (f.differences < 0) {
        std::printf("  final compare        NOT DONE\n");
    } else {
        std::printf("  final compare        %s (%ld differing cells)\n",
                    f.differences == 0 ? "identical to a fresh run" : "DIFFERS", f.differences);
    }
    std::printf("  batches started on\n");
    for (int c = 0; c < static_cast<int>(Context::count); ++c)
        std::printf("    %7ld  %s\n", f.contexts[static_cast<std::size_t>(c)], CONTEXT_NAMES[c]);
    std::printf("  reached (batches started on a screen showing it)\n");
    for (const std::string& landmark : LANDMARKS) {
        const auto found = f.landmarks.find(landmark);
        std::printf("    %7ld  \"%s\"\n", found == f.landmarks.end() ? 0 : found->second,
                    landmark.c_str());
    }
}

void add(Figures& total, const Figures& f) {
    total.keys += f.keys;
    total.batches += f.batches;
    total.settled_waiting += f.settled_waiting;
    total.settled_quiet += f.settled_quiet;
    total.resizes += f.resizes;
    total.lives += f.lives;
    total.crashes += f.crashes;
    total.hangs += f.hangs;
    total.spins += f.spins;
    total.idle_checks += f.idle_checks;
    total.idle_ticks += f.idle_ticks;
    total.idle_seconds += f.idle_seconds;
    if (total.rss_first_kb < 0) total.rss_first_kb = f.rss_first_kb;
    total.rss_last_kb = f.rss_last_kb;
    total.rss_max_kb = std::max(total.rss_max_kb, f.rss_max_kb);
    total.rss_growth_max_kb = std::max(total.rss_growth_max_kb, f.rss_growth_max_kb);
    total.fresh_rss_kb = f.fresh_rss_kb;
    if (f.differences < 0 || total.differences < 0) {
        total.differences = -1;
    } else {
        total.differences += f.differences;
    }
    for (const auto& [how, count] : f.endings)
        total.endings[how] += count;
    for (std::size_t c = 0; c < f.contexts.size(); ++c)
        total.contexts[c] += f.contexts[c];
    for (const auto& [landmark, count] : f.landmarks)
        total.landmarks[landmark] += count;
}

// A worker's figures through a pipe, as lines of "name value".
std::string serialise(const Figures& f) {
    std::ostringstream out;
    out << f.keys << ' ' << f.batches << ' ' << f.settled_waiting << ' ' << f.settled_quiet << ' '
        << f.resizes << ' ' << f.lives << ' ' << f.crashes << ' ' << f.hangs << ' ' << f.spins
        << ' ' << f.idle_checks << ' ' << f.idle_ticks << ' ' << f.idle_seconds << ' '
        << f.rss_first_kb << ' ' << f.rss_last_kb << ' ' << f.rss_max_kb << ' '
        << f.rss_growth_max_kb << ' ' << f.fresh_rss_kb << ' ' << f.differences << ' ' << f.seconds
        << '\n';
    for (std::size_t c = 0; c < f.contexts.size(); ++c)
        out << f.contexts[c] << '\n';
    for (const auto& [landmark, count] : f.landmarks)
        out << "L" << count << ' ' << landmark << '\n';
    for (const auto& [how, count] : f.endings)
        out << "E" << count << ' ' << how << '\n';
    return out.str();
}

Figures deserialise(const std::string& text) {
    Figures f;
    std::istringstream in(text);
    in >> f.keys >> f.batches >> f.settled_waiting >> f.settled_quiet >> f.resizes >> f.lives >>
        f.crashes >> f.hangs >> f.spins >> f.idle_checks >> f.idle_ticks >> f.idle_seconds >>
        f.rss_first_kb >> f.rss_last_kb >> f.rss_max_kb >> f.rss_growth_max_kb >> f.fresh_rss_kb >>
        f.differences >> f.seconds;
    for (long& count : f.contexts)
        in >> count;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (line.size() < 2) continue;
        const std::size_t space = line.find(' ');
        const long count = std::stol(line.substr(1, space - 1));
        const std::string name = line.substr(space + 1);
        (line[0] == 'L' ? f.landmarks : f.endings)[name] = count;
    }
    return f;
}

// The wall clock against the monotonic one, in ms: read, never set. A change
// of the machine's clock while the soak ran shows as a jump in this figure.
double wall_clock_offset_ms() {
    timespec wall{}, steady{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &steady);
    return static_cast<double>(wall.tv_sec - steady.tv_sec) * 1e3 +
           static_cast<double>(wall.tv_nsec - steady.tv_nsec) / 1e6;
}

int usage() {
    std::fprintf(stderr, "usage: soak [--seed N] [--keys N] [--jobs N] [--trace]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = DEFAULT_SEED;
    long keys = DEFAULT_KEYS;
    int jobs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--trace") {
            trace = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--seed") {
            seed = std::strtoull(value, nullptr, 10);
        } else if (arg == "--keys") {
            keys = std::atol(value);
        } else if (arg == "--jobs") {
            jobs = std::clamp(std::atoi(value), 1, MAX_JOBS);
        } else {
            return usage();
        }
    }
    const char* binary_text = std::getenv("DW_BINARY");
    std::error_code error;
    const fs::path binary = fs::canonical(binary_text ? binary_text : DW_BINARY, error);
    if (error) {
        std::fprintf(stderr, "soak: no program at %s\n", binary_text ? binary_text : DW_BINARY);
        return 2;
    }
    std::string why;
    const auto prefix = without_clock_rights(why);
    if (!prefix) {
        std::fprintf(stderr, "soak: REFUSED: cannot prove a start without CAP_SYS_TIME: %s\n",
                     why.c_str());
        return 2;
    }
    std::printf("soak of %s: seed %llu, %ld keys, %d job%s (seeds %llu..%llu)\n", binary.c_str(),
                static_cast<unsigned long long>(seed), keys, jobs, jobs == 1 ? "" : "s",
                static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed + static_cast<std::uint64_t>(jobs) - 1));
    std::printf("started through: %s\n",
                prefix->empty() ? "a plain start (no CAP_SYS_TIME to drop)" : "setpriv");
    std::fflush(stdout);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    const Clock::time_point start = Clock::now();
    const double clock_offset_before = wall_clock_offset_ms();

    std::vector<std::pair<pid_t, int>> workers;
    for (int job = 0; job < jobs; ++job) {
        int channel[2];
        if (pipe(channel) != 0) return 2;
        const long share = keys / jobs + (job < keys % jobs ? 1 : 0);
        const pid_t pid = fork();
        if (pid == 0) {
            worker_count = 0;
            close(channel[0]);
            Figures figures;
            Soak soak(seed + static_cast<std::uint64_t>(job), share, binary, *prefix);
            const bool ran = soak.run(figures);
            const std::string text = serialise(figures);
            const ssize_t ignored = write(channel[1], text.data(), text.size());
            (void)ignored;
            std::fflush(stdout);
            _exit(ran ? 0 : 3);
        }
        close(channel[1]);
        workers.emplace_back(pid, channel[0]);
        worker_pids[job] = pid;
        worker_count = job + 1;
    }
    Figures total;
    total.differences = 0;
    bool refused = false;
    for (const auto& [pid, fd] : workers) {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        refused = refused || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        add(total, deserialise(text));
    }
    total.seconds = seconds_since(start);
    print_figures(refused          ? "FIGURES (a worker stopped early)"
                  : stop_requested ? "FIGURES (stopped by a signal before all keys)"
                                   : "FIGURES",
                  total);
    const double clock_moved = wall_clock_offset_ms() - clock_offset_before;
    std::printf("  the machine's clock  moved %.1f ms against the monotonic clock%s\n", clock_moved,
                std::abs(clock_moved) > 1000 ? ": CHANGED while the soak ran" : "");
    return refused                                                                     ? 3
           : (total.crashes + total.hangs + total.spins > 0 || total.differences != 0) ? 1
                                                                                       : 0;
}
