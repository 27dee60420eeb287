/*
 * Runs the directory list with scripted keys over a real temporary tree mapped to drives C: and
 * D:, and checks the return value, the screen and the program's shared state. A test makes its
 * directories, then calls listing(), which sets the globals the list reads and runs it, or runs
 * directory_step with the list inside it. texts() and directory_path_of() read the slots a scan
 * left, so they make sense only after a run.
 */
#include "engine/directory_listing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/host/heap.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "services/directory_step.h"
#include "services/step_fixture.h"

namespace {

using engine_test::DRIVE_C;
using engine_test::DRIVE_D;
using step_test::attribute;

constexpr int MESSAGE_ROW = 18, MESSAGE_COLUMN = 20;
// Items start on the row below the top frame; the check mark one column in.
constexpr int FIRST_ITEM_ROW = 6, MARK_COLUMN = 4, TEXT_COLUMN = 6;

// listing() leaves its outcome in last, to be read before the next call replaces it; a test that
// calls run() directly does not touch it.
class DirectoryListingTest : public step_test::StepTest {
  protected:
    // A listing of a drive as the directory step starts it.
    int listing(char letter, const std::string& script, int flag = 0) {
        operation.list_drive_letter = letter;
        // The drive number is the letter counted from 'A', so 'D' gives 3. A letter other than the
        // start-up drive's selects the second list.
        other_drive_list = letter - 'A' != startup_drive ? 1 : 0;
        run_state.listing_mode = LISTING_MODE_DIRECTORIES;
        type(script);
        // Stays -1 when the keys run out before list_directories returns, which is how a test sees
        // that the list was still waiting.
        int result = -1;
        last = run([&] { result = list_directories(flag); });
        return result;
    }
    // Slots without text are skipped, so an index here equals the slot number only while the used
    // slots run on from 0 without a gap; the hostile-name test relies on that.
    std::vector<std::string> texts(char letter) {
        std::vector<std::string> out;
        FileList& list = directory_list_of(letter);
        for (const FileListSlot& slot : list) {
            if (slot.text) out.emplace_back(slot.text);
        }
        return out;
    }
    RunOutcome last;
};

TEST_F(DirectoryListingTest, a_drive_with_only_a_root_lists_the_root_which_can_be_chosen) {
    EXPECT_EQ(listing('D', "<Enter><F1>"), 0) << dump();
    EXPECT_EQ(chosen_directory(), 0);
    EXPECT_EQ(marked_count(), 1);
    EXPECT_EQ(texts('D'), std::vector<std::string>{"D:\\"});
    EXPECT_EQ(directory_path_of('D', 0), "D:\\");
    EXPECT_EQ(run_state.in_pick_list, 0);
    EXPECT_EQ(other_drive_list, 0);
}

// Beta is made first and would also come first by bytes, so the expected order shows names
// compared without case. Each level is complete before the next begins: both children of the root,
// then alpha's two, then Beta's one. The plain file gets no slot.
TEST_F(DirectoryListingTest, directories_are_listed_in_walk_order_with_the_list_drawn) {
    directory("c/Beta/Inner");
    directory("c/alpha/Zed");
    directory("c/alpha/Ant");
    file("c/alpha/file.txt");
    // With no keys the run stops at the list's first wait, which leaves the list on the screen for
    // the checks below.
    listing('C', "");
    ASSERT_TRUE(last.keys_used_up);
    const std::vector<std::string> expected = {
        "C:\\", "C:\\alpha", "C:\\Beta", "C:\\alpha\\Ant", "C:\\alpha\\Zed", "C:\\Beta\\Inner"};
    EXPECT_EQ(texts('C'), expected);
    EXPECT_EQ(start_drive_count(), 5);
    const std::string title = " Choose a Directory! Enter to Select, F1 to accept choice ";
    EXPECT_NE(row_text(5).find(title), std::string::npos) << dump();
    EXPECT_EQ(character_at(5, 2), 201) << "double frame";
    EXPECT_EQ(attribute_at(5, 2), attribute(15, 1));
    EXPECT_EQ(text_at(FIRST_ITEM_ROW + 1, TEXT_COLUMN, "C:\\alpha"), "C:\\alpha");
    EXPECT_EQ(attribute_at(FIRST_ITEM_ROW + 1, TEXT_COLUMN), attribute(15, 1));
    EXPECT_EQ(character_at(5, 77), 187) << "71 columns less the listing mode, and the mark";
}

// The search settings and the current directory of D: get values of their own here, so that a scan
// which changed one and did not put it back would show.
TEST_F(DirectoryListingTest, scanning_directories_is_shown_then_blanked_and_everything_put_back) {
    directory("d/One/Two");
    directory("d/Home");
    ASSERT_EQ(dos_change_directory("D:\\Home"), 0);
    ASSERT_EQ(dos_change_directory("C:\\"), 0);
    operation.file_pattern = "*.TXT";
    operation.attribute_mask = 0x03;
    operation.time.time_filter_on = 1;
    operation.time.first_day = 4000;
    operation.time.second_day = 4100;
    operation.time.today = 4200;
    EXPECT_EQ(listing('D', "<Enter><F1>"), 0) << dump();
    EXPECT_TRUE(shown(12, 28, "Scanning Directories"));
    // The message is gone from the screen by now, so its colour is looked up in the flushed pages
    // recorded during the run. The byte after a character's own is its attribute.
    bool coloured = false;
    for (const PageImage& page : watching.flushed) {
        coloured = coloured || (page_has(page, 12, 28, "Scanning Directories") &&
                                page[video_offset(0, 12, 28) + 1] == compose_attribute(17, 7));
    }
    EXPECT_TRUE(coloured) << "17 on 7";
    EXPECT_EQ(row_text(12, 28, 47), std::string(20, ' '));
    EXPECT_EQ(attribute_at(12, 28), attribute(7, 7));
    EXPECT_EQ(operation.file_pattern, "*.TXT");
    EXPECT_EQ(operation.attribute_mask, 0x03);
    EXPECT_EQ(operation.time.time_filter_on, 1);
    EXPECT_EQ(operation.time.first_day, 4000);
    EXPECT_EQ(operation.time.second_day, 4100);
    EXPECT_EQ(dos_current_drive(), DRIVE_C);
    EXPECT_EQ(dos_drive_directory(DRIVE_D), "D:\\Home");
    EXPECT_EQ(run_state.match_count, 3);
}

TEST_F(DirectoryListingTest, esc_with_nothing_marked_gives_16_and_1) {
    directory("c/A");
    // The second Enter takes the mark off again, so Esc finds nothing marked; x answers the
    // message box.
    EXPECT_EQ(listing('C', "<Down><Enter><Enter><Esc>x"), 1) << dump();
    EXPECT_TRUE(shown(MESSAGE_ROW, MESSAGE_COLUMN, " ESC PRESSED! NO DIRECTORY SELECTED"));
    EXPECT_EQ(run_state.in_pick_list, 0);
    EXPECT_EQ(dir_list_start_drive[1].mark, 0);
}

TEST_F(DirectoryListingTest, two_marks_give_13_and_the_list_again_with_no_marks) {
    directory("c/A");
    directory("c/B");
    // Slots 1 and 2 are both marked when F1 comes. After x closes the message the list waits again
    // with no key left, hence -1.
    EXPECT_EQ(listing('C', "<Down><Enter><Down><Enter><F1>x"), -1);
    ASSERT_TRUE(last.keys_used_up);
    EXPECT_TRUE(shown(MESSAGE_ROW, MESSAGE_COLUMN, " A SINGLE DIRECTORY SELECTION REQUIRED"));
    for (int row = FIRST_ITEM_ROW; row < FIRST_ITEM_ROW + 3; ++row)
        EXPECT_EQ(character_at(row, MARK_COLUMN), ' ') << "row " << row << dump();
    EXPECT_NE(row_text(5).find(" Choose a Directory! "), std::string::npos);
    // No mark at all without ESC asks again as well; then one mark is taken.
    EXPECT_EQ(listing('C', "<F1>x<Down><Down><Enter><F1>", 1), 0) << dump();
    EXPECT_EQ(chosen_directory(), 2);
    EXPECT_EQ(directory_path_of('C', 2), "C:\\B");
}

TEST_F(DirectoryListingTest, a_cut_path_naming_another_directory_is_chosen_by_its_real_path) {
    // 3 + 40 + 1 + 29 = 73, the length at which a shown path is cut, while the whole path has 84
    // characters. Slots 2 and 3 therefore show the same text, and a choice that went by the text
    // would open the shorter directory.
    const std::string first(40, 'd'), cut(29, 'e'), whole(40, 'e');
    directory("c/" + first + "/" + cut);
    directory("c/" + first + "/" + whole);
    const std::string real = "C:\\" + first + "\\" + whole;
    ASSERT_GT(real.size(), 73u);
    ASSERT_EQ(real.substr(0, 73), "C:\\" + first + "\\" + cut) << "the cut names the other one";
    operation.kind = KIND_DELETE;
    operation.source_drive_letter = 'C';
    operation.source_home_dir = operation.default_dir = "C:\\";
    // The first F1 is for the step, before the list is up. Three times Down then reaches slot 3,
    // as the 29-letter name comes before the 40-letter one.
    type("<F1><Down><Down><Down><Enter><F1>");
    int result = -1;
    run([&] { result = directory_step(STEP_FORWARD); });
    EXPECT_EQ(result, 1) << dump();
    EXPECT_EQ(std::string(dir_list_start_drive[3].text), real.substr(0, 73)) << "shown cut";
    EXPECT_EQ(operation.source_dir_full, real);
    EXPECT_EQ(operation.source_dir, real.substr(2));
    EXPECT_EQ(operation.log_path, "C:\\DEL_LOG.DWR");
}

TEST_F(DirectoryListingTest, hostile_names_are_chosen_as_found_and_a_backslash_name_by_its_names) {
    directory("c/a\\b");  // one name with a backslash in it
    directory("c/a/b");   // what its text names
    directory("c/st*r");
    directory("c/line\nfeed");
    directory("c/abc");
    directory("c/ABC");
    ASSERT_EQ(::symlink((root + "/d").c_str(), path("c/link").c_str()), 0);
    listing('C', "");
    ASSERT_TRUE(last.keys_used_up);
    const std::vector<std::string> shown_texts = texts('C');
    struct Expect {
        std::string real;  // the path a choice takes; "" when its text names another
        std::string text;
    };
    std::vector<Expect> expected;
    for (int slot = 0; slot < static_cast<int>(shown_texts.size()); ++slot)
        expected.push_back(
            {directory_path_of('C', slot), shown_texts[static_cast<std::size_t>(slot)]});
    // The pointer goes into expected, which must not grow once this is in use. With two equal
    // texts the first is returned, so the doubled C:\a\b is counted in a loop of its own.
    auto find = [&](const std::string& text) -> const Expect* {
        for (const Expect& e : expected)
            if (e.text == text) return &e;
        return nullptr;
    };
    ASSERT_NE(find("C:\\line?feed"), nullptr) << "a line feed is shown as ?";
    EXPECT_EQ(find("C:\\line?feed")->real, "C:\\line\nfeed");
    ASSERT_NE(find("C:\\st*r"), nullptr);
    EXPECT_EQ(find("C:\\st*r")->real, "C:\\st*r");
    ASSERT_NE(find("C:\\abc"), nullptr);
    EXPECT_EQ(find("C:\\abc")->real, "C:\\abc");
    ASSERT_NE(find("C:\\ABC"), nullptr);
    EXPECT_EQ(find("C:\\ABC")->real, "C:\\ABC");
    ASSERT_NE(find("C:\\link"), nullptr);
    EXPECT_EQ(find("C:\\link")->real, "C:\\link") << "a link counts as what it points to";
    EXPECT_EQ(find("C:\\a\\b/never"), nullptr);
    int backslash_texts = 0, refused = 0;
    for (const Expect& e : expected) {
        if (e.text != "C:\\a\\b") continue;
        ++backslash_texts;
        if (e.real.empty()) ++refused;
    }
    EXPECT_EQ(backslash_texts, 2) << "C:\\a\\b twice: the name and the nested directory";
    EXPECT_EQ(refused, 1) << "only the nested one can be chosen by that text";

    // Choosing the other one in the step takes it by its exact names, not the
    // nested one its text names.
    int slot = 0;
    // Finds the slot without a real path: the directory whose single name is a\b, since its text
    // opens b inside a instead.
    for (; slot < static_cast<int>(expected.size()); ++slot)
        if (expected[static_cast<std::size_t>(slot)].text == "C:\\a\\b" &&
            expected[static_cast<std::size_t>(slot)].real.empty())
            break;
    operation.kind = KIND_DELETE;
    operation.source_drive_letter = 'C';
    operation.source_home_dir = operation.default_dir = "C:\\";
    // Keeps the list just built, so that the slot number found in it still holds when the step
    // shows it.
    start_drive_scanned = 1;
    std::string script = "<F1>";
    for (int i = 0; i < slot; ++i)
        script += "<Down>";
    ASSERT_EQ(directory_names_of('C', slot), std::vector<std::string>{"a\\b"});
    type(script + "<Enter><F1>");
    const RunOutcome chose = run([] { directory_step(STEP_FORWARD); });
    EXPECT_FALSE(chose.keys_used_up) << "chosen at once, not asked again\n" << dump();
    EXPECT_EQ(wizard.esc_pressed, 0);
    EXPECT_EQ(operation.source_dir_full, "C:\\a\\b");
    EXPECT_EQ(operation.source_chosen.names, std::vector<std::string>{"a\\b"});
    DirectoryRef root_handle, named, nested;
    ASSERT_EQ(dos_open_directory("C:\\", root_handle), 0);
    ASSERT_EQ(dos_open_subdirectory(root_handle, "a\\b", named), 0);
    ASSERT_EQ(dos_open_directory("C:\\a\\b", nested), 0);
    // Both directories have the same text, so only comparing the open directories tells which one
    // was taken.
    EXPECT_EQ(dos_same_directory(operation.source_chosen.held, named), 1);
    EXPECT_EQ(dos_same_directory(operation.source_chosen.held, nested), 0);
}

TEST_F(DirectoryListingTest, a_listed_directory_gone_before_the_choice_is_invalid) {
    directory("c/Gone");
    // Esc leaves the list built but nothing chosen. With the scanned flag set, the step shows this
    // same list, still naming the directory removed in between.
    listing('C', "<Esc>x");
    start_drive_scanned = 1;
    ::rmdir(path("c/Gone").c_str());
    operation.kind = KIND_SEARCH;
    operation.source_drive_letter = 'C';
    operation.source_home_dir = operation.default_dir = "C:\\";
    type("<F1><Down><Enter><F1>x<Esc>");
    int result = -1;
    run([&] { result = directory_step(STEP_FORWARD); });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(shown(18, 26, "     INVALID DIRECTORY!")) << dump();
}

TEST_F(DirectoryListingTest, the_250th_directory_ends_the_scan_after_message_14_and_no_list_shows) {
    for (int i = 0; i < 250; ++i)
        directory("c/d" + std::to_string(1000 + i));
    for (const char letter : {'C', 'D'}) {
        if (letter == 'D') {
            for (int i = 0; i < 250; ++i)
                directory("d/e" + std::to_string(1000 + i));
        }
        // Taken after the directories are made, to compare with the blocks left once the scan has
        // given up: the entries it had gathered must be freed.
        const std::size_t blocks = heap_blocks_in_use();
        EXPECT_EQ(listing(letter, "x"), LISTING_TOO_LONG) << letter << dump();
        EXPECT_FALSE(last.ended) << letter << dump();
        EXPECT_FALSE(last.keys_used_up) << "one key for the box, no list after it" << dump();
        EXPECT_TRUE(shown(MESSAGE_ROW, MESSAGE_COLUMN, "        DIRECTORY LIMIT IS 250")) << letter;
        EXPECT_TRUE(shown(MESSAGE_ROW + 1, MESSAGE_COLUMN, "     DIRECTORIES CANNOT BE LISTED"));
        EXPECT_EQ(dump().find("Memory Termination"), std::string::npos) << dump();
        EXPECT_EQ(dump().find("Choose a Directory!"), std::string::npos) << dump();
        EXPECT_EQ(directory_list_of(letter)[1].text, nullptr) << letter << ": nothing kept";
        EXPECT_LE(heap_blocks_in_use(), blocks) << letter;
        EXPECT_EQ(run_state.match_count, 0) << letter;
        EXPECT_EQ(run_state.in_pick_list, 0);
        EXPECT_EQ(other_drive_list, 0);
    }
    EXPECT_EQ(start_drive_count(), 0);
}

TEST_F(DirectoryListingTest, the_249th_directory_is_still_listed) {
    for (int i = 0; i < 249; ++i)
        directory("c/d" + std::to_string(1000 + i));
    EXPECT_EQ(listing('C', "<End><Enter><F1>"), 0) << dump();
    // Slot 0 is the root and slot n is d(999 + n), so slot 249 is d1248. Starting the numbers at
    // 1000 keeps them at four digits, so order by name is order by number.
    EXPECT_EQ(chosen_directory(), 249);
    EXPECT_EQ(directory_path_of('C', 249), "C:\\d1248");
}

}  // namespace
