// Keys typed ahead, through the whole program from its menu bar: they never
// answer a question the user has not seen, while the answers to the
// questions that come one after another (a SEARCH's page pause) keep their
// meaning.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/video_memory.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/heap.h"
#include "platform/host/host_clock.h"
#include "records/program_state.h"
#include "shell/program_reset.h"
#include "shell/startup.h"
#include "support/temp_tree.h"
#include "support/virtual_session.h"

namespace {

constexpr const char* SUMMARY_QUESTION = "Continue? Y/N";
constexpr const char* CONFIRM_EACH = " Individual Confirmation of the";
constexpr const char* DELETE_LOG = "c/DEL_LOG.DWR";
// The first 13 characters fill the file-name field; 20 came in one burst.
constexpr const char* BURST = "*_2023_summary.tmpyy";
// Fills the 66 columns of the directory field: no such directory.
const std::string LONG_DIRECTORY(66, 'q');

// Neither read nor set: no test touches the machine's clock.
class CountingClock final : public HostClock {
  public:
    LocalTime now() override { return {1992, 1, 6, 1, 14, 5, 9, 0}; }
    int set_time(int, int, int, int, std::string&) override { return ++sets, CLOCK_SET; }
    int set_date(int, int, int, std::string&) override { return ++sets, CLOCK_SET; }
    int sets = 0;
};

class TypedAheadTest : public VirtualScreenTest {
  protected:
    void TearDown() override {
        set_host_clock(nullptr);
        tree.reset();
        VirtualScreenTest::TearDown();
    }

    // A fresh program on a fresh tree as drives C: and D:, started in C:\,
    // run until it ends or waits for a key the scripts do not have.
    RunOutcome start(const std::string& typed, const std::string& ahead,
                     const std::string& then_typed = "") {
        terminal = VirtualBackend{};
        clock.sets = 0;
        tree.reset();
        tree.emplace("dw_ahead_");
        for (int n = 1; n <= 15; ++n)
            tree->file("c/f" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".txt");
        tree->file("c/jan_2023_summar");
        tree->directory("d");
        // The program's reset puts back the host's clock and drives.
        reset_program_state();
        set_host_clock(&clock);
        std::string message;
        const std::string root = tree->root();
        const std::string drives = "C=" + root + "/c;D=" + root + "/d";
        if (dos_drives_configure(drives.c_str(), root + "/c", message) != 0) {
            ADD_FAILURE() << message;
            return {};
        }
        video_reset();
        heap_fail_allocation(0);
        type(typed);
        type_ahead(ahead);
        type(then_typed);
        return run(run_diskwrangler);
    }

    bool shows(const std::string& text) const {
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            if (row_text(row).find(text) != std::string::npos) return true;
        }
        return false;
    }

    CountingClock clock;
    std::optional<TempTree> tree;
};

// Keys: "f" FILE SERVICES, then "s" SEARCH, "c" COPY, "d" DELETE (and "y"
// at its warning); "n" None Of The Above / No Attribute Choice, "p" preview;
// "c" / "d" the drive and F1; ENTER the directory and "*.*"; "e" EQUIPMENT
// with "t" TIME (SET) and "d" DATE (SET).
const std::string SEARCH_TO_DIRECTORY = "fsn<F1>c<F1>";
const std::string SEARCH_TO_NAME = SEARCH_TO_DIRECTORY + "<Enter>";
const std::string DELETE_TO_NAME = "fdyn<F1>c<F1><Enter>";
const std::string DELETE_TO_SUMMARY = DELETE_TO_NAME + "<Enter>";

struct Case {
    const char* name;
    std::string typed;       // before the question: each key typed when asked for
    std::string ahead;       // already in the buffer when the question is drawn
    int dropped;             // how many of them are dropped
    const char* waiting_at;  // what shows when the scripts are used up
    const char* answer;      // typed once the question shows
    const char* answered;    // what the answer brings
};

const Case CASES[] = {
    {"the DELETE warning", "fd", "y", 1, "Do you want to continue? Y/N", "y", " DELETE OPTIONS "},
    {"the summary", DELETE_TO_SUMMARY, "y", 1, SUMMARY_QUESTION, "y", CONFIRM_EACH},
    {"the individual confirmation", DELETE_TO_SUMMARY + "y", "y", 1, CONFIRM_EACH, "y",
     " DELETE THE ABOVE FILE? "},
    {"the preview list", "fdynp<F1>c<F1><Enter><Enter>y", "<Enter><F1>", 2,
     " Choose Files to DELETE! ", "<Esc>", "ESC DETECTED! NO FILES SELECTED"},
    {"TIME (SET)", "et", "12:00:00<Enter>", 9, "ENTER TIME", "x<Enter>", "INVALID FORMAT!"},
    {"DATE (SET)", "ed", "01-01-1999<Enter>", 11, "ENTER DATE", "x<Enter>", "INVALID FORMAT!"},
    {"a DELETE file name that ends by itself", DELETE_TO_NAME, BURST, 7, SUMMARY_QUESTION, "y",
     CONFIRM_EACH},
    {"a SEARCH file name that ends by itself", SEARCH_TO_NAME, BURST, 7, SUMMARY_QUESTION, "y",
     "Press ESC to reselect."},
    {"a directory field that ends by itself", SEARCH_TO_DIRECTORY, LONG_DIRECTORY + "<Enter><Esc>",
     2, "INVALID DIRECTORY!", "x<Esc>", " PERFORM SEARCH ON "},
    {"a SEARCH page pause keeps its answer", SEARCH_TO_NAME + "<Enter>y", "x", 0,
     "Press ESC to reselect.", nullptr, nullptr},
};

TEST_F(TypedAheadTest, keys_typed_before_a_question_was_seen_never_answer_it) {
    for (const Case& c : CASES) {
        const RunOutcome waiting = start(c.typed, c.ahead);
        ASSERT_TRUE(waiting.keys_used_up) << c.name << dump();
        EXPECT_TRUE(shows(c.waiting_at))
            << c.name << ": waits at \"" << c.waiting_at << "\"" << dump();
        EXPECT_EQ(terminal.keys_discarded(), c.dropped) << c.name;
        EXPECT_EQ(clock.sets, 0) << c.name;
        if (!c.answer) continue;
        EXPECT_FALSE(shows(c.answered)) << c.name << ": nothing acted on" << dump();

        const RunOutcome answered = start(c.typed, c.ahead, c.answer);
        ASSERT_TRUE(answered.keys_used_up) << c.name << dump();
        EXPECT_TRUE(shows(c.answered))
            << c.name << ": a key typed once it shows answers it" << dump();
    }
}

TEST_F(TypedAheadTest, a_burst_that_overran_the_delete_file_name_empties_no_log) {
    const RunOutcome waiting = start(DELETE_TO_NAME, BURST);
    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_TRUE(shows("FILE NAME *_2023_SUMMAR ")) << "the field kept 13 characters" << dump();
    EXPECT_TRUE(shows(SUMMARY_QUESTION)) << dump();
    EXPECT_FALSE(tree->exists(DELETE_LOG));

    // Y at the summary, N at the individual confirmation: the run goes on.
    const RunOutcome deleted = start(DELETE_TO_NAME, BURST, "yn");
    ASSERT_TRUE(deleted.keys_used_up) << dump();
    EXPECT_TRUE(shows("Press ESC to reselect.")) << dump();
    EXPECT_FALSE(tree->exists("c/jan_2023_summar"));
    EXPECT_TRUE(tree->exists("c/f01.txt"));
    EXPECT_NE(tree->content(DELETE_LOG).find("C:\\jan_2023_summar"), std::string::npos);
}

}  // namespace
