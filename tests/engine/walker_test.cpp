/*
 * Builds small directory trees under the host directories that stand for the DOS drives, walks
 * them as a search, copy or delete, and checks which entries are handled and in what order. Most
 * tests read the outcome from the run window, the operation's log and `run_state.match_count`. The
 * two at the end pass their own visitor to `walk_tree_with()`, which collects names in `visited`,
 * to check how often directories are read and when new files are noticed. A tree and its settings
 * must be ready before the walk starts, and loops that need a new tree call `fresh()` first.
 */
#include "engine/walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/time_spec.h"
#include "platform/dos_drive.h"

namespace {

using namespace engine_test;

// A fixed time stamp, so that the listing's date column can be compared literally as 06-09-92
// 14:03.
constexpr LocalStamp JUNE_1992 = {1992, 6, 9, 14, 3, 0};

class WalkerTest : public EngineTest {
  protected:
    // The paths the [ SEARCH ] window shows, without their date lines.
    std::vector<std::string> listed_paths() const {
        // Reads only the lines now in the window, so entries that have scrolled away are missing.
        // A path ends at the first blank, which means test files listed this way must not have
        // spaces in their names.
        std::vector<std::string> paths;
        for (int line = 0; line < RUN_WINDOW_ROWS; ++line) {
            const std::string text = window_line(line);
            if (text.empty()) continue;
            paths.push_back(text.substr(0, text.find(' ')));
        }
        return paths;
    }
    // The source paths a COPY or DELETE wrote to its log, in order.
    static std::vector<std::string> logged_paths(const std::string& log) {
        // Splits the log at CR LF and keeps the lines that start with "C:\", which drops headings
        // and closing messages. The last line may lack its line end; `end` is then npos, substr()
        // takes the rest and the loop stops.
        std::vector<std::string> paths;
        std::size_t at = 0;
        while (at < log.size()) {
            const std::size_t end = log.find("\r\n", at);
            const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
            if (line.rfind("C:\\", 0) == 0) paths.push_back(line);
            if (end == std::string::npos) break;
            at = end + 2;
        }
        return paths;
    }
};

// Case plays no part in the order: A.txt comes before b.txt and Sub1 before sub2. Sub1 is
// finished, Deep included, before sub2 begins.
TEST_F(WalkerTest, a_directory_is_listed_whole_before_each_subdirectory_in_name_order) {
    for (const char* name : {"c/b.txt", "c/A.txt", "c/.profile", "c/Sub1/x.txt",
                             "c/Sub1/Deep/y.txt", "c/sub2/z.txt"}) {
        file(name);
        stamp(name, JUNE_1992);
    }
    // The link points back to the root of the tree. Following it would repeat the whole listing
    // below C:\Loop, so the six expected paths also prove that links are not entered.
    fs::create_directory_symlink(path("c"), path("c/Loop"));
    set_up_search();

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    const std::vector<std::string> expected = {
        "C:\\.profile",          "C:\\A.txt",      "C:\\b.txt", "C:\\Sub1\\x.txt",
        "C:\\Sub1\\Deep\\y.txt", "C:\\sub2\\z.txt"};
    EXPECT_EQ(listed_paths(), expected) << window_lines();
    EXPECT_EQ(run_state.match_count, 6);
    EXPECT_EQ(window_line(1), "C:\\A.txt 06-09-92 14:03 4");
    EXPECT_EQ(dos_current_directory(), "C:\\") << "every step down is matched by one up";
}

TEST_F(WalkerTest, walk_directory_stays_in_the_current_directory) {
    file("c/one.txt");
    file("c/Sub/two.txt");
    set_up_search();

    // With false the walk is confined to the current directory; the calls without an argument go
    // through the whole tree.
    walk(false);

    EXPECT_EQ(listed_paths(), std::vector<std::string>{"C:\\one.txt"}) << window_lines();
    EXPECT_EQ(run_state.match_count, 1);
}

// Directories alone do not count as matches for these three operations, and the run window is
// opened for a first match, not in advance.
TEST_F(WalkerTest, an_empty_tree_selects_nothing_and_opens_no_window) {
    for (const char kind : {KIND_SEARCH, KIND_COPY, KIND_DELETE}) {
        fresh();
        directory("c/Empty/Inner");
        if (kind == KIND_SEARCH) set_up_search();
        if (kind == KIND_COPY) set_up_copy();
        if (kind == KIND_DELETE) set_up_delete();

        walk();

        EXPECT_EQ(run_state.match_count, 0) << kind;
        EXPECT_EQ(run_state.op_window_open, 0) << kind;
        EXPECT_EQ(operation_window(), nullptr) << kind;
    }
}

TEST_F(WalkerTest, list_subdirectories_lists_only_directories_through_the_whole_tree) {
    directory("c/Alpha/Beta");
    directory("c/Gamma");
    file("c/file.txt");
    file("c/Alpha/inner.txt");
    set_up_search();
    // Both settings are needed to turn a search into a listing of directories. Gamma comes before
    // Alpha\Beta because a directory is listed completely before the walk goes down.
    operation.want_directory = 1;
    operation.attribute_mask = ATTRIBUTE_DIRECTORY;

    walk();

    const std::vector<std::string> expected = {"C:\\Alpha", "C:\\Gamma", "C:\\Alpha\\Beta"};
    EXPECT_EQ(listed_paths(), expected) << window_lines();
    EXPECT_EQ(run_state.match_count, 3);
}

// Of the five files two bear the running operation's log name, one of them in Sub and in another
// case. Both are passed over, leaving three matches. The other operation's log is an ordinary file
// and is handled.
TEST_F(WalkerTest, an_operation_never_takes_its_own_log_in_any_directory_or_case) {
    struct Case {
        char kind;
        const char* log;
        std::vector<std::string> handled;
    };
    const Case cases[] = {
        {KIND_COPY, COPY_LOG_NAME, {"C:\\DEL_LOG.DWR", "C:\\keep.txt", "C:\\Sub\\Del_Log.Dwr"}},
        {KIND_DELETE,
         DELETE_LOG_NAME,
         {"C:\\COPY_LOG.DWR", "C:\\keep.txt", "C:\\Sub\\copy_log.dwr"}},
    };
    for (const Case& c : cases) {
        fresh();
        for (const char* name : {"c/COPY_LOG.DWR", "c/DEL_LOG.DWR", "c/keep.txt",
                                 "c/Sub/copy_log.dwr", "c/Sub/Del_Log.Dwr"}) {
            file(name);
        }
        if (c.kind == KIND_COPY) set_up_copy();
        if (c.kind == KIND_DELETE) set_up_delete();
        open_log(c.log);

        walk();

        EXPECT_EQ(logged_paths(log_bytes(c.log)), c.handled) << c.log;
        EXPECT_EQ(run_state.match_count, 3) << c.log;
    }
}

// Files are named after their month and day, and today is set to 20 October 1991, so d1021 lies in
// the future and must be missing from each result. The filters are built directly, without the
// prompt; `typed` is just the label for what a user would enter.
TEST_F(WalkerTest, the_date_test_keeps_range_ends_and_future_days_out) {
    struct Dated {
        const char* name;
        int month, day;
    };
    const Dated files[] = {{"d1001", 10, 1},  {"d1002", 10, 2},  {"d1014", 10, 14},
                           {"d1015", 10, 15}, {"d1020", 10, 20}, {"d1021", 10, 21}};
    const int today = day_number(10, 20, 91);
    struct Case {
        const char* typed;
        TimeFilter filter;
        std::vector<std::string> selected;
    };
    const auto filter = [&](int relative, int cumulative, int after, int before, int range,
                            int first, int second) {
        TimeFilter f;
        f.time_filter_on = 1;
        f.today = today;
        f.relative = relative;
        f.cumulative = cumulative;
        f.after = after;
        f.before = before;
        f.range = range;
        f.first_day = first;
        f.second_day = second;
        return f;
    };
    const Case cases[] = {
        {"10/01/91-10/15/91",
         filter(0, 1, 0, 0, 1, day_number(10, 1, 91), day_number(10, 15, 91)),
         {"C:\\d1002", "C:\\d1014"}},
        {"=0", filter(1, 0, 0, 0, 0, today, 0), {"C:\\d1020"}},
        {"+0", filter(1, 1, 0, 0, 0, today, 0), {"C:\\d1020"}},
        {"+5", filter(1, 1, 0, 0, 0, today - 5, 0), {"C:\\d1015", "C:\\d1020"}},
        {"=5", filter(1, 0, 0, 0, 0, today - 5, 0), {"C:\\d1015"}},
        {">10/14/91", filter(0, 0, 1, 0, 0, day_number(10, 14, 91), 0), {"C:\\d1015", "C:\\d1020"}},
        {"<10/02/91", filter(0, 0, 0, 1, 0, day_number(10, 2, 91), 0), {"C:\\d1001"}},
    };
    for (const Case& c : cases) {
        fresh();
        for (const Dated& f : files) {
            file(std::string("c/") + f.name);
            // A stamp of one minute to midnight shows that the test compares whole days: d1020
            // still counts as today.
            stamp(std::string("c/") + f.name, {1991, f.month, f.day, 23, 59, 0});
        }
        set_up_search();
        operation.time = c.filter;

        walk();

        EXPECT_EQ(listed_paths(), c.selected) << c.typed << window_lines();
    }
}

// The abort happens two levels below the root, so it has to be passed up through Deep and Sub1
// before the walk can stop. If a level lost it, y2.txt or sub2 would still be handled.
TEST_F(WalkerTest, an_abort_deep_in_the_tree_ends_the_whole_walk) {
    for (const char* name :
         {"c/a.txt", "c/Sub1/Deep/y.txt", "c/Sub1/Deep/y2.txt", "c/sub2/z.txt"}) {
        file(name);
    }
    set_up_copy(1);
    open_log(COPY_LOG_NAME);
    answer("yx");  // a.txt copied; any other key at y.txt ends the run

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    const std::string log = log_bytes(COPY_LOG_NAME);
    // y.txt was selected and logged before its question was answered, so it appears in the log and
    // in the count of 2 although it was not copied.
    EXPECT_EQ(logged_paths(log), (std::vector<std::string>{"C:\\a.txt", "C:\\Sub1\\Deep\\y.txt"}));
    EXPECT_TRUE(log.ends_with("\r\nOPERATION TERMINATED")) << log;
    EXPECT_EQ(run_state.match_count, 2) << "nothing after the abort is selected";
    EXPECT_TRUE(exists("d/a.txt"));
    EXPECT_FALSE(exists("d/y.txt") || exists("d/y2.txt") || exists("d/z.txt"));
}

// The outer path has 3 + 40 = 43 characters and is listed. The inner one has 43 + 1 + 30 = 74,
// which is over the limit. Without a key the first walk stops at the message, so the window can be
// read.
TEST_F(WalkerTest, a_subdirectory_path_over_65_characters_ends_the_program_quietly) {
    const std::string outer(40, 'o');
    const std::string inner(30, 'i');
    directory("c/" + outer + "/" + inner);
    set_up_search();
    operation.want_directory = 1;
    operation.attribute_mask = ATTRIBUTE_DIRECTORY;

    const RunOutcome waiting = walk();

    ASSERT_TRUE(waiting.keys_used_up) << "waits for a key";
    const std::string shown = window_lines();
    EXPECT_NE(shown.find("Invalid Directory Length!"), std::string::npos) << shown;
    EXPECT_EQ(window_line(0).substr(0, outer.size() + 4), "C:\\" + outer + " ")
        << "the first, short entry is listed";
    EXPECT_EQ(window_line(1) + window_line(2),
              "C:\\" + outer + "\\" + inner + "    Invalid Directory Length!");
    EXPECT_EQ(text_at(22, 28, " Press any key to EXIT"), " Press any key to EXIT") << dump();

    answer("x");
    // This starts the walk again from the top and meets the same message, now with a key to answer
    // it. The two waits are one from each run.
    const RunOutcome after_key = run([] { walk_tree(); });
    EXPECT_TRUE(after_key.ended);
    EXPECT_EQ(after_key.status, 1);
    EXPECT_EQ(keyboard.waits(), 2) << "no termination box waits for a further key";
}

TEST_F(WalkerTest, the_length_message_puts_a_backslash_after_the_root_too) {
    // "C:\" and 63 characters make 66, just past the limit. The message joins directory and name
    // with a backslash although the root already ends in one, so two are expected.
    const std::string name(63, 'r');
    directory("c/" + name);
    set_up_search();
    operation.want_directory = 1;
    operation.attribute_mask = ATTRIBUTE_DIRECTORY;

    const RunOutcome waiting = walk();

    ASSERT_TRUE(waiting.keys_used_up) << "waits for a key";
    EXPECT_EQ(window_line(0) + window_line(1), "C:\\\\" + name + "    Invalid Directory Length!")
        << window_lines();
}

// The pause comes when f113, the 14th file, needs a new page. It has been counted by then, so a
// search ended there reports 14 and the others reach 16. Esc also has scan code 1, but it carries
// character 27 and so is not an extended key.
TEST_F(WalkerTest, only_an_extended_key_with_scan_code_1_at_a_page_pause_ends_a_search) {
    struct Case {
        const char* label;
        BiosKey key;
        int matched;
    };
    const Case cases[] = {
        {"Esc", {27, 1}, 16},
        {"x", character_key('x'), 16},
        {"F1", extended_key(59), 16},
        {"scan code 1", extended_key(1), 14},
    };
    for (const Case& c : cases) {
        fresh();
        for (int i = 0; i < 16; ++i)
            file("c/f" + std::to_string(100 + i));
        set_up_search();
        keyboard.add_key(c.key, false);

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.keys_used_up) << c.label;
        EXPECT_EQ(run_state.match_count, c.matched) << c.label;
        EXPECT_EQ(window_line(0).substr(0, 7), "C:\\f113") << c.label << window_lines();
    }
}

}  // namespace

namespace {

// Shared by the visitors below and not cleared between walks, so a test empties it before it
// starts one.
std::vector<std::string> visited;
// Must be set before the walk: the lambda that uses it captures nothing and can reach the path
// only through a variable like this one.
std::string record_dir_path;  // the host directory that drive C: maps

// Notes the name without the path and returns 1, with which the walk goes on to the next entry.
int remember_visit(const FindRecord& record) {
    visited.push_back(record.name);
    return 1;
}

}  // namespace

// A directory is gone over once for its matching entries and once for its subdirectories, yet must
// be read a single time. The pattern limits what is handed to the visitor, not where the walk
// goes, so "Y.TXT" is still found two levels down and still costs six reads.
TEST_F(WalkerTest, both_passes_over_a_directory_are_served_by_one_read_of_it) {
    for (const char* name : {"c/a.txt", "c/.hidden", "c/Sub1/x.txt", "c/Sub1/Deep/y.txt",
                             "c/sub2/z.doc", "c/.hdir/w.txt"}) {
        file(name);
    }
    fs::create_directory(path("c/Empty"));
    // The link is handed on as an entry when directories are wanted, but is not entered. Otherwise
    // x.txt would be visited twice and there would be more than six reads.
    fs::create_directory_symlink(path("c/Sub1"), path("c/Link"));
    constexpr std::uint64_t DIRECTORIES = 6;  // C:\, .hdir, Empty, Sub1, Deep, sub2
    constexpr std::uint64_t ENTRIES = 12;     // every name below C:\, the link once
    struct Case {
        const char* pattern;
        int mask;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"*.*", 0, {".hidden", "a.txt", "w.txt", "x.txt", "y.txt", "z.doc"}},
        {"*.TXT", 0, {"a.txt", "w.txt", "x.txt", "y.txt"}},
        {"Y.TXT", 0, {"y.txt"}},
        // The mask is select_entry's test: the walk hands on files and directories.
        {"*.*",
         ATTRIBUTE_DIRECTORY,
         {".hdir", ".hidden", "a.txt", "Empty", "Link", "Sub1", "sub2", "w.txt", "Deep", "x.txt",
          "y.txt", "z.doc"}},
    };
    for (const Case& c : cases) {
        set_up_search();
        operation.file_pattern = c.pattern;
        operation.attribute_mask = c.mask;
        visited.clear();
        // The counters keep running from one case to the next, so the values before the walk are
        // subtracted afterwards.
        const std::uint64_t reads = dos_directory_reads();
        const std::uint64_t lookups = dos_entry_lookups();
        walk_tree_with(remember_visit);
        EXPECT_EQ(visited, c.expected) << c.pattern;
        EXPECT_EQ(dos_directory_reads() - reads, DIRECTORIES) << c.pattern;
        EXPECT_LE(dos_entry_lookups() - lookups, ENTRIES) << c.pattern;
        EXPECT_EQ(dos_current_directory(), "C:\\");
    }
}

TEST_F(WalkerTest, a_file_made_during_the_walk_is_seen_only_in_a_directory_not_yet_read) {
    file("c/a.txt");
    file("c/b.txt");
    file("c/Later/x.txt");
    set_up_search();
    visited.clear();
    record_dir_path = path("c");
    walk_tree_with([](const FindRecord& record) {
        if (record.name == "a.txt") {
            // Each stream is a temporary that closes at the end of its statement, so the files are
            // complete on disk before the walk continues.
            std::ofstream(record_dir_path + "/a2.txt") << "made in the directory being walked";
            std::ofstream(record_dir_path + "/Later/w.txt") << "made below, before its read";
            std::filesystem::create_directory(record_dir_path + "/Made");
            std::ofstream(record_dir_path + "/Made/m.txt") << "in a directory made meanwhile";
        }
        return remember_visit(record);
    });
    const std::vector<std::string> expected = {"a.txt", "b.txt", "w.txt", "x.txt"};
    EXPECT_EQ(visited, expected) << "Made\\ came after its parent was read: not entered";
}
