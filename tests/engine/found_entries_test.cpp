// A found entry is acted on as found: through the directory it was read from
// and by its exact name. Hostile names, case twins, entries that vanish and
// directories swapped for links never make a run touch another file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/copy_engine.h"
#include "engine/engine_fixture.h"
#include "engine/file_step.h"
#include "engine/operation_window.h"
#include "engine/preview.h"
#include "support/unprivileged.h"

namespace {

using namespace engine_test;

// Adds what the entry tests share to the engine fixture. names_in here takes a path relative to
// the tree and hides the function of the same name in engine_test, which takes a host path.
class FoundEntriesTest : public EngineTest {
  protected:
    // The keyboard outlives fresh(), so a hook set for one case would still fire in the next.
    // fresh() calls this override, which gives each case of a table a keyboard without a hook;
    // keys left unread are kept.
    void TearDown() override {
        keyboard.on_wait = nullptr;
        EngineTest::TearDown();
    }

    bool same_time(const std::string& a, const std::string& b) const {
        // modified() ignores a failed stat and then gives time zero, so two missing files count as
        // equal; a caller has to check separately that the files exist.
        const timespec x = modified(a), y = modified(b);
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    }
    // The names in a host directory of the tree, sorted.
    std::vector<std::string> names_in(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path(relative)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Each hostile entry beside decoys it would reach if its name were read as a
// path or a pattern. Host paths are relative to the test's root; c/ is C:\,
// d/ is D:\.
struct HostileCase {
    const char* label;
    std::vector<std::string> files;   // each holds its own path as content
    std::vector<std::string> target;  // files already in d/, decoys of a COPY
    const char* from;                 // the walk's directory
    const char* pattern;
    bool tree;
    // One of files, written as there, so that it can be told from the decoys by comparing paths.
    const char* selected;  // the one entry the run selects
    // Carriage returns and line feeds appear here as ?, one for one.
    const char* shown;     // its path as the window and the log show it
    const char* name;      // its exact name
};

const std::vector<HostileCase>& hostile_cases() {
    // In the first case the name, read as a path from C:\WORK\CACHE, goes into a, back to CACHE,
    // then up to WORK, and so reaches the decoy C:\WORK\precious.txt. In the second the
    // directory's name leads from CACHE up to A and its notes.txt. A pattern has to select one
    // entry only: BAD?* wants at least one more character, which the file bad lacks, and the
    // wild-card cases keep their decoys outside the walked directory.
    static const std::vector<HostileCase> cases = {
        {"a parent step inside a name",
         {"c/WORK/precious.txt", "c/WORK/CACHE/a\\..\\..\\precious.txt"},
         {"d/precious.txt"},
         "C:\\WORK\\CACHE",
         "*.*",
         false,
         "c/WORK/CACHE/a\\..\\..\\precious.txt",
         "C:\\WORK\\CACHE\\a\\..\\..\\precious.txt",
         "a\\..\\..\\precious.txt"},
        {"a directory named as two parent steps",
         {"c/A/notes.txt", "c/A/B/CACHE/..\\../notes.txt"},
         {},
         "C:\\A\\B\\CACHE",
         "*.TXT",
         true,
         "c/A/B/CACHE/..\\../notes.txt",
         "C:\\A\\B\\CACHE\\..\\..\\notes.txt",
         "notes.txt"},
        {"a backslash beside a real subdirectory",
         {"c/a/b.txt", "c/a\\b.txt"},
         {"d/a/b.txt"},
         "C:\\",
         "*.TXT",
         false,
         "c/a\\b.txt",
         "C:\\a\\b.txt",
         "a\\b.txt"},
        {"a trailing backslash",
         {"c/x.txt", "c/x.txt\\"},
         {"d/x.txt"},
         "C:\\",
         "*\\",
         false,
         "c/x.txt\\",
         "C:\\x.txt\\",
         "x.txt\\"},
        {"a directory part that does not exist",
         {"c/win\\path.txt"},
         {},
         "C:\\",
         "*.TXT",
         false,
         "c/win\\path.txt",
         "C:\\win\\path.txt",
         "win\\path.txt"},
        {"wild cards inside a name",
         {"c/W/x*.", "c/xa"},
         {"d/xa", "d/xb"},
         "C:\\W",
         "*",
         false,
         "c/W/x*.",
         "C:\\W\\x*.",
         "x*."},
        {"a question mark inside a name",
         {"c/Q/?.txt", "c/a.txt"},
         {"d/a.txt", "d/b.txt"},
         "C:\\Q",
         "*.TXT",
         false,
         "c/Q/?.txt",
         "C:\\Q\\?.txt",
         "?.txt"},
        {"a carriage return and line feed inside a name",
         {"c/bad\r\nC:\\forged.txt", "c/bad"},
         {},
         "C:\\",
         "BAD?*",
         false,
         "c/bad\r\nC:\\forged.txt",
         "C:\\bad??C:\\forged.txt",
         "bad\r\nC:\\forged.txt"},
    };
    return cases;
}

}  // namespace

TEST_F(FoundEntriesTest, a_delete_removes_exactly_the_selected_entry) {
    for (const HostileCase& c : hostile_cases()) {
        // Each case starts on an empty tree with the pattern back at *.*, so the files, the
        // pattern and the log all have to be set after this.
        fresh();
        for (const std::string& f : c.files)
            file(f, f);
        set_up_delete();
        operation.file_pattern = c.pattern;
        open_log(DELETE_LOG_NAME);

        walk(c.tree, c.from);

        EXPECT_FALSE(exists(c.selected)) << c.label << "\n" << window_lines();
        for (const std::string& f : c.files) {
            if (f == c.selected) continue;
            EXPECT_EQ(content(f), f) << c.label << ": a decoy was touched";
        }
        EXPECT_EQ(run_state.match_count, 1) << c.label;
        // log_bytes closes the log before reading it. A line feed written to the log is stored as
        // carriage return and line feed, and the exact comparison also rules out a second record.
        EXPECT_EQ(log_bytes(DELETE_LOG_NAME),
                  std::string(LOG_HEADER_BYTES) + c.shown + "\r\nFile deleted!\r\n\r\n")
            << c.label;
    }
}

TEST_F(FoundEntriesTest, a_copy_writes_only_the_entry_s_own_name_in_the_target) {
    for (const HostileCase& c : hostile_cases()) {
        fresh();
        for (const std::string& f : c.files)
            file(f, f);
        for (const std::string& f : c.target)
            file(f, f);
        // Odd nanoseconds show that the copy's time is carried over in full and not cut to whole
        // seconds.
        stamp(c.selected, {2001, 2, 3, 4, 5, 6}, 123456789);
        set_up_copy();
        operation.file_pattern = c.pattern;
        open_log(COPY_LOG_NAME);

        const RunOutcome outcome = walk(c.tree, c.from);

        ASSERT_FALSE(outcome.ended) << c.label << "\n" << dump();
        // Even where the entry was found below the starting directory, as notes.txt in the second
        // case, the expected copy lies directly in D:\.
        const std::string copy = std::string("d/") + c.name;
        EXPECT_EQ(content(copy), c.selected) << c.label;
        EXPECT_TRUE(same_time(copy, c.selected)) << c.label;
        EXPECT_EQ(content(c.selected), c.selected) << c.label;
        for (const std::string& f : c.target)
            EXPECT_EQ(content(f), f) << c.label << ": a file of the target was touched";
        for (const std::string& f : c.files) {
            EXPECT_EQ(content(f), f) << c.label << ": a source was touched";
        }
        std::vector<std::string> expected_names = {c.name};
        for (const std::string& f : c.target) {
            // Takes the first name below d/: d/a/b.txt has its next slash at 3, so 3 - 2 = 1
            // character gives a. For d/xa find returns npos, and substr stops at the end of the
            // string, giving xa.
            const std::string top = f.substr(2, f.find('/', 2) - 2);
            if (std::find(expected_names.begin(), expected_names.end(), top) ==
                expected_names.end()) {
                expected_names.push_back(top);
            }
        }
        std::sort(expected_names.begin(), expected_names.end());
        EXPECT_EQ(names_in("d"), expected_names) << c.label;
        std::string target_text = std::string("D:\\") + c.name;
        for (char& ch : target_text) {
            if (ch == '\r' || ch == '\n') ch = '?';
        }
        EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) + c.shown +
                                                "\r\ncopied to:\r\n" + target_text + "\r\n\r\n")
            << c.label;
    }
}

TEST_F(FoundEntriesTest, case_twins_copy_to_two_files_with_their_own_bytes) {
    file("c/a.txt", "lower");
    file("c/A.TXT", "UPPER");
    set_up_copy();
    open_log(COPY_LOG_NAME);

    walk(false);

    EXPECT_EQ(content("d/a.txt"), "lower");
    EXPECT_EQ(content("d/A.TXT"), "UPPER");
    EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) +
                                            "C:\\A.TXT\r\ncopied to:\r\nD:\\A.TXT\r\n\r\n"
                                            "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\n");
}

TEST_F(FoundEntriesTest, a_selected_twin_that_vanishes_at_the_prompt_leaves_the_other_alone) {
    for (const char kind : {KIND_DELETE, KIND_COPY}) {
        fresh();
        file("c/A.TXT", "old");
        file("c/a.txt", "never selected");
        kind == KIND_DELETE ? set_up_delete(1) : set_up_copy(1);
        operation.file_pattern = "A.TXT";
        // The hook runs inside wait_key, before the y is released, so the file is already gone
        // when the engine gets its answer. With only one y, a later prompt finds no key and ends
        // the run instead of confirming the other twin.
        keyboard.at_next_wait([this] { fs::remove(path("c/A.TXT")); });
        answer("y");
        open_log(kind == KIND_DELETE ? DELETE_LOG_NAME : COPY_LOG_NAME);

        const RunOutcome outcome = walk(false);
        keyboard.on_wait = nullptr;

        EXPECT_EQ(content("c/a.txt"), "never selected") << kind;
        EXPECT_FALSE(exists("d/a.txt")) << kind;
        EXPECT_FALSE(exists("d/A.TXT")) << kind;
        if (kind == KIND_DELETE) {
            EXPECT_EQ(window_line(1), "FILE NOT DELETED!  ACCESS DENIED");
        } else {
            // A source that cannot be opened ends the program.
            EXPECT_TRUE(outcome.keys_used_up || outcome.ended);
            EXPECT_EQ(text_at(21, 26, " File Could Not Be Opened "), " File Could Not Be Opened ")
                << dump();
        }
    }
}

TEST_F(FoundEntriesTest, a_directory_swapped_for_a_link_at_a_prompt_leads_nowhere_outside) {
    file("c/T/a.txt", "a");
    file("c/T/SUB/f.txt", "f");
    file("c/T/SUB/g.txt", "g");
    file("c/T/SUB/DEEP/h.txt", "h");
    file("c/T/TAIL/k.txt", "k");
    const std::vector<std::string> outside = {"outside/a.txt", "outside/f.txt", "outside/g.txt",
                                              "outside/DEEP/h.txt", "outside/k.txt"};
    for (const std::string& f : outside)
        file(f, "keep");
    set_up_delete(1);
    // At the prompt for SUB\f.txt, SUB is moved away and a link to outside
    // takes its name; TAIL is swapped before the walk reaches it.
    keyboard.on_wait = [this](int wait) {
        // Wait 1 is the prompt for a.txt, so wait 2 is the one for SUB\f.txt, when SUB is already
        // open for the walk. A rename does not disturb a directory held open, so the walk goes on
        // in MOVED. The old name has to be free before the link can take it.
        if (wait != 2) return;
        fs::rename(path("c/T/SUB"), path("c/T/MOVED"));
        fs::create_directory_symlink(path("outside"), path("c/T/SUB"));
        fs::rename(path("c/T/TAIL"), path("c/T/TAIL.old"));
        fs::create_directory_symlink(path("outside"), path("c/T/TAIL"));
    };
    // Four prompts are expected: a, f, g and h. The spare keys would say yes to files outside if
    // the walk got there, so a wrong turn cannot hide behind a missing answer.
    answer("yyyyyyyy");

    walk(true, "C:\\T");

    for (const std::string& f : outside)
        EXPECT_EQ(content(f), "keep") << f;
    EXPECT_FALSE(exists("c/T/a.txt"));
    EXPECT_FALSE(exists("c/T/MOVED/f.txt")) << "the directory held open is where it acts";
    EXPECT_FALSE(exists("c/T/MOVED/g.txt"));
    EXPECT_FALSE(exists("c/T/MOVED/DEEP/h.txt"));
    EXPECT_TRUE(exists("c/T/TAIL.old/k.txt")) << "a link is never entered";
}

TEST_F(FoundEntriesTest, a_link_in_the_target_is_never_written_through) {
    file("c/a.txt", "new");
    file("elsewhere/a.txt", "precious");
    // Opening D:\a.txt by name for writing would follow this link and change the file it points
    // to.
    fs::create_symlink(path("elsewhere/a.txt"), path("d/a.txt"));
    set_up_copy();
    open_log(COPY_LOG_NAME);

    walk(false);

    EXPECT_EQ(content("elsewhere/a.txt"), "precious");
    EXPECT_EQ(window_line(1), "Copy error!, file not copied to:");
    EXPECT_EQ(log_bytes(COPY_LOG_NAME),
              std::string(LOG_HEADER_BYTES) +
                  "C:\\a.txtCopy error!, file not copied to:\r\nD:\\a.txt\r\n\r\n");
}

TEST_F(FoundEntriesTest, a_previewed_entry_is_acted_on_as_it_was_found) {
    file("c/My Docs/a b.txt", "selected");
    // My is what a path split at its first blank would name, and A B.TXT is what a search without
    // regard to case could find.
    file("c/My", "decoy");
    file("c/My Docs/A B.TXT", "twin");
    set_up_delete();
    found("C:\\My Docs", "a b.txt");
    run_state.match_count = 1;
    run_state.current_size = 8;
    ASSERT_EQ(store_preview_entry(), 1);
    operation.preview = 1;
    open_operation_window();
    preview_take_entry(1);
    run_state.current_entry = EntryPlace{};  // only the stored entry may say which file
    preview_take_entry(1);

    run([] {
        // The second call follows only on a 1 from the first, in line with the two passes per file
        // that set_up_delete asks for.
        if (file_step() == 1) file_step();
    });

    EXPECT_FALSE(exists("c/My Docs/a b.txt"));
    EXPECT_EQ(content("c/My"), "decoy");
    EXPECT_EQ(content("c/My Docs/A B.TXT"), "twin");
    EXPECT_EQ(run_state.current_name, "a b.txt");
    preview_release();
}

TEST_F(FoundEntriesTest, a_path_longer_than_two_lines_takes_the_lines_it_needs) {
    const std::string part(60, 'p');
    const std::string name = "seventeen_chars.t";
    file("c/" + part + "/" + part + "/" + part + "/" + name);
    set_up_copy();
    operation.target_dir = "D:\\";

    walk();

    const std::string shown = "C:\\" + part + "\\" + part + "\\" + part + "\\" + name;
    // 3 + 60 + 1 + 60 + 1 + 60 + 1 + 17 = 203. window_line reads 66 columns, so three lines hold
    // at most 198 characters and a fourth is needed.
    ASSERT_EQ(shown.size(), 203u);
    EXPECT_EQ(window_line(0) + window_line(1) + window_line(2) + window_line(3), shown)
        << window_lines();
    EXPECT_EQ(window_line(4), "copied to:") << window_lines();
    EXPECT_EQ(window_line(5), "D:\\" + name) << window_lines();
    EXPECT_EQ(run_state.op_line, 6);
}

TEST_F(FoundEntriesTest, another_users_file_that_anyone_may_write_is_refused_and_kept_whole) {
    // The copy would be a new file, which only root may give to its owner.
    struct Case {
        const char* label;
        uid_t owner;
    };
    const Case cases[] = {
        {"root's", 0},
        {"a colleague's", unprivileged_uid() + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        file("c/a.txt", "new");
        file("d/a.txt", "theirs");
        ASSERT_TRUE(hand_to_unprivileged(root));
        // Owner and mode are set after the tree is handed over, so that they still hold when the
        // copy runs. With 0666 the refusal cannot come from the file's permission bits.
        ASSERT_EQ(::chown(path("d/a.txt").c_str(), c.owner, unprivileged_gid() + 1), 0);
        ASSERT_EQ(::chmod(path("d/a.txt").c_str(), 0666), 0);
        struct stat before {};
        // Kept to compare afterwards: a file put in place of this one would have another inode
        // number even with equal bytes.
        ASSERT_EQ(::stat(path("d/a.txt").c_str(), &before), 0);
        const auto as_another_user = [&] {
            set_up_copy();
            open_log(COPY_LOG_NAME);
            walk(false);
            EXPECT_EQ(window_line(1), "Copy error!, file not copied to:") << window_lines();
            EXPECT_EQ(log_bytes(COPY_LOG_NAME),
                      std::string(LOG_HEADER_BYTES) +
                          "C:\\a.txtCopy error!, file not copied to:\r\nD:\\a.txt\r\n\r\n");
        };
        EXPECT_TRUE(run_unprivileged(as_another_user));
        struct stat after {};
        ASSERT_EQ(::stat(path("d/a.txt").c_str(), &after), 0);
        EXPECT_EQ(content("d/a.txt"), "theirs");
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a copy";
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, unprivileged_gid() + 1);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        EXPECT_EQ(names_in("d"), std::vector<std::string>{"a.txt"}) << "no temporary left";
    }
}

TEST_F(FoundEntriesTest, directories_that_may_not_be_read_or_entered_are_passed_over) {
    file("c/locked/f.txt", "kept");
    file("c/closed/f.txt", "kept");
    file("c/open/g.txt", "goes");
    // Root is not held back by these directory modes, so they count only when the walk runs as an
    // ordinary user.
    ASSERT_TRUE(hand_to_unprivileged(root));
    ASSERT_EQ(::chmod(path("c/locked").c_str(), 0311), 0);  // entered, not read
    ASSERT_EQ(::chmod(path("c/closed").c_str(), 0644), 0);  // read, not entered
    const auto as_another_user = [&] {
        set_up_delete();
        walk(true);
        EXPECT_FALSE(exists("c/open/g.txt"));
        // Only g.txt counts. The names in closed can be read but their files cannot be reached,
        // and that must not add a match.
        EXPECT_EQ(run_state.match_count, 1) << window_lines();
    };
    EXPECT_TRUE(run_unprivileged(as_another_user));
    ::chmod(path("c/locked").c_str(), 0755);
    ::chmod(path("c/closed").c_str(), 0755);
    EXPECT_EQ(content("c/locked/f.txt"), "kept");
    EXPECT_EQ(content("c/closed/f.txt"), "kept");
}

TEST_F(FoundEntriesTest, a_copy_onto_its_own_source_is_a_copy_error_whatever_its_name) {
    file("c/x*.", "mine");
    file("c/xa", "a decoy the name matches as a pattern");
    // Both letters now lead to one host directory, so D:\x*. is the very file being copied,
    // although the two paths differ.
    map("C=" + root + "/c;D=" + root + "/c");
    set_up_copy();
    operation.file_pattern = "*";
    open_log(COPY_LOG_NAME);

    const RunOutcome outcome = walk(false);

    ASSERT_FALSE(outcome.ended) << dump();
    EXPECT_EQ(content("c/x*."), "mine");
    EXPECT_EQ(content("c/xa"), "a decoy the name matches as a pattern");
    const std::string log = log_bytes(COPY_LOG_NAME);
    // Searched for and not compared whole, because * can select xa as well and add a record of its
    // own.
    EXPECT_NE(log.find("C:\\x*.Copy error!, file not copied to:\r\nD:\\x*.\r\n"), std::string::npos)
        << log << window_lines();
}
