// A DELETE removes the file that was found, never another one put under its
// name while the run waited (at the prompt, in the preview list): that one is
// refused exactly as a vanished file is.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/delete_engine.h"
#include "engine/engine_fixture.h"
#include "engine/operation_window.h"
#include "engine/run_controller.h"

namespace {

using namespace engine_test;

constexpr const char* DENIED = "FILE NOT DELETED!  ACCESS DENIED";
constexpr const char* DENIED_LOG = "\r\nFILE NOT DELETED!  ACCESS DENIED\r\n\r\n";
constexpr const char* DELETED_LOG = "\r\nFile deleted!\r\n\r\n";

// What happens to the found C:\a.txt while the run waits, and the other file
// that must come through it whole.
struct SwapCase {
    const char* label;
    std::function<void()> swap;
    const char* survivor;  // host path, relative to the tree; null: none
    const char* survivor_bytes;
    bool deleted;  // the found file is still there and goes
};

class DeleteIdentityTest : public EngineTest {
  protected:
    void TearDown() override {
        keyboard.on_wait = nullptr;
        if (held >= 0) ::close(held);
        held = -1;
        EngineTest::TearDown();
    }

    // The found file, and the files the swaps put in its place (outside C:\,
    // so that no walk finds them).
    void make_files() {
        file("c/a.txt", "found bytes");
        file("elsewhere/other.txt", "other bytes");
        file("elsewhere/target.txt", "target bytes");
    }

    std::vector<SwapCase> swaps() {
        return {
            {"untouched", [] {}, nullptr, nullptr, true},
            {"renamed over", [this] { fs::rename(path("elsewhere/other.txt"), path("c/a.txt")); },
             "c/a.txt", "other bytes", false},
            // The old file held open, so that the new one cannot get its inode.
            {"removed and made anew",
             [this] {
                 held = ::open(path("c/a.txt").c_str(), O_RDONLY | O_CLOEXEC);
                 ASSERT_GE(held, 0);
                 fs::remove(path("c/a.txt"));
                 file("c/a.txt", "new bytes");
             },
             "c/a.txt", "new bytes", false},
            // Nothing holds the old inode: the new file may well get its number,
            // and its birth time tells it apart.
            {"removed and made anew at once",
             [this] {
                 fs::remove(path("c/a.txt"));
                 file("c/a.txt", "new bytes");
             },
             "c/a.txt", "new bytes", false},
            {"replaced by a link",
             [this] {
                 fs::remove(path("c/a.txt"));
                 fs::create_symlink(path("elsewhere/target.txt"), path("c/a.txt"));
             },
             "elsewhere/target.txt", "target bytes", false},
            {"vanished", [this] { fs::remove(path("c/a.txt")); }, nullptr, nullptr, false},
        };
    }

    // The survivor byte for byte, and the found name as the case leaves it.
    void expect_survivor(const SwapCase& c) {
        if (c.survivor) {
            EXPECT_EQ(content(c.survivor), c.survivor_bytes) << c.label;
        }
        const bool link = std::string(c.label) == "replaced by a link";
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(path("c/a.txt"))), link) << c.label;
        if (c.deleted) {
            EXPECT_FALSE(exists("c/a.txt")) << c.label;
        }
    }

    int held = -1;
};

TEST_F(DeleteIdentityTest, the_engine_deletes_only_the_file_it_was_given) {
    for (const SwapCase& c : swaps()) {
        fresh();
        make_files();
        set_up_delete();
        open_log(DELETE_LOG_NAME);
        found("C:\\", "a.txt");
        c.swap();
        open_operation_window();

        const RunOutcome outcome = run([] { delete_file(); });

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        expect_survivor(c);
        EXPECT_EQ(window_line(0), c.deleted ? "File Deleted" : DENIED) << c.label << window_lines();
        EXPECT_EQ(log_bytes(DELETE_LOG_NAME),
                  std::string(LOG_HEADER_BYTES) + (c.deleted ? DELETED_LOG : DENIED_LOG))
            << c.label;
    }
}

TEST_F(DeleteIdentityTest,
       a_file_put_under_the_name_at_the_question_is_refused_and_the_run_goes_on) {
    for (const SwapCase& c : swaps()) {
        fresh();
        make_files();
        file("c/b.txt", "next");
        set_up_delete(1);
        open_log(DELETE_LOG_NAME);
        const int waited = keyboard.waits();
        keyboard.at_next_wait([&c] { c.swap(); });
        answer("yy");

        const RunOutcome outcome = walk(false);
        keyboard.on_wait = nullptr;

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        EXPECT_EQ(keyboard.waits(), waited + 2) << "both files asked about: " << c.label;
        expect_survivor(c);
        EXPECT_FALSE(exists("c/b.txt")) << c.label;
        EXPECT_EQ(window_line(0), "C:\\a.txt") << c.label;
        EXPECT_EQ(window_line(1), c.deleted ? "File Deleted" : DENIED) << c.label << window_lines();
        EXPECT_EQ(window_line(2), "C:\\b.txt") << c.label;
        EXPECT_EQ(window_line(3), "File Deleted") << c.label << window_lines();
        EXPECT_EQ(log_bytes(DELETE_LOG_NAME), std::string(LOG_HEADER_BYTES) + "C:\\a.txt" +
                                                  (c.deleted ? DELETED_LOG : DENIED_LOG) +
                                                  "C:\\b.txt" + DELETED_LOG)
            << c.label;
    }
}

TEST_F(DeleteIdentityTest, a_file_put_under_a_name_while_the_preview_list_waits_is_refused) {
    for (const SwapCase& c : swaps()) {
        fresh();
        make_files();
        file("c/b.txt", "next");
        set_up_preview_run(KIND_DELETE);
        open_log(DELETE_LOG_NAME);
        // The swap while the list waits for its first key; the outcome lines
        // as the final pause shows them.
        std::string a_outcome, b_outcome;
        const int waited = keyboard.waits();
        keyboard.on_wait = [&, waited](int wait) {
            if (wait == waited + 1) c.swap();
            a_outcome = window_line(1);
            b_outcome = window_line(3);
        };
        // Mark both, accept, then the key for the final pause.
        answer("<Enter><Down><Enter><F1>x");

        const RunOutcome outcome = run([] { run_operation(RUN_START); });
        keyboard.on_wait = nullptr;

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label << dump();
        expect_survivor(c);
        EXPECT_FALSE(exists("c/b.txt")) << c.label;
        EXPECT_EQ(a_outcome, c.deleted ? "File Deleted" : DENIED) << c.label;
        EXPECT_EQ(b_outcome, "File Deleted") << c.label;
        EXPECT_EQ(content("c/" + std::string(DELETE_LOG_NAME)),
                  std::string(LOG_HEADER_BYTES) + "C:\\a.txt" +
                      (c.deleted ? DELETED_LOG : DENIED_LOG) + "C:\\b.txt" + DELETED_LOG)
            << c.label;
    }
}

}  // namespace
