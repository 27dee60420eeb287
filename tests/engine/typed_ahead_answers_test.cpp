// The questions of a run come one after another, each about what the window
// already shows: a key typed ahead there is the user's answer, never
// dropped as the summary's and the other questions' keys are.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/copy_engine.h"
#include "engine/delete_engine.h"
#include "engine/engine_fixture.h"
#include "engine/file_confirmation.h"
#include "engine/search_listing.h"

namespace {

using namespace engine_test;

class TypedAheadAnswersTest : public EngineTest {};

TEST_F(TypedAheadAnswersTest, per_file_questions_and_page_pauses_take_keys_typed_ahead) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<int()> question;
        const char* ahead;
        int result;
    };
    const Case cases[] = {
        {"COPY THE ABOVE FILE? Y", [this] { set_up_copy(1); }, confirm_file, "y", 1},
        {"DELETE THE ABOVE FILE? N", [this] { set_up_delete(1); }, confirm_file, "n", 0},
        {"ESC at a DELETE page pause",
         [this] {
             set_up_delete();
             run_state.op_line = RUN_WINDOW_LAST_LINE - 1;
         },
         delete_file, "<Esc>", -1},
        {"a key at a SEARCH page pause",
         [this] {
             set_up_search();
             run_state.search_line = RUN_WINDOW_LAST_LINE + 1;
         },
         list_search_entry, "x", 'x'},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        found("C:\\", "a.txt");
        c.prepare();
        type_ahead(c.ahead);

        int result = 0;
        const RunOutcome outcome = run([&] { result = c.question(); });

        EXPECT_FALSE(outcome.keys_used_up) << c.name << ": the key answered it" << dump();
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(keyboard.left(), 0u) << c.name;
    }
}

}  // namespace
