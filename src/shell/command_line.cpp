/*
 * Reads the arguments once into a CommandLine record and builds the texts that answer it.
 * command_line_parse stops at the first help, version or unknown option, and it judges the number
 * of directories only after the last argument. command_line_drives writes the drive list that
 * follows the usage text, and it sends host names and errors through command_line_printable before
 * they join the text. Nothing here prints or keeps state between calls, so the caller chooses the
 * stream and the exit status.
 */
#include "shell/command_line.h"

#include <cstdint>
#include <utility>

#include "platform/dos/dos_drive.h"

#ifndef DW_VERSION
#error "DW_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

constexpr const char* USAGE =
    "Usage: diskwrangler [DIRECTORY]\n"
    "       diskwrangler -h | --help | -V | --version\n"
    "Search, copy and delete files from full-screen menus in this terminal.\n"
    "\n"
    "  DIRECTORY      start there instead of the working directory: it is drive C:\n"
    "                 (unless DISKWRANGLER_DRIVES maps C:) and where the logs go\n"
    "  -h, --help     print this help and the drives as they are now, and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end the options (for a DIRECTORY that begins with \"-\")\n"
    "\n"
    "DISKWRANGLER_DRIVES='C=/home/ann;D=/media/usb' maps drive letters A to H to\n"
    "directories. The keys, the limits and the logs: man diskwrangler\n";

// The three pieces join as adjacent string literals, so DW_VERSION must be defined as a quoted
// string; a bare number would not compile.
constexpr const char* VERSION = "diskwrangler " DW_VERSION "\n";

// The options that answer where they stand, each by its long and short name.
struct Answer {
    const char* long_name;
    const char* short_name;
    CommandAction action;
};
constexpr Answer ANSWERS[] = {
    {"--help", "-h", CommandAction::help},
    {"--version", "-V", CommandAction::version},
};

// Bytes a UTF-8 sequence that begins with this byte takes; 0 for a byte no
// sequence begins with.
int sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could begin only overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    // F5 and above would encode values past U+10FFFF. Continuation bytes, 80 to BF, also fall
    // through to 0.
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Starts from a fresh record, so a directory read before the bad argument is not carried into the
// refusal.
CommandLine command_line_refusal(std::string complaint) {
    CommandLine command;
    command.action = CommandAction::refuse;
    command.complaint = std::move(complaint);
    return command;
}

const Answer* answer_named(const std::string& argument) {
    for (const Answer& answer : ANSWERS) {
        if (argument == answer.long_name || argument == answer.short_name) return &answer;
    }
    return nullptr;
}

}  // namespace

CommandLine command_line_parse(const std::vector<std::string>& arguments) {
    CommandLine command;
    std::vector<std::string> directories;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        // A lone "-" is a name, as getopt takes it.
        const bool option = !options_ended && argument.size() > 1 && argument[0] == '-';
        if (!option) {
            directories.push_back(argument);
        } else if (argument == "--") {
            // From here every argument is a directory, even "-h" or a second "--".
            options_ended = true;
        } else if (const Answer* answer = answer_named(argument)) {
            command.action = answer->action;
            // --help tells of the drives as a start in a directory named
            // before it would make them.
            if (directories.size() == 1) {
                // With two directories before --help neither is handed on, and the surplus is not
                // refused, because the answer returns before the count is checked.
                command.directory_named = true;
                command.directory = directories.front();
            }
            return command;
        } else {
            return command_line_refusal("unknown option \"" + argument + "\"");
        }
    }
    if (directories.size() > 1) {
        return command_line_refusal("one directory at most, not " +
                                    std::to_string(directories.size()) + " (\"" + directories[0] +
                                    "\", \"" + directories[1] + "\"" +
                                    (directories.size() > 2 ? ", ..." : "") + ")");
    }
    if (!directories.empty()) {
        // The flag is needed beside the text: an empty argument counts as a directory, and its
        // empty name alone would look like none given.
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

std::string command_line_printable(std::string_view text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
        const int length = sequence_length(byte(i));
        // The length is checked before any continuation byte is read, which keeps byte(i + k)
        // inside the text. E2 82 at the very end lacks its third byte, so each of the two bytes
        // becomes its own "?".
        bool whole = length > 0 && i + length <= text.size();
        for (int k = 1; whole && k < length; ++k)
            whole = (byte(i + k) & 0xC0) == 0x80;
        // Overlong and surrogate forms are bad bytes; so are C1 controls.
        if (whole && length == 3) {
            // E0 followed by less than A0 would encode a value below U+0800, and ED followed by A0
            // or more a surrogate, U+D800 to U+DFFF.
            whole = !(byte(i) == 0xE0 && byte(i + 1) < 0xA0) &&
                    !(byte(i) == 0xED && byte(i + 1) >= 0xA0);
        }
        if (whole && length == 4) {
            // F0 followed by less than 90 would encode a value below U+10000, and F4 followed by
            // 90 or more one past U+10FFFF.
            whole = !(byte(i) == 0xF0 && byte(i + 1) < 0x90) &&
                    !(byte(i) == 0xF4 && byte(i + 1) >= 0x90);
        }
        const bool control = length == 1 ? byte(i) < 0x20 || byte(i) == 0x7F
                                         : length == 2 && byte(i) == 0xC2 && byte(i + 1) < 0xA0;
        if (!whole || control) {
            shown += '?';
            // Only one byte is skipped, so a good character right after a broken lead byte is
            // still shown. A C1 control such as C2 9B gives two "?", since 9B alone begins no
            // sequence.
            ++i;
            continue;
        }
        shown.append(text.substr(i, length));
        i += length;
    }
    return shown;
}

std::string command_line_drives(int configured, const std::string& error) {
    std::string section = "\nDrives now";
    if (configured != 0) {
        return section + ": none, the program would refuse to start:\n  " +
               command_line_printable(error) + "\n";
    }
    section += ":\n";
    const int start = dos_current_drive();
    for (int drive = 0; drive < LAST_DRIVE_LETTER - 'A' + 1; ++drive) {
        const std::string host = dos_drive_host_directory(drive);
        // Letters without a host directory are left out of the list.
        if (host.empty()) continue;
        section += "  " + std::string(1, static_cast<char>('A' + drive)) + ":  " +
                   command_line_printable(host);
        if (drive == start) {
            section += "  (the start-up drive, in " +
                       command_line_printable(dos_drive_directory(drive)) + ")";
        }
        section += "\n";
    }
    return section;
}
