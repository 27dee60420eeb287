#include "engine/copy_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "platform/dos_drive.h"
#include "screen/colours.h"

namespace {

using namespace engine_test;

class CopyEngineTest : public EngineTest {
  protected:
    // A tmpfs as drive D:'s directory, or the reason there is none.
    bool small_target(const std::string& size) { return mount_tmpfs("d", size); }
};

TEST_F(CopyEngineTest, a_copy_over_a_larger_file_leaves_an_exact_copy) {
    const std::string source = "new contents\n\x01\x02";
    file("c/a.txt", source);
    file("d/a.txt", std::string(10000, 'o'));
    set_up_copy();

    walk();

    EXPECT_EQ(content("d/a.txt"), source);
    EXPECT_EQ(window_line(0), "C:\\a.txt");
    EXPECT_EQ(window_line(1), "copied to:");
    EXPECT_EQ(window_line(2), "D:\\a.txt");
    EXPECT_EQ(run_state.op_line, 3);
}

TEST_F(CopyEngineTest, the_destination_is_the_target_or_the_default_directory) {
    struct Case {
        const char* target_dir;
        int target_dir_missing;
        const char* expected;
    };
    const Case cases[] = {
        {"D:\\", 0, "D:\\a.txt"},
        {"D:\\Deeper", 0, "D:\\Deeper\\a.txt"},
        {"D:\\Gone", -1, "D:\\Other\\a.txt"},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        directory("d/Deeper");
        directory("d/Other");
        set_up_copy();
        operation.target_dir = c.target_dir;
        operation.target_dir_missing = c.target_dir_missing;
        operation.default_dir = "D:\\Other";

        walk();

        EXPECT_EQ(run_state.copy_target_path, c.expected) << c.target_dir;
        EXPECT_EQ(window_line(2), c.expected) << c.target_dir;
    }
    EXPECT_TRUE(exists("d/Other/a.txt"));
}

TEST_F(CopyEngineTest, a_file_as_large_as_the_free_space_is_copied_and_one_byte_more_is_not) {
    struct Case {
        int extra;
        int confirm;
        const char* outcome;
        bool copied;
    };
    const Case cases[] = {
        {0, 0, "copied to:", true},
        {1, 0, "Insufficient Disk Space, File not copied!", false},
        // Offered first all the same; Y then meets the refusal.
        {1, 1, "Insufficient Disk Space, File not copied!", false},
    };
    for (const Case& c : cases) {
        fresh();
        if (!small_target("64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
        const std::uint64_t room = free_bytes(DRIVE_D);
        ASSERT_GT(room, 0u);
        file_of_size("c/big.bin", room + c.extra);
        set_up_copy(c.confirm);
        if (c.confirm) answer("y");

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.keys_used_up) << c.extra;
        EXPECT_EQ(window_line(1), c.outcome) << "free " << room << " extra " << c.extra;
        EXPECT_EQ(exists("d/big.bin"), c.copied);
        if (c.copied) {
            EXPECT_EQ(content("d/big.bin"), content("c/big.bin"));
        }
        EXPECT_EQ(run_state.space_refusals, c.copied ? 0 : 1);
    }
}

TEST_F(CopyEngineTest, hidden_and_system_files_are_refused_with_their_texts) {
    struct Case {
        const char* name;
        bool is_fifo;
        bool is_read_only;
        int attribute;
        const char* text;
    };
    const Case cases[] = {
        {".hidden", false, false, 2, "File marked Hidden, cannot be copied."},
        {".hidden_ro", false, true, 3, "File marked Hidden, and Read-Only, cannot be copied."},
        {"pipe", true, false, 4, "File marked System, cannot be copied."},
        {"pipe_ro", true, true, 5, "File marked System, and Read-Only, cannot be copied."},
        {".pipe", true, false, 6, "File marked System, and Hidden, cannot be copied."},
        {".pipe_ro", true, true, 7, "File marked System, Hidden, and Read-Only, cannot be copied."},
    };
    for (const Case& c : cases) {
        fresh();
        const std::string name = std::string("c/") + c.name;
        if (c.is_fifo) {
            fifo(name);
        } else {
            file(name);
        }
        if (c.is_read_only) read_only(name);
        int attribute = 0;
        ASSERT_EQ(dos_get_attributes(std::string("C:\\") + c.name, attribute), 0);
        ASSERT_EQ(attribute, c.attribute) << c.name;
        set_up_copy();

        walk();

        EXPECT_EQ(window_line(1), c.text) << c.name;
        EXPECT_EQ(window_line(2), "") << "no destination line: " << c.name;
        EXPECT_FALSE(exists(std::string("d/") + c.name)) << c.name;
        EXPECT_EQ(copy_refusal_text(c.attribute), std::string(c.text));
    }
}

TEST_F(CopyEngineTest, attribute_values_are_compared_whole) {
    for (const int attribute : {0, 1, 0x20, 0x21, 0x22, 0x23, 0x26, 0x08, 0x10}) {
        EXPECT_EQ(copy_refusal_text(attribute), nullptr) << "attribute " << attribute;
    }
}

TEST_F(CopyEngineTest, a_read_only_file_is_copied_writable_with_its_time_to_the_nanosecond) {
    file("c/ro.txt", "keep me");
    stamp("c/ro.txt", {1992, 6, 9, 14, 3, 17}, 123456789);
    read_only("c/ro.txt");
    set_up_copy();

    walk();

    ASSERT_EQ(window_line(1), "copied to:") << window_lines();
    EXPECT_EQ(content("d/ro.txt"), "keep me");
    EXPECT_NE(mode_of("d/ro.txt") & S_IWUSR, 0u) << "the copy is an ordinary writable file";
    EXPECT_EQ(modified("d/ro.txt").tv_sec, modified("c/ro.txt").tv_sec);
    EXPECT_EQ(modified("d/ro.txt").tv_nsec, 123456789);
}

TEST_F(CopyEngineTest, the_prompt_offers_each_file_and_reads_y_n_or_ends_the_run) {
    struct Case {
        const char* keys;
        bool a_copied, b_copied;
        const char* a_outcome;
        int match_count;
        bool log_open;
    };
    const Case cases[] = {
        {"yy", true, true, "copied to:", 2, true},
        {"YN", true, false, "copied to:", 2, true},
        {"nn", false, false, "FILE NOT COPIED", 2, true},
        {"x", false, false, "OPERATION TERMINATED", 1, false},
        {"<Esc>", false, false, "OPERATION TERMINATED", 1, false},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        file("c/b.txt");
        set_up_copy(1);
        open_log(COPY_LOG_NAME);
        answer(c.keys);

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.keys;
        EXPECT_EQ(exists("d/a.txt"), c.a_copied) << c.keys;
        EXPECT_EQ(exists("d/b.txt"), c.b_copied) << c.keys;
        EXPECT_EQ(window_line(1), c.a_outcome) << c.keys << window_lines();
        EXPECT_EQ(run_state.match_count, c.match_count) << c.keys;
        EXPECT_EQ(run_state.log_handle != 0, c.log_open) << c.keys;
        EXPECT_EQ(keyboard.left(), 0u) << c.keys;
    }
}

TEST_F(CopyEngineTest, the_prompt_window_names_the_operation) {
    file("c/a.txt");
    set_up_copy(1);

    const RunOutcome outcome = walk();

    ASSERT_TRUE(outcome.keys_used_up);
    EXPECT_EQ(text_at(21, 23 + (34 - 22) / 2, " COPY THE ABOVE FILE? "), " COPY THE ABOVE FILE? ")
        << dump();
    EXPECT_EQ(text_at(22, 24, " PRESS Y to continue, N to omit "),
              " PRESS Y to continue, N to omit ");
    EXPECT_EQ(text_at(23, 23 + (34 - 23) / 2, " Any other key to abort"),
              " Any other key to abort");
    EXPECT_EQ(attribute_at(22, 24), compose_attribute(7, 1));
    EXPECT_EQ(window_line(0), "C:\\a.txt") << "the file is announced before the question";
}

TEST_F(CopyEngineTest, the_sixth_file_on_a_full_disk_ends_the_run_with_the_no_room_window) {
    if (!small_target("16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    for (int i = 1; i <= 5; ++i)
        file_of_size("c/f" + std::to_string(i), 20000);
    file("c/f6", "fits");  // the stop comes whether it fits or not
    file("c/f7", "fits");
    set_up_copy();
    open_log(COPY_LOG_NAME);

    const RunOutcome waiting = walk();

    ASSERT_TRUE(waiting.keys_used_up) << window_lines();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(window_line(2 * i), "C:\\f" + std::to_string(i + 1));
        EXPECT_EQ(window_line(2 * i + 1), "Insufficient Disk Space, File not copied!");
    }
    EXPECT_EQ(window_line(10), "C:\\f6");
    EXPECT_EQ(window_line(11), "    No Room For Further Copy");
    EXPECT_EQ(text_at(21, 22 + (35 - 25) / 2, " Insufficient Disk Space "),
              " Insufficient Disk Space ")
        << dump();
    EXPECT_EQ(text_at(22, 23, "     No Room For Further Copy  "),
              "     No Room For Further Copy  ");
    EXPECT_EQ(text_at(23, 22 + (35 - 26) / 2, " Press any key to reselect"),
              " Press any key to reselect");
    EXPECT_EQ(attribute_at(22, 23), compose_attribute(15, 3));

    fresh();
    if (!small_target("16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    for (int i = 1; i <= 5; ++i)
        file_of_size("c/f" + std::to_string(i), 20000);
    file("c/f6", "fits");
    file("c/f7", "fits");
    set_up_copy();
    answer("x");

    const RunOutcome after_key = walk();

    EXPECT_FALSE(after_key.ended || after_key.keys_used_up);
    EXPECT_EQ(run_state.run_aborted, 1);
    EXPECT_EQ(run_state.no_room_count, 7);
    EXPECT_EQ(run_state.space_refusals, 5);
    EXPECT_EQ(run_state.match_count, 6) << "f7 is never reached";
    EXPECT_EQ(operation_window, nullptr) << "the operation window is closed";
    EXPECT_EQ(top_window, nullptr) << "and so is the No Room window";
    EXPECT_FALSE(exists("d/f6"));
}

TEST_F(CopyEngineTest, a_failed_write_reports_a_copy_error_and_keeps_the_partial_file) {
    if (!small_target("16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // A sparse destination counts its whole size as free space but holds no
    // blocks: the size test passes, the disk then fills during the copy.
    file("d/big.bin", "");
    fs::resize_file(path("d/big.bin"), 1 << 20);
    std::string source;
    for (int i = 0; i < 40000; ++i)
        source += static_cast<char>('a' + i % 26);
    file("c/big.bin", source);
    set_up_copy();

    walk();

    EXPECT_EQ(window_line(1), "Copy error!, file not copied to:") << window_lines();
    EXPECT_EQ(window_line(2), "D:\\big.bin");
    const std::string partial = content("d/big.bin");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), source.size());
    EXPECT_EQ(partial, source.substr(0, partial.size())) << "what fitted stays";
}

TEST_F(CopyEngineTest, a_copy_never_empties_its_own_source) {
    struct Case {
        const char* label;
        bool same_directory;  // D: names C:'s directory
        bool link;            // D:\a.txt is a link to the source
        bool into_tree;       // the target lies in the tree being copied
    };
    const Case cases[] = {
        {"two drive letters on one directory", true, false, false},
        {"a link at the destination", false, true, false},
        {"a target inside the tree", false, false, true},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt", "precious");
        if (c.same_directory) map("C=" + root + "/c;D=" + root + "/c");
        if (c.link) fs::create_symlink(path("c/a.txt"), path("d/a.txt"));
        set_up_copy();
        if (c.into_tree) {
            directory("c/Sub");
            operation.target_dir = "C:\\Sub";
            operation.last_drive_number = DRIVE_C + 1;
        }
        open_log(COPY_LOG_NAME);

        const RunOutcome outcome = walk(c.into_tree);

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        EXPECT_EQ(content("c/a.txt"), "precious") << c.label;
        const std::string log = log_bytes(COPY_LOG_NAME);
        const std::string guarded = c.into_tree
                                        ? "C:\\Sub\\a.txtCopy error!, file not copied to:\r\n"
                                          "C:\\Sub\\a.txt\r\n\r\n"
                                        : "C:\\a.txtCopy error!, file not copied to:\r\n"
                                          "D:\\a.txt\r\n\r\n";
        EXPECT_NE(log.find(guarded), std::string::npos) << c.label << "\n" << log;
        if (c.into_tree) {
            EXPECT_EQ(content("c/Sub/a.txt"), "precious") << "the first copy stays whole";
        }
    }
}

TEST_F(CopyEngineTest, a_source_that_cannot_be_opened_ends_the_program) {
    set_up_copy();
    open_log(COPY_LOG_NAME);
    found("C:\\", "gone.txt");

    const RunOutcome waiting = run([] { copy_file(); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(21, 26, " File Could Not Be Opened "), " File Could Not Be Opened ")
        << dump();
    EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) + "\r\nAbnormal Termination");
}

TEST_F(CopyEngineTest, a_destination_that_cannot_be_created_ends_the_program) {
    file("c/a.txt");
    set_up_copy();
    operation.target_dir = "D:\\Missing";
    found("C:\\", "a.txt");

    const RunOutcome waiting = run([] { copy_file(); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(21, 26, " File Could Not Be Created "), " File Could Not Be Created ")
        << dump();
}

}  // namespace
