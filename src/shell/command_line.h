#pragma once
// The command line: diskwrangler [-h | --help | -V | --version | [--] [DIRECTORY]].
// Read before anything else, so that no answer to it needs the terminal.

#include <string>
#include <string_view>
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

// From the arguments after the program's name. --help and --version (-h, -V)
// answer where they stand, as getopt's programs do, with the directory named
// before them, if any; an unknown option refuses there; a second directory
// refuses once every argument is read.
CommandLine command_line_parse(const std::vector<std::string>& arguments);

// What --help prints, and what follows a refusal.
const char* command_line_usage();
// "diskwrangler 1.01" and a line end.
const char* command_line_version();

// The text with every control character and bad byte shown as "?", so that
// no name or mapping sends the terminal an escape sequence.
std::string command_line_printable(std::string_view text);
// What --help ends with: the drive letters as the drive configuration just
// made them (configured 0), each with its host directory and the start-up
// drive marked; or, when it refused (configured -1), what is wrong.
std::string command_line_drives(int configured, const std::string& error);
