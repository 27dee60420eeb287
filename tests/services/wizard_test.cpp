/*
 * Runs the file-service dialogs from scripted keys and checks which dialog is waiting when the
 * keys run out. A test hands after() a menu item and a script; after() types the keys, runs the
 * item and lets step_shown() name the dialog from the text on the screen. Tables of FlowCase walk
 * the wizards forward, back with ESC and out with TAB, then do the same for the replay through
 * last_choice_command. The later tests check what refused, limited and completed runs leave
 * behind. A replay needs an earlier run in the same test, so a seeding call to after() comes
 * before it.
 */
#include "services/wizard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/log_file.h"
#include "engine/run_controller.h"
#include "engine/time_spec.h"
#include "platform/host/host_clock.h"
#include "services/directory_step.h"
#include "services/file_services_fixture.h"
#include "services/last_choice.h"
#include "services/option_dialogs.h"
#include "services/summary_step.h"
#include "support/fixed_clock.h"

namespace file_services_test {
namespace {

// What each dialog of the file services shows, to tell which one waits.
struct Signature {
    const char* step;
    const char* text;
};
// Order matters, because step_shown() returns the first row whose text is found. The two COPY
// directory questions stand above the drive rows: "COPY FROM Directory?" with a blank before it
// also contains " COPY FROM ", and would otherwise be taken for the source drive.
const Signature SIGNATURES[] = {
    {"summary", "Continue? Y/N"},
    {"file name", "Please enter File/Directory name"},
    {"directory", "operation to be performed on Directory?"},
    {"source directory", "COPY FROM Directory?"},
    {"target directory", "COPY TO Directory?"},
    {"drive", " PERFORM SEARCH ON "},
    {"drive", " DELETE FROM "},
    {"source drive", " COPY FROM "},
    {"target drive", " COPY TO "},
    {"time", "PRESS ENTER FOR NO CHOICE"},
    {"options", " SEARCH OPTIONS "},
    {"options", " COPY OPTIONS "},
    {"options", " DELETE OPTIONS "},
    {"no previous selection", "NO PREVIOUS SELECTION!"},
    {"copied to itself", "FILE CANNOT BE COPIED TO ITSELF!"},
    {"missing directory", "The default directory will be used"},
};

class WizardTest : public FileServicesTest {
  protected:
    // The base goes first, so nothing it sets up can replace the two hooks installed here. The
    // reselect hook is what makes Y at the reselect question lead into LAST CHOICE.
    void start_fresh() override {
        FileServicesTest::start_fresh();
        set_run_reselect(last_choice_command);
        set_host_clock(&clock);
    }
    // Counts over the whole row, from column 0 to SCREEN_COLUMNS - 1; the caller picks only the
    // row.
    int marks_in_column_range(int row) const {
        int marks = 0;
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            marks += character_at(row, column) == CHECK_MARK ? 1 : 0;
        return marks;
    }
    // The first dialog whose text the screen shows, top row first.
    std::string step_shown() const {
        const std::string screen = dump();
        for (const Signature& s : SIGNATURES) {
            if (screen.find(s.text) != std::string::npos) return s.step;
        }
        // This is a fallback: it means that no signature text was found, not that the menu bar was
        // recognised. A dialog without a row in SIGNATURES would also be reported as "menu".
        return "menu";
    }
    // Runs a menu item with the keys and reports the dialog left waiting.
    std::string after(void (*item)(), const std::string& script) {
        type(script);
        const RunOutcome outcome = run(item);
        if (outcome.ended) return "ended";
        // The item came back by itself instead of stopping for a key the script lacks, so control
        // is with the menu again. The screen is not consulted in this case.
        if (!outcome.keys_used_up) return "menu";
        return step_shown();
    }

    // A member rather than a local of start_fresh(), because its address is handed to
    // set_host_clock() and the runs come later.
    FixedClock clock;
};

// These wrappers give the dialogs the plain void (*)() shape that after() and FlowCase::item take.
void search_item() {
    search_options_dialog();
}
void copy_item() {
    copy_options_dialog();
}
// Binds the argument, since a FlowCase has no place for one. The script for this item starts with
// an extra "y" that answers the warning before the options.
void delete_item_from_menu() {
    delete_options_dialog(1);
}

struct FlowCase {
    // Left empty where a row carries on the flow named above it; the failure message prints the
    // script as well, which tells such rows apart.
    const char* name;
    void (*item)();
    std::string script;
    // A step name from SIGNATURES, or "menu" or "ended" as after() returns them.
    const char* reached;
};

// Keys: "n" None Of The Above (SEARCH) / No Attribute Choice; "t" the time
// step; "c", "d" the drive; ENTER the default directory and "*.*"; F1 accepts.
const FlowCase FORWARD_CASES[] = {
    {"SEARCH reaches each step in turn", search_item, "n<F1>", "drive"},
    {"", search_item, "n<F1>c<F1>", "directory"},
    {"", search_item, "n<F1>c<F1><Enter>", "file name"},
    {"", search_item, "n<F1>c<F1><Enter><Enter>", "summary"},
    {"ESC in the drive step, no time step: the options, fresh", search_item, "n<F1><Esc>",
     "options"},
    {"ESC in the drive step with a time step: the time step", search_item, "t<F1><Enter><Esc>",
     "time"},
    {"ESC there: the options", search_item, "t<F1><Enter><Esc><Esc>", "options"},
    {"ESC in the directory: the drive", search_item, "n<F1>c<F1><Esc>", "drive"},
    {"ESC in the file name: the directory", search_item, "n<F1>c<F1><Enter><Esc>", "directory"},
    {"ESC at the summary: the file name", search_item, "n<F1>c<F1><Enter><Enter><Esc>",
     "file name"},
    {"TAB at the summary: the menu bar", search_item, "n<F1>c<F1><Enter><Enter><Tab>", "menu"},
    {"TAB in the file name: the menu bar", search_item, "n<F1>c<F1><Enter><Tab>", "menu"},
    {"Main Menu in the drive list: the menu bar", search_item, "n<F1>m<F1>", "menu"},
    {"TAB in the time step: the menu bar", search_item, "t<F1><Tab>", "menu"},
    {"N at the summary: refused, then the menu bar", search_item, "n<F1>c<F1><Enter><Enter>nx",
     "menu"},
    {"COPY: source drive, source directory, file name", copy_item, "n<F1>c<F1><Enter>",
     "file name"},
    {"", copy_item, "n<F1>c<F1><Enter><Enter>", "target drive"},
    {"", copy_item, "n<F1>c<F1><Enter><Enter>d<F1>", "target directory"},
    {"", copy_item, "n<F1>c<F1><Enter><Enter>d<F1><Enter>", "summary"},
    {"COPY ESC at the summary: the target directory", copy_item,
     "n<F1>c<F1><Enter><Enter>d<F1><Enter><Esc>", "target directory"},
    {"COPY ESC in the target directory: the target drive", copy_item,
     "n<F1>c<F1><Enter><Enter>d<F1><Esc>", "target drive"},
    {"COPY ESC in the target drive: the file name", copy_item, "n<F1>c<F1><Enter><Enter><Esc>",
     "file name"},
    {"COPY back to the source directory", copy_item, "n<F1>c<F1><Enter><Enter><Esc><Esc>",
     "source directory"},
    {"COPY ESC in the source drive: the options", copy_item, "n<F1><Esc>", "options"},
    {"COPY with a time step, ESC in the source drive: the time step", copy_item,
     "t<F1><Enter><Esc>", "time"},
    {"DELETE after its warning", delete_item_from_menu, "yn<F1>c<F1><Enter><Enter>", "summary"},
};

// Where ESC leads depends on the steps really taken. With "t<F1><Enter><Esc>" the time step came
// before the drive list, so ESC shows "time"; with "n<F1><Esc>" there was none, so the same key
// shows "options".
TEST_F(WizardTest, forward_runs_go_one_step_back_on_esc_and_leave_on_tab) {
    for (const FlowCase& c : FORWARD_CASES) {
        fresh();
        EXPECT_EQ(after(c.item, c.script), c.reached)
            << c.name << " [" << c.script << "]" << dump();
    }
}

TEST_F(WizardTest, going_back_past_the_drive_shows_the_options_with_nothing_marked) {
    // The result is dropped because the next line reads the same screen again. Options are chosen
    // and accepted first, so that a mark kept from them would show up in the count.
    after(search_item, "hs<F1><Esc>");
    EXPECT_EQ(step_shown(), "options");
    int marks = 0;
    // The whole screen is scanned, so the check does not depend on where the options window
    // stands.
    for (int row = 0; row < SCREEN_ROWS; ++row)
        marks += marks_in_column_range(row);
    EXPECT_EQ(marks, 0) << dump();
}

// Three ways out are tried: TAB at the summary, Main Menu in the drive list and TAB in the file
// name. Each must undo the windows, the heap blocks and the operation record, whatever number of
// steps was open.
TEST_F(WizardTest, leaving_for_the_menu_bar_puts_the_screen_back_and_resets) {
    for (const std::string& script :
         {std::string("n<F1>c<F1><Enter><Enter><Tab>"), std::string("n<F1>m<F1>"),
          std::string("n<F1>c<F1><Enter><Tab>")}) {
        fresh();
        // The page and the block count are taken after fresh() and before the run, so they
        // describe the state the menu item starts from.
        const Page before = page0();
        const std::size_t blocks = heap_blocks_in_use();
        EXPECT_EQ(after(search_item, script), "menu") << script;
        EXPECT_EQ(page0(), before) << script << dump();
        EXPECT_EQ(heap_blocks_in_use(), blocks) << script;
        EXPECT_EQ(top_window, nullptr) << script;
        EXPECT_EQ(selection_help(), nullptr) << script;
        EXPECT_EQ(summary_window(), nullptr) << script;
        // The operation record is emptied, yet the run can still be replayed: REPLAY_CASES start
        // from this same TAB at the summary.
        EXPECT_TRUE(operation.source_dir_full.empty()) << script;
    }
}

// LAST CHOICE after a SEARCH left at its summary with TAB.
const FlowCase REPLAY_CASES[] = {
    {"the replay starts at the summary", last_choice_command, "", "summary"},
    {"ESC there: the file name", last_choice_command, "<Esc>", "file name"},
    {"TAB at the first summary goes back as ESC would", last_choice_command, "<Tab>", "file name"},
    {"TAB in that file name: the menu bar", last_choice_command, "<Tab><Tab>", "menu"},
    {"ESC, ESC: the directory", last_choice_command, "<Esc><Esc>", "directory"},
    {"ESC, ESC, ENTER: the file name again", last_choice_command, "<Esc><Esc><Enter>", "file name"},
    {"then ENTER: the summary", last_choice_command, "<Esc><Esc><Enter><Enter>", "summary"},
    {"ESC at that summary: the file name, not the directory", last_choice_command,
     "<Esc><Esc><Enter><Enter><Esc>", "file name"},
    {"TAB in a re-run: the menu bar", last_choice_command, "<Esc><Esc><Enter><Tab>", "menu"},
    {"back past the drive: the options", last_choice_command, "<Esc><Esc><Esc><Esc>", "options"},
};

// Each row seeds its own SEARCH. The longest script, "<Esc><Esc><Enter><Enter><Esc>", goes from
// the summary to the file name, the directory, the file name, the summary and the file name again.
// TAB stands for ESC only at the summary that opens the replay; after a step back it leaves for
// the menu bar.
TEST_F(WizardTest, the_replay_goes_back_one_step_from_wherever_it_stands) {
    for (const FlowCase& c : REPLAY_CASES) {
        fresh();
        ASSERT_EQ(after(search_item, "n<F1>c<F1><Enter><Enter><Tab>"), "menu");
        EXPECT_EQ(after(c.item, c.script), c.reached)
            << c.name << " [" << c.script << "]" << dump();
    }
}

TEST_F(WizardTest, a_replayed_time_step_leads_back_to_the_drive_and_its_tab_to_the_options) {
    struct Case {
        const char* script;
        const char* reached;
    };
    // Four ESCs pass the file name, the directory and the drive to reach the time step. From there
    // ENTER goes forward to the drive, and "c<F1><Esc>" goes on to the directory and back to the
    // drive. TAB here gives the options, while in a forward run TAB in the time step gives the
    // menu bar.
    const Case cases[] = {
        {"<Esc><Esc><Esc>", "drive"},
        {"<Esc><Esc><Esc><Esc>", "time"},
        {"<Esc><Esc><Esc><Esc><Enter>", "drive"},
        {"<Esc><Esc><Esc><Esc><Enter>c<F1><Esc>", "drive"},
        {"<Esc><Esc><Esc><Esc><Tab>", "options"},
    };
    for (const Case& c : cases) {
        fresh();
        ASSERT_EQ(after(search_item, "t<F1>+3<Enter>c<F1><Enter><Enter><Tab>"), "menu") << dump();
        EXPECT_EQ(after(last_choice_command, c.script), c.reached) << c.script << dump();
    }
}

TEST_F(WizardTest, last_choice_before_any_operation_reports_no_previous_selection) {
    EXPECT_EQ(after(last_choice_command, ""), "no previous selection");
    // The item is run again from its start, so "x" is the key that closes the notice.
    EXPECT_EQ(after(last_choice_command, "x"), "menu");
}

TEST_F(WizardTest, a_copy_onto_itself_in_one_drive_is_refused_and_forgotten) {
    // A COPY within C: from C:\UTIL to C:\OUT, left at its summary.
    fs::create_directories(root + "/c/OUT");
    make_current("C:\\UTIL");
    ASSERT_EQ(after(copy_item, "n<F1>c<F1><Enter><Enter>c<F1>x\\OUT<Enter><Tab>"), "menu")
        << dump();
    // The target goes; the source directory is the drive's current one.
    fs::remove(root + "/c/OUT");
    // Set again so that the replay finds C:\UTIL as the source whatever the first run left
    // current. With C:\OUT gone the default directory stands in for the target, which makes both
    // ends the same directory.
    make_current("C:\\UTIL");
    // A key for the missing-directory notice, then the refusal waits.
    EXPECT_EQ(after(last_choice_command, "x"), "copied to itself") << dump();
    // The replay above stopped with the refusal still waiting, so the whole setup is repeated to
    // get past it.
    fresh();
    fs::create_directories(root + "/c/OUT");
    make_current("C:\\UTIL");
    ASSERT_EQ(after(copy_item, "n<F1>c<F1><Enter><Enter>c<F1>x\\OUT<Enter><Tab>"), "menu");
    fs::remove(root + "/c/OUT");
    make_current("C:\\UTIL");
    // The first x answers the missing-directory notice and the second the refusal. Only then is
    // the remembered choice checked: its kind is KIND_NONE, and the next LAST CHOICE has nothing
    // to offer.
    EXPECT_EQ(after(last_choice_command, "xx"), "menu");
    EXPECT_EQ(last_choice.kind, KIND_NONE);
    EXPECT_EQ(after(last_choice_command, ""), "no previous selection");
}

// As in a SEARCH's replay its first summary's TAB is ESC, one step back:
// in a COPY that is the target directory, not the menu bar.
TEST_F(WizardTest, tab_at_a_replayed_copy_summary_goes_back_to_the_target_directory) {
    fs::create_directories(root + "/c/OUT");
    make_current("C:\\UTIL");
    ASSERT_EQ(after(copy_item, "n<F1>c<F1><Enter><Enter>c<F1>x\\OUT<Enter><Tab>"), "menu")
        << dump();
    // Confirms where the replay opens before TAB is tried. That run is left waiting at the
    // summary, so the setup is made again for the second one.
    EXPECT_EQ(after(last_choice_command, ""), "summary") << dump();
    fresh();
    fs::create_directories(root + "/c/OUT");
    make_current("C:\\UTIL");
    ASSERT_EQ(after(copy_item, "n<F1>c<F1><Enter><Enter>c<F1>x\\OUT<Enter><Tab>"), "menu");
    EXPECT_EQ(after(last_choice_command, "<Tab>"), "target directory") << dump();
}

// é is CP437 0x82; Ctrl-A is typed as code 1, which the field shows as ☺.
TEST_F(WizardTest, the_summary_shows_typed_names_as_the_fields_showed_them) {
    // The host directory name is UTF-8, while typed keys and screen cells are CP437. The directory
    // has to exist under this spelling, or the missing-directory notice would come up instead of
    // the next step.
    fs::create_directories(root + "/c/R\xc3\xa9\x01");
    const std::string to_summary = "n<F1>c<F1>r\x82\x01<Enter>caf\x82\x01.txt<Enter>d<F1><Enter>";
    ASSERT_EQ(after(copy_item, to_summary), "summary") << dump();
    struct Line {
        int row;
        std::string text;
    };
    // Only ASCII letters are upper-cased, as DOS does.
    const Line lines[] = {
        {7, "FILE NAME CAF\x82\x01.TXT "},
        {8, "From C:\\R\x82\x01 "},
        {9, "To D:\\ "},
    };
    // The blank that ends each text also checks that nothing follows the name. Typed "caf" is
    // expected as "CAF", but 0x82 stays as it is instead of becoming 0x90, the CP437 capital.
    for (const Line& line : lines)
        EXPECT_EQ(text_at(line.row, 7, line.text), line.text) << "row " << line.row << dump();
    // Columns 7 to 28, two cells more than the 20 characters compared in that row.
    for (int column = 7; column < 7 + 22; ++column)
        EXPECT_EQ(attribute_at(7, column), attribute(1, 3)) << "column " << column;
    // The replay shows the same lines.
    fresh();
    ASSERT_EQ(after(copy_item, to_summary + "<Tab>"), "menu") << dump();
    ASSERT_EQ(after(last_choice_command, ""), "summary") << dump();
    for (const Line& line : lines)
        EXPECT_EQ(text_at(line.row, 7, line.text), line.text)
            << "replayed, row " << line.row << dump();
}

TEST_F(WizardTest, after_the_preview_limit_the_run_ends_and_the_menu_bar_returns) {
    // Makes f1000.txt to f1249.txt, 250 files, which is the number the limit's box names. Starting
    // at 1000 keeps the names equally long.
    for (int n = 0; n < 250; ++n)
        std::ofstream(root + "/c/f" + std::to_string(1000 + n) + ".txt") << "f";
    make_current("C:\\");
    const Page before = page0();
    const int runs = runs_completed;
    // Preview, C:\, every file, to D:\; Y; a key for the limit's box.
    type("p<F1>c<F1><Enter><Enter>d<F1><Enter>y");
    // Calls run() directly because the limit's box has no row in SIGNATURES, so step_shown() could
    // not name it.
    const RunOutcome waiting = run(copy_item);
    ASSERT_TRUE(waiting.keys_used_up) << dump();
    EXPECT_EQ(row_text(18, 20, 57), "      PREVIEW LIMIT IS 250 FILES      ") << dump();
    EXPECT_EQ(row_text(19, 20, 57), " PLEASE, FURTHER LIMIT SEARCH CRITERA ") << dump();
    EXPECT_EQ(row_text(21, 20, 50), "      Press any key to reselect") << dump();

    fresh();
    make_current("C:\\");
    // The same keys with an x added, which answers the box that the first pass left waiting.
    EXPECT_EQ(after(copy_item, "p<F1>c<F1><Enter><Enter>d<F1><Enter>yx"), "menu") << dump();
    EXPECT_EQ(page0(), before) << dump();
    // A run stopped by the limit still counts as completed, and the checks below want its log
    // closed but kept on disk. No f1000.txt may appear on D, since a preview copies nothing.
    EXPECT_EQ(runs_completed, runs + 1);
    EXPECT_EQ(top_window, nullptr);
    EXPECT_EQ(run_state.log_handle, 0);
    EXPECT_TRUE(fs::exists(root + "/c/" + COPY_LOG_NAME));
    EXPECT_FALSE(fs::exists(root + "/d/f1000.txt"));
    // The program goes on: LAST CHOICE offers the run again.
    EXPECT_EQ(after(last_choice_command, ""), "summary") << dump();
    EXPECT_TRUE(row_has(13, "Files To Be Previewed")) << dump();
}

TEST_F(WizardTest, after_the_directory_limit_the_directory_step_is_offered_again) {
    for (int n = 0; n < 250; ++n)
        fs::create_directories(root + "/c/d" + std::to_string(1000 + n));
    struct Case {
        const char* script;
        const char* reached;
        // How often the drive is scanned over the whole script. ENTER takes the default directory
        // without a scan, so the count stays at 1; a second F1 asks for the listing again and
        // makes it 2.
        int scans;
    };
    const Case cases[] = {
        {"n<F1>c<F1><F1>x", "directory", 1},
        {"n<F1>c<F1><F1>x<Enter>", "file name", 1},
        {"n<F1>c<F1><F1>x<Enter><Enter>", "summary", 1},
        // Still too many: scanned again, refused again.
        {"n<F1>c<F1><F1>x<F1>x", "directory", 2},
    };
    for (const Case& c : cases) {
        fresh();
        // Both are cleared for each case, so a scan made by the case before neither counts here
        // nor spares this one its own.
        scan_count = 0;
        start_drive_scanned = 0;
        EXPECT_EQ(after(search_item, c.script), c.reached) << c.script << dump();
        EXPECT_EQ(scan_count, c.scans) << c.script;
        // The limit must be handled as a refusal the user can go on from, not as running out of
        // memory.
        EXPECT_EQ(dump().find("Memory Termination"), std::string::npos) << c.script << dump();
    }
    fresh();
    scan_count = 0;
    start_drive_scanned = 0;
    // Repeats the first case to look at the redrawn step itself: its question and help line are
    // back, and the limit's box no longer covers them.
    ASSERT_EQ(after(search_item, "n<F1>c<F1><F1>x"), "directory");
    EXPECT_TRUE(row_has(8, "SEARCH operation to be performed on Directory?")) << dump();
    EXPECT_TRUE(row_has(24, "Press F1, for Directory Listing.")) << dump();
    EXPECT_FALSE(row_has(18, "DIRECTORY LIMIT")) << "the box is gone" << dump();
}

TEST_F(WizardTest, a_search_runs_from_the_menu_to_its_end_and_back) {
    fs::create_directories(root + "/c/UTIL");
    { std::ofstream(root + "/c/UTIL/a.txt") << "a"; }
    make_current("C:\\UTIL");
    const int runs = runs_completed;
    // Y at the summary, any key at the final pause.
    EXPECT_EQ(after(search_item, "n<F1>c<F1><Enter><Enter>yx"), "menu") << dump();
    EXPECT_EQ(runs_completed, runs + 1);
    EXPECT_EQ(dos_current_drive(), DRIVE_C) << "the start-up drive is current again";
    EXPECT_EQ(dos_drive_directory(DRIVE_C), "C:\\UTIL") << "as it was when it was chosen";
    // ESC at the final pause, Y at the reselect question: the summary again.
    make_current("C:\\UTIL");
    // The answer Y goes through the hook set in start_fresh(), so the run continues in
    // last_choice_command and stops at the summary its replay opens with.
    EXPECT_EQ(after(search_item, "n<F1>c<F1><Enter><Enter>y<Esc>y"), "summary") << dump();
}

}  // namespace
}  // namespace file_services_test
