// The preview's limit box in the real program: the run ends, the menu bar
// comes back as it was, and the program goes on.

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"

namespace {

constexpr int PREVIEW_LIMIT = 250;

class LimitBoxes : public FileFlows {};

TEST_F(LimitBoxes, after_the_preview_limit_the_menu_bar_returns_and_last_choice_replays) {
    for (int n = 0; n < PREVIEW_LIMIT; ++n) {
        std::string name = "f";
        name += std::to_string(1000 + n);
        name += ".txt";
        file(c_drive / name, "f");
    }
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"p"}));
    ASSERT_NO_FATAL_FAILURE(answer("y", "PREVIEW LIMIT IS 250 FILES"));
    ASSERT_NO_FATAL_FAILURE(wait_for("PLEASE, FURTHER LIMIT SEARCH CRITERA"));
    session->send_key("x");
    ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
        << "the menu bar did not come back as it was\n"
        << session->dump(true);
    EXPECT_FALSE(std::filesystem::exists(d_drive / "f1000.txt"));
    EXPECT_TRUE(std::filesystem::exists(home / "COPY_LOG.DWR"));
    // LAST CHOICE: its summary again, the program still running.
    ASSERT_NO_FATAL_FAILURE(answer("Enter", " LAST CHOICE "));
    ASSERT_NO_FATAL_FAILURE(answer("l", SUMMARY_QUESTION));
    EXPECT_TRUE(shows("Files To Be Previewed")) << session->dump();
    session->signal(SIGTERM);
    session->wait_exit();
    EXPECT_EQ(session->restore_problems(), "");
}

}  // namespace
