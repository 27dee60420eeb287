// The operation kinds' table: each row as its screens and logs show it, and
// no test of the kind outside the table.

#include "records/operation_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/operation_params.h"

namespace {

namespace fs = std::filesystem;

// The files that may compare a kind: the tables, which find a kind's row.
const std::set<std::string> TABLE_FILES = {"records/operation_kinds.cpp",
                                           "engine/operation_acts.cpp"};
// Comparisons of another kind than the operation's, each by file and text.
const std::set<std::pair<std::string, std::string>> OTHER_KINDS = {
    {"messages/wizard_step.cpp", "step.kind == kind"},  // the wizard step's kind
};

// Marks where a name starts and stops for the scans below. The ranges are plain ASCII, so a byte
// of a UTF-8 character ends a word just as a blank or a bracket does.
bool is_word(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Skips blanks alone, not tabs. With nothing but blanks left the result is code.size(), a position
// that compare still accepts but that must be checked before it is used as an index.
std::size_t after_spaces(const std::string& code, std::size_t at) {
    while (at < code.size() && code[at] == ' ')
        ++at;
    return at;
}

// The word "kind" ends at end: at a member (".kind") or alone.
bool kind_word_ends_at(const std::string& code, std::size_t end) {
    // The length test comes first: with end below 4, end - 4 would wrap round to a huge position
    // and compare would throw.
    if (end < 4 || code.compare(end - 4, 4, "kind") != 0) return false;
    // A longer name that merely starts with the word is refused: in "kind_row" the character at
    // end is '_'.
    if (end < code.size() && is_word(code[end])) return false;
    // At end == 4 the word opens the text and there is no character before it to look at.
    // Otherwise that character decides: "op.kind" and "(kind" count, "mankind" does not.
    return end == 4 || !is_word(code[end - 5]) || code[end - 5] == '.';
}

// A comparison of, or a branch on, a kind: what the code must ask the row.
// (By hand: std::regex trips GCC's uninitialised warnings in the sanitizer
// build.)
bool tests_a_kind(const std::string& code) {
    // Three separate scans, the first hit answering for the whole line: comparisons here, then
    // case labels, then switch heads.
    for (std::size_t at = code.find('='); at != std::string::npos; at = code.find('=', at + 1)) {
        // at is to stand on the last character of "==" or "!=". A lone '=' is an assignment and is
        // passed over, as are "<=" and ">="; at == 0 has no character before it to read.
        if (at == 0 || (code[at - 1] != '=' && code[at - 1] != '!')) continue;
        if (at + 1 < code.size() && code[at + 1] == '=') continue;
        // Left of the operator: ".kind" or a KIND_ constant.
        std::size_t left = at - 1;
        // From here left is one past the operand's last character, so "kind ==" and "kind==" give
        // the same word.
        while (left > 0 && code[left - 1] == ' ')
            --left;
        std::size_t start = left;
        // Walks back to the start of the word that touches the operator. For "operation.kind == "
        // it stops at the dot, leaving "kind" in before and the dot at start - 1.
        while (start > 0 && is_word(code[start - 1]))
            --start;
        const std::string before = code.substr(start, left - start);
        // rfind with position 0 can match at the very start alone, which makes it a prefix test.
        if (before.rfind("KIND_", 0) == 0) return true;
        // A bare "kind" on the left is not enough by itself, since a local or a parameter may bear
        // that name; "kind == KIND_DELETE" is caught by its right side instead.
        if (before == "kind" && start > 0 && code[start - 1] == '.') return true;
        // Right of it: a KIND_ constant, or an expression ending in ".kind".
        const std::size_t right = after_spaces(code, at + 1);
        // right may equal code.size() when the line ends at the operator; compare then sees an
        // empty text and reports no match.
        if (code.compare(right, 5, "KIND_") == 0) return true;
        std::size_t end = right;
        while (end < code.size() &&
               (is_word(code[end]) || code[end] == '.' || code[end] == '(' || code[end] == ')'))
            ++end;
        const std::string after = code.substr(right, end - right);
        if (after.size() > 5 && after.compare(after.size() - 5, 5, ".kind") == 0) return true;
    }
    for (std::size_t at = code.find("case"); at != std::string::npos;
         at = code.find("case", at + 1)) {
        // Turns away names that end in the same letters, such as "lowercase".
        if (at > 0 && is_word(code[at - 1])) continue;
        const std::size_t next = after_spaces(code, at + 4);
        // At least one blank must follow the keyword. In "        case KIND_DELETE:" at is 8 and
        // next is 13, past 12, and the constant is found there.
        if (next > at + 4 && code.compare(next, 5, "KIND_") == 0) return true;
    }
    for (std::size_t at = code.find("switch"); at != std::string::npos;
         at = code.find("switch", at + 1)) {
        const std::size_t open = after_spaces(code, at + 6);
        if (open >= code.size() || code[open] != '(') continue;
        const std::size_t close = code.find(')', open);
        // end is one past the word under test, so it has to reach close itself. In "    switch
        // (operation.kind) {" open is 11 and close is 26, and the hit comes at end 26. Without a
        // ')' on the line close is npos, and code.size() is what stops the loop.
        for (std::size_t end = open + 1; end <= close && end <= code.size(); ++end) {
            if (kind_word_ends_at(code, end)) return true;
        }
    }
    return false;
}

std::string without_comment(const std::string& line) {
    const std::size_t comment = line.find("//");
    return comment == std::string::npos ? line : line.substr(0, comment);
}

// "file:line: text" for each kind test of the text outside the allowed ones.
std::vector<std::string> kind_tests(const std::string& file, const std::string& text) {
    std::vector<std::string> found;
    // The name must be spelled as in the set, relative to src and with forward slashes, or a table
    // would be reported for its own comparisons.
    if (TABLE_FILES.count(file)) return found;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string code = without_comment(line);
        // The test runs on the text without its comment, while a hit quotes the line in full.
        if (!tests_a_kind(code)) continue;
        bool other = false;
        for (const auto& [other_file, other_text] : OTHER_KINDS) {
            // An exemption needs both the file and the text, and the text is sought in the code,
            // so a comment cannot earn it. It excuses the whole line.
            other = other || (other_file == file && code.find(other_text) != std::string::npos);
        }
        if (!other) found.push_back(file + ":" + std::to_string(number) + ": " + line);
    }
    return found;
}

// Proves the scan itself, so that an empty result over the sources means something.
TEST(OperationKindsTest, the_scan_finds_a_planted_kind_test_and_passes_the_rows_questions) {
    struct Case {
        const char* line;
        bool flagged;
    };
    const Case cases[] = {
        {"    if (operation.kind == KIND_COPY) return copy_file();", true},
        {"    if (operation.kind != KIND_COPY || wizard.choosing_source_drive == 1) {", true},
        {"    const bool copying = KIND_COPY == operation.kind;", true},
        {"    if (from.kind == 'd') {", true},
        {"    if (op().kind!=KIND_SEARCH) op().preview = 0;", true},
        {"    if (kind == KIND_DELETE) return delete_page_turn();", true},
        {"    switch (operation.kind) {", true},
        {"        case KIND_DELETE:", true},
        {"    if (operation_kind_row().kind == KIND_COPY) {", true},
        {"    op().kind = KIND_COPY;", false},
        {"    operation.kind = last_choice.kind;", false},
        {"    if (operation_kind_row().has_target) replay_target_side();", false},
        {"    options_dialog(operation_kind_row(KIND_DELETE), show_warning);", false},
        {"    // a kind == KIND_COPY in a comment says why", false},
    };
    for (const Case& c : cases) {
        // A single line adds one hit at the most, however many comparisons it holds, hence 1 or 0.
        EXPECT_EQ(kind_tests("services/planted.cpp", c.line).size(), c.flagged ? 1u : 0u) << c.line;
        EXPECT_TRUE(kind_tests("records/operation_kinds.cpp", c.line).empty()) << c.line;
    }
    EXPECT_EQ(kind_tests("engine/planted.cpp", "        if (step.kind == kind) {").size(), 1u)
        << "the wizard step's comparison is allowed in its own file only";
}

TEST(OperationKindsTest, no_code_outside_the_tables_tests_the_operation_kind) {
    const fs::path src = fs::path(DW_SOURCE_DIR) / "src";
    std::vector<std::string> found;
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // lexically_relative and generic_string yield the form the two exemption sets use, such as
        // "records/operation_kinds.cpp", whatever the platform's separator.
        for (std::string& hit :
             kind_tests(entry.path().lexically_relative(src).generic_string(), text.str())) {
            found.push_back(std::move(hit));
        }
    }
    // A walk that met few or no sources would find nothing and pass; this floor makes it fail.
    EXPECT_GT(files, 100) << "the sources were read";
    std::string listed;
    for (const std::string& hit : found)
        listed += hit + "\n";
    EXPECT_TRUE(found.empty()) << "ask the kind's row (records/operation_kinds.h) instead:\n"
                               << listed;
}

std::string text_of(const char* text) {
    return text ? text : "(none)";
}

// Each row's fields as one line, in the table's order.
std::string row_line(const OperationKindRow& row) {
    // The flags print as 0 or 1. A change of wording or order here has to be made in the expected
    // lines as well.
    std::ostringstream line;
    line << row.kind << " target " << row.has_target << " passes " << row.passes_per_file << " log "
         << text_of(row.log_name) << " | drive [" << text_of(row.drive_title) << "]["
         << text_of(row.target_drive_title) << "] | directory [" << text_of(row.directory_heading)
         << "][" << text_of(row.target_directory_heading) << "] " << row.directory_heading_fg
         << " | summary [" << text_of(row.summary_heading) << "] " << row.summary_heading_fg
         << " | confirm [" << text_of(row.confirm_each_text) << "]["
         << text_of(row.confirm_file_title) << "] | window [" << text_of(row.run_window.title)
         << "] " << row.run_window.frame_fg << "/" << row.run_window.frame_bg << " "
         << row.run_window.title_fg << "/" << row.run_window.title_bg << " | preview ["
         << text_of(row.preview_title) << "] " << row.preview_fg << " | options "
         << static_cast<int>(row.options_list) << " clear preview " << row.options_clear_preview
         << " name log " << row.options_name_log << " warn " << row.options_warn_first
         << " keeps delete " << row.keeps_delete_choice;
    return line.str();
}

TEST(OperationKindsTest, each_kind_s_row_holds_what_its_screens_and_log_show) {
    // Adjacent literals join with nothing between them, so the blank at each break belongs inside
    // the quotes. The lines stand in the table's order, which the test thereby fixes too.
    const char* const expected[] = {
        "s target 0 passes 0 log (none) | drive [ PERFORM SEARCH ON ][(none)] | directory "
        "[SEARCH operation to be performed on Directory?][(none)] -1 | summary [OPERATION: "
        "SEARCH] -1 | confirm [ Files to be Deleted.][ DELETE THE ABOVE FILE? ] | window "
        "[(none)] 0/0 0/0 | preview [ Choose Files to DELETE! Enter to Select, F1 to accept "
        "choice ] 15 | options 0 clear preview 1 name log 0 warn 0 keeps delete 0",
        "c target 1 passes 2 log COPY_LOG.DWR | drive [ COPY FROM ][ COPY TO ] | directory "
        "[COPY FROM Directory?][COPY TO Directory?] 4 | summary [OPERATION: COPY] 4 | confirm "
        "[ Files to be Copied.][ COPY THE ABOVE FILE? ] | window [[ COPY ]] 15/8 4/15 | preview "
        "[ Choose Files to COPY! Enter to Select, F1 to accept choice ] 14 | options 1 clear "
        "preview 0 name log 0 warn 0 keeps delete 0",
        "d target 0 passes 2 log DEL_LOG.DWR | drive [ DELETE FROM ][(none)] | directory "
        "[DELETE operation to be performed on Directory?][(none)] 0 | summary [OPERATION: "
        "DELETE] 0 | confirm [ Files to be Deleted.][ DELETE THE ABOVE FILE? ] | window "
        "[[ DELETE ]] 7/0 0/15 | preview [ Choose Files to DELETE! Enter to Select, F1 to "
        "accept choice ] 15 | options 2 clear preview 0 name log 1 warn 1 keeps delete 1",
    };
    // Stops the test before the loop could index past the shorter array; a row added to the table
    // needs its line above.
    ASSERT_EQ(std::size(OPERATION_KIND_ROWS), std::size(expected));
    for (std::size_t at = 0; at < std::size(expected); ++at)
        EXPECT_EQ(row_line(OPERATION_KIND_ROWS[at]), expected[at]) << at;
}

TEST(OperationKindsTest, a_kind_finds_its_own_row_and_an_unset_one_draws_as_a_search) {
    for (const OperationKindRow& row : OPERATION_KIND_ROWS) {
        // Addresses are compared, not contents: the lookup must hand back the table's own row, not
        // a copy.
        EXPECT_EQ(&operation_kind_row(row.kind), &row) << row.kind;
        EXPECT_TRUE(is_operation_kind(row.kind)) << row.kind;
        // The call without an argument goes by this shared record, so it is set anew for each row.
        operation.kind = row.kind;
        EXPECT_EQ(&operation_kind_row(), &row) << "the record's kind: " << row.kind;
    }
    EXPECT_FALSE(is_operation_kind(KIND_NONE)) << "nothing chosen";
    EXPECT_FALSE(is_operation_kind('x'));
    // An unset kind still gets a row to draw with, although is_operation_kind refuses it.
    EXPECT_EQ(&operation_kind_row(KIND_NONE), &operation_kind_row(KIND_SEARCH));
    // Puts the shared record back to no choice, or a later test in this process would start with
    // the last row's kind. The checks above are EXPECTs, so a failed one still gets here.
    operation.kind = KIND_NONE;
}

}  // namespace
