#include "engine/copy_engine.h"

#include <array>
#include <cstdint>
#include <string>

#include "engine/log_file.h"
#include "engine/operation_params.h"
#include "engine/operation_window.h"
#include "errors/termination.h"
#include "platform/ascii.h"
#include "platform/dos_drive.h"
#include "platform/dos_entry.h"
#include "platform/dos_errors.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "services/messages.h"
#include "ui/key_input.h"

int insufficient_space = 0;

namespace {

constexpr int ROOT_LENGTH = 3;

struct AttributeRefusal {
    int attribute;
    const char* window;
    const char* log;
};
constexpr AttributeRefusal ATTRIBUTE_REFUSALS[] = {
    {2, "File marked Hidden, cannot be copied.", "\nFile marked Hidden, cannot be copied.\n"},
    {3, "File marked Hidden, and Read-Only, cannot be copied.",
     "\nFile marked Hidden, and Read-Only, cannot be copied.\n"},
    {4, "File marked System, cannot be copied.", "\nFile marked System, cannot be copied.\n"},
    {5, "File marked System, and Read-Only, cannot be copied.",
     "\nFile marked System, and Read-Only, cannot be copied.\n"},
    {6, "File marked System, and Hidden, cannot be copied.",
     "\nFile marked System, and Hidden, cannot be copied.\n"},
    {7, "File marked System, Hidden, and Read-Only, cannot be copied.",
     "\nFile marked System, Hidden, and Read-Only, cannot be copied.\n"},
};

struct Outcome {
    const char* window;
    const char* log;
};
constexpr Outcome TERMINATED = {"OPERATION TERMINATED", "\nOPERATION TERMINATED"};
constexpr Outcome OMITTED = {"FILE NOT COPIED", "\nFILE OMITTED\n\n"};
constexpr Outcome NO_SPACE = {"Insufficient Disk Space, File not copied!",
                              "\nInsufficient Disk Space, File not copied!\n\n"};
constexpr Outcome COPIED = {"copied to:", "\ncopied to:\n"};
constexpr Outcome COPY_ERROR = {"Copy error!, file not copied to:",
                                "Copy error!, file not copied to:\n"};
constexpr Outcome NO_ROOM = {"    No Room For Further Copy", "\nNo Room For Further Copy!\n"};

constexpr int CONFIRM_TOP = 21, CONFIRM_LEFT = 23, CONFIRM_COLUMNS = 32;
constexpr int CONFIRM_FG = 7, CONFIRM_BG = 1;
constexpr const char* CONFIRM_COPY_TITLE = " COPY THE ABOVE FILE? ";
constexpr const char* CONFIRM_DELETE_TITLE = " DELETE THE ABOVE FILE? ";
constexpr const char* CONFIRM_FOOTER = " Any other key to abort";
constexpr const char* CONFIRM_TEXT = " PRESS Y to continue, N to omit ";

constexpr int NO_ROOM_TOP = 21, NO_ROOM_LEFT = 22, NO_ROOM_COLUMNS = 33;
constexpr int NO_ROOM_FG = 15, NO_ROOM_BG = 3;
constexpr const char* NO_ROOM_TITLE = " Insufficient Disk Space ";
constexpr const char* NO_ROOM_FOOTER = " Press any key to reselect";
constexpr const char* NO_ROOM_TEXT = "     No Room For Further Copy  ";
// no_room_count after the stop: step 12 counts it on to 7, and a later call
// shows nothing.
constexpr int NO_ROOM_SHOWN = 6;
constexpr int NO_ROOM_SILENT = 7;

void show(const char* text) {
    run_window_show(run_state.op_line, text);
}

void report(const Outcome& outcome) {
    show(outcome.window);
    log_record(outcome.log);
}

// OPERATION TERMINATED and FILE OMITTED are written without counting.
void report_uncounted(const Outcome& outcome) {
    show(outcome.window);
    log_write(outcome.log);
}

std::string destination_directory() {
    std::string directory = operation.target_dir_missing == -1   ? operation.default_dir
                            : operation.target_dir_exact.empty() ? operation.target_dir
                                                                 : operation.target_dir_exact;
    if (directory.size() > ROOT_LENGTH && directory[2] == '\\') directory += '\\';
    return directory;
}

// The destination directory is resolved from its text once, when the run
// first needs it; every file then goes by its exact name into that directory.
const DirectoryRef& target_directory() {
    if (!run_state.copy_target_directory) copy_target_resolve();
    return run_state.copy_target_directory;
}

EntryPlace target_place() {
    return EntryPlace{target_directory(), run_state.current_name, false};
}

// The space on the file system that will hold the copy; a drive's tree may
// span several on this host, so the target directory decides.
std::uint64_t free_space_for_target() {
    std::uint64_t bytes = 0;
    if (dos_directory_free_space(target_directory(), bytes) == 0) return bytes;
    if (dos_free_space(operation.last_drive_number - 1, bytes) == 0) return bytes;
    return 0;
}

// The size of a file the copy will replace, which counts as free space.
std::uint64_t replaced_size() {
    EntryStatus there;
    if (dos_entry_status(target_place(), there) != 0 || !there.is_regular) return 0;
    return there.size;
}

void no_room_stop() {
    if (run_state.no_room_count >= NO_ROOM_SILENT) return;
    report(NO_ROOM);
    help_line(HELP_LINE_BLANK);
    Window* box = window_open(NO_ROOM_TOP, NO_ROOM_LEFT, 1, NO_ROOM_COLUMNS, NO_ROOM_FG, NO_ROOM_BG,
                              2, NO_ROOM_FG, NO_ROOM_BG, NO_ROOM_TITLE, NO_ROOM_FG, NO_ROOM_BG,
                              NO_ROOM_FOOTER, NO_ROOM_FG, NO_ROOM_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    window_puts(box, NO_ROOM_TEXT);
    log_flush();
    read_key(0);
    window_close(box);
    run_window_close();
    run_state.no_room_count = NO_ROOM_SHOWN;
    run_state.run_aborted = 1;
}

// The copy itself; false when it is not a sound copy: a write failed, the
// source could not be read to its end, its date and time could not be set on
// the copy, the copy could not be closed, or the destination is the source
// itself or a link (never written through: it could point anywhere).
bool copy_contents() {
    int source = 0;
    FileTime time;
    // The open's own look at the source gives its date and time.
    if (dos_open_entry(run_state.current_entry, ACCESS_READ, source, &time) != 0) {
        terminate_program(TERMINATE_NOT_OPENED);
    }
    int target = 0;
    bool target_is_link = false;
    const int created =
        dos_create_entry(target_directory(), run_state.current_name, target, &target_is_link);
    if (target_is_link || created == DOS_SHARING_VIOLATION) {
        dos_close(source);
        return false;
    }
    if (created != 0) {
        dos_close(source);
        terminate_program(TERMINATE_NOT_CREATED);
    }
    // The 8192-byte read and write loop's outcome, copied in the kernel.
    bool sound = dos_copy_rest(source, target);
    if (dos_set_file_time(target, time) != 0) sound = false;
    if (dos_close(target) != 0) sound = false;
    dos_close(source);
    return sound;
}

int finish() {
    if (run_state.no_room_count <= NO_ROOM_LIMIT) return 1;
    ++run_state.no_room_count;
    return -1;
}

}  // namespace

int copy_target_resolve() {
    return dos_open_directory(destination_directory(), run_state.copy_target_directory);
}

const char* copy_refusal_text(int attribute) {
    for (const AttributeRefusal& refusal : ATTRIBUTE_REFUSALS) {
        if (refusal.attribute == attribute) return refusal.window;
    }
    return nullptr;
}

int confirm_file() {
    const char* title = operation.kind == KIND_COPY ? CONFIRM_COPY_TITLE : CONFIRM_DELETE_TITLE;
    Window* box = window_open(CONFIRM_TOP, CONFIRM_LEFT, 1, CONFIRM_COLUMNS, CONFIRM_FG, CONFIRM_BG,
                              2, CONFIRM_FG, CONFIRM_BG, title, CONFIRM_FG, CONFIRM_BG,
                              CONFIRM_FOOTER, CONFIRM_FG, CONFIRM_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    window_puts(box, CONFIRM_TEXT);
    log_flush();
    KeyCode key = read_key(0);
    window_close(box);
    key = static_cast<KeyCode>(ascii_lower(static_cast<int>(key)));
    if (key == 'y') return 1;
    run_state.user_declined = 1;
    return key == 'n' ? 0 : -1;
}

int copy_file() {
    insufficient_space = 0;
    run_state.copy_target_path = destination_directory() + run_state.current_name;
    remember_last_line(screen_text(run_state.copy_target_path));
    run_window_goto(run_state.op_line);

    if (run_state.space_refusals >= NO_ROOM_LIMIT || run_state.no_room_count >= NO_ROOM_LIMIT) {
        no_room_stop();
        return finish();
    }

    // An existing destination is replaced: its space counts as free. It can
    // only change the answer when the file does not fit without it.
    const auto size = static_cast<std::uint64_t>(run_state.current_size);
    const std::uint64_t free_bytes = free_space_for_target();
    insufficient_space = size > free_bytes && size > free_bytes + replaced_size();

    if (run_state.confirm_each) {
        run_state.user_declined = 0;
        const int answer = confirm_file();
        if (run_state.op_line > RUN_WINDOW_LAST_LINE ||
            (run_state.op_line == RUN_WINDOW_LAST_LINE && answer == -1)) {
            run_window_clear();
            run_state.op_line = 0;
        }
        run_window_goto(run_state.op_line);
        if (answer == -1) {
            report_uncounted(TERMINATED);
            log_close();
            return -1;
        }
        if (answer == 0) {
            report_uncounted(OMITTED);
            ++run_state.op_line;
            return 1;
        }
    }

    if (insufficient_space) {
        report(NO_SPACE);
        ++run_state.space_refusals;
        ++run_state.no_room_count;
        ++run_state.op_line;
        run_state.refused = 1;
        return finish();
    }

    int attribute = 0;
    dos_entry_attributes(run_state.current_entry, attribute);
    for (const AttributeRefusal& refusal : ATTRIBUTE_REFUSALS) {
        if (refusal.attribute != attribute) continue;
        show(refusal.window);
        log_record(refusal.log);
        ++run_state.op_line;
        run_state.refused = 1;
        return finish();
    }

    // Two drive letters, a link or the tree being copied can make the
    // destination the source itself: the create refuses it untouched.
    const bool copied = copy_contents();
    run_window_goto(run_state.op_line);
    report(copied ? COPIED : COPY_ERROR);
    ++run_state.op_line;
    return finish();
}
