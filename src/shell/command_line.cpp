/*
 * Turns the arguments into one CommandLine value without printing or exiting, which is left to the
 * caller. Options are settled in the order they stand, while directories are collected and counted
 * after the loop. The usage and version texts are constants handed out by pointer.
 */
#include "shell/command_line.h"

#include <utility>

#ifndef DW_VERSION
#error "DW_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

constexpr const char* USAGE =
    "Usage: diskwrangler [DIRECTORY]\n"
    "       diskwrangler --help | --version\n"
    "Search, copy and delete files from full-screen menus in this terminal.\n"
    "\n"
    "  DIRECTORY  start there instead of the working directory: it is drive C:\n"
    "             (unless DISKWRANGLER_DRIVES maps C:) and where the logs go\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "  --         end the options (for a DIRECTORY that begins with \"-\")\n"
    "\n"
    "DISKWRANGLER_DRIVES='C=/home/ann;D=/media/usb' maps drive letters A to H to\n"
    "directories. The keys, the limits and the logs: man diskwrangler\n";

// Adjacent literals are joined at compile time, so DW_VERSION must itself be a quoted string.
constexpr const char* VERSION = "diskwrangler " DW_VERSION "\n";

CommandLine refused(std::string complaint) {
    CommandLine command;
    command.action = CommandAction::refuse;
    command.complaint = std::move(complaint);
    return command;
}

}  // namespace

CommandLine command_line_parse(const std::vector<std::string>& arguments) {
    CommandLine command;
    std::vector<std::string> directories;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        // A lone "-" is a name, as getopt takes it.
        const bool option = !options_ended && argument.size() > 1 && argument[0] == '-';
        // After "--" everything lands here: "-- -old" names the directory "-old", and a second
        // "--" is a directory too.
        if (!option) {
            directories.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help") {
            // Returning at once skips the directory count, so "a b --help" still gives the help,
            // whereas "--bad --help" is refused at its first argument.
            command.action = CommandAction::help;
            return command;
        } else if (argument == "--version") {
            command.action = CommandAction::version;
            return command;
        } else {
            return refused("unknown option \"" + argument + "\"");
        }
    }
    if (directories.size() > 1) {
        // The first two names are quoted and the rest shortened: a, b and c give: one directory at
        // most, not 3 ("a", "b", ...).
        return refused("one directory at most, not " + std::to_string(directories.size()) + " (\"" +
                       directories[0] + "\", \"" + directories[1] + "\"" +
                       (directories.size() > 2 ? ", ..." : "") + ")");
    }
    // The flag tells an empty argument, which counts as a named directory, from no argument at
    // all.
    if (!directories.empty()) {
        command.directory_named = true;
        command.directory = directories.front();
    }
    return command;
}

const char* command_line_usage() {
    return USAGE;
}

const char* command_line_version() {
    return VERSION;
}
