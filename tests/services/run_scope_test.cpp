// Whole file-services flows from their menu item, with the tree changed while
// a question waits: a run acts only in the directory its summary names, on
// the names as they were typed, and keeps nothing for the runs after it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/run_controller.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/host_clock.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/screen_control.h"
#include "screen/video_copy.h"
#include "services/last_choice.h"
#include "services/option_dialogs.h"
#include "support/fixed_clock.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* SUMMARY_QUESTION = "Continue? Y/N";
constexpr const char* DIRECTORY_MISSING = "SELECTED DIRECTORY DOES NOT EXIST";
constexpr const char* SAME_DIRECTORY = "CANNOT COPY TO THE SAME DIRECTORY";
// The directory step's default directory: its window's line 3.
constexpr int DEFAULT_DIRECTORY_ROW = 11, DEFAULT_DIRECTORY_COLUMN = 7;

void delete_item() {
    delete_options_dialog(1);
}
void copy_item() {
    copy_options_dialog();
}
void search_item() {
    search_options_dialog();
}

class RunScopeTest : public engine_test::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        set_run_reselect(last_choice_command);
        set_host_clock(&clock);
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        save_whole_screen(saved_screen.data());
        keyboard.on_wait = [this](int) {
            screens.push_back(dump());
            for (Pending& pending : pendings) {
                if (!pending.done && screens.back().find(pending.text) != std::string::npos) {
                    pending.done = true;
                    pending.action();
                }
            }
        };
    }
    void TearDown() override {
        keyboard.on_wait = nullptr;
        set_host_clock(nullptr);
        EngineTest::TearDown();
    }

    // What another program does to the tree the first time a text is shown.
    void when_shown(const std::string& text, std::function<void()> action) {
        pendings.push_back({text, std::move(action), false});
    }
    // A menu item run with the keys; true when it came back to the menu bar.
    bool item(void (*handler)(), const std::string& keys) {
        answer(keys);
        const RunOutcome outcome = run(handler);
        return !outcome.ended && !outcome.keys_used_up && keyboard.left() == 0;
    }
    bool ever_shown(const std::string& text) const {
        for (const std::string& screen : screens) {
            if (screen.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string all_screens() const {
        std::string out;
        for (std::size_t i = 0; i < screens.size(); ++i)
            out += "wait " + std::to_string(i) + screens[i];
        return out;
    }
    fs::path at(const std::string& relative) const { return fs::path(root) / relative; }
    bool present(const std::string& relative) const { return fs::exists(at(relative)); }

    struct Pending {
        std::string text;
        std::function<void()> action;
        bool done;
    };
    std::vector<Pending> pendings;
    std::vector<std::string> screens;

    FixedClock clock;
};

// Directories the process holds open: none may outlive a run.
int open_directory_descriptors() {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ++count;
    }
    return count;
}

// A DELETE in a typed directory up to Y at its summary: warning Y, No
// Attribute Choice, drive C:.
std::string delete_keys(const std::string& directory, const std::string& name = "*.TXT") {
    return "yn<F1>c<F1>" + directory + "<Enter>" + name + "<Enter>y";
}

TEST_F(RunScopeTest, a_replay_after_a_failed_run_deletes_only_where_its_summary_says) {
    file("c/ROOT1.TXT");
    file("c/ROOT2.TXT");
    file("c/GONE/G1.TXT");
    file("c/GONE/G2.TXT");
    when_shown(SUMMARY_QUESTION, [this] { fs::rename(at("c/GONE"), at("c/AWAY")); });
    // The failed run: its message waits for a key.
    ASSERT_TRUE(item(delete_item, delete_keys("\\GONE") + "x")) << all_screens();
    ASSERT_TRUE(ever_shown(DIRECTORY_MISSING)) << all_screens();

    fs::rename(at("c/AWAY"), at("c/GONE"));
    screens.clear();
    ASSERT_TRUE(item(last_choice_command, "ynx")) << all_screens();

    EXPECT_TRUE(ever_shown("from C:\\GONE")) << all_screens();
    EXPECT_FALSE(present("c/GONE/G1.TXT"));
    EXPECT_FALSE(present("c/GONE/G2.TXT"));
    EXPECT_TRUE(present("c/ROOT1.TXT")) << "the drive's root is never the replay's";
    EXPECT_TRUE(present("c/ROOT2.TXT"));
}

TEST_F(RunScopeTest, a_failed_run_leaves_nothing_for_the_replay_of_a_later_one) {
    file("c/ROOT1.TXT");
    file("c/GONE/G1.TXT");
    file("c/SRC/SUB/S1.TXT");
    when_shown(SUMMARY_QUESTION, [this] { fs::rename(at("c/GONE"), at("c/AWAY")); });
    ASSERT_TRUE(item(delete_item, delete_keys("\\GONE") + "x")) << all_screens();
    ASSERT_TRUE(ever_shown(DIRECTORY_MISSING));

    ASSERT_TRUE(item(delete_item, delete_keys("\\SRC\\SUB") + "nx")) << all_screens();
    EXPECT_FALSE(present("c/SRC/SUB/S1.TXT"));
    file("c/SRC/SUB/S2.TXT");
    screens.clear();
    ASSERT_TRUE(item(last_choice_command, "ynx")) << all_screens();

    EXPECT_TRUE(ever_shown("from C:\\SRC\\SUB")) << all_screens();
    EXPECT_FALSE(present("c/SRC/SUB/S2.TXT"));
    EXPECT_TRUE(present("c/ROOT1.TXT"));
    EXPECT_TRUE(present("c/AWAY/G1.TXT"));
}

TEST_F(RunScopeTest, a_replay_whose_directory_is_still_gone_acts_in_the_default_it_names) {
    file("c/ROOT1.TXT");
    file("c/HOME/H1.TXT");
    file("c/GONE/G1.TXT");
    ASSERT_EQ(dos_change_directory("C:\\HOME"), 0);
    startup_directory = "C:\\HOME";
    when_shown(SUMMARY_QUESTION, [this] { fs::rename(at("c/GONE"), at("c/AWAY")); });
    ASSERT_TRUE(item(delete_item, delete_keys("\\GONE") + "x")) << all_screens();

    // A key for the notice, then Y, N and the final pause.
    screens.clear();
    ASSERT_TRUE(item(last_choice_command, "xynx")) << all_screens();

    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens[0].find("The default directory will be used"), std::string::npos)
        << screens[0];
    EXPECT_NE(screens[0].find("C:\\HOME"), std::string::npos) << screens[0];
    EXPECT_TRUE(ever_shown("from C:\\HOME")) << all_screens();
    EXPECT_FALSE(present("c/HOME/H1.TXT"));
    EXPECT_TRUE(present("c/ROOT1.TXT"));
    EXPECT_TRUE(present("c/AWAY/G1.TXT"));
}

TEST_F(RunScopeTest, a_run_left_at_the_confirmation_question_keeps_nothing_for_the_next) {
    file("c/SRC/OLD.TXT", "old");
    const auto two_years = std::chrono::hours(24 * 730);
    fs::last_write_time(at("c/SRC/OLD.TXT"), fs::file_time_type::clock::now() - two_years);
    // Time Attributes "+0", then any other key at the confirmation question.
    ASSERT_TRUE(item(copy_item, "t<F1>+0<Enter>c<F1>\\SRC<Enter><Enter>d<F1><Enter>yx"))
        << all_screens();
    ASSERT_TRUE(ever_shown("Press Any Other Key To Reselect")) << all_screens();
    EXPECT_FALSE(present("d/OLD.TXT"));

    screens.clear();
    ASSERT_TRUE(item(copy_item, "n<F1>c<F1>\\SRC<Enter><Enter>d<F1><Enter>ynx")) << all_screens();
    EXPECT_TRUE(ever_shown("NONE")) << all_screens();
    EXPECT_EQ(content("d/OLD.TXT"), "old") << "no time filter of the earlier run\n"
                                           << all_screens();

    // The SEARCH offers the start-up directory and finds the file.
    screens.clear();
    answer("n<F1>c<F1>");
    run(search_item);
    EXPECT_EQ(text_at(DEFAULT_DIRECTORY_ROW, DEFAULT_DIRECTORY_COLUMN, "C:\\ "), "C:\\ ") << dump();
    screens.clear();
    ASSERT_TRUE(item(search_item, "n<F1>c<F1>\\SRC<Enter><Enter>yx")) << all_screens();
    EXPECT_TRUE(ever_shown("C:\\SRC\\OLD.TXT")) << all_screens();
}

TEST_F(RunScopeTest, a_directory_swapped_for_a_link_before_the_answer_is_not_entered) {
    file("c/DIR/D1.TXT");
    file("c/OTHER/O1.TXT");
    when_shown(SUMMARY_QUESTION, [this] {
        fs::rename(at("c/DIR"), at("c/MOVED"));
        fs::create_directory_symlink("OTHER", at("c/DIR"));
    });
    ASSERT_TRUE(item(delete_item, delete_keys("\\DIR") + "x")) << all_screens();
    EXPECT_TRUE(ever_shown(DIRECTORY_MISSING)) << all_screens();
    EXPECT_TRUE(present("c/OTHER/O1.TXT"));
    EXPECT_TRUE(present("c/MOVED/D1.TXT"));

    // A COPY's target swapped the same way receives nothing.
    fresh();
    file("c/SRC/A.TXT", "a");
    directory("d/OUT");
    directory("d/ELSE");
    pendings.clear();
    screens.clear();
    when_shown(SUMMARY_QUESTION, [this] {
        fs::rename(at("d/OUT"), at("d/MOVED"));
        fs::create_directory_symlink("ELSE", at("d/OUT"));
    });
    ASSERT_TRUE(item(copy_item, "n<F1>c<F1>\\SRC<Enter><Enter>d<F1>\\OUT<Enter>yx"))
        << all_screens();
    EXPECT_TRUE(ever_shown(DIRECTORY_MISSING)) << all_screens();
    EXPECT_FALSE(present("d/ELSE/A.TXT"));
    EXPECT_FALSE(present("d/MOVED/A.TXT"));
}

TEST_F(RunScopeTest, one_directory_under_two_letters_is_refused_as_the_copy_target) {
    file("c/SRC/a.txt", "top");
    file("c/SRC/SUB/a.txt", "below");
    map("C=" + root + "/c;D=" + root + "/c/SRC");
    answer("ni<F1>c<F1>\\SRC<Enter><Enter>d<F1><Enter>x");
    run(copy_item);
    EXPECT_TRUE(ever_shown(SAME_DIRECTORY)) << all_screens();
    EXPECT_EQ(content("c/SRC/a.txt"), "top");
    EXPECT_EQ(content("c/SRC/SUB/a.txt"), "below");
}

// (names present, text typed) -> the entry a DELETE acts on.
TEST_F(RunScopeTest, a_typed_name_is_its_exact_spelling_first_then_the_case_blind_match) {
    struct Case {
        std::vector<const char*> files;  // below c/
        const char* directory;           // typed
        const char* name;                // typed
        const char* deleted;             // the one file gone
    };
    const Case cases[] = {
        {{"notes", "NOTES"}, "\\", "notes", "notes"},
        {{"notes", "NOTES"}, "\\", "NOTES", "NOTES"},
        {{"notes", "NOTES"}, "\\", "Notes", "NOTES"},
        {{"Notes"}, "\\", "NOTES", "Notes"},
        {{"old/f.txt", "OLD/f.txt"}, "\\old", "f.txt", "old/f.txt"},
        {{"old/f.txt", "OLD/f.txt"}, "\\OLD", "f.txt", "OLD/f.txt"},
        {{"docs/f.txt", "Docs/f.txt"}, "docs", "f.txt", "docs/f.txt"},
        {{"Docs/f.txt"}, "DOCS", "f.txt", "Docs/f.txt"},
        {{"Docs/f.txt"}, "\\docs", "F.TXT", "Docs/f.txt"},
    };
    for (const Case& c : cases) {
        const std::string trace = std::string(c.directory) + " " + c.name;
        SCOPED_TRACE(trace);
        fresh();
        for (const char* name : c.files)
            file(std::string("c/") + name);
        ASSERT_TRUE(item(delete_item, delete_keys(c.directory, c.name) + "nx")) << all_screens();
        for (const char* name : c.files) {
            const bool gone = std::string(name) == c.deleted;
            EXPECT_EQ(present(std::string("c/") + name), !gone) << name << all_screens();
        }
    }
}

TEST_F(RunScopeTest, esc_in_the_preview_list_leads_to_the_menu_bar) {
    file("c/A.TXT");
    // Preview, Y, ESC in the list, a key for its message.
    EXPECT_TRUE(item(delete_item, "ynp<F1>c<F1><Enter><Enter>y<Esc>x")) << all_screens();
    EXPECT_TRUE(ever_shown("ESC DETECTED! NO FILES SELECTED")) << all_screens();
    EXPECT_TRUE(present("c/A.TXT"));
}

}  // namespace

namespace {

// A COPY's replay whose source is gone: the notice names the default, the
// summary's "From" line shows it, and the run copies from there alone.
TEST_F(RunScopeTest, a_copy_replay_whose_source_is_gone_copies_from_the_default_it_names) {
    file("c/HOME/H.TXT", "home");
    file("c/SRC/S.TXT", "source");
    ASSERT_EQ(dos_change_directory("C:\\HOME"), 0);
    startup_directory = "C:\\HOME";
    // Left at its summary with TAB: the last choice is saved.
    ASSERT_TRUE(item(copy_item, "n<F1>c<F1>\\SRC<Enter>*.TXT<Enter>d<F1><Enter><Tab>"))
        << all_screens();
    fs::rename(at("c/SRC"), at("c/AWAY"));

    // A key for the notice, Y, N, the final pause.
    screens.clear();
    ASSERT_TRUE(item(last_choice_command, "xynx")) << all_screens();

    EXPECT_TRUE(ever_shown("The default directory will be used")) << all_screens();
    EXPECT_TRUE(ever_shown("From C:\\HOME")) << all_screens();
    EXPECT_EQ(content("d/H.TXT"), "home");
    EXPECT_FALSE(present("d/S.TXT"));
}

TEST_F(RunScopeTest, a_directory_named_with_a_backslash_is_the_one_its_listing_choice_names) {
    // "a\\b" is one name; C:\\a\\b as text is the nested one as well.
    file("c/a\\b/IN.TXT");
    file("c/a/b/IN.TXT");
    file("c/a/b/NESTED.TXT");
    const int held_before = open_directory_descriptors();
    // The listing: C:\\, C:\\a, the name with the backslash, then the nested one.
    ASSERT_TRUE(item(delete_item, "yn<F1>c<F1><F1><Down><Down><Enter><F1>*.TXT<Enter>ynx"))
        << all_screens();

    EXPECT_TRUE(ever_shown("from C:\\a\\b")) << all_screens();
    EXPECT_FALSE(present("c/a\\b/IN.TXT")) << all_screens();
    EXPECT_TRUE(present("c/a/b/IN.TXT"));
    EXPECT_TRUE(present("c/a/b/NESTED.TXT"));
    EXPECT_FALSE(ever_shown(DIRECTORY_MISSING)) << all_screens();
    EXPECT_EQ(open_directory_descriptors(), held_before) << "the run's handles end with it";

    // The replay resolves the same names afresh, not the text.
    file("c/a\\b/AGAIN.TXT");
    screens.clear();
    ASSERT_TRUE(item(last_choice_command, "ynx")) << all_screens();
    EXPECT_FALSE(present("c/a\\b/AGAIN.TXT")) << all_screens();
    EXPECT_TRUE(present("c/a/b/IN.TXT"));
    EXPECT_TRUE(present("c/a/b/NESTED.TXT"));
    EXPECT_EQ(open_directory_descriptors(), held_before);
}

TEST_F(RunScopeTest, a_replay_resolves_its_directory_afresh_and_no_handle_outlives_a_run) {
    file("c/ROOT1.TXT");
    file("c/WORK/W1.TXT");
    const int held_before = open_directory_descriptors();
    ASSERT_TRUE(item(delete_item, delete_keys("\\WORK") + "nx")) << all_screens();
    EXPECT_FALSE(present("c/WORK/W1.TXT"));
    EXPECT_EQ(open_directory_descriptors(), held_before) << "nothing held between runs";

    // Removed and made anew: the replay finds the new one by its spelling.
    fs::remove_all(at("c/WORK"));
    file("c/WORK/W2.TXT");
    screens.clear();
    ASSERT_TRUE(item(last_choice_command, "ynx")) << all_screens();

    EXPECT_FALSE(ever_shown(DIRECTORY_MISSING)) << all_screens();
    EXPECT_TRUE(ever_shown("from C:\\WORK")) << all_screens();
    EXPECT_FALSE(present("c/WORK/W2.TXT"));
    EXPECT_TRUE(present("c/ROOT1.TXT"));
    EXPECT_EQ(open_directory_descriptors(), held_before);
}

TEST_F(RunScopeTest, a_copy_target_named_with_a_backslash_is_written_by_its_names) {
    struct Case {
        const char* why;
        bool moved_before_yes;
    };
    const Case cases[] = {{"chosen and there", false}, {"renamed away before Y", true}};
    for (const Case& c : cases) {
        fresh();
        file("c/SRC/S.TXT", "source");
        directory("d/a\\b");
        directory("d/a/b");
        pendings.clear();
        screens.clear();
        if (c.moved_before_yes) {
            when_shown(SUMMARY_QUESTION, [this] { fs::rename(at("d/a\\b"), at("d/moved")); });
        }
        const int held_before = open_directory_descriptors();
        // D:'s listing: D:\\, D:\\a, the name with the backslash, the nested one.
        ASSERT_TRUE(
            item(copy_item, "n<F1>c<F1>\\SRC<Enter><Enter>d<F1><F1><Down><Down><Enter><F1>y" +
                                std::string(c.moved_before_yes ? "x" : "nx")))
            << c.why << all_screens();

        EXPECT_FALSE(present("d/a/b/S.TXT")) << c.why << ": never the nested one";
        if (c.moved_before_yes) {
            EXPECT_TRUE(ever_shown(DIRECTORY_MISSING)) << all_screens();
            EXPECT_FALSE(present("d/moved/S.TXT")) << "not followed where it went";
        } else {
            EXPECT_EQ(content("d/a\\b/S.TXT"), "source") << all_screens();
        }
        EXPECT_EQ(open_directory_descriptors(), held_before) << c.why;
    }
}

}  // namespace
