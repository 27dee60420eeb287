/*
 * Drives the search, copy and delete option lists with scripted keys and checks the screen, the
 * shared globals and the heap where the run stops. Letters mark items and F1 accepts them; the run
 * then waits in a following dialog, returns to its caller or ends the program. ListPlace holds the
 * screen position of each list, so the same test bodies serve all three. Cases call fresh() before
 * they set globals or take baselines, because it rebuilds the screen and the start-up state. The
 * last test types random keys to try mixtures the tables do not list.
 */
#include "services/option_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "services/file_services_fixture.h"
#include "ui/window_stack.h"

namespace file_services_test {
namespace {

// The number of values matters: the random-key test casts 0, 1 and 2 to this type, so a fourth
// dialog would need the modulus there changed too.
enum class Dialog { search, copy, remove };

// Positions count from 0. The title stands in the row directly above the first item, and the item
// rows are inclusive: 6 to 14 holds the nine search items, 11 to 16 the six of copy or delete.
struct ListPlace {
    const char* title;
    int title_row;
    int first_item_row, last_item_row;
    int mark_column, text_column;
    std::uint8_t colours;
};
// Box top, left + 1 for the frame, the mark one column in, the text three.
constexpr ListPlace SEARCH_LIST = {" SEARCH OPTIONS ", 5, 6, 14, 12, 14, attribute(15, 5)};
constexpr ListPlace COPY_LIST = {" COPY OPTIONS ", 10, 11, 16, 11, 13, attribute(12, 0)};
constexpr ListPlace DELETE_LIST = {" DELETE OPTIONS ", 10, 11, 16, 9, 11, attribute(15, 0)};

const ListPlace& place(Dialog dialog) {
    return dialog == Dialog::search ? SEARCH_LIST
           : dialog == Dialog::copy ? COPY_LIST
                                    : DELETE_LIST;
}
const char* name(Dialog dialog) {
    return place(dialog).title;
}
// Only the delete dialog takes show_warning; for search and copy the argument is dropped. The
// lambda copies the flag, so the returned function stays valid after this call has ended.
std::function<void()> opener(Dialog dialog, int show_warning = 0) {
    switch (dialog) {
        case Dialog::search:
            return search_options_dialog;
        case Dialog::copy:
            return copy_options_dialog;
        case Dialog::remove:
            break;
    }
    return [show_warning] { delete_options_dialog(show_warning); };
}

// What stands on the screen when the script runs out.
enum class Next { time_step, drive_list, returned };

// The member order is also the column order of the brace lists in the tables and in fields_now(),
// so a new field has to go in the same place in all of them.
struct Fields {
    int system, hidden, read_only, directory, single_directory, time_chosen, time_requested,
        preview;
};
Fields fields_now() {
    const OperationParams& op = operation;
    return {op.want_system,      op.want_hidden,      op.want_read_only,      op.want_directory,
            op.single_directory, op.time_spec_chosen, op.time_spec_requested, op.preview};
}
// Comparing these texts instead of the structs makes a failure print each field by name.
std::string describe(const Fields& f) {
    return "system " + std::to_string(f.system) + " hidden " + std::to_string(f.hidden) +
           " read-only " + std::to_string(f.read_only) + " directory " +
           std::to_string(f.directory) + " single " + std::to_string(f.single_directory) +
           " time " + std::to_string(f.time_chosen) + "/" + std::to_string(f.time_requested) +
           " preview " + std::to_string(f.preview);
}

class OptionDialogsTest : public FileServicesTest {
  protected:
    RunOutcome open(Dialog dialog, std::string_view script, int show_warning = 0) {
        type(script);
        return run(opener(dialog, show_warning));
    }
    bool list_shown(Dialog dialog) const {
        const ListPlace& p = place(dialog);
        return row_has(p.title_row, p.title);
    }
    // Counts only in the list's own mark column and item rows, so a check mark drawn elsewhere
    // does not disturb the number.
    int list_marks(Dialog dialog) const {
        const ListPlace& p = place(dialog);
        return marks_in_column(p.mark_column, p.first_item_row, p.last_item_row);
    }
    bool time_step_shown() const { return row_has(9, "PRESS ENTER FOR NO CHOICE"); }
    // The copy and delete lists have their own titles in row 10 too, so the text must tell the two
    // apart, as COPY FROM does from COPY OPTIONS.
    bool drive_list_shown(const char* title) const { return row_has(10, title); }
};

TEST_F(OptionDialogsTest, each_list_shows_its_items_in_place_beside_the_help_box) {
    struct Case {
        Dialog dialog;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {Dialog::search,
         {"System Files", "Hidden Files", "Read-Only Files", "List Subdirectories",
          "Time Specification", "None Of The Above", "Include Subdirectories", "Main Menu",
          "Quit"}},
        {Dialog::copy,
         {"Time Attributes", "No Attribute Choice", "Include Subdirectories",
          "Preview Files To Copy", "Main Menu", "Quit"}},
        {Dialog::remove,
         {"Time Attrributes", "No Attribute Choice", "Include Subdirectories",
          "Preview Files To Delete", "Main Menu", "Quit"}},
    };
    for (const Case& c : cases) {
        fresh();
        // With no keys the run stops as soon as the list waits for input, before anything can be
        // marked.
        ASSERT_TRUE(open(c.dialog, "").keys_used_up) << name(c.dialog);
        const ListPlace& p = place(c.dialog);
        EXPECT_TRUE(list_shown(c.dialog)) << name(c.dialog) << dump();
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            // For the search list the last item, i = 8, lands on row 6 + 8 = 14, which is its
            // last_item_row.
            const int row = p.first_item_row + static_cast<int>(i);
            EXPECT_EQ(text_at(row, p.text_column, c.items[i]), c.items[i])
                << name(c.dialog) << dump();
        }
        EXPECT_EQ(attribute_at(p.first_item_row + 1, p.text_column), p.colours) << name(c.dialog);
        EXPECT_EQ(text_at(9, 41, "        SELECT ONE OR MORE"), "        SELECT ONE OR MORE")
            << name(c.dialog) << dump();
        EXPECT_EQ(text_at(10, 41, "      Careful of exclusivity"), "      Careful of exclusivity");
        EXPECT_EQ(text_at(12, 41, "   Press the ENTER key to select   "),
                  "   Press the ENTER key to select   ");
        EXPECT_EQ(text_at(13, 41, " Press the F1 key to accept choice "),
                  " Press the F1 key to accept choice ");
        EXPECT_EQ(list_marks(c.dialog), 0) << name(c.dialog);
    }
}

// N cancels the attribute and time marks, but Include Subdirectories and Preview survive it: tnip
// ends with both time fields at 0, single_directory at 0 and preview at 1. In the search list L
// gives single_directory 0 even without I. T leaves time_spec_requested at 1 for search, but at 2
// for copy and delete.
TEST_F(OptionDialogsTest, marked_items_set_the_operation_in_their_order_of_application) {
    struct Case {
        Dialog dialog;
        std::string marks;  // hot letters, before F1
        Fields fields;
        Next next;
    };
    // system hidden read-only directory single time-chosen time-requested preview
    const Case cases[] = {
        {Dialog::search, "s", {1, 0, 0, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "h", {0, 1, 0, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "r", {0, 0, 1, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "l", {0, 0, 0, 1, 0, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "i", {0, 0, 0, 0, 0, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "t", {0, 0, 0, 0, 1, 1, 1, 0}, Next::time_step},
        {Dialog::search, "n", {0, 0, 0, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "hn", {0, 0, 0, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "tn", {0, 0, 0, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "shrl", {1, 1, 1, 1, 0, 0, 0, 0}, Next::drive_list},
        {Dialog::search, "shrlti", {1, 1, 1, 1, 0, 1, 1, 0}, Next::time_step},
        {Dialog::search, "shrlin", {0, 0, 0, 0, 0, 0, 0, 0}, Next::drive_list},
        // The time step, once it shows, counts time_spec_chosen as 1 itself.
        {Dialog::copy, "t", {0, 0, 0, 0, 1, 1, 2, 0}, Next::time_step},
        {Dialog::copy, "tn", {0, 0, 0, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::copy, "n", {0, 0, 0, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::copy, "i", {0, 0, 0, 0, 0, 0, 0, 0}, Next::drive_list},
        {Dialog::copy, "p", {0, 0, 0, 0, 1, 0, 0, 1}, Next::drive_list},
        {Dialog::copy, "tip", {0, 0, 0, 0, 0, 1, 2, 1}, Next::time_step},
        {Dialog::remove, "t", {0, 0, 0, 0, 1, 1, 2, 0}, Next::time_step},
        {Dialog::remove, "tn", {0, 0, 0, 0, 1, 0, 0, 0}, Next::drive_list},
        {Dialog::remove, "ip", {0, 0, 0, 0, 0, 0, 0, 1}, Next::drive_list},
        {Dialog::remove, "tnip", {0, 0, 0, 0, 0, 0, 0, 1}, Next::drive_list},
    };
    for (const Case& c : cases) {
        fresh();
        const std::string label = std::string(name(c.dialog)) + c.marks;
        // Nothing follows F1 in the script, so the keys run out where the next dialog waits, and
        // the screen then tells which one that is.
        ASSERT_TRUE(open(c.dialog, c.marks + "<F1>").keys_used_up) << label << dump();
        EXPECT_EQ(describe(fields_now()), describe(c.fields)) << label;
        if (c.next == Next::time_step) {
            EXPECT_TRUE(time_step_shown()) << label << dump();
        } else {
            const char* title = c.dialog == Dialog::search ? " PERFORM SEARCH ON "
                                : c.dialog == Dialog::copy ? " COPY FROM "
                                                           : " DELETE FROM ";
            EXPECT_TRUE(drive_list_shown(title)) << label << dump();
        }
        const char kind = c.dialog == Dialog::search ? KIND_SEARCH
                          : c.dialog == Dialog::copy ? KIND_COPY
                                                     : KIND_DELETE;
        EXPECT_EQ(operation.kind, kind) << label;
        // The flags that belong to one dialog are checked for the other two as well, where they
        // must be 0; this catches a value set by the wrong dialog.
        EXPECT_EQ(operation.delete_selected, c.dialog == Dialog::remove ? 1 : 0) << label;
        EXPECT_EQ(operation.delete_accepted, c.dialog == Dialog::remove ? 1 : 0) << label;
        EXPECT_EQ(wizard.choosing_source_drive, c.dialog == Dialog::copy ? 1 : 0) << label;
        EXPECT_EQ(wizard.step_result, 1) << label;
    }
}

// Main Menu overrides the other marks whether it is typed first, as in ms, or last, as in shrltim,
// and it is reported through tab_pressed. ESC needs no F1 and discards whatever was marked.
TEST_F(OptionDialogsTest,
       main_menu_or_esc_returns_with_the_screen_as_before_and_the_operation_reset) {
    struct Case {
        Dialog dialog;
        std::string script;
        bool tab;
    };
    const Case cases[] = {
        {Dialog::search, "m<F1>", true},       {Dialog::search, "ms<F1>", true},
        {Dialog::search, "shrltim<F1>", true}, {Dialog::copy, "mtp<F1>", true},
        {Dialog::remove, "mi<F1>", true},      {Dialog::search, "<Esc>", false},
        {Dialog::search, "shi<Esc>", false},   {Dialog::copy, "tp<Esc>", false},
        {Dialog::remove, "<Esc>", false},      {Dialog::remove, "ip<Esc>", false},
    };
    for (const Case& c : cases) {
        fresh();
        const std::string label = std::string(name(c.dialog)) + c.script;
        // Both baselines have to be taken after fresh(), which repaints the screen, and before
        // open(), which runs the dialog.
        const Page before = page0();
        const std::size_t blocks = heap_blocks_in_use();
        const RunOutcome outcome = open(c.dialog, c.script);
        ASSERT_FALSE(outcome.keys_used_up || outcome.ended) << label << dump();
        EXPECT_EQ(page0(), before) << label << dump();
        // The reset state is not all zeros: single_directory goes back to 1, the value that leaves
        // subdirectories out.
        EXPECT_EQ(describe(fields_now()), describe({0, 0, 0, 0, 1, 0, 0, 0})) << label;
        EXPECT_EQ(operation.delete_selected, 0) << label << ": reset";
        EXPECT_EQ(wizard.tab_pressed > 0, c.tab) << label;
        EXPECT_EQ(wizard.esc_pressed > 0, !c.tab) << label;
        EXPECT_EQ(selection_help(), nullptr) << label;
        EXPECT_EQ(heap_blocks_in_use(), blocks) << label << ": nothing left allocated";
        EXPECT_EQ(runs_completed, 1) << label << ": one reset";
    }
}

// Letters and ENTER toggle a mark, so ss, tt or two ENTERs leave nothing marked and F1 is refused
// just as with no marks at all. Each case runs three times, with a script that reaches one step
// further each time: to the message, back to the list, and on to the drive list.
TEST_F(OptionDialogsTest, an_empty_choice_gives_its_message_then_the_list_with_nothing_marked) {
    struct Case {
        Dialog dialog;
        std::string marks;
        const char* message;
    };
    const Case cases[] = {
        {Dialog::search, "", "     A SEARCH OPTION IS REQUIRED"},
        {Dialog::search, "ss", "     A SEARCH OPTION IS REQUIRED"},
        {Dialog::copy, "", "       A COPY OPTION IS REQUIRED"},
        {Dialog::copy, "tt", "       A COPY OPTION IS REQUIRED"},
        {Dialog::remove, "", "     A DELETE OPTION IS REQUIRED"},
        {Dialog::remove, "<Enter><Enter>", "     A DELETE OPTION IS REQUIRED"},
    };
    for (const Case& c : cases) {
        fresh();
        const std::string label = std::string(name(c.dialog)) + c.marks;
        ASSERT_TRUE(open(c.dialog, c.marks + "<F1>").keys_used_up) << label;
        EXPECT_EQ(text_at(18, 20, c.message), c.message) << label << dump();
        EXPECT_EQ(text_at(21, 20, "      Press any key to reselect"),
                  "      Press any key to reselect")
            << label;
        EXPECT_FALSE(list_shown(c.dialog)) << label << ": the screen as before under the box";

        fresh();
        // The x serves as the key that closes the message; the list then waits again with its
        // marks cleared.
        ASSERT_TRUE(open(c.dialog, c.marks + "<F1>x").keys_used_up) << label;
        EXPECT_TRUE(list_shown(c.dialog)) << label << dump();
        EXPECT_EQ(list_marks(c.dialog), 0) << label << dump();
        EXPECT_FALSE(row_has(18, "REQUIRED")) << label << dump();

        // And the next choice counts as usual.
        fresh();
        ASSERT_TRUE(open(c.dialog, c.marks + "<F1>xi<F1>").keys_used_up) << label;
        EXPECT_EQ(operation.single_directory, 0) << label;
        EXPECT_TRUE(row_has(10, c.dialog == Dialog::search ? " PERFORM SEARCH ON "
                                : c.dialog == Dialog::copy ? " COPY FROM "
                                                           : " DELETE FROM "))
            << label << dump();
    }
}

TEST_F(OptionDialogsTest, q_or_marking_quit_ends_the_program_with_status_1) {
    for (Dialog dialog : {Dialog::search, Dialog::copy, Dialog::remove}) {
        // Quit acts as soon as it is marked, with no F1 after it, and an earlier mark does not
        // hold it back, as sq shows. End moves to the last item, which is Quit, and ENTER marks
        // it.
        for (const char* script : {"q", "Q", "<End><Enter>", "sq"}) {
            fresh();
            const RunOutcome outcome = open(dialog, script);
            EXPECT_TRUE(outcome.ended) << name(dialog) << script;
            EXPECT_EQ(outcome.status, 1) << name(dialog) << script;
        }
    }
}

// F1 and ENTER, which accept and mark in the list, count as a refusal here. A refusal returns
// without resetting the operation, unlike Main Menu or ESC inside the list.
TEST_F(OptionDialogsTest, the_delete_warning_goes_on_only_for_y) {
    struct Case {
        const char* answer;
        bool goes_on;
    };
    const Case cases[] = {{"y", true}, {"Y", true},      {"n", false},    {"x", false},
                          {"", false}, {"<Esc>", false}, {"<F1>", false}, {"<Enter>", false}};
    for (const Case& c : cases) {
        fresh();
        // With no answer typed the run stops inside the warning, where its text, colours and frame
        // can be read. The step has not returned, so the checks further down do not apply.
        if (!*c.answer) {
            ASSERT_TRUE(open(Dialog::remove, "", 1).keys_used_up);
            const std::pair<int, std::string> lines[] = {
                {8, "               !WARNING!"},
                {10, "IF A + TIME SPEC IS CHOSEN, ALL FILES OF"},
                {11, "THAT DATE AND LATER, WILL BE DESTROYED"},
                {13, "IF SUBDIRECTORIES ARE CHOSEN, ALL"},
                {14, "SUBDIRECTORIES WILL BE AFFECTED"},
                {16, "Do you want to continue? Y/N"},
            };
            for (const auto& [row, text] : lines)
                EXPECT_EQ(text_at(row, 19, text), text) << dump();
            EXPECT_EQ(attribute_at(8, 19), attribute(14, 0));
            EXPECT_EQ(character_at(7, 18), 0xC9) << dump();
            // This is 0x80. The top bit counts as background colour because start_fresh() turns
            // bright backgrounds on; in the usual text mode setting it would mean blinking.
            EXPECT_EQ(attribute_at(7, 18), attribute(0, 8));
            EXPECT_FALSE(list_shown(Dialog::remove));
            continue;
        }
        operation.want_system = 3;  // a reset would clear it
        const Page before = page0();
        const std::size_t blocks = heap_blocks_in_use();
        const RunOutcome outcome = open(Dialog::remove, c.answer, 1);
        if (c.goes_on) {
            // After Y the run goes on into the list and stops there for want of keys, so
            // keys_used_up is expected here but ruled out for the refusals below.
            ASSERT_TRUE(outcome.keys_used_up) << c.answer;
            EXPECT_TRUE(list_shown(Dialog::remove)) << c.answer << dump();
            EXPECT_FALSE(row_has(8, "!WARNING!")) << c.answer << dump();
            continue;
        }
        ASSERT_FALSE(outcome.keys_used_up || outcome.ended) << c.answer << dump();
        EXPECT_EQ(page0(), before) << c.answer << dump();
        EXPECT_EQ(operation.want_system, 3) << c.answer << ": nothing reset";
        EXPECT_EQ(runs_completed, 0) << c.answer;
        EXPECT_EQ(heap_blocks_in_use(), blocks) << c.answer;
        // The kind is KIND_DELETE even after a refusal, so it must not be read as a sign that the
        // user agreed.
        EXPECT_EQ(operation.kind, KIND_DELETE) << c.answer;
    }
}

TEST_F(OptionDialogsTest, no_warning_with_show_warning_0) {
    ASSERT_TRUE(open(Dialog::remove, "", 0).keys_used_up);
    EXPECT_TRUE(list_shown(Dialog::remove)) << dump();
    EXPECT_FALSE(row_has(8, "!WARNING!"));
}

TEST_F(OptionDialogsTest, the_delete_log_goes_to_the_start_up_directory) {
    struct Case {
        const char* startup;
        const char* log_path;
    };
    const Case cases[] = {{"C:\\", "C:\\DEL_LOG.DWR"}, {"C:\\UTIL", "C:\\UTIL\\DEL_LOG.DWR"}};
    for (const Case& c : cases) {
        fresh();
        // Has to come after fresh(), which puts the root of C: back, and before the dialog opens,
        // because the log path is built from this value.
        startup_directory = c.startup;
        ASSERT_TRUE(open(Dialog::remove, "").keys_used_up);
        EXPECT_EQ(operation.log_path, c.log_path) << c.startup;
    }
}

// Whatever is typed, a run stops only to wait for a key, returns with the
// screen and the heap as they were, or ends with status 1; the heap stays
// sound throughout.
TEST_F(OptionDialogsTest, random_keys_never_break_the_screen_or_the_heap) {
    // Hot letters are mixed with editing keys, wild cards and digits because a script can run on
    // past the list into the steps behind it.
    const char* const alphabet[] = {
        "a",      "c",      "d",       "e",      "h",     "i",           "m",      "n",
        "p",      "r",      "s",       "t",      "x",     "q",           "*",      ".",
        "1",      "+",      "<Enter>", "<Esc>",  "<Tab>", "<F1>",        "<F5>",   "<Up>",
        "<Down>", "<PgUp>", "<PgDn>",  "<Home>", "<End>", "<Backspace>", "<Left>", "<Space>"};
    constexpr int ALPHABET = static_cast<int>(std::size(alphabet));
    // The fixed seed gives the same scripts on each run of the test, so the script in a failure
    // label can be reproduced.
    unsigned seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps by definition, and the upper bits are used because the low
        // bits of such a generator repeat quickly. The first call turns 12345 into 3554416254,
        // which gives 54236 after the shift and returns 21468.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 32768u);
    };
    // Without these counts the loop could pass with hardly anything compared, for instance if
    // nearly all scripts ended the program.
    int returned = 0, ended = 0;
    for (int round = 0; round < 300; ++round) {
        fresh();
        // The remainder by 3 picks the dialog and the remainder by 2 further down the warning, so
        // the delete list is opened both ways: round 2 without the warning, round 5 with it.
        const Dialog dialog = static_cast<Dialog>(round % 3);
        std::string script;
        // Gives 5 to 44 keys; the first round draws 21468, and 21468 % 40 = 28 makes a script of
        // 33.
        const int length = 5 + next() % 40;
        for (int i = 0; i < length; ++i)
            script += alphabet[next() % ALPHABET];
        // Keys that let any run that is still inside come back out.
        const std::string way_out = "<Esc><Esc><Esc><Esc><Esc><Esc>";
        const Page before = page0();
        const std::size_t blocks = heap_blocks_in_use();
        const RunOutcome outcome = open(dialog, script + way_out, round % 2);
        const std::string label = std::string(name(dialog)) + script;
        // Checked before the outcome is looked at, so the heap has to be sound even when the
        // program ended or a dialog is still waiting.
        EXPECT_EQ(heap_check(), 0) << label;
        if (outcome.ended) {
            EXPECT_EQ(outcome.status, 1) << label;
            ++ended;
            continue;
        }
        // A run still waiting after the six ESCs may rightly have a window open and memory in use,
        // so the baselines do not apply to it.
        if (outcome.keys_used_up) continue;
        ++returned;
        EXPECT_EQ(page0(), before) << label << dump();
        EXPECT_EQ(heap_blocks_in_use(), blocks) << label;
        // The page could look right with a window still on the stack, so the stack is checked as
        // well as the cells.
        EXPECT_EQ(top_window, nullptr) << label;
        EXPECT_EQ(selection_help(), nullptr) << label;
    }
    // The scripts reach both ways out, not only one.
    EXPECT_GT(returned, 30) << "returned " << returned << ", ended " << ended;
    // The two counts need not add up to 300, because runs that stopped to wait for a key are in
    // neither.
    EXPECT_GT(ended, 30) << "returned " << returned << ", ended " << ended;
}

}  // namespace
}  // namespace file_services_test
