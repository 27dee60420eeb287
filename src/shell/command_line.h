#pragma once
// The command line: diskwrangler [--help | --version | [--] [DIRECTORY]].
// Read before anything else, so that no answer to it needs the terminal.

#include <string>
#include <vector>

enum class CommandAction { run, help, version, refuse };

struct CommandLine {
    CommandAction action = CommandAction::run;
    bool directory_named = false;
    std::string directory;
    std::string complaint;  // what is wrong, when refused
};

// The exit status of a refused command line or drive mapping.
inline constexpr int EXIT_USAGE = 2;

// From the arguments after the program's name. --help and --version answer
// where they stand, as getopt's programs do; an unknown option refuses there;
// a second directory refuses once every argument is read.
CommandLine command_line_parse(const std::vector<std::string>& arguments);

// What --help prints, and what follows a refusal.
const char* command_line_usage();
// "diskwrangler 1.01" and a line end.
const char* command_line_version();
