#include "engine/operation_acts.h"

#include <gtest/gtest.h>

#include "engine/copy_engine.h"
#include "engine/delete_engine.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"

namespace {

// What the engine does to each file of a kind: the act of its second pass,
// and what follows a notice in the run window.
TEST(OperationActsTest, each_kind_acts_on_a_file_as_its_engine_does) {
    struct Case {
        char kind;
        bool acts;
        int (*after_notice)();
    };
    const Case cases[] = {
        {KIND_SEARCH, false, nullptr},
        {KIND_COPY, true, nullptr},
        {KIND_DELETE, true, delete_page_turn},
        {KIND_NONE, false, nullptr},
    };
    for (const Case& c : cases) {
        operation.kind = c.kind;
        const OperationActs& acts = operation_acts();
        EXPECT_EQ(acts.act_on_file != nullptr, c.acts) << int(c.kind);
        EXPECT_EQ(acts.after_notice, c.after_notice) << int(c.kind);
        // A kind that acts on its files takes two passes of each, one that only
        // lists them takes none.
        EXPECT_EQ(operation_kind_row(c.kind).passes_per_file > 0, c.acts) << int(c.kind);
    }
    operation.kind = KIND_COPY;
    EXPECT_EQ(operation_acts().act_on_file, copy_file) << "the copy engine's act itself";
    operation.kind = KIND_NONE;
}

}  // namespace
