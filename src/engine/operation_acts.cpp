/*
 * Finds the functions for operation.kind by searching a small constant table. A kind without a row
 * gets NO_ACTS, so callers always have a valid reference and test only the function pointers.
 */
#include "engine/operation_acts.h"

#include "engine/copy_engine.h"
#include "engine/delete_engine.h"
#include "records/operation_params.h"

namespace {

// A DELETE deletes only what its options list both selected and accepted.
int delete_when_accepted() {
    if (operation.delete_selected > 0 && operation.delete_accepted > 0) return delete_file();
    // Reports success with nothing deleted, so the walk goes on.
    return 1;
}

constexpr OperationActs NO_ACTS = {KIND_NONE, nullptr, nullptr};
constexpr OperationActs OPERATION_ACTS[] = {
    {KIND_SEARCH, nullptr, nullptr},
    {KIND_COPY, copy_file, nullptr},
    {KIND_DELETE, delete_when_accepted, delete_page_turn},
};

}  // namespace

const OperationActs& operation_acts() {
    for (const OperationActs& acts : OPERATION_ACTS) {
        if (acts.kind == operation.kind) return acts;
    }
    return NO_ACTS;
}
