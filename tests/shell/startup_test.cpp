// Where each way of ending the program leaves the drives. A process's working
// directory dies with it, so the platform's own current drive and directories
// are read at the moment the program ends.

#include "shell/startup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/engine_fixture.h"
#include "platform/dos/critical_error_hook.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_errors.h"
#include "records/program_state.h"
#include "support/temp_tree.h"
#include "support/virtual_session.h"

namespace {

using engine_test::AnswerKeyboard;

constexpr int DRIVE_C = 2, DRIVE_D = 3, DRIVE_E = 4;

class ProgramEndTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        keyboard = AnswerKeyboard{};  // each case of a table counts its waits from 1
        set_backend(&keyboard);
        tree.emplace("dw_end_");
        for (const char* dir : {"c/Sub", "d/Start/Here", "d/Other", "e/Away"})
            tree->directory(dir);
        const std::string root = tree->root();
        std::string message;
        ASSERT_EQ(
            dos_drives_configure(("C=" + root + "/c;D=" + root + "/d;E=" + root + "/e").c_str(),
                                 root + "/d/Start/Here", message),
            0)
            << message;
    }
    void TearDown() override {
        keyboard.on_wait = nullptr;
        tree.reset();
        VirtualScreenTest::TearDown();
    }

    // Every drive somewhere else than where it started, as a run that ended
    // inside its directories leaves them.
    static void wander() {
        ASSERT_EQ(dos_change_directory("C:\\Sub"), 0);
        ASSERT_EQ(dos_change_directory("D:\\Other"), 0);
        ASSERT_EQ(dos_change_directory("E:\\Away"), 0);
        ASSERT_EQ(dos_select_drive(DRIVE_E), 0);
    }

    AnswerKeyboard keyboard;
    std::optional<TempTree> tree;
};

TEST_F(ProgramEndTest, exit_items_and_the_critical_error_box_go_home_and_esc_y_stays) {
    struct Case {
        const char* keys;
        bool critical_error;  // a failing call's box comes up at the bar's first wait
        bool back_home;
    };
    const Case cases[] = {
        {"fe", false, true},      {"se", false, true},
        {"ee", false, true},      {"<Enter><End><Enter>", false, true},
        {"<Enter>", true, true},  {"x", true, true},
        {"<Esc>y", false, false}, {"<Esc>Y", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.critical_error ? " at the critical-error box" : ""));
        SetUp();
        keyboard.add(c.keys, false);
        keyboard.on_wait = [&c](int wait) {
            if (wait != 1) return;
            wander();
            if (c.critical_error) raise_critical_error(DRIVE_E, 0, DEVICE_NOT_READY);
        };
        const RunOutcome outcome = run(run_diskwrangler);
        ASSERT_TRUE(outcome.ended) << dump();
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(startup_drive, DRIVE_D);
        EXPECT_EQ(startup_directory, "D:\\Start\\Here");
        if (c.back_home) {
            EXPECT_EQ(dos_current_drive(), DRIVE_D);
            EXPECT_EQ(dos_current_directory(), "D:\\Start\\Here");
        } else {
            EXPECT_EQ(dos_current_drive(), DRIVE_E);
            EXPECT_EQ(dos_drive_directory(DRIVE_D), "D:\\Other");
        }
        // Only the start-up drive is put back; the others stay where they went.
        EXPECT_EQ(dos_drive_directory(DRIVE_E), "E:\\Away");
        EXPECT_EQ(dos_drive_directory(DRIVE_C), "C:\\Sub");
        TearDown();
    }
}

}  // namespace
