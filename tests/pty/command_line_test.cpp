// The real binary's command line: --help and --version answer without a
// terminal, a command line it refuses never touches the terminal, and a
// directory named on it is where the program works.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Refusals seen here share this status, whether the fault lies in an option, a directory, the
// drive mapping or the job count. --help is the exception: it ends with 0 even when the mapping is
// one the program would refuse.
constexpr int STATUS_USAGE = 2;
// 128 plus 15, the number of SIGTERM, as shells report it. The tests compare it through
// ExitStatus::exited, so the program has to end by itself with this code after the signal.
constexpr int STATUS_AFTER_SIGTERM = 143;
constexpr const char* USAGE_FIRST_LINE = "Usage: diskwrangler [DIRECTORY]\n";
// The leading newline ties the heading to the start of a line. It stays in what drive_section
// returns, which is why the expected sections begin with "\n".
constexpr const char* DRIVES_HEADING = "\nDrives now";

// The program run with the arguments from the directory `from`, no terminal,
// DISKWRANGLER_DRIVES as given (nullopt: unset).
PipedRun run_from(const fs::path& from, const std::vector<std::string>& arguments,
                  const std::optional<std::string>& mapping) {
    // The shell takes the first word after the script as $0, here the program, and the next as $1,
    // the directory. After the shift "$@" holds just the program's own arguments, quoted so that
    // empty or odd ones survive. The cd happens in the child, so the test's own directory stays
    // put, and exec makes the reported status the program's. DW_BINARY is looked up after the cd,
    // so a relative path would be sought from `from`.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"",
                                     DW_BINARY, from.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_piped(argv, {{"DISKWRANGLER_DRIVES", mapping}});
}

// What --help ends with, from its heading on.
std::string drive_section(const PipedRun& run) {
    const std::size_t at = run.out.find(DRIVES_HEADING);
    // substr would throw on npos, so a missing section comes back as a text that matches no
    // expected section and reads well in the failure message.
    return at == std::string::npos ? "(no drive section)" : run.out.substr(at);
}

// Each command line runs through pipes and must end with 0, write the expected text first and
// leave standard error empty. The table checks only how the output begins; the runs after the loop
// look at the rest.
TEST(CommandLine, help_and_version_print_to_standard_output_without_a_terminal) {
    struct Case {
        std::vector<std::string> arguments;
        std::string begins;
    };
    // Order decides: "--help --version" gives the usage, "--version --help" the version. The row
    // with /no/such/dir shows that a bad directory ahead of --help does not turn the answer into a
    // refusal.
    const Case cases[] = {
        {{"--help"}, USAGE_FIRST_LINE},
        // The first of them answers; what follows is not read.
        {{"--help", "--version"}, USAGE_FIRST_LINE},
        {{"--help", "--no-such-option"}, USAGE_FIRST_LINE},
        {{"-h"}, USAGE_FIRST_LINE},
        {{"-h", "--bogus"}, USAGE_FIRST_LINE},
        {{"-V"}, "diskwrangler 1.01\n"},
        {{"/no/such/dir", "--help"}, USAGE_FIRST_LINE},
        {{"--version"}, "diskwrangler 1.01\n"},
        {{"--version", "--help"}, "diskwrangler 1.01\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{DW_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // The label shows at most two arguments and calls front(), so a row needs at least one
        // argument, and a third would not appear in the trace.
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const PipedRun run = run_piped(argv);
        EXPECT_EQ(run.status, ExitStatus::exited(0)) << run.status << "\n" << run.err;
        // rfind with position 0 can match only at the very start, so this is a "begins with" test.
        EXPECT_EQ(run.out.rfind(c.begins, 0), 0u) << "stdout: " << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "stdout: " << run.out;
    }
    // Compared whole, unlike in the table, so nothing may follow the version line.
    const PipedRun version = run_piped({DW_BINARY, "--version"});
    EXPECT_EQ(version.out, "diskwrangler 1.01\n");
    const PipedRun help = run_piped({DW_BINARY, "--help"});
    for (const char* names :
         {"--help", "-h", "--version", "-V", "--", "DIRECTORY", "DISKWRANGLER_DRIVES"})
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
    // The usage follows mistakes in the form of the command line, not a directory that cannot be
    // used. Short options do not combine, so "-hV" is unknown as a whole, and "--help=all" is not
    // taken for --help. After "--" even "--help" counts as a directory, which makes two of them
    // with "one".
    const Case cases[] = {
        {{"--bogus"}, "diskwrangler: unknown option \"--bogus\"\n", true},
        {{"-x"}, "diskwrangler: unknown option \"-x\"\n", true},
        {{"-hV"}, "diskwrangler: unknown option \"-hV\"\n", true},
        // No escape sequence of an argument reaches the terminal.
        {{"--\x1b[2J"}, "diskwrangler: unknown option \"--?[2J\"\n", true},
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
        options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
        // With standard error captured apart, session.raw() holds only what went to the terminal,
        // so it can be required to be empty.
        options.capture_stderr = true;
        PtySession session(options);
        // Must be there before start(), because the "plain" row needs a file where a directory is
        // expected. The unnamed stream closes at the end of the statement, so the file is complete
        // by then.
        std::ofstream(session.dir() / "plain") << "x";
        ASSERT_TRUE(session.start()) << session.error();
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_USAGE)) << session.dump();
        const std::string err = session.stderr_output();
        EXPECT_EQ(err.substr(0, c.complaint.size()), c.complaint) << err;
        if (c.usage) {
            // The usage has to begin right where the complaint ends, with nothing in between.
            EXPECT_EQ(err.substr(c.complaint.size(), std::string(USAGE_FIRST_LINE).size()),
                      USAGE_FIRST_LINE)
                << err;
        } else {
            // Equality over the whole text also proves that no usage was printed.
            EXPECT_EQ(err, c.complaint);
        }
        EXPECT_EQ(session.raw(), "") << "written to the terminal: " << session.dump();
        EXPECT_EQ(session.restore_problems(), "");
    }
}

// Only a directory named as an argument is refused this way. Merely being started outside every
// drive is allowed: the help tests below show such a start landing at the root of the first drive.
TEST(CommandLine, a_directory_outside_every_mapped_drive_is_refused) {
    const TempDir tree;
    fs::create_directories(tree.path() / "drive");
    fs::create_directories(tree.path() / "elsewhere");
    PtyOptions options;
    options.capture_stderr = true;
    options.env["DISKWRANGLER_DRIVES"] = "C=" + (tree.path() / "drive").string();
    // A sibling of the mapped directory: the two share a parent, which is not enough to lie inside
    // the drive.
    options.argv.push_back((tree.path() / "elsewhere").string());
    PtySession refused(options);
    ASSERT_TRUE(refused.start()) << refused.error();
    EXPECT_EQ(refused.wait_exit(), ExitStatus::exited(STATUS_USAGE)) << refused.dump();
    EXPECT_NE(refused.stderr_output().find("is outside every drive DISKWRANGLER_DRIVES maps"),
              std::string::npos)
        << refused.stderr_output();
    EXPECT_EQ(refused.raw(), "");
}

// The values sit just outside both bounds (0 and 65) or are not plain digits: a sign, a leading
// blank, a trailing letter, a fraction. The empty string is refused too, unlike an empty
// DISKWRANGLER_DRIVES, which the help test below expects to act like an unset one.
TEST(CommandLine, a_job_count_that_is_no_whole_number_from_1_to_64_is_refused_at_start) {
    for (const char* value : {"0", "65", "", "four", "2x", "-3", " 4", "1.5"}) {
        SCOPED_TRACE(std::string("DISKWRANGLER_JOBS='") + value + "'");
        PtyOptions options;
        options.capture_stderr = true;
        options.env["DISKWRANGLER_JOBS"] = std::string(value);
        PtySession refused(options);
        ASSERT_TRUE(refused.start()) << refused.error();
        EXPECT_EQ(refused.wait_exit(), ExitStatus::exited(STATUS_USAGE)) << refused.dump();
        // The value is quoted back unchanged, so the empty one reads DISKWRANGLER_JOBS='' in the
        // message.
        EXPECT_EQ(refused.stderr_output(), std::string("diskwrangler: DISKWRANGLER_JOBS='") +
                                               value + "' is not a whole number from 1 to 64\n");
        EXPECT_EQ(refused.raw(), "") << "written to the terminal: " << refused.dump();
    }
    // The bounds themselves start.
    for (const char* value : {"1", "64"}) {
        PtyOptions options;
        options.env["DISKWRANGLER_JOBS"] = std::string(value);
        PtySession started(options);
        ASSERT_TRUE(started.start()) << started.error();
        // Each key waits for the screen it belongs to; sent earlier, it could reach the program
        // before that screen is up.
        ASSERT_TRUE(started.wait_for_text(-1, "FILE SERVICES")) << value << started.dump();
        started.send_key("Esc");
        ASSERT_TRUE(started.wait_for_text(-1, " EXIT DISKWRANGLER? ")) << started.dump();
        started.send_key("y");
        // Leaving through the exit question gives status 1, so 1 here means a program that started
        // and was quit, as against the 2 of a refusal.
        EXPECT_EQ(started.wait_exit(), ExitStatus::exited(1)) << value << started.dump();
    }
}

// Started in its temporary directory, the program is told to work on PHOTOS:
// the directory step offers C:\ and a SEARCH there lists PHOTOS's files,
// not those of the directory it was started in.
TEST(CommandLine, a_named_directory_is_drive_c_for_the_whole_session) {
    PtyOptions options;
    options.argv.push_back("photos");
    PtySession session(options);
    // The session's directory exists before the program is started, so the tree is laid out first
    // and "photos" can be resolved from there at start.
    fs::create_directories(session.dir() / "photos");
    std::ofstream(session.dir() / "photos" / "beach.jpg") << "12345";
    std::ofstream(session.dir() / "photos" / "cliff.jpg") << "123";
    // A decoy: it would turn up in the search if the program worked in the directory it was
    // started in.
    std::ofstream(session.dir() / "started_here.txt") << "x";
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    // Sends a key and waits for text of the screen it should open. A failed ASSERT leaves only the
    // lambda, so each call is wrapped in ASSERT_NO_FATAL_FAILURE to end the test as well.
    const auto step = [&](const char* key, const char* shown) {
        session.send_key(key);
        ASSERT_TRUE(session.wait_for_text(-1, shown)) << "after " << key << "\n" << session.dump();
    };
    ASSERT_NO_FATAL_FAILURE(step("f", " SEARCH "));
    ASSERT_NO_FATAL_FAILURE(step("s", " SEARCH OPTIONS "));
    // No wait of its own: the F1 step that follows waits for the next screen and so covers this
    // key too. The same goes for "c" below.
    session.send_key("n");  // None Of The Above
    ASSERT_NO_FATAL_FAILURE(step("F1", " PERFORM SEARCH ON "));
    session.send_key("c");
    ASSERT_NO_FATAL_FAILURE(step("F1", "SEARCH operation to be performed on Directory?"));
    // The frame's edge directly before and the blank directly after pin the field to exactly C:\,
    // since a longer path such as C:\photos would also contain "C:\".
    EXPECT_NE(session.row_text(11).find("\u2551C:\\ "), std::string::npos)
        << "the default directory, line 3\n"
        << session.dump();
    ASSERT_NO_FATAL_FAILURE(step("Enter", "Please enter File/Directory name"));
    ASSERT_NO_FATAL_FAILURE(step("Enter", "Continue? Y/N"));
    EXPECT_TRUE(session.wait_for_text(-1, "from C:\\")) << session.dump();
    ASSERT_NO_FATAL_FAILURE(step("y", "[ SEARCH ]"));
    // Waits for the second file and then reads the first file's row without waiting, which relies
    // on row 6 being drawn no later than row 7. Row 8 is where a third result would stand.
    ASSERT_TRUE(session.wait_for_text(7, "C:\\cliff.jpg")) << session.dump();
    EXPECT_NE(session.row_text(6).find("C:\\beach.jpg"), std::string::npos) << session.dump();
    EXPECT_EQ(session.row_text(8).find("started_here"), std::string::npos) << session.dump();
    // Ends the program straight from the result screen, with no need to walk back through the
    // menus.
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_SIGTERM)) << session.dump();
}

}  // namespace

namespace {

TEST(CommandLine, the_short_options_print_what_the_long_ones_print) {
    const TempDir tree;
    // Three states of the mapping: unset, one that works, and one without "=" that is refused. The
    // drive section differs between them, so the short and long forms are compared in each, and
    // all must still exit with 0.
    for (const std::optional<std::string>& mapping :
         {std::optional<std::string>(), std::optional<std::string>("C=" + tree.path().string()),
          std::optional<std::string>("nonsense")}) {
        SCOPED_TRACE(mapping.value_or("(unset)"));
        for (const auto& [brief, full] :
             {std::pair{"-h", "--help"}, std::pair{"-V", "--version"}}) {
            const PipedRun short_run = run_from(tree.path(), {brief}, mapping);
            const PipedRun long_run = run_from(tree.path(), {full}, mapping);
            EXPECT_EQ(short_run.status, ExitStatus::exited(0)) << short_run.err;
            EXPECT_EQ(short_run.out, long_run.out) << brief << " against " << full;
            EXPECT_EQ(short_run.err, long_run.err);
        }
    }
}

TEST(CommandLine, help_ends_with_each_drive_and_its_directory_and_marks_the_start_up_drive) {
    const TempDir temporary;
    // The sections are compared byte for byte, so symbolic links in the temporary path are
    // resolved before the expected texts are built from it.
    const fs::path tree = fs::canonical(temporary.path());
    for (const char* dir : {"work", "c", "d/reports", "e", "elsewhere"})
        fs::create_directories(tree / dir);
    const std::string c = (tree / "c").string(), d = (tree / "d").string(),
                      e = (tree / "e").string();
    // With C: mapped to / the start is the full path below the root with its slashes turned:
    // /tmp/x/work becomes \tmp\x\work. It already begins with a backslash, so the expected text
    // puts it right after "C:".
    std::string work_dos = (tree / "work").string();
    std::replace(work_dos.begin(), work_dos.end(), '/', '\\');
    struct Case {
        std::optional<std::string> mapping;
        std::string from;
        std::vector<std::string> arguments;
        std::string section;
    };
    // Without a mapping C: is the start directory itself, so "../e" named from work gives C: as
    // the tree's e. With a mapping the drives stay fixed and the start is placed within them:
    // d/reports under D: becomes D:\reports. For "E=...;D=..." started elsewhere, D: wins by its
    // letter although E: is written first.
    const Case cases[] = {
        {std::nullopt,
         "work",
         {"--help"},
         "\nDrives now:\n  C:  " + (tree / "work").string() + "  (the start-up drive, in C:\\)\n"},
        {"",
         "work",
         {"--help"},
         "\nDrives now:\n  C:  " + (tree / "work").string() + "  (the start-up drive, in C:\\)\n"},
        // In letter order, whatever the mapping's order; the start in D:'s
        // subdirectory.
        {"E=" + e + ";C=" + c + ";D=" + d,
         "d/reports",
         {"--help"},
         "\nDrives now:\n  C:  " + c + "\n  D:  " + d +
             "  (the start-up drive, in D:\\reports)\n  E:  " + e + "\n"},
        // Started outside every drive: the first letter, at its root.
        {"E=" + e + ";D=" + d,
         "elsewhere",
         {"--help"},
         "\nDrives now:\n  D:  " + d + "  (the start-up drive, in D:\\)\n  E:  " + e + "\n"},
        // A directory named before --help is the start it would make.
        {std::nullopt,
         "work",
         {"../e", "--help"},
         "\nDrives now:\n  C:  " + e + "  (the start-up drive, in C:\\)\n"},
        {"C=" + c + ";D=" + d,
         "work",
         {d + "/reports", "-h"},
         "\nDrives now:\n  C:  " + c + "\n  D:  " + d + "  (the start-up drive, in D:\\reports)\n"},
        {"C=/",
         "work",
         {"--help"},
         "\nDrives now:\n  C:  /  (the start-up drive, in C:" + work_dos + ")\n"},
    };
    // Within this loop c is the case and hides the string c that holds the directory of drive C:.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping.value_or("(unset)") + " from " + c.from);
        const PipedRun run = run_from(tree / c.from, c.arguments, c.mapping);
        EXPECT_EQ(run.status, ExitStatus::exited(0)) << run.err;
        EXPECT_EQ(run.out.rfind(USAGE_FIRST_LINE, 0), 0u) << run.out;
        // The section runs to the end of the output, so equality also proves that nothing is
        // printed after the drives.
        EXPECT_EQ(drive_section(run), c.section);
        EXPECT_EQ(run.err, "");
    }
}

// Help treats a bad mapping as something to report, not as a failure: the reason stands on
// standard output in place of the drive list, standard error stays empty and the status is 0.
TEST(CommandLine, help_with_a_mapping_it_refuses_gives_the_usage_and_says_what_is_wrong) {
    const TempDir tree;
    struct Case {
        std::string mapping;
        std::vector<std::string> arguments;
        std::string wrong;
    };
    // Items are counted from 1 in the complaint. In the last row the mapping itself is good and
    // the directory named before --help is what would stop the start.
    const Case cases[] = {
        {"Q", {"--help"}, "DISKWRANGLER_DRIVES: item 1 \"Q\" has no \"=\""},
        {"C=relative", {"-h"}, "directory \"relative\" is not an absolute path"},
        {"C=/a;C=/b", {"--help"}, "drive C: is mapped twice"},
        {"Z=/tmp", {"--help"}, "names drive Z:, but the drive lists offer only A: to H:"},
        {"C=/", {"/no/such/dir", "--help"}, "directory \"/no/such/dir\": no such directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        const PipedRun run = run_from(tree.path(), c.arguments, c.mapping);
        EXPECT_EQ(run.status, ExitStatus::exited(0)) << run.err;
        EXPECT_EQ(run.out.rfind(USAGE_FIRST_LINE, 0), 0u) << run.out;
        const std::string section = drive_section(run);
        EXPECT_EQ(section.rfind("\nDrives now: none, the program would refuse to start:\n  ", 0),
                  0u)
            << section;
        // The table holds only a telling part of each complaint, hence a search and not a
        // comparison.
        EXPECT_NE(section.find(c.wrong), std::string::npos) << section;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, control_bytes_in_what_help_and_a_refusal_print_show_as_question_marks) {
    const TempDir temporary;
    const fs::path tree = fs::canonical(temporary.path());
    // No ";": it would part the mapping.
    const std::string odd = "esc\x1b[31mred\x07 bell \xc2\x9b c1 caf\xc3\xa9 \xff";
    // One question mark for each byte replaced: the escape and the bell give one each, the
    // two-byte control \xc2\x9b gives two, and \xff, never valid in UTF-8, gives one. The é is a
    // printable character and stays. The blanks after \x07 and \x9b in the string above are
    // needed, as "be" and "c1" would otherwise be read as more hex digits.
    const std::string shown = "esc?[31mred? bell ?? c1 caf\xc3\xa9 ?";
    fs::create_directories(tree / odd);
    const PipedRun help = run_from(tree, {"--help"}, "C=" + (tree / odd).string());
    EXPECT_EQ(help.status, ExitStatus::exited(0));
    EXPECT_EQ(drive_section(help), "\nDrives now:\n  C:  " + (tree / shown).string() +
                                       "  (the start-up drive, in C:\\)\n");
    // Without the tree in front the same name is a relative path, so the mapping is refused and
    // the complaint has to quote it.
    const PipedRun refused_help = run_from(tree, {"--help"}, "C=" + odd);
    EXPECT_NE(drive_section(refused_help).find("\"" + shown + "\" is not an absolute path"),
              std::string::npos)
        << drive_section(refused_help);
    // The same mapping without --help: now the complaint goes to standard error and the status is
    // 2.
    const PipedRun refused = run_from(tree, {}, "C=" + odd);
    EXPECT_EQ(refused.status, ExitStatus::exited(STATUS_USAGE));
    EXPECT_NE(refused.err.find("\"" + shown + "\" is not an absolute path"), std::string::npos)
        << refused.err;
    // The added "x" names a directory that does not exist; the name without it was created above.
    const PipedRun missing = run_from(tree, {odd + "x"}, std::nullopt);
    EXPECT_EQ(missing.err, "diskwrangler: directory \"" + shown + "x\": no such directory\n");
    for (const PipedRun* run : {&help, &refused_help, &refused, &missing}) {
        for (const std::string& text : {run->out, run->err}) {
            // Looks for any one of these raw bytes in both streams of all four runs. The two bytes
            // of é are not among them, so it may pass through.
            EXPECT_EQ(text.find_first_of("\x1b\x07\x9b\xff"), std::string::npos) << text;
        }
    }
}

// As root the program could read anything: the user's own start directory
// that it may enter but not read is tried as the unprivileged user.
TEST(CommandLine,
     a_start_directory_that_cannot_be_read_is_refused_like_one_that_cannot_be_entered) {
    const TempDir temporary;
    const fs::path tree = fs::canonical(temporary.path());
    fs::create_directories(tree / "locked");
    fs::create_directories(tree / "shut");
    ASSERT_TRUE(hand_to_unprivileged(tree.string()));
    // Enter without read for everyone, and write for the owner besides. The directory can be made
    // current but not listed, which sets it apart from "shut", where nothing is allowed.
    ASSERT_EQ(chmod((tree / "locked").c_str(), 0311), 0);
    ASSERT_EQ(chmod((tree / "shut").c_str(), 0), 0);
    const std::string locked = (tree / "locked").string(), shut = (tree / "shut").string();
    // The runs are made inside the callback so that the program has the unprivileged user's rights
    // and the modes set above take effect.
    EXPECT_TRUE(run_unprivileged([&] {
        struct Case {
            fs::path from;
            std::vector<std::string> arguments;
            std::optional<std::string> mapping;
            std::string complaint;
        };
        // "shut" can be neither entered nor read, and the expected complaint is the one about
        // entering. A directory given as an argument is quoted as it was typed, while a start in
        // "locked" is reported with its full path as the working directory.
        const Case cases[] = {
            {tree,
             {"locked"},
             std::nullopt,
             "diskwrangler: directory \"locked\": may not be read\n"},
            {tree,
             {locked},
             "C=" + tree.string(),
             "diskwrangler: directory \"" + locked + "\": may not be read\n"},
            {tree,
             {"shut"},
             std::nullopt,
             "diskwrangler: directory \"shut\": may not be entered\n"},
            // Started there, with and without a mapping that holds it.
            {tree / "locked",
             {},
             std::nullopt,
             "diskwrangler: the working directory \"" + locked + "\": may not be read\n"},
            {tree / "locked",
             {},
             "C=" + tree.string(),
             "diskwrangler: the working directory \"" + locked + "\": may not be read\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.complaint);
            // The shell's cd needs only the right to enter, so it succeeds in "locked" and the
            // complaint comes from the program. No case starts in "shut", where the cd itself
            // would fail.
            const PipedRun run = run_from(c.from, c.arguments, c.mapping);
            EXPECT_EQ(run.status, ExitStatus::exited(STATUS_USAGE)) << run.err;
            EXPECT_EQ(run.err, c.complaint);
            EXPECT_EQ(run.out, "");
        }
        // Started outside every drive it starts at a drive's root, so the
        // directory it was started in is no matter.
        const PipedRun help = run_from(tree / "locked", {"--help"}, "D=" + shut);
        // The drive is listed in the ordinary way although its directory can be neither read nor
        // entered.
        EXPECT_EQ(drive_section(help),
                  "\nDrives now:\n  D:  " + shut + "  (the start-up drive, in D:\\)\n");
    }));
}

}  // namespace
