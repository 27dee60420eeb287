#include "engine/walker.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/preview.h"
#include "engine/time_spec.h"
#include "platform/dos/directory_handle.h"
#include "platform/dos/dos_drive.h"
#include "services/directory_step.h"
#include "support/unprivileged.h"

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

namespace {

// Each entry as the walk hands it on: where, what, and its facts.
std::vector<std::string> handed_on;

int remember_entry(const FindRecord& record) {
    handed_on.push_back(dos_current_directory() + " " + record.name + " " +
                        std::to_string(record.attribute) + " " + std::to_string(record.size) +
                        (record.is_link ? " link" : ""));
    return 1;
}

// While it lives, every directory is read as from a file system whose
// listing tells no entry's kind.
struct ListingWithoutKinds {
    ListingWithoutKinds() { dos_find_hide_entry_kinds(true); }
    ~ListingWithoutKinds() { dos_find_hide_entry_kinds(false); }
    ListingWithoutKinds(const ListingWithoutKinds&) = delete;
    ListingWithoutKinds& operator=(const ListingWithoutKinds&) = delete;
};

}  // namespace

TEST_F(WalkerTest, a_search_takes_a_status_only_of_what_it_may_list_or_descend_into) {
    constexpr int FILLER = 40;
    // Directories below C:\: Other, Sub, Sub\Deep.
    constexpr std::uint64_t DIRECTORIES = 3;
    struct Case {
        const char* label;
        const char* pattern;
        int mask;
        bool tree;
        int matches;
        std::uint64_t status_calls;
    };
    const Case cases[] = {
        {"one directory, one match", "NEEDLE*.TXT", 0, false, 1, 1},
        {"a tree: each match, and each directory for the directory pass", "NEEDLE*.TXT", 0, true, 2,
         2 + DIRECTORIES},
        {"List Subdirectories: each directory once for both passes", "*.*", ATTRIBUTE_DIRECTORY,
         true, 3, DIRECTORIES},
        {"hidden files only: the names tell them", "*.*", ATTRIBUTE_HIDDEN, true, 2,
         2 + DIRECTORIES},
    };
    for (const Case& c : cases) {
        fresh();
        for (const char* place : {"c/", "c/Sub/", "c/Sub/Deep/", "c/Other/"}) {
            for (int i = 0; i < FILLER; ++i)
                file(std::string(place) + "f" + std::to_string(i) + ".txt");
        }
        file("c/NEEDLE.TXT");
        file("c/Sub/Deep/needle_2.txt");
        file("c/.profile");
        file("c/Other/.rc");
        set_up_search();
        operation.file_pattern = c.pattern;
        operation.attribute_mask = c.mask;
        const std::uint64_t before = dos_status_calls();

        const RunOutcome outcome = walk(c.tree);

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        EXPECT_EQ(run_state.match_count, c.matches) << c.label << "\n" << window_lines();
        EXPECT_EQ(dos_status_calls() - before, c.status_calls) << c.label;
    }
}

TEST_F(WalkerTest, a_listing_that_tells_no_kinds_walks_the_same_entries_in_the_same_order) {
    const auto make_tree = [this] {
        for (const char* name : {"c/b.txt", "c/A.txt", "c/.profile", "c/ro.txt", "c/Sub1/x.txt",
                                 "c/Sub1/Deep/y.txt", "c/sub2/z.doc", "c/.hdir/w.txt"}) {
            file(name, name);
            stamp(name, JUNE_1992);
        }
        read_only("c/ro.txt");
        fifo("c/pipe");
        fs::create_directory_symlink(path("c"), path("c/Loop"));
        fs::create_symlink(path("c/A.txt"), path("c/alias.txt"));
        fs::create_symlink(path("c/missing"), path("c/gone"));
    };
    struct Case {
        const char* pattern;
        int mask;
    };
    const Case cases[] = {
        {"*.*", 0},
        {"*.TXT", 0},
        {"*.*", ATTRIBUTE_DIRECTORY},
        {"*.*", ATTRIBUTE_HIDDEN},
        {"*.*", ATTRIBUTE_SYSTEM},
        {"*.*", ATTRIBUTE_READ_ONLY},
        {"*.*", ATTRIBUTE_HIDDEN | ATTRIBUTE_DIRECTORY},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.pattern) + " mask " + std::to_string(c.mask);
        std::vector<std::string> handed[2], listed[2];
        std::uint64_t lookups[2] = {};
        for (const bool hide : {false, true}) {
            fresh();
            make_tree();
            std::optional<ListingWithoutKinds> without_kinds;
            if (hide) without_kinds.emplace();
            set_up_search();
            operation.file_pattern = c.pattern;
            operation.attribute_mask = c.mask;
            handed_on.clear();
            const std::uint64_t before = dos_entry_lookups();
            ASSERT_EQ(dos_change_directory("C:\\"), 0);
            walk_tree_with(remember_entry);
            lookups[hide] = dos_entry_lookups() - before;
            handed[hide] = handed_on;

            const RunOutcome outcome = walk();
            EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << label;
            listed[hide] = {window_lines()};
            EXPECT_EQ(dos_current_directory(), "C:\\") << label;
        }
        EXPECT_EQ(handed[1], handed[0]) << label;
        EXPECT_EQ(listed[1], listed[0]) << label;
        EXPECT_FALSE(handed[0].empty()) << label;
        EXPECT_GE(lookups[1], lookups[0]) << label << ": an unknown kind is looked up";
    }
    // The seam took hold: a pattern leaves more unknown entries to look up.
    fresh();
    make_tree();
    set_up_search();
    operation.file_pattern = "*.TXT";
    std::uint64_t lookups[2] = {};
    for (const bool hide : {false, true}) {
        std::optional<ListingWithoutKinds> without_kinds;
        if (hide) without_kinds.emplace();
        const std::uint64_t before = dos_entry_lookups();
        ASSERT_EQ(dos_change_directory("C:\\"), 0);
        walk_tree_with(remember_entry);
        lookups[hide] = dos_entry_lookups() - before;
    }
    EXPECT_GT(lookups[1], lookups[0]);
}

namespace {

using engine_test::EngineTest;

// The walk over directories it cannot enter or read, and over trees deeper
// than the descriptors a process may hold.
class UnreadableTest : public EngineTest {
  protected:
    // C:\a.txt and C:\a_open\b.txt the walk reaches; C:\LOCKED (no rights at
    // all) it cannot enter and C:\NOREAD (no read right) it cannot read; the
    // tree handed to the unprivileged user.
    void make_locked_tree() {
        file("c/a.txt");
        file("c/a_open/b.txt");
        file("c/LOCKED/inside.txt");
        file("c/NOREAD/inside.txt");
        stamp("c/a.txt", JUNE_1992);
        stamp("c/a_open/b.txt", JUNE_1992);
        ASSERT_TRUE(hand_to_unprivileged(root));
        ASSERT_EQ(::chmod(path("c/LOCKED").c_str(), 0), 0);
        ASSERT_EQ(::chmod(path("c/NOREAD").c_str(), 0300), 0);
    }
    // Every page the run window showed: at each key wait, and at the end.
    void keep_pages() {
        keyboard.on_wait = [this](int) { pages.push_back(window_lines()); };
    }
    // A page showed the path on a line and the text on the next.
    bool a_page_showed(const std::string& path, const std::string& text) {
        pages.push_back(window_lines());
        for (const std::string& page : pages) {
            for (int line = 0; line + 1 < RUN_WINDOW_ROWS; ++line) {
                const std::string at = std::to_string(line) + "|" + path + "\n" +
                                       std::to_string(line + 1) + "|" + text + "\n";
                if (page.find(at) != std::string::npos) return true;
            }
        }
        return false;
    }
    std::vector<std::string> pages;
};

constexpr const char* RECORD_LOCKED = "C:\\LOCKED\r\nDirectory could not be read\r\n\r\n";
constexpr const char* RECORD_NOREAD = "C:\\NOREAD\r\nDirectory could not be read\r\n\r\n";

TEST_F(UnreadableTest, a_directory_that_cannot_be_entered_or_read_is_named_and_the_run_goes_on) {
    struct Case {
        const char* label;
        int kind;
        const char* log_name;  // nullptr: no log
        std::vector<std::string> window;
        std::string log;
    };
    const Case cases[] = {
        {"DELETE",
         KIND_DELETE,
         DELETE_LOG_NAME,
         {"C:\\a.txt", "File Deleted", "C:\\a_open\\b.txt", "File Deleted", "C:\\LOCKED",
          UNREADABLE_DIRECTORY_TEXT, "C:\\NOREAD", UNREADABLE_DIRECTORY_TEXT},
         std::string(LOG_HEADER_BYTES) + "C:\\a.txt\r\nFile deleted!\r\n\r\n" +
             "C:\\a_open\\b.txt\r\nFile deleted!\r\n\r\n" + RECORD_LOCKED + RECORD_NOREAD},
        {"COPY",
         KIND_COPY,
         COPY_LOG_NAME,
         {"C:\\a.txt", "copied to:", "D:\\a.txt", "C:\\a_open\\b.txt", "copied to:", "D:\\b.txt",
          "C:\\LOCKED", UNREADABLE_DIRECTORY_TEXT, "C:\\NOREAD", UNREADABLE_DIRECTORY_TEXT},
         std::string(LOG_HEADER_BYTES) + "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\n" +
             "C:\\a_open\\b.txt\r\ncopied to:\r\nD:\\b.txt\r\n\r\n" + RECORD_LOCKED +
             RECORD_NOREAD},
        {"SEARCH",
         KIND_SEARCH,
         nullptr,
         {"C:\\a.txt 06-09-92 14:03 4", "C:\\a_open\\b.txt 06-09-92 14:03 4",
          std::string("C:\\LOCKED ") + UNREADABLE_DIRECTORY_TEXT,
          std::string("C:\\NOREAD ") + UNREADABLE_DIRECTORY_TEXT},
         ""},
    };
    for (const Case& c : cases) {
        fresh();
        ASSERT_NO_FATAL_FAILURE(make_locked_tree());
        const auto unprivileged_checks = [&] {
            if (c.kind == KIND_DELETE) set_up_delete();
            if (c.kind == KIND_COPY) set_up_copy();
            if (c.kind == KIND_SEARCH) set_up_search();
            if (c.log_name) open_log(c.log_name);

            const RunOutcome outcome = walk();

            EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
            EXPECT_EQ(run_state.match_count, 2) << c.label;
            EXPECT_EQ(run_state.run_aborted, 0) << c.label;
            std::vector<std::string> shown;
            for (int line = 0; line < RUN_WINDOW_ROWS; ++line) {
                if (!window_line(line).empty()) shown.push_back(window_line(line));
            }
            EXPECT_EQ(shown, c.window) << c.label << "\n" << window_lines();
            if (c.log_name) {
                EXPECT_EQ(log_bytes(c.log_name), c.log) << c.label;
            }
            EXPECT_EQ(dos_current_directory(), "C:\\") << c.label;
        };
        EXPECT_TRUE(run_unprivileged(unprivileged_checks)) << c.label;
        const bool deleted = c.kind == KIND_DELETE;
        EXPECT_EQ(exists("c/a.txt"), !deleted) << c.label;
        EXPECT_EQ(exists("c/a_open/b.txt"), !deleted) << c.label;
        const bool copied = c.kind == KIND_COPY;
        EXPECT_EQ(exists("d/a.txt") && exists("d/b.txt"), copied) << c.label;
        EXPECT_FALSE(exists("d/inside.txt")) << c.label;
        ::chmod(path("c/LOCKED").c_str(), 0755);
        ::chmod(path("c/NOREAD").c_str(), 0755);
        EXPECT_TRUE(exists("c/LOCKED/inside.txt") && exists("c/NOREAD/inside.txt")) << c.label;
    }
}

TEST_F(UnreadableTest, the_record_counts_toward_a_delete_page_and_esc_at_its_pause_ends_the_run) {
    for (const char* name : {"c/a.txt", "c/b.txt", "c/c.txt", "c/d.txt", "c/e.txt", "c/z/late.txt"})
        file(name);
    directory("c/LOCKED");
    ASSERT_TRUE(hand_to_unprivileged(root));
    ASSERT_EQ(::chmod(path("c/LOCKED").c_str(), 0), 0);
    const auto unprivileged_checks = [&] {
        set_up_delete();
        open_log(DELETE_LOG_NAME);
        keep_pages();
        answer("<Esc>");

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
        ASSERT_EQ(pages.size(), 1u) << "one pause, when the record filled the page";
        EXPECT_NE(pages[0].find("10|C:\\LOCKED\n11|Directory could not be read\n"),
                  std::string::npos)
            << pages[0];
        EXPECT_EQ(run_state.run_aborted, 1);
        const std::string log = log_bytes(DELETE_LOG_NAME);
        EXPECT_NE(log.find(RECORD_LOCKED), std::string::npos) << log;
        EXPECT_EQ(log.find("late.txt"), std::string::npos) << log;
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
    EXPECT_FALSE(exists("c/e.txt"));
    EXPECT_TRUE(exists("c/z/late.txt")) << "nothing after the pause's ESC";
}

TEST_F(UnreadableTest, a_preview_logs_the_record_and_a_listing_walk_stays_silent) {
    ASSERT_NO_FATAL_FAILURE(make_locked_tree());
    const auto unprivileged_checks = [&] {
        set_up_delete();
        operation.preview = 1;
        open_log(DELETE_LOG_NAME);

        RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
        EXPECT_EQ(run_state.match_count, 2);
        EXPECT_EQ(run_state.op_window_open, 0) << "the preview's walk only collects";
        EXPECT_EQ(log_bytes(DELETE_LOG_NAME),
                  std::string(LOG_HEADER_BYTES) + RECORD_LOCKED + RECORD_NOREAD);
        preview_release();

        operation.preview = 0;
        run_state = RunState{};
        run_state.listing_mode = LISTING_MODE_DIRECTORIES;
        operation.attribute_mask = ATTRIBUTE_DIRECTORY;
        outcome = run([] {
            walk_tree_listing([] { return 1; }, {"*.*", ATTRIBUTE_DIRECTORY, {}});
        });

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
        EXPECT_EQ(run_state.op_window_open, 0);
        EXPECT_EQ(operation_window(), nullptr);
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
}

// F001.TXT in C:\d, F002.TXT in C:\d\d, and so on down.
std::string level_file(int level) {
    char name[24];
    std::snprintf(name, sizeof name, "F%03d.TXT", level);
    std::string path = "c";
    for (int at = 0; at < level; ++at)
        path += "/d";
    return path + "/" + name;
}

TEST_F(UnreadableTest, a_directory_removed_since_the_walk_read_its_parent_is_simply_not_there) {
    for (int i = 1; i <= RUN_WINDOW_ROWS + 2; ++i)
        directory("c/d" + std::to_string(10 + i));
    set_up_search();
    operation.attribute_mask = ATTRIBUTE_DIRECTORY;
    operation.want_directory = 1;
    // At the file pass's page pause, a directory it listed goes before the
    // directory pass reaches it.
    keyboard.on_wait = [this](int) {
        pages.push_back(window_lines());
        fs::remove(path("c/d11"));
    };
    answer("x");

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    ASSERT_EQ(pages.size(), 1u);
    pages.push_back(window_lines());
    for (const std::string& page : pages)
        EXPECT_EQ(page.find(UNREADABLE_DIRECTORY_TEXT), std::string::npos) << page;
}

TEST_F(UnreadableTest, a_tree_deeper_than_the_open_file_limit_is_walked_whole) {
    constexpr int LEVELS = 120;
    constexpr rlim_t OPEN_FILES = 64;
    struct Case {
        const char* label;
        int kind;
    };
    for (const Case& c : {Case{"DELETE", KIND_DELETE}, Case{"COPY", KIND_COPY}}) {
        fresh();
        for (int level = 1; level <= LEVELS; ++level)
            file(level_file(level), "level " + std::to_string(level));
        ASSERT_TRUE(hand_to_unprivileged(root));
        const auto unprivileged_checks = [&] {
            const rlimit limit{OPEN_FILES, OPEN_FILES};
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
            c.kind == KIND_DELETE ? set_up_delete() : set_up_copy();
            open_log(c.kind == KIND_DELETE ? DELETE_LOG_NAME : COPY_LOG_NAME);
            int most_held = 0;
            keyboard.on_wait = [&](int) {
                most_held = std::max(most_held, held_directory_count());
            };
            answer(std::string(4 * LEVELS, 'x'));  // any key but ESC goes on at a page pause

            const RunOutcome outcome = walk();

            EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
            EXPECT_EQ(run_state.match_count, LEVELS) << c.label;
            EXPECT_LE(most_held, HELD_DIRECTORY_LIMIT) << c.label;
            const std::string log =
                log_bytes(c.kind == KIND_DELETE ? DELETE_LOG_NAME : COPY_LOG_NAME);
            EXPECT_EQ(log.find(UNREADABLE_DIRECTORY_TEXT), std::string::npos) << c.label;
            EXPECT_EQ(log.find("Copy error"), std::string::npos) << c.label;
        };
        EXPECT_TRUE(run_unprivileged(unprivileged_checks)) << c.label;
        for (int level = 1; level <= LEVELS; ++level) {
            const std::string source = level_file(level);
            const std::string copy = "d/" + source.substr(source.rfind('/') + 1);
            if (c.kind == KIND_DELETE) {
                EXPECT_FALSE(exists(source)) << c.label << " " << source;
            } else {
                EXPECT_EQ(content(copy), "level " + std::to_string(level))
                    << c.label << " " << copy;
            }
        }
    }
}

TEST_F(UnreadableTest, a_directory_swapped_while_its_descriptor_was_given_back_is_not_walked_anew) {
    // Deep enough that C:\L01 and C:\L01\L02 are given back by the last level.
    constexpr int LEVELS = HELD_DIRECTORY_LIMIT + 2;
    std::string chain = "c";
    for (int level = 1; level <= LEVELS; ++level) {
        char name[16];
        std::snprintf(name, sizeof name, "L%02d", level);
        chain += std::string("/") + name;
        file(chain + "/F" + std::string(name + 1) + ".TXT");
    }
    const std::string deepest = "F" + std::to_string(LEVELS) + ".TXT";
    file("c/L01/L02/M/m.txt", "walked after the deep part");
    set_up_delete(1);
    open_log(DELETE_LOG_NAME);
    bool swapped = false;
    keyboard.on_wait = [&](int) {
        pages.push_back(window_lines());
        if (swapped || run_state.current_name != deepest) return;
        swapped = true;
        fs::rename(path("c/L01/L02"), path("c/away"));
        file("c/L01/L02/M/new.txt", "never walked");
    };
    answer(std::string(8 * LEVELS, 'y'));

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(exists("c/away/" + chain.substr(std::string("c/L01/L02/").size()) + "/" + deepest))
        << "the deepest directory was still held";
    EXPECT_EQ(content("c/L01/L02/M/new.txt"), "never walked");
    EXPECT_EQ(content("c/away/M/m.txt"), "walked after the deep part");
    const std::string log = log_bytes(DELETE_LOG_NAME);
    EXPECT_NE(log.find("C:\\L01\\L02\r\nDirectory could not be read\r\n\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("m.txt"), std::string::npos) << log;
    EXPECT_EQ(log.find("new.txt"), std::string::npos) << log;
    EXPECT_TRUE(a_page_showed("C:\\L01\\L02", UNREADABLE_DIRECTORY_TEXT));
    EXPECT_EQ(dos_current_directory(), "C:\\");
}

}  // namespace
