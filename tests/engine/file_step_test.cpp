/*
 * Checks how file_step acts on one found file and how its report fills the operation window. Some
 * tests plant a preview entry and call file_step directly, after opening the window themselves;
 * others run a whole walk and read the window it leaves. A file is handled in passes: a result of
 * 1 asks for another call, and run_state carries the phase, the path and the next window line
 * between them. Keys are given either as answers, seen once the program waits, or as typed ahead,
 * seen by the keyboard poll.
 */
#include "engine/file_step.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_fixture.h"
#include "engine/operation_window.h"
#include "screen/colours.h"
#include "screen/text_output.h"

namespace {

using namespace engine_test;

class FileStepTest : public EngineTest {
  protected:
    // A preview entry as the list keeps it: path and date line, cut to 75,
    // and beside it the entry as it was found.
    void preview_entry(const std::string& text, const std::string& directory,
                       const std::string& name) {
        found(directory, name);
        operation.preview = 1;
        set_file_step_text(text.substr(0, PREVIEW_TEXT_LIMIT));
        // found() fills in the path and name along with the entry. Clearing them makes file_step
        // work them out again, while current_entry still says which file is meant.
        run_state.current_path.clear();
        run_state.current_name.clear();
        run_state.phase = 0;
    }
    // The second call is made just when the first returns 1. If the run is cut short, result keeps
    // whatever was last stored in it.
    RunOutcome both_passes(int& result) {
        return run([&result] {
            result = file_step();
            if (result == 1) result = file_step();
        });
    }
};

TEST_F(FileStepTest, the_path_of_a_preview_entry_ends_where_its_date_line_begins) {
    struct Case {
        const char* text;
        const char* path;
    };
    // Only the last date line is dropped, so a name that itself looks like one keeps its own: "x
    // 01-02-03 04:05 6" survives whole. A year may have three digits, and a date line cut short by
    // the text limit is dropped too.
    const Case cases[] = {
        {"C:\\UTIL\\A.TXT 06-09-92 14:03 12345", "C:\\UTIL\\A.TXT"},
        {"C:\\My Docs\\a b.txt 06-09-101 14:03 5", "C:\\My Docs\\a b.txt"},
        {"C:\\My Docs\\long name 06-0", "C:\\My Docs\\long name"},  // cut inside the date line
        {"C:\\My Docs\\long name ", "C:\\My Docs\\long name"},
        {"C:\\x 01-02-03 04:05 6 06-09-92 14:03 12", "C:\\x 01-02-03 04:05 6"},
        {"C:\\x 1 06-09-92 14:03 1", "C:\\x 1"},
        {"C:\\NOBLANKS", "C:\\NOBLANKS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preview_entry_path(c.text), c.path) << c.text;
    }
}

TEST_F(FileStepTest, a_previewed_path_with_blanks_acts_on_that_file_only) {
    file("c/My Docs/a b.txt", "12345");
    file("c/My", "a different file");
    set_up_delete();
    open_operation_window();
    preview_entry("C:\\My Docs\\a b.txt 06-09-92 14:03 5", "C:\\My Docs", "a b.txt");

    int result = 0;
    both_passes(result);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(run_state.current_path, "C:\\My Docs\\a b.txt");
    EXPECT_EQ(run_state.current_name, "a b.txt");
    EXPECT_EQ(run_state.current_size, 5);
    EXPECT_FALSE(exists("c/My Docs/a b.txt"));
    EXPECT_TRUE(exists("c/My")) << "not the file named by the text before the first blank";
    EXPECT_EQ(window_line(1), "File Deleted");
}

TEST_F(FileStepTest, a_previewed_path_of_74_characters_is_refused) {
    // With "C:\" the path is 74 characters. The blank after it is the 75th and last one kept, so
    // nothing of the date line remains in the entry.
    const std::string name(74 - 3, 'p');
    file("c/" + name);
    set_up_copy();
    open_operation_window();
    open_log(COPY_LOG_NAME);
    preview_entry("C:\\" + name + " 06-09-92 14:03 4", "C:\\", name);

    // No key is given, so the run stops at the prompt with the message still on the screen to be
    // read.
    const RunOutcome waiting = run([] { file_step(); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(18, 20, "   PREVIEW FILENAME LENGTH EXCEEDED"),
              "   PREVIEW FILENAME LENGTH EXCEEDED")
        << dump();
    EXPECT_EQ(text_at(19, 20, "  RESELECT OPERATION WITHOUT PREVIEW"),
              "  RESELECT OPERATION WITHOUT PREVIEW");

    answer("x");
    int result = 0;
    // The call is made again from the start, this time with a key for the prompt.
    run([&result] { result = file_step(); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log_bytes(COPY_LOG_NAME), LOG_HEADER_BYTES) << "nothing is announced";
    EXPECT_FALSE(exists("d/" + name));
}

TEST_F(FileStepTest, the_operation_windows_have_their_titles_and_colours) {
    struct Case {
        char kind;
        const char* title;
        int title_column;
        int title_fg, title_bg, frame_fg, frame_bg;
    };
    // The frame is 68 columns wide from column 6 and the title is centred in it: 8 characters
    // start at column 36, 10 characters at column 35.
    const Case cases[] = {
        {KIND_COPY, "[ COPY ]", 6 + (68 - 8) / 2, 4, 15, 15, 8},
        {KIND_DELETE, "[ DELETE ]", 6 + (68 - 10) / 2, 0, 15, 7, 0},
    };
    for (const Case& c : cases) {
        fresh();
        put_string_at(10, 10, 14, 2, "the screen before");
        operation.kind = c.kind;

        open_operation_window();

        ASSERT_NE(operation_window(), nullptr) << c.title;
        EXPECT_EQ(text_at(5, c.title_column, c.title), c.title) << dump();
        EXPECT_EQ(attribute_at(5, c.title_column), compose_attribute(c.title_fg, c.title_bg));
        EXPECT_EQ(attribute_at(5, 6), compose_attribute(c.frame_fg, c.frame_bg)) << c.title;
        EXPECT_EQ(attribute_at(6, 7), compose_attribute(15, 1)) << c.title;
        EXPECT_EQ(character_at(19, 73), 0xBC) << c.title;
        // Each cell takes two bytes, character first, so row 10, column 10 is at offset 1620.
        EXPECT_EQ(saved_screen[(10 * 80 + 10) * 2], 't') << "the screen is saved first";
    }
    fresh();
    operation.kind = KIND_SEARCH;
    open_operation_window();
    EXPECT_EQ(operation_window(), nullptr) << "SEARCH opens its own window later";
}

TEST_F(FileStepTest, a_path_over_66_characters_takes_two_window_lines) {
    // "C:\" makes it 73 characters: 66 on the first line and 7 on the second.
    const std::string name(70, 'n');
    file("c/" + name);
    set_up_copy();

    walk();

    EXPECT_EQ(window_line(0) + window_line(1), "C:\\" + name) << window_lines();
    EXPECT_EQ(window_line(2), "copied to:");
    EXPECT_EQ(window_line(3) + window_line(4), "D:\\" + name);
    EXPECT_EQ(run_state.op_line, 5);
}

TEST_F(FileStepTest, a_copy_starts_a_new_page_once_twelve_lines_are_used) {
    for (int i = 1; i <= 5; ++i)
        file("c/f" + std::to_string(i));
    set_up_copy();

    walk();

    // The fifth path went to line 12; the page then starts with its outcome.
    EXPECT_EQ(window_line(0), "copied to:") << window_lines();
    EXPECT_EQ(window_line(1), "D:\\f5");
    EXPECT_EQ(window_line(2), "");
    EXPECT_EQ(window_line(11), "") << "the first four files' lines are cleared";
    EXPECT_EQ(run_state.op_line, 2);
}

TEST_F(FileStepTest, a_copy_with_a_long_destination_starts_a_new_page_before_it) {
    // Five lines for the first file, four for the second: the third's outcome
    // ends on line 11, where its two-line destination would not fit.
    const std::string folder(62, 'T');
    directory("d/" + folder);
    file("c/a" + std::string(66, 'n'));
    file("c/b1");
    file("c/b2");
    set_up_copy();
    // The destination of b2 is 3 + 62 + 3 = 68 characters, two more than one window line holds.
    operation.target_dir = "D:\\" + folder;

    walk();

    EXPECT_EQ(window_line(0) + window_line(1), "D:\\" + folder + "\\b2") << window_lines();
    EXPECT_EQ(window_line(2), "");
    EXPECT_EQ(window_line(10), "") << "the outcome line went with the page";
    EXPECT_EQ(run_state.op_line, 2);
}

TEST_F(FileStepTest, an_answer_past_the_last_line_starts_a_new_page) {
    for (int i = 1; i <= 5; ++i)
        file("c/f" + std::to_string(i));
    set_up_copy(1);
    // Four files are accepted and x at the fifth prompt ends the operation.
    answer("yyyyx");

    walk();

    EXPECT_EQ(window_line(0), "OPERATION TERMINATED") << window_lines();
    EXPECT_EQ(window_line(1), "");
    EXPECT_EQ(window_line(12), "") << "the fifth path on line 12 is cleared with the page";
}

TEST_F(FileStepTest, esc_waiting_at_the_keyboard_ends_the_program_as_a_user_termination) {
    file("c/a.txt");
    set_up_copy();
    type_ahead("<Esc>");

    const RunOutcome waiting = walk();

    // The termination message itself waits for a key. None is left, so the run stops there with
    // the message on the screen.
    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(run_state.user_break, 1);
    EXPECT_EQ(text_at(21, 29, "  User Termination  "), "  User Termination  ") << dump();
    EXPECT_FALSE(exists("d/a.txt"));
}

TEST_F(FileStepTest, other_keys_waiting_at_the_keyboard_are_discarded) {
    file("c/a.txt");
    set_up_copy();
    type_ahead("q");

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    EXPECT_TRUE(exists("d/a.txt"));
    // The key was taken off the queue, not merely passed over, so it cannot answer a later prompt.
    EXPECT_EQ(keyboard.left(), 0u);
}

}  // namespace
