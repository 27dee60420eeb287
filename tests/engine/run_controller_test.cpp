/*
 * Runs whole operations through run_operation and reset_run_state on scratch drives with a
 * scripted keyboard, then checks the screen, the disk and the global records they leave. A test
 * lays out files, calls prepare to fill the operation, queues keys with answer and starts the work
 * inside run(), whose outcome tells whether the script ran out of keys. The screen is stored at
 * each wait for a key, so a box that is closed again by the end can still be checked. The records
 * are globals that outlive a run, so the tests that loop over cases call fresh at the start of
 * each one, and completed runs are compared with a count taken beforehand.
 */
#include "engine/run_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/log_file.h"
#include "engine/preview.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/host/heap.h"
#include "records/program_state.h"

namespace {

using namespace engine_test;

// The validation box's first line.
constexpr int MESSAGE_ROW = 18, MESSAGE_COLUMN = 20;

// Global because the hook that SetUp installs is a lambda without captures. The case loops expect
// 1 and then 0 from it, so it has to be back at zero for each case and not only for each test.
int reselections = 0;

// Adds three things to the engine fixture: a counted reselect hook, a record of the screens at
// which the run waited, and prepare, which fills in an operation ready to run.
class RunControllerTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        reselections = 0;
        // With this hook a reselection only adds to the counter, so a test can tell that the run
        // asked for one without a wizard taking over the screen.
        set_run_reselect([] { ++reselections; });
        screens.clear();
        // Stores the screen at the wait itself, before the key is handed over, so entry 0 is what
        // the user saw when the first key was asked for.
        keyboard.on_wait = [this](int) { screens.push_back(dump()); };
    }
    void TearDown() override {
        // The callback holds this fixture's address, so it is taken out before the fixture goes
        // away.
        keyboard.on_wait = nullptr;
        EngineTest::TearDown();
    }
    // The screen as it stood at each wait for a key, in order.
    std::vector<std::string> screens;
    // Waits count from 0. A wait that never came gives false, as does a screen without the text,
    // so a negative check passes in both cases.
    bool shown_at(std::size_t wait, const std::string& text) const {
        return wait < screens.size() && screens[wait].find(text) != std::string::npos;
    }
    // Numbers the screens as shown_at does. It serves mostly as the text of a failed check, but
    // searching it also proves that a text appeared at no wait at all.
    std::string all_screens() const {
        std::string out;
        for (std::size_t i = 0; i < screens.size(); ++i)
            out += "wait " + std::to_string(i) + screens[i];
        return out;
    }

    // The fields the wizard leaves for an operation on C:\ (and D:\ for a
    // COPY), as the summary hands it to the run.
    void prepare(char kind) {
        // The kind picks the matching engine set-up first; the fields below are then written over
        // whatever that set-up left in them.
        if (kind == KIND_COPY) set_up_copy();
        if (kind == KIND_DELETE) set_up_delete();
        if (kind == KIND_SEARCH) set_up_search();
        // With both at zero the individual confirmation question is still open, which is why the
        // scripts of the copy tests without a preview begin with an answer to it.
        run_state.passes_per_file = 0;
        run_state.confirm_each = 0;
        operation.source_drive_index = DRIVE_C;
        // The same drive is kept in two forms, and the number is the index plus one; a test that
        // moved the source to another drive would have to change both.
        operation.source_drive_number = DRIVE_C + 1;
        operation.source_dir.assign(1, '\\');  // the root
        operation.source_dir_full = "C:\\";
        operation.default_dir = "C:\\";
        operation.source_home_dir = "C:\\";
        operation.target_home_dir = "D:\\";
        // Comes last so that the remembered choice holds all the fields above. A test that changes
        // a field afterwards must save again if a reselection is to bring the change back.
        save_last_choice();
    }
    // Another directory current, as a walk left inside a subdirectory does.
    void wander() {
        directory("c/elsewhere");
        // ASSERT_EQ leaves only this helper when it fails; the calling test is marked as failed
        // but carries on.
        ASSERT_EQ(dos_change_directory("C:\\elsewhere"), 0);
    }
    std::string message_line() const {
        return row_text(MESSAGE_ROW, MESSAGE_COLUMN, MESSAGE_COLUMN + 37);
    }
};

TEST_F(RunControllerTest, a_search_lists_pauses_at_the_end_and_resets) {
    file("c/a.txt");
    file("c/Sub/b.txt");
    prepare(KIND_SEARCH);
    // Lets the search go below the root, so that the file in Sub is listed as well.
    operation.single_directory = 0;
    // Taken before both runs. The first one is cut short at its pause and does not count as
    // completed, so the check after the second expects exactly one more.
    const int runs_before = runs_completed;

    // No key is queued, so the run stops at its first wait and the screen can be inspected as it
    // stands there.
    const RunOutcome waiting = run([] { run_operation(RUN_START); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(22, 26, " Press any key to continue "), " Press any key to continue ")
        << dump();
    EXPECT_EQ(text_at(24, 0, "Press ESC to reselect."), "Press ESC to reselect.");
    // Only the path is compared, 8 characters here and 12 on the next line; whatever follows it in
    // the window is left open.
    EXPECT_EQ(window_line(0).substr(0, 8), "C:\\a.txt");
    EXPECT_EQ(window_line(1).substr(0, 12), "C:\\Sub\\b.txt");

    // The run above was abandoned in the middle with its windows open, so everything is set up
    // anew before the second one.
    fresh();
    file("c/a.txt");
    prepare(KIND_SEARCH);
    answer("x");
    const RunOutcome after = run([] { run_operation(RUN_START); });
    EXPECT_FALSE(after.keys_used_up) << dump();
    EXPECT_EQ(runs_completed, runs_before + 1);
    EXPECT_EQ(operation.kind, KIND_SEARCH) << "the kind survives the reset";
    // An empty source directory shows that the operation was cleared, while its kind is the field
    // that stays.
    EXPECT_TRUE(operation.source_dir_full.empty());
    EXPECT_EQ(top_window, nullptr) << "every window is closed";
    EXPECT_EQ(reselections, 0);
}

TEST_F(RunControllerTest, esc_at_the_end_offers_to_reselect_the_last_operation) {
    struct Case {
        const char* keys;
        int reselections;
    };
    // After Esc the question takes y or n. The last case presses x first, and the run must still
    // finish without a reselection and without asking for a key beyond the script.
    const Case cases[] = {{"<Esc>y", 1}, {"<Esc>n", 0}, {"<Esc>xn", 0}};
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        prepare(KIND_SEARCH);
        answer(c.keys);
        const RunOutcome outcome = run([] { run_operation(RUN_START); });
        EXPECT_FALSE(outcome.keys_used_up) << c.keys << dump();
        EXPECT_EQ(reselections, c.reselections) << c.keys;
        if (c.reselections) {
            EXPECT_EQ(operation.kind, KIND_SEARCH) << "the last choice is back";
        }
    }
}

TEST_F(RunControllerTest, no_match_shows_its_box_and_esc_there_offers_to_reselect) {
    struct Case {
        const char* keys;
        int reselections;
    };
    const Case cases[] = {{"x", 0}, {"<Esc>y", 1}, {"<Esc>n", 0}};
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        prepare(KIND_SEARCH);
        operation.file_pattern = "*.DOC";
        // prepare has already saved the choice with the earlier pattern, so it is saved again with
        // the one that matches nothing.
        save_last_choice();
        answer(c.keys);
        const RunOutcome outcome = run([] { run_operation(RUN_START); });
        EXPECT_FALSE(outcome.keys_used_up) << c.keys;
        // The box must be up at the very first wait: a run without a match has no other pause
        // before it.
        EXPECT_TRUE(shown_at(0, "NO MATCH FOUND!")) << all_screens();
        EXPECT_EQ(reselections, c.reselections) << c.keys;
    }
}

TEST_F(RunControllerTest, the_confirmation_question_decides_each_file_or_leaves_with_a_reset) {
    file("c/a.txt", "a");
    prepare(KIND_COPY);
    // Set only so that the check after the run can see the reset clear it.
    operation.time.time_filter_on = 1;
    const int runs_before = runs_completed;
    open_log(COPY_LOG_NAME);
    // At the individual confirmation question x is neither y nor n, so the whole run is left
    // before a file is copied.
    answer("x");

    const RunOutcome left = run([] { run_operation(RUN_START); });

    EXPECT_FALSE(left.keys_used_up) << "no message waits\n" << dump();
    EXPECT_FALSE(exists("d/a.txt"));
    // The log was opened above, so a zero handle here can only come from the run having closed it.
    EXPECT_EQ(run_state.log_handle, 0) << "the log is closed";
    // Nothing of the run reaches the next one.
    EXPECT_EQ(runs_completed, runs_before + 1);
    EXPECT_TRUE(operation.source_dir_full.empty());
    EXPECT_EQ(operation.time.time_filter_on, 0);
    EXPECT_EQ(run_state.passes_per_file, 0);
    EXPECT_EQ(dos_current_drive(), startup_drive);
    EXPECT_EQ(dos_current_directory(), startup_directory);

    fresh();
    file("c/a.txt", "a");
    prepare(KIND_COPY);
    answer("y");  // individual confirmation
    answer("n");  // COPY THE ABOVE FILE? N
    answer("x");  // the pause at the end
    run([] { run_operation(RUN_START); });
    EXPECT_FALSE(exists("d/a.txt")) << "omitted at its own prompt";

    fresh();
    file("c/a.txt", "a");
    prepare(KIND_COPY);
    // The n declines individual confirmation, so the file is copied without its own question, and
    // the x ends the closing pause.
    answer("nx");
    run([] { run_operation(RUN_START); });
    EXPECT_EQ(content("d/a.txt"), "a") << "copied without a question";
}

TEST_F(RunControllerTest, a_missing_directory_is_reported_by_its_own_run_only) {
    prepare(KIND_SEARCH);
    // The directory is never created on the scratch drive, so the run cannot enter it and ends
    // with the message.
    operation.source_dir = "\\GONE";
    answer("x");
    run([] { run_operation(RUN_START); });
    EXPECT_TRUE(shown_at(0, "  SELECTED DIRECTORY DOES NOT EXIST")) << all_screens();
    EXPECT_EQ(directory_missing(), 0) << "nothing of it is left for a replay";
    EXPECT_EQ(dos_current_drive(), startup_drive);

    // The next run that finds its directory ends without that message.
    file("c/a.txt");
    // There is no fresh before this run, so a missing-directory mark left by the first one would
    // still be there. It would bring up a second message, and the single x would not be enough.
    prepare(KIND_SEARCH);
    answer("x");
    const RunOutcome next = run([] { run_operation(RUN_START); });
    EXPECT_FALSE(next.keys_used_up) << "no second message waits for a key\n" << dump();
}

TEST_F(RunControllerTest, a_directory_that_is_no_longer_the_one_chosen_is_not_entered) {
    // Chosen, then moved away and replaced by a link to another directory.
    directory("c/DIR");
    directory("c/OTHER");
    file("c/OTHER/keep.txt", "k");
    prepare(KIND_DELETE);
    operation.source_chosen.exact = "C:\\DIR";
    // Keeps a hold on the directory itself beside its path. After the swap below the path leads to
    // OTHER while the hold is still on the directory now called MOVED, so the path alone cannot
    // show the change but the hold can.
    ASSERT_EQ(dos_open_directory("C:\\DIR", operation.source_chosen.held), 0);
    const std::filesystem::path c = std::filesystem::path(root) / "c";
    std::filesystem::rename(c / "DIR", c / "MOVED");
    // A relative link target is resolved from the directory the link is in, so this one leads to
    // c/OTHER.
    std::filesystem::create_directory_symlink("OTHER", c / "DIR");
    open_log(DELETE_LOG_NAME);
    answer("x");

    run([] { run_operation(RUN_START); });

    EXPECT_TRUE(shown_at(0, "  SELECTED DIRECTORY DOES NOT EXIST")) << all_screens();
    // A delete that followed the link would have removed this file.
    EXPECT_EQ(content("c/OTHER/keep.txt"), "k");
}

TEST_F(RunControllerTest, the_report_modes_show_their_message_and_reset) {
    struct Case {
        int mode;
        const char* text;
    };
    // The last case passes a mode that has no message of its own and must get the one for
    // incorrect options.
    const Case cases[] = {
        {RUN_NO_PREVIOUS_SELECTION, "        NO PREVIOUS SELECTION!"},
        {RUN_COPY_ONTO_ITSELF, "   FILE CANNOT BE COPIED TO ITSELF!"},
        {RUN_INCORRECT_OPTIONS, "          INCORRECT OPTIONS!"},
        {7, "          INCORRECT OPTIONS!"},
    };
    for (const Case& c : cases) {
        fresh();
        prepare(KIND_SEARCH);
        const int mode = c.mode;
        answer("x");
        const int runs_before = runs_completed;
        run([mode] { run_operation(mode); });
        EXPECT_TRUE(shown_at(0, c.text)) << all_screens();
        // A run that only reports still counts as completed, since it ends in the same reset.
        EXPECT_EQ(runs_completed, runs_before + 1) << c.text;
    }
}

TEST_F(RunControllerTest, every_end_comes_back_to_the_start_up_directory) {
    file("c/a.txt");
    directory("c/Home");
    prepare(KIND_SEARCH);
    // The start-up directory now differs from the home directory that prepare gave drive C:, which
    // is the root. The last check expects the root, so on the operation's own drive its home
    // directory has the final say.
    startup_directory = "C:\\Home";
    wander();
    answer("x");

    run([] { run_operation(RUN_START); });

    EXPECT_EQ(dos_current_drive(), DRIVE_C);
    EXPECT_EQ(dos_current_directory(), "C:\\") << "the drive's own directory, as it was chosen";
}

TEST_F(RunControllerTest, the_reset_puts_each_drive_of_the_operation_back_where_it_was_chosen) {
    // Drive indexes count from A: as 0, which makes E: 4.
    constexpr int DRIVE_E = 4;
    // One operation as a run leaves it, with the directory each drive must be in after the reset.
    // An empty home means that default_dir alone says where the source drive goes back to.
    struct Case {
        char kind;
        char source, target;  // drive letters
        const char* source_home;
        const char* target_home;
        const char* default_dir;
        const char* c_after;  // each drive's directory after the reset
        const char* d_after;
        const char* e_after;
    };
    // Each drive starts in Away, so Home in the last three columns marks a drive that was moved
    // back and Away one left alone. The copy from E: to C: therefore expects Home, Away, Home for
    // C:, D: and E:.
    const Case cases[] = {
        // Both drives of a COPY go back; E: was not the operation's.
        {KIND_COPY, 'C', 'D', "C:\\Home", "D:\\Home", "C:\\Home", "C:\\Home", "D:\\Home",
         "E:\\Away"},
        // Onto its own drive only the source's home counts.
        {KIND_COPY, 'D', 'D', "D:\\Home", "D:\\Away", "D:\\Home", "C:\\Away", "D:\\Home",
         "E:\\Away"},
        {KIND_COPY, 'E', 'C', "E:\\Home", "C:\\Home", "E:\\Home", "C:\\Home", "D:\\Away",
         "E:\\Home"},
        {KIND_DELETE, 'D', 0, "", "", "D:\\Home", "C:\\Away", "D:\\Home", "E:\\Away"},
        {KIND_SEARCH, 'E', 0, "", "", "E:\\Home", "C:\\Away", "D:\\Away", "E:\\Home"},
    };
    for (const Case& c : cases) {
        std::string trace(1, c.kind);
        trace.append(1, c.source);
        // A target of 0 would put a null character into the trace, so a dash takes its place: a
        // search on E: is traced as its kind followed by E and a dash.
        trace.append(1, c.target ? c.target : '-');
        SCOPED_TRACE(trace);
        fresh();
        for (const char* dir : {"c/Home", "c/Away", "d/Home", "d/Away", "e/Home", "e/Away"})
            directory(dir);
        // Follows fresh, and adds E: as a third drive so that there is one which some of the
        // operations do not concern.
        map("C=" + root + "/c;D=" + root + "/d;E=" + root + "/e");
        operation.kind = c.kind;
        operation.source_drive_letter = c.source;
        operation.target_drive_letter = c.target;
        operation.source_home_dir = c.source_home;
        operation.target_home_dir = c.target_home;
        operation.default_dir = c.default_dir;
        // Where a run leaves them: inside the directories it worked in.
        for (const char* away : {"C:\\Away", "D:\\Away", "E:\\Away"})
            ASSERT_EQ(dos_change_directory(away), 0) << away;
        // The current drive is chosen apart from the drives being put back, so the check below
        // would notice a reset that selects another one.
        ASSERT_EQ(dos_select_drive(DRIVE_E), 0);

        ASSERT_FALSE(run([] { reset_run_state(); }).keys_used_up);

        EXPECT_EQ(dos_drive_directory(DRIVE_C), c.c_after);
        EXPECT_EQ(dos_drive_directory(DRIVE_D), c.d_after);
        EXPECT_EQ(dos_drive_directory(DRIVE_E), c.e_after);
        EXPECT_EQ(dos_current_drive(), DRIVE_E) << "the reset selects no drive";
        EXPECT_TRUE(operation.default_dir.empty());
    }
}

TEST_F(RunControllerTest, after_a_copy_into_another_drive_that_drive_is_back_where_it_was_chosen) {
    file("c/Src/a.txt", "alpha");
    directory("d/Home");
    directory("d/Dst");
    prepare(KIND_COPY);
    operation.source_dir = "\\Src";
    operation.source_dir_full = "C:\\Src";
    operation.target_dir = "D:\\Dst";
    operation.target_home_dir = "D:\\Home";
    // Puts D: where target_home_dir says it was. The run then moves it to D:\Dst, and the reset
    // has to undo that although D: is not the current drive at the end.
    ASSERT_EQ(dos_change_directory("D:\\Home"), 0);
    answer("nx");  // no individual confirmation, then the pause at the end

    const RunOutcome outcome = run([] { run_operation(RUN_START); });

    ASSERT_FALSE(outcome.keys_used_up) << all_screens();
    EXPECT_EQ(content("d/Dst/a.txt"), "alpha") << "the run worked in D:\\Dst";
    EXPECT_EQ(dos_drive_directory(DRIVE_D), "D:\\Home");
    EXPECT_EQ(dos_current_drive(), DRIVE_C);
    EXPECT_EQ(dos_current_directory(), "C:\\");
}

TEST_F(RunControllerTest, failed_log_writes_are_reported_after_the_run) {
    file("c/a.txt");
    prepare(KIND_COPY);
    open_log(COPY_LOG_NAME);
    // Stands for one failed write, so that the report can be tested while the log itself works.
    run_state.log_errors = 1;
    // These keys answer the confirmation question and the closing pause. None is left for the log
    // message, so the run stops with that box still on the screen.
    answer("nx");

    const RunOutcome waiting = run([] { run_operation(RUN_START); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_NE(dump().find("LOG FILE ERROR!"), std::string::npos) << dump();
    EXPECT_NE(dump().find(" Log file not written correctly."), std::string::npos);
    // Wait 0 is the confirmation question and wait 1 the closing pause, so the error box can come
    // no earlier than wait 2.
    EXPECT_FALSE(shown_at(1, "LOG FILE ERROR!")) << "only after the pause at the end";
}

TEST_F(RunControllerTest, a_changed_guard_area_after_a_later_run_ends_the_program) {
    file("c/a.txt");
    prepare(KIND_SEARCH);
    answer("x");
    run([] { run_operation(RUN_START); });
    // The copy is made by the first completed run, and later runs are compared with it; that is
    // why this test needs two runs.
    ASSERT_NE(guard_copy[0], 0) << "taken after the first run";

    prepare(KIND_SEARCH);
    // An exclusive or with a value other than zero changes the byte whatever it held before.
    guard_area()[3] ^= 0x55;
    // No key is queued, so the message has to be up at the first wait, and the guard area has to
    // be restored by then too.
    const RunOutcome waiting = run([] { run_operation(RUN_START); });
    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_NE(dump().find("NULL POINTER ASSIGNMENT"), std::string::npos) << dump();
    EXPECT_EQ(std::memcmp(guard_area(), guard_copy.data(), GUARD_AREA_BYTES), 0)
        << "the guard area is put back";
}

// The preview: the walk collects, the user marks, the marked ones are acted on.
class PreviewTest : public RunControllerTest {};

TEST_F(PreviewTest, only_the_marked_files_are_copied_in_list_order_without_a_question) {
    file("c/a.txt", "a");
    file("c/b.txt", "b");
    file("c/c.txt", "c");
    prepare(KIND_COPY);
    operation.preview = 1;
    open_log(COPY_LOG_NAME);
    // Mark the third, then the first; accept; the pause at the end.
    answer("<End><Enter><Home><Enter><F1>x");

    const RunOutcome outcome = run([] { run_operation(RUN_START); });

    // The script has no answer to a confirmation question, so a run that asked one would consume
    // the x and then wait for more.
    EXPECT_FALSE(outcome.keys_used_up) << dump();
    EXPECT_EQ(content("d/a.txt"), "a");
    EXPECT_FALSE(exists("d/b.txt"));
    EXPECT_EQ(content("d/c.txt"), "c");
    const std::string log = content("c/" + std::string(COPY_LOG_NAME));
    // The marks were set last file first, yet the log must follow the list. If a.txt were not
    // logged, find would give npos, the largest value, and the check would fail as well.
    EXPECT_LT(log.find("C:\\a.txt"), log.find("C:\\c.txt")) << log;
    EXPECT_EQ(preview_list[1].text, nullptr) << "the list is freed";
    EXPECT_EQ(operation.preview, 0);
}

TEST_F(PreviewTest, the_list_shows_its_title_and_the_found_files) {
    file("c/a.txt", "12345");
    // The stamp and the five bytes of content give the row expected below: 06-09-92 14:03 5.
    stamp("c/a.txt", {1992, 6, 9, 14, 3, 0});
    prepare(KIND_DELETE);
    operation.preview = 1;

    const RunOutcome waiting = run([] { run_operation(RUN_START); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_NE(dump().find("Choose Files to DELETE! Enter to Select, F1 to accept choice"),
              std::string::npos)
        << dump();
    EXPECT_NE(dump().find("C:\\a.txt 06-09-92 14:03 5"), std::string::npos);
    EXPECT_TRUE(exists("c/a.txt")) << "nothing acted on before the marks";
}

TEST_F(PreviewTest, esc_or_no_mark_acts_on_nothing) {
    struct Case {
        const char* keys;
        const char* text;
    };
    // Enter switches a mark on and off. With a single file in the list the third case marks it and
    // unmarks it again, which leaves nothing selected.
    const Case cases[] = {
        {"<Esc>", "   ESC DETECTED! NO FILES SELECTED"},
        {"<F1>", "          NO FILES SELECTED"},
        {"<Enter><Enter><F1>", "          NO FILES SELECTED"},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        prepare(KIND_DELETE);
        operation.preview = 1;
        answer(c.keys);
        answer("x");
        run([] { run_operation(RUN_START); });
        // Looks at the last wait, because the number of waits before the message depends on the
        // keys. With no screens at all the index wraps to a huge value and shown_at gives false.
        EXPECT_TRUE(shown_at(screens.size() - 1, c.text)) << c.keys << all_screens();
        EXPECT_TRUE(exists("c/a.txt")) << c.keys;
        EXPECT_EQ(top_window, nullptr) << c.keys;
    }
}

TEST_F(PreviewTest, a_marked_delete_removes_the_file_as_it_was_found) {
    // The name holds accented letters as two-byte UTF-8 sequences. The second file is the same
    // name in plain capitals, so a delete that went by a simplified name would hit the wrong one.
    file("c/\xc3\xa9t\xc3\xa9.txt", "summer");
    file("c/ETE.TXT", "decoy");
    prepare(KIND_DELETE);
    operation.preview = 1;
    open_log(DELETE_LOG_NAME);
    // One step down the list reaches the accented name, which is listed after the decoy.
    answer("<Down><Enter><F1>x");

    run([] { run_operation(RUN_START); });

    EXPECT_TRUE(shown_at(0, "C:\\\xc3\xa9t\xc3\xa9.txt ")) << "shown as the screen shows it\n"
                                                           << all_screens();
    EXPECT_FALSE(exists("c/\xc3\xa9t\xc3\xa9.txt"));
    EXPECT_EQ(content("c/ETE.TXT"), "decoy");
    const std::string log = content("c/" + std::string(DELETE_LOG_NAME));
    EXPECT_NE(log.find("C:\\\xc3\xa9t\xc3\xa9.txt\r\nFile deleted!"), std::string::npos)
        << "the log names the real bytes, not the screen's" << log;
}

TEST_F(PreviewTest, the_250th_file_ends_the_run_as_a_failed_one_after_the_limit_message) {
    // Starting at 1000 keeps the names equally long, from f1000.txt to f1249.txt, which makes 250
    // files.
    for (int n = 0; n < 250; ++n)
        file("c/f" + std::to_string(1000 + n) + ".txt");
    prepare(KIND_COPY);
    operation.preview = 1;
    open_log(COPY_LOG_NAME);
    // A copy taken before the run, since the reset clears the operation but must not touch the
    // remembered choice.
    const OperationParams remembered = last_choice;
    const int runs = runs_completed;

    answer("x");
    const RunOutcome outcome = run([] { run_operation(RUN_START); });

    EXPECT_FALSE(outcome.ended) << dump();
    EXPECT_FALSE(outcome.keys_used_up) << "one key for the box, no list after it" << dump();
    // Exactly one wait: the box takes the x, and neither the preview list nor a closing pause may
    // follow.
    ASSERT_EQ(screens.size(), 1U) << all_screens();
    EXPECT_TRUE(shown_at(0, "      PREVIEW LIMIT IS 250 FILES")) << all_screens();
    EXPECT_TRUE(shown_at(0, " PLEASE, FURTHER LIMIT SEARCH CRITERA")) << all_screens();
    EXPECT_EQ(dump().find("Memory Termination"), std::string::npos) << dump();
    EXPECT_EQ(run_state.log_handle, 0) << "the log is closed";
    EXPECT_EQ(run_state.match_count, 0) << "the run state is reset";
    EXPECT_EQ(runs_completed, runs + 1);
    EXPECT_EQ(operation.preview, 0);
    EXPECT_EQ(preview_list[1].text, nullptr) << "the list is freed";
    EXPECT_EQ(top_window, nullptr);
    EXPECT_EQ(last_choice, remembered) << "LAST CHOICE can still replay it";
    EXPECT_FALSE(exists("d/f1000.txt")) << "nothing was copied";
}

TEST_F(PreviewTest, the_249th_file_is_still_previewed) {
    // One file fewer than in the test above, so 249 is the largest number of files that still gets
    // a list.
    for (int n = 0; n < 249; ++n)
        file("c/f" + std::to_string(1000 + n) + ".txt");
    prepare(KIND_COPY);
    operation.preview = 1;
    // Esc leaves the list and x closes the message that no files were selected.
    answer("<Esc>x");
    run([] { run_operation(RUN_START); });
    ASSERT_GE(screens.size(), 1U);
    EXPECT_TRUE(shown_at(0, " Choose Files to COPY! ")) << all_screens();
    EXPECT_EQ(all_screens().find("PREVIEW LIMIT"), std::string::npos) << all_screens();
}

}  // namespace
