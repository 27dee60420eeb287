// The real binary's command line: --help and --version answer without a
// terminal, a command line it refuses never touches the terminal, and a
// directory named on it is where the program works.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int STATUS_USAGE = 2;
// 128 plus 15, the number of SIGTERM.
constexpr int STATUS_AFTER_SIGTERM = 143;
constexpr const char* USAGE_FIRST_LINE = "Usage: diskwrangler [DIRECTORY]\n";

TEST(CommandLine, help_and_version_print_to_standard_output_without_a_terminal) {
    struct Case {
        std::vector<std::string> arguments;
        std::string begins;
    };
    // Neither an unknown option after --help nor a missing directory before it turns the answer
    // into a refusal.
    const Case cases[] = {
        {{"--help"}, USAGE_FIRST_LINE},
        // The first of them answers; what follows is not read.
        {{"--help", "--version"}, USAGE_FIRST_LINE},
        {{"--help", "--no-such-option"}, USAGE_FIRST_LINE},
        {{"/no/such/dir", "--help"}, USAGE_FIRST_LINE},
        {{"--version"}, "diskwrangler 1.01\n"},
        {{"--version", "--help"}, "diskwrangler 1.01\n"},
    };
    for (const Case& c : cases) {
        // The program's path comes first, as argv[0], and the arguments follow.
        std::vector<std::string> argv{DW_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Names up to two arguments; front() needs at least one, which every case has.
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const PipedRun run = run_piped(argv);
        EXPECT_EQ(run.status, ExitStatus::exited(0)) << run.status << "\n" << run.err;
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(run.out.rfind(c.begins, 0), 0u) << "stdout: " << run.out;
        EXPECT_EQ(run.err, "");
        // An escape byte would mean that terminal sequences got into plain output.
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "stdout: " << run.out;
    }
    const PipedRun version = run_piped({DW_BINARY, "--version"});
    // The table checks only how the output begins; here it must be this line and nothing more.
    EXPECT_EQ(version.out, "diskwrangler 1.01\n");
    const PipedRun help = run_piped({DW_BINARY, "--help"});
    for (const char* names : {"--help", "--version", "--", "DIRECTORY", "DISKWRANGLER_DRIVES"})
        EXPECT_NE(help.out.find(names), std::string::npos) << names << " not in:\n" << help.out;
}

// A refused command line in a real terminal: status 2, the complaint on
// standard error, and not one byte to the terminal.
TEST(CommandLine, refused_command_lines_end_with_status_2_before_the_terminal_is_touched) {
    struct Case {
        std::vector<std::string> arguments;
        std::string complaint;
        bool usage;  // the usage follows the complaint
    };
    // After "--" everything counts as a directory, so the "--help" there is named as the second
    // one. The last three cases pass as a command line but fail on the directory itself, and the
    // complaint then stands alone.
    const Case cases[] = {
        {{"--bogus"}, "diskwrangler: unknown option \"--bogus\"\n", true},
        {{"-h"}, "diskwrangler: unknown option \"-h\"\n", true},
        {{"--help=all"}, "diskwrangler: unknown option \"--help=all\"\n", true},
        {{"one", "two"}, "diskwrangler: one directory at most, not 2 (\"one\", \"two\")\n", true},
        {{"--", "one", "--help"},
         "diskwrangler: one directory at most, not 2 (\"one\", \"--help\")\n",
         true},
        {{"missing"}, "diskwrangler: directory \"missing\": no such directory\n", false},
        {{"plain"}, "diskwrangler: directory \"plain\": not a directory\n", false},
        {{""}, "diskwrangler: directory \"\": no such directory\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complaint);
        PtyOptions options;
        // Appended, so that what PtyOptions already holds stays in front.
        options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
        options.capture_stderr = true;
        PtySession session(options);
        // Must exist before the start for the "plain" case. The temporary stream closes at the end
        // of the statement, so the byte is on disk by then.
        std::ofstream(session.dir() / "plain") << "x";
        ASSERT_TRUE(session.start()) << session.error();
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_USAGE)) << session.dump();
        // Read after the exit, when the complaint is complete.
        const std::string err = session.stderr_output();
        EXPECT_EQ(err.substr(0, c.complaint.size()), c.complaint) << err;
        if (c.usage) {
            EXPECT_EQ(err.substr(c.complaint.size(), std::string(USAGE_FIRST_LINE).size()),
                      USAGE_FIRST_LINE)
                << err;
        } else {
            // Compared whole, so that a usage text after the complaint would fail here.
            EXPECT_EQ(err, c.complaint);
        }
        // Standard error is captured apart from the terminal, so the complaint does not count as
        // terminal output.
        EXPECT_EQ(session.raw(), "") << "written to the terminal: " << session.dump();
        EXPECT_EQ(session.restore_problems(), "");
    }
}

TEST(CommandLine, a_directory_outside_every_mapped_drive_is_refused) {
    const TempDir tree;
    fs::create_directories(tree.path() / "drive");
    // It exists and is a directory, so only its place outside the mapped drive can be the reason
    // for the refusal.
    fs::create_directories(tree.path() / "elsewhere");
    PtyOptions options;
    options.capture_stderr = true;
    // C: is the only drive mapped, to a sibling of the directory given as the argument.
    options.env["DISKWRANGLER_DRIVES"] = "C=" + (tree.path() / "drive").string();
    options.argv.push_back((tree.path() / "elsewhere").string());
    PtySession refused(options);
    ASSERT_TRUE(refused.start()) << refused.error();
    EXPECT_EQ(refused.wait_exit(), ExitStatus::exited(STATUS_USAGE)) << refused.dump();
    EXPECT_NE(refused.stderr_output().find("is outside every drive DISKWRANGLER_DRIVES maps"),
              std::string::npos)
        << refused.stderr_output();
    EXPECT_EQ(refused.raw(), "");
}

// Started in its temporary directory, the program is told to work on PHOTOS:
// the directory step offers C:\ and a SEARCH there lists PHOTOS's files,
// not those of the directory it was started in.
TEST(CommandLine, a_named_directory_is_drive_c_for_the_whole_session) {
    PtyOptions options;
    // A relative name, resolved in the session's temporary directory, where the program starts.
    options.argv.push_back("photos");
    PtySession session(options);
    fs::create_directories(session.dir() / "photos");
    std::ofstream(session.dir() / "photos" / "beach.jpg") << "12345";
    std::ofstream(session.dir() / "photos" / "cliff.jpg") << "123";
    // Would be listed if C: were still the starting directory.
    std::ofstream(session.dir() / "started_here.txt") << "x";
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    // An ASSERT in a lambda leaves only the lambda, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. A row of -1 stands for no particular row.
    const auto step = [&](const char* key, const char* shown) {
        session.send_key(key);
        ASSERT_TRUE(session.wait_for_text(-1, shown)) << "after " << key << "\n" << session.dump();
    };
    ASSERT_NO_FATAL_FAILURE(step("f", " SEARCH "));
    ASSERT_NO_FATAL_FAILURE(step("s", " SEARCH OPTIONS "));
    session.send_key("n");  // None Of The Above
    ASSERT_NO_FATAL_FAILURE(step("F1", " PERFORM SEARCH ON "));
    // Not waited for by itself; whether the choice took effect shows in the window that F1 opens.
    session.send_key("c");
    ASSERT_NO_FATAL_FAILURE(step("F1", "SEARCH operation to be performed on Directory?"));
    EXPECT_NE(session.row_text(11).find("\u2551C:\\ "), std::string::npos)
        << "the default directory, line 3\n"
        << session.dump();
    ASSERT_NO_FATAL_FAILURE(step("Enter", "Please enter File/Directory name"));
    ASSERT_NO_FATAL_FAILURE(step("Enter", "Continue? Y/N"));
    EXPECT_TRUE(session.wait_for_text(-1, "from C:\\")) << session.dump();
    ASSERT_NO_FATAL_FAILURE(step("y", "[ SEARCH ]"));
    // The later of the two lines is awaited first; once it is there, the row above can be read
    // without waiting.
    ASSERT_TRUE(session.wait_for_text(7, "C:\\cliff.jpg")) << session.dump();
    EXPECT_NE(session.row_text(6).find("C:\\beach.jpg"), std::string::npos) << session.dump();
    EXPECT_EQ(session.row_text(8).find("started_here"), std::string::npos) << session.dump();
    // The program is still in its listing, so a signal ends it, with status 143.
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_SIGTERM)) << session.dump();
}

}  // namespace
