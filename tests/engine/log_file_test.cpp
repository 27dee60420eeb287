/*
 * Checks the bytes a copy or delete run leaves in its log, when they reach the disk, and how
 * failed writes are counted. Most tests build a small tree, set up the operation, open the log,
 * queue the key answers and then let walk run the files. The shared state is run_state, whose
 * log_handle and log_errors the log functions use, so the log has to be open before walk and the
 * answers queued before it too. The last test calls log_create directly and looks at the new
 * file's mode.
 */
#include "engine/log_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_file.h"

namespace {

using namespace engine_test;

class LogFileTest : public EngineTest {};

// Each line feed grows to two bytes wherever it stands in a text: the 12 characters of "\ncopied
// to:\n" become 14 bytes, and "\n\n" becomes 4.
TEST_F(LogFileTest, line_feeds_are_stored_as_cr_lf_and_nothing_is_added) {
    open_log(COPY_LOG_NAME);
    log_write("C:\\A.TXT");
    log_write("\ncopied to:\n");
    log_write("\n\n");
    EXPECT_EQ(log_bytes(COPY_LOG_NAME),
              std::string(LOG_HEADER_BYTES) + "C:\\A.TXT\r\ncopied to:\r\n\r\n\r\n");
    // Fetching the bytes is what closes the log, so this check has to come after log_bytes.
    EXPECT_EQ(run_state.log_handle, 0) << "closed";
    EXPECT_EQ(run_state.log_errors, 0);
}

// Handle 0 means no log is kept, so the calls return without an error to count. The next test uses
// -1, where a log was wanted and each attempt fails.
TEST_F(LogFileTest, without_a_log_nothing_is_written_or_counted) {
    run_state.log_handle = 0;
    log_write("text");
    log_record("text");
    log_flush();
    EXPECT_EQ(run_state.log_errors, 0);
}

TEST_F(LogFileTest, a_failed_write_is_counted_only_for_counted_texts) {
    // The handle a failed create leaves: every write to it fails.
    struct Case {
        const char* keys;
        int errors;  // the path always; a copy adds its three texts
    };
    for (const Case& c : {Case{"n", 1}, Case{"x", 1}, Case{"y", 4}}) {
        // The expected 1, 1 and 4 are not running totals, so the error count has to be back at
        // zero before each walk.
        fresh();
        file("c/a.txt");
        set_up_copy(1);
        run_state.log_handle = -1;
        answer(c.keys);

        walk();

        EXPECT_EQ(run_state.log_errors, c.errors) << c.keys;
    }
}

// Each run's log after the fixed first line, byte for byte.
TEST_F(LogFileTest, each_outcome_is_logged_exactly) {
    struct Scenario {
        // The path is logged without a line break after it, and the outcome text brings its own.
        // The copy error brings none, which is why it follows "C:\\big.bin" directly in its
        // scenario.
        const char* label;
        bool needs_tmpfs;
        std::function<void()> prepare;
        const char* answers;
        const char* log;  // after the first two lines
    };
    const auto small_target = [this] { return mount_tmpfs("d", "16k"); };
    const Scenario scenarios[] = {
        {"one file copied", false,
         [this] {
             file("c/a.txt");
             set_up_copy();
         },
         "", "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\n"},
        {"a write error", false,
         [this] {
             // The source is made before the limit is set, since its 40000 bytes are themselves
             // more than 16384.
             file_of_size("c/big.bin", 40000);
             set_up_copy();
             size_limit.emplace(16384);
         },
         "", "C:\\big.binCopy error!, file not copied to:\r\nD:\\big.bin\r\n\r\n"},
        {"N at the prompt", false,
         [this] {
             file("c/a.txt");
             set_up_copy(1);
         },
         "n", "C:\\a.txt\r\nFILE OMITTED\r\n\r\n"},
        {"a refused hidden file", false,
         [this] {
             file("c/.hidden");
             set_up_copy();
         },
         "", "C:\\.hidden\r\nFile marked Hidden, cannot be copied.\r\n"},
        {"insufficient space", true,
         [this] {
             file_of_size("c/big.bin", 40000);
             set_up_copy();
         },
         "", "C:\\big.bin\r\nInsufficient Disk Space, File not copied!\r\n\r\n"},
        {"the no-room stop", true,
         [this] {
             // Each of the five files is larger than the 16384 bytes of the target, giving five
             // refusals in a row; the stop then comes at f6. f7 appears nowhere in the expected
             // log, which shows that the run ends with a file still to go.
             for (int i = 1; i <= 5; ++i)
                 file_of_size("c/f" + std::to_string(i), 20000);
             file("c/f6");
             file("c/f7");
             set_up_copy();
         },
         "x",
         "C:\\f1\r\nInsufficient Disk Space, File not copied!\r\n\r\n"
         "C:\\f2\r\nInsufficient Disk Space, File not copied!\r\n\r\n"
         "C:\\f3\r\nInsufficient Disk Space, File not copied!\r\n\r\n"
         "C:\\f4\r\nInsufficient Disk Space, File not copied!\r\n\r\n"
         "C:\\f5\r\nInsufficient Disk Space, File not copied!\r\n\r\n"
         "C:\\f6\r\nNo Room For Further Copy!\r\n"},
        {"OPERATION TERMINATED", false,
         [this] {
             file("c/a.txt");
             file("c/b.txt");
             // Esc at the question for b.txt ends the run but not the program: outcome.ended stays
             // false here, unlike in the test where Esc is typed ahead.
             set_up_copy(1);
         },
         "y<Esc>",
         "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\n"
         "C:\\b.txt\r\nOPERATION TERMINATED"},
        {"a delete run with a refusal", false,
         [this] {
             file("c/a.txt");
             file("c/b.txt");
             // The refused file stands between two others, so the log also shows that the run goes
             // on to c.txt after a refusal.
             read_only("c/b.txt");
             file("c/c.txt");
             set_up_delete();
         },
         "",
         "C:\\a.txt\r\nFile deleted!\r\n\r\n"
         "C:\\b.txt\r\nFILE NOT DELETED!  ACCESS DENIED\r\n\r\n"
         "C:\\c.txt\r\nFile deleted!\r\n\r\n"},
        {"a delete run ended at the prompt", false,
         [this] {
             file("c/a.txt");
             file("c/b.txt");
             set_up_delete(1);
         },
         "nq", "C:\\a.txt\r\nFILE OMITTED\r\n\r\nC:\\b.txt\r\nOPERATION TERMINATED"},
    };
    for (const Scenario& s : scenarios) {
        fresh();
        // The mount comes after fresh, which makes the tree anew, and before prepare. GTEST_SKIP
        // returns from the whole test, so where mounting fails only the scenarios listed before
        // "insufficient space" have been checked.
        if (s.needs_tmpfs && !small_target()) GTEST_SKIP() << "cannot mount a small tmpfs here";
        s.prepare();
        // prepare sets operation.kind, so the log's name can be chosen only after it.
        const char* name = operation.kind == KIND_DELETE ? DELETE_LOG_NAME : COPY_LOG_NAME;
        open_log(name);
        answer(s.answers);

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << s.label;
        EXPECT_EQ(log_bytes(name), std::string(LOG_HEADER_BYTES) + s.log) << s.label;
        EXPECT_EQ(run_state.log_errors, 0) << s.label;
    }
}

// A log that fills up in the middle of a record: the texts that went out
// whole are not counted, each one cut or left out is, as when each text was
// written alone.
TEST_F(LogFileTest, a_record_cut_short_by_a_full_disk_counts_each_text_that_did_not_go_out) {
    constexpr std::size_t PAGE = 4096;
    // One page for the file to copy, one for the log.
    if (!mount_tmpfs("c", "8k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // Made after the mount, which would otherwise hide it, so that it takes up one of the two
    // pages.
    file("c/a.txt");
    set_up_copy();
    open_log(COPY_LOG_NAME);
    const std::string record = std::string(LOG_HEADER_BYTES) + "C:\\a.txt";
    const std::size_t room = record.size() + 3;  // into "\r\ncopied to:\r\n"
    // Filler, record and three more bytes add up to exactly 4096, so the log's page is full after
    // the "\r\nc" of the outcome text. The filler is written straight to the handle and lands
    // ahead of the header, which is still held back at this point.
    const std::string filler(PAGE - room, 'f');
    std::size_t written = 0;
    ASSERT_EQ(dos_write(run_state.log_handle, filler.data(), filler.size(), written), 0);

    walk();

    // The header and the path went out; the outcome, the destination and the
    // empty line did not.
    EXPECT_EQ(run_state.log_errors, 3);
    EXPECT_EQ(log_bytes(COPY_LOG_NAME), filler + record + "\r\nc");
    EXPECT_EQ(content("d/a.txt"), content("c/a.txt")) << "the copy itself is made";
}

// A record goes out whole after its file, but nothing is held while the
// program waits for the user: what the log holds then is all that was done.
TEST_F(LogFileTest, at_every_key_wait_of_a_run_the_log_holds_all_so_far) {
    file("c/a.txt");
    file("c/b.txt");
    set_up_copy(1);
    open_log(COPY_LOG_NAME);
    std::vector<std::string> at_waits;
    // Reads the file with content, because log_bytes would close the log in the middle of the run.
    keyboard.on_wait = [&](int) { at_waits.push_back(content("c/COPY_LOG.DWR")); };
    answer("yn");

    walk();
    // The callback refers to the local at_waits, so it must be gone before the test returns.
    keyboard.on_wait = nullptr;

    const std::string header = LOG_HEADER_BYTES;
    ASSERT_EQ(at_waits.size(), 2u);
    EXPECT_EQ(at_waits[0], header + "C:\\a.txt");
    EXPECT_EQ(at_waits[1], header + "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\nC:\\b.txt");
    EXPECT_EQ(
        log_bytes(COPY_LOG_NAME),
        header + "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\nC:\\b.txt\r\nFILE OMITTED\r\n\r\n");
}

TEST_F(LogFileTest, the_no_room_stop_has_its_line_in_the_log_while_it_waits) {
    if (!mount_tmpfs("d", "16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    for (int i = 1; i <= 5; ++i)
        file_of_size("c/f" + std::to_string(i), 20000);
    file("c/f6");
    set_up_copy();
    open_log(COPY_LOG_NAME);
    std::vector<std::string> at_waits;
    keyboard.on_wait = [&](int) { at_waits.push_back(content("c/COPY_LOG.DWR")); };
    answer("x");

    walk();
    keyboard.on_wait = nullptr;

    // The five refusals pass without a key wait; only the stop at f6 asks for one.
    ASSERT_EQ(at_waits.size(), 1u);
    const std::string tail = "C:\\f6\r\nNo Room For Further Copy!\r\n";
    // Without this check a shorter log would make the subtraction below wrap round, and substr
    // would throw.
    ASSERT_GE(at_waits[0].size(), tail.size());
    EXPECT_EQ(at_waits[0].substr(at_waits[0].size() - tail.size()), tail);
}

TEST_F(LogFileTest, esc_during_a_run_ends_the_program_with_the_termination_line) {
    file("c/a.txt");
    file("c/b.txt");
    set_up_copy(1);
    open_log(COPY_LOG_NAME);
    answer("y");          // a.txt is copied
    type_ahead("<Esc>");  // pressed while it is copied: seen before b.txt
    answer("x");          // the termination box

    const RunOutcome outcome = walk();

    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(run_state.user_break, 1);
    EXPECT_FALSE(exists("d/b.txt"));
    // The path of b.txt is absent because Esc is seen before that file is begun. The closing line
    // is already on disk without log_bytes having closed anything.
    EXPECT_EQ(content("c/COPY_LOG.DWR"), std::string(LOG_HEADER_BYTES) +
                                             "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\n"
                                             "\r\nAbnormal Termination");
}

TEST_F(LogFileTest, a_new_log_keeps_the_old_logs_permission_bits_never_wider) {
    struct Case {
        mode_t old;  // 0: no log there before
        mode_t umask;
        mode_t log;
    };
    // An old log's bits are kept as far as 0666 allows, and the umask counts only for a first log:
    // 04755 becomes 0644, while 0640 stays 0640 even under 077.
    const Case cases[] = {
        {0, 022, 0644},      // a first log: 0666 less the umask
        {0600, 022, 0600},   // a private log stays private
        {0640, 077, 0640},   // its bits, not the umask's
        {0664, 022, 0664},   //
        {04755, 022, 0644},  // never executable, never set-id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "old " << c.old << " umask " << c.umask);
        fresh();
        if (c.old != 0) {
            file("c/COPY_LOG.DWR", "the last run's");
            // chmod sets the bits exactly, whereas a mode given at creation would be cut by the
            // umask.
            ASSERT_EQ(::chmod(path("c/COPY_LOG.DWR").c_str(), c.old), 0);
        }
        DirectoryRef home;
        ASSERT_EQ(dos_open_directory("C:\\", home), 0);
        // The umask belongs to the whole process, so it is changed only around log_create and
        // restored before the assertion, which may leave the test.
        const mode_t saved = ::umask(c.umask);
        const int created = log_create(home, COPY_LOG_NAME);
        ::umask(saved);
        ASSERT_EQ(created, 0);
        log_write("this run's");
        EXPECT_EQ(log_bytes(COPY_LOG_NAME), "this run's");
        // The mask 07777 drops the file type but keeps the set-id bits, so a set-id bit carried
        // over from 04755 would show.
        EXPECT_EQ(mode_of("c/COPY_LOG.DWR") & 07777, c.log)
            << std::oct << mode_of("c/COPY_LOG.DWR");
    }
}

}  // namespace
