/*
 * Checks how text is made fit to print and how the arguments are turned into an action and a
 * directory. Both are plain calls, with no state kept between cases.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLineText, control_characters_and_bad_bytes_print_as_question_marks) {
    struct Case {
        // A std::string, not a char pointer, so the row with a NUL keeps its full length of 5.
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"/home/ann", "/home/ann"},
        {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80"},
        {"a\x1b[2Jb", "a?[2Jb"},
        {std::string("nul\0x", 5), "nul?x"},
        {"tab\tdel\x7f", "tab?del?"},
        {"c1 \xc2\x9b \xc2\x85 \xc2\xa0", "c1 ?? ?? \xc2\xa0"},
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong ?? ???"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {"beyond \xf4\x90\x80\x80", "beyond ????"},
        {"cut \xe2\x86", "cut ??"},
        {"lone \x80 \xff", "lone ? ?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(command_line_printable(c.text), c.shown) << c.text;
}

TEST(CommandLineText, the_short_options_are_the_long_ones_and_help_keeps_a_directory_before_it) {
    struct Case {
        std::vector<std::string> arguments;
        CommandAction action;
        bool directory_named;
        std::string directory;
    };
    // Help ignores what follows it, so "other" changes nothing, but two words before it name no
    // directory. After "--", "-h" is a directory.
    const Case cases[] = {
        {{"-h"}, CommandAction::help, false, ""},
        {{"-V"}, CommandAction::version, false, ""},
        {{"photos", "-h"}, CommandAction::help, true, "photos"},
        {{"photos", "--help", "other"}, CommandAction::help, true, "photos"},
        {{"one", "two", "--help"}, CommandAction::help, false, ""},
        {{"-hV"}, CommandAction::refuse, false, ""},
        {{"--", "-h"}, CommandAction::run, true, "-h"},
    };
    for (const Case& c : cases) {
        const CommandLine command = command_line_parse(c.arguments);
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.directory_named, c.directory_named);
        EXPECT_EQ(command.directory, c.directory);
    }
}

}  // namespace
