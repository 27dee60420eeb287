#include "engine/copy_engine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy_progress.h"
#include "engine/file_confirmation.h"
#include "engine/log_file.h"
#include "engine/operation_window.h"
#include "engine/preview.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "platform/base/backend.h"
#include "platform/base/module_state.h"
#include "platform/base/workers.h"
#include "platform/dos/copy_ahead.h"
#include "platform/dos/dos_copy.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "records/operation_params.h"
#include "ui/key_input.h"

namespace {

// A set of numbers that only grows over a run: in order, and the latest few
// not yet merged in. Eight bytes a number, where a set would take forty.
struct NumberSet {
    std::vector<std::uint64_t> sorted;
    std::vector<std::uint64_t> recent;
    bool operator==(const NumberSet&) const = default;
};

// What the run may take of the target's free space without reading it again:
// the last reading less what each file since was charged, at least what it
// takes on disk. Unknown (read again) once below the margin, after a copy
// that failed (a full disk, perhaps by another program) and where the file
// system gives no block size.
struct SpaceBudget {
    bool known = false;
    std::uint64_t left = 0;
    std::uint64_t block = 0;
    std::uint64_t margin = 0;
    bool operator==(const SpaceBudget&) const = default;
};

struct CopyEngineState {
    int insufficient_space = 0;
    // The inodes of the copies this run made in its target directory, never
    // replaced by a later file of the run.
    NumberSet copies_made;
    // The digests of the names the target directory held at the run's start
    // and of those the run gave its copies: a name not among them is free
    // unless another program took it since, which its link then tells. A
    // name that shares a digest is only looked at.
    NumberSet names_taken;
    bool names_known = false;
    SpaceBudget space;
    // The source devices whose files the target's file system would not
    // clone this run (another file system, or one that cannot): not asked again.
    std::vector<std::uint64_t> unclonable_devices;
    // Copy-ahead for this run: whether it was started, the keys read when
    // the run's thread last looked, and the last source directory it kept
    // out of it (the target itself).
    bool ahead_started = false;
    std::uint64_t ahead_keys = 0;
    DirectoryRef not_ahead;
    // Held while offered, so that no other directory can take its place.
    DirectoryRef ahead_directory;
    bool operator==(const CopyEngineState&) const = default;
};
ModuleState<CopyEngineState> state("engine/copy_engine");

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

constexpr int NO_ROOM_TOP = 21, NO_ROOM_LEFT = 22, NO_ROOM_COLUMNS = 33;
constexpr int NO_ROOM_FG = 15, NO_ROOM_BG = 3;
constexpr const char* NO_ROOM_TITLE = " Insufficient Disk Space ";
constexpr const char* NO_ROOM_FOOTER = " Press any key to reselect";
constexpr const char* NO_ROOM_TEXT = "     No Room For Further Copy  ";
// no_room_count after the stop: the stopped file's finish counts it on to 7,
// so a later call shows nothing.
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
    std::string directory = copy_destination_text(operation);
    if (directory.size() > ROOT_LENGTH && directory[2] == '\\') directory += '\\';
    return directory;
}

// The destination directory is resolved from its text once, when the run
// first needs it; every file then goes by its exact name into that directory.
const DirectoryRef& target_directory() {
    if (!run_state.copy_target_directory) copy_target_resolve();
    return run_state.copy_target_directory;
}

constexpr std::uint64_t SPACE_MARGIN = 64ull << 20;
constexpr std::uint64_t SPACE_MARGIN_PER_CENT = 100;

// The space on the file system that will hold the copy, read now; a drive's
// tree may span several on this host, so the target directory decides.
// The space the copies made ahead hold is counted free, as it is for one
// thread, which has not copied those files yet.
void read_space() {
    SpaceBudget& space = state->space;
    const bool ahead = copy_ahead_running();
    const std::uint64_t held = ahead ? copy_ahead_pause() : 0;
    DirectorySpace reading;
    if (target_directory() && dos_directory_space(target_directory(), reading) == DOS_OK) {
        space.left = reading.free + held;
        space.block = reading.block;
        space.margin = std::max(SPACE_MARGIN, reading.total / SPACE_MARGIN_PER_CENT);
        space.known = reading.block != 0;
    } else {
        std::uint64_t bytes = 0;
        space.left = dos_free_space(operation.last_drive_number - 1, bytes) == 0 ? bytes + held : 0;
        space.known = false;
    }
    if (ahead) copy_ahead_resume();
}

// Whether needed bytes fit. A refusal rests on a fresh reading, so a file
// of exactly the free space is copied; one that fits is charged its blocks
// and one more (its records).
bool space_for(std::uint64_t needed) {
    SpaceBudget& space = state->space;
    if (!space.known || needed > space.left) read_space();
    if (needed > space.left) return false;
    const std::uint64_t block = std::max<std::uint64_t>(space.block, 1);
    const std::uint64_t charge = (needed / block + (needed % block != 0) + 1) * block;
    space.left -= std::min(space.left, charge);
    if (space.left < space.margin) space.known = false;
    return true;
}

// Another program may have filled the disk: the next file reads it again.
void space_unknown() {
    state->space.known = false;
}

void no_room_stop() {
    if (run_state.no_room_count >= NO_ROOM_SILENT) return;
    report(NO_ROOM);
    help_line(HELP_LINE_BLANK);
    log_flush();
    key_box({NO_ROOM_TOP, NO_ROOM_LEFT, NO_ROOM_COLUMNS, NO_ROOM_FG, NO_ROOM_BG, NO_ROOM_TITLE,
             NO_ROOM_FOOTER, NO_ROOM_TEXT});
    run_window_close();
    run_state.no_room_count = NO_ROOM_SHOWN;
    run_state.run_aborted = 1;
}

constexpr std::size_t RECENT_NUMBERS = 512;

bool set_holds(const NumberSet& set, std::uint64_t number) {
    return std::binary_search(set.sorted.begin(), set.sorted.end(), number) ||
           std::find(set.recent.begin(), set.recent.end(), number) != set.recent.end();
}

void set_add(NumberSet& set, std::uint64_t number) {
    set.recent.push_back(number);
    if (set.recent.size() < RECENT_NUMBERS) return;
    std::sort(set.recent.begin(), set.recent.end());
    const auto middle = static_cast<std::ptrdiff_t>(set.sorted.size());
    set.sorted.insert(set.sorted.end(), set.recent.begin(), set.recent.end());
    std::inplace_merge(set.sorted.begin(), set.sorted.begin() + middle, set.sorted.end());
    set.recent.clear();
}

bool made_by_this_run(const CopyDestination& there) {
    return there.exists && set_holds(state->copies_made, there.inode);
}

std::uint64_t name_digest(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

// The target's names, read once as the run starts; where they cannot be
// read every name is looked at.
void read_names_taken() {
    state->names_taken = NumberSet{};
    state->names_known =
        dos_directory_names(run_state.copy_target_directory, [](std::string_view name) {
            set_add(state->names_taken, name_digest(name));
        }) == DOS_OK;
}

bool name_may_be_taken(const std::string& name) {
    return !state->names_known || set_holds(state->names_taken, name_digest(name));
}

// Closes the source however the copy ends.
struct SourceHandle {
    int handle = 0;
    ~SourceHandle() {
        if (handle != 0) dos_close_quietly(handle);
    }
};

// How far a copy could be made ready, and what stood in the way: each has
// its own outcome, given only once the tests before it have passed.
enum class Readiness { ready, not_opened, not_created, refused };

// A copy made ready: the source open with its date and time, the temporary
// made. Whatever is not finished is discarded with it. taken: its name was
// taken by another program after the run found it free.
struct CopyInHand {
    SourceHandle source;
    FileTime time;
    PendingCopy copy;
    std::optional<Readiness> readiness;
    bool looked = false;  // the name was not known free: it was looked at first
    bool taken = false;
};

// The destination is looked at before anything is made, unless the run
// knows the name is free: a link (it could point anywhere), the source itself
// or a copy this run made is no place for a copy, and the name keeps what it
// holds.
Readiness destination_ready(CopyInHand& hand, bool look) {
    CopyDestination there;
    there.name = run_state.current_name;
    if (look && dos_copy_destination(target_directory(), run_state.current_name, there) != 0) {
        return Readiness::not_created;
    }
    if (there.is_link || there.is_source || made_by_this_run(there)) return Readiness::refused;
    if (there.exists && (!there.is_regular || there.read_only)) return Readiness::not_created;
    if (hand.copy.begin(hand.source.handle, target_directory(), there) != 0) {
        return Readiness::not_created;
    }
    return Readiness::ready;
}

Readiness make_ready(CopyInHand& hand) {
    // The open's own look at the source gives its date and time. Another
    // file put under the found one's name while the run waited is no source.
    bool another = false;
    if (dos_open_entry(run_state.current_entry, ACCESS_READ, hand.source.handle, &hand.time,
                       &another) != 0) {
        return another ? Readiness::refused : Readiness::not_opened;
    }
    hand.looked = name_may_be_taken(run_state.current_name);
    return destination_ready(hand, hand.looked);
}

Readiness readiness_of(CopyInHand& hand) {
    if (!hand.readiness) hand.readiness = make_ready(hand);
    return *hand.readiness;
}

// The copy takes its name only when whole, dated and closed; false, and
// nothing left, when any of it fails.
bool name_the_copy(CopyInHand& hand) {
    if (!hand.copy.finish(run_state.current_name, hand.time)) {
        hand.taken = hand.copy.name_was_taken();
        return false;
    }
    set_add(state->copies_made, hand.copy.inode());
    if (!hand.looked) set_add(state->names_taken, name_digest(run_state.current_name));
    return true;
}

// The device the source was found on; 0 stands for one not known.
std::uint64_t source_device() {
    const std::optional<EntryIdentity>& identity = run_state.current_entry.identity;
    return identity ? identity->device : 0;
}

bool clone_may_work() {
    return std::find(state->unclonable_devices.begin(), state->unclonable_devices.end(),
                     source_device()) == state->unclonable_devices.end();
}

// A clone in place of the free-space test and the data: none (nullopt) when
// the file system cannot make one, else whether the copy is sound.
std::optional<bool> clone_first(CopyInHand& hand) {
    // The run's first file resolves the target, which starts the run's record.
    if (!target_directory() || !clone_may_work() || readiness_of(hand) != Readiness::ready) {
        return std::nullopt;
    }
    switch (hand.copy.clone()) {
        case CloneOutcome::cloned:
            return name_the_copy(hand);
        case CloneOutcome::failed:
            hand.copy.discard();
            return false;
        case CloneOutcome::unsupported:
            state->unclonable_devices.push_back(source_device());
            return std::nullopt;
        case CloneOutcome::declined:
            return std::nullopt;
    }
    return std::nullopt;
}

// The copy of the data, where no clone was made; false when it is not a
// sound copy: a write failed, the source could not be read to its end, its
// date and time could not be set on the copy, the copy could not be closed or
// named, or the destination was refused.
bool copy_contents(CopyInHand& hand) {
    switch (readiness_of(hand)) {
        case Readiness::not_opened:
            terminate_program(TERMINATE_NOT_OPENED);
        case Readiness::not_created:
            terminate_program(TERMINATE_NOT_CREATED);
        case Readiness::refused:
            return false;
        case Readiness::ready:
            break;
    }
    // The 8192-byte read and write loop's outcome, copied in the kernel.
    CopyProgress progress(hand.copy.source_size());
    const bool filled = hand.copy.fill(&progress);
    progress.footer_clear();
    if (progress.user_stopped()) {
        // Nothing of the copy is left behind the termination box.
        hand.copy.abandon();
        copy_engine_run_end();
        run_state.user_break = 1;
        terminate_program(TERMINATE_USER_BREAK);
    }
    return filled && name_the_copy(hand);
}

// A name another program took after the run found it free: the copy is made
// again as one that replaces a file, the name looked at first and its
// refusals given. Once: a name that comes and goes is a copy error.
bool copy_over_taken(CopyInHand& hand, bool cloned) {
    hand.taken = false;
    hand.copy.discard();
    if (dos_rewind(hand.source.handle) != DOS_OK) return false;
    hand.readiness = destination_ready(hand, true);
    const std::optional<bool> clone = cloned ? clone_first(hand) : std::nullopt;
    const bool copied = clone ? *clone : copy_contents(hand);
    return copied && !hand.taken;
}

int report_copy(bool copied);
int finish();

int refuse_for_space() {
    report(NO_SPACE);
    ++run_state.space_refusals;
    ++run_state.no_room_count;
    ++run_state.op_line;
    run_state.refused = 1;
    return finish();
}

// The copy of the data by the run's thread, once its space was granted.
int copy_by_hand(CopyInHand& hand) {
    // Two drive letters, a link or the tree being copied can make the
    // destination the source itself: it is refused untouched.
    bool copied = copy_contents(hand);
    if (hand.taken) copied = copy_over_taken(hand, false);
    if (!copied) space_unknown();
    report_copy(copied);
    return finish();
}

// A copy made ahead, dropped unless the run takes it.
struct PreparedHold {
    PreparedCopy copy;
    bool held = false;
    PreparedHold() = default;
    PreparedHold(const PreparedHold&) = delete;
    PreparedHold& operator=(const PreparedHold&) = delete;
    ~PreparedHold() {
        if (held) copy_ahead_drop(copy);
    }
};

bool has_wild_card(const std::string& pattern) {
    return pattern.find_first_of("*?") != std::string::npos;
}

// Workers copy ahead only where the run asks nothing per file, and takes
// every file of a directory the pattern names or the files the preview's
// marks name: a filter on attributes or dates would have them copy what the
// run then passes by.
bool ahead_wanted() {
    return worker_jobs() > 1 && !run_state.confirm_each &&
           (operation.preview || (operation.attribute_mask == 0 && !operation.time.time_filter_on));
}

std::string run_pattern() {
    return operation.file_pattern_typed.empty() ? operation.file_pattern
                                                : operation.file_pattern_typed;
}

// Keeps the workers on the directory the run is in; what was prepared
// before a key was read is never made visible after it.
void follow_the_run() {
    if (!state->ahead_started) {
        state->ahead_started = true;
        state->ahead_keys = keys_read();
        const bool one_name = !operation.preview && !has_wild_card(run_pattern());
        if (one_name || !copy_ahead_start(target_directory())) return;
    }
    if (!copy_ahead_running()) return;
    if (keys_read() != state->ahead_keys) {
        state->ahead_keys = keys_read();
        copy_ahead_drop_all();
    }
    const DirectoryRef& directory = run_state.current_entry.directory;
    if (!directory || directory == state->not_ahead) return;
    if (directory == state->ahead_directory && copy_ahead_offered(directory)) return;
    // The run's own copies land in the target: it is read only as the walk reaches it.
    if (dos_same_directory(directory, target_directory())) {
        state->not_ahead = directory;
        return;
    }
    state->ahead_directory = directory;
    if (operation.preview) {
        copy_ahead_offer_names(directory, preview_names_ahead());
    } else {
        copy_ahead_offer(directory, run_pattern(), run_state.current_name);
    }
}

// The file through the copy a worker made of it, with the outcome the
// run's thread would have given it: none when there is no such copy, or
// when the file must go the way of one thread from its start.
std::optional<int> copy_prepared(CopyInHand& hand) {
    if (!ahead_wanted() || !target_directory()) return std::nullopt;
    follow_the_run();
    const EntryPlace& entry = run_state.current_entry;
    if (!copy_ahead_running() || entry.is_link || !entry.identity) return std::nullopt;
    PreparedHold prepared;
    if (!copy_ahead_take(entry.directory, run_state.current_name, *entry.identity, prepared.copy)) {
        return std::nullopt;
    }
    prepared.held = true;
    if (prepared.copy.clone_unsupported && clone_may_work()) {
        state->unclonable_devices.push_back(source_device());
    }
    const std::string& name = run_state.current_name;
    const bool looked = name_may_be_taken(name);
    if (looked && !copy_ahead_name_free(target_directory(), name)) return std::nullopt;
    // A clone takes no room; one the run would not have tried counts as a copy.
    const bool cloned = prepared.copy.cloned && clone_may_work();
    if (!cloned) {
        const auto needed = static_cast<std::uint64_t>(
            std::min(run_state.current_size, run_state.current_allocated));
        state->insufficient_space = !space_for(needed);
        if (state->insufficient_space) return refuse_for_space();
    }
    prepared.held = false;
    bool taken = false;
    if (copy_ahead_name(prepared.copy, target_directory(), name, taken)) {
        set_add(state->copies_made, prepared.copy.made_inode);
        if (!looked) set_add(state->names_taken, name_digest(name));
        report_copy(true);
        return finish();
    }
    // Charged for its space already: the copy goes on as one thread's would.
    if (!cloned) return copy_by_hand(hand);
    return std::nullopt;
}

const AttributeRefusal* attribute_refusal() {
    int attribute = 0;
    dos_entry_attributes(run_state.current_entry, attribute);
    for (const AttributeRefusal& refusal : ATTRIBUTE_REFUSALS) {
        if (refusal.attribute == attribute) return &refusal;
    }
    return nullptr;
}

int report_copy(bool copied) {
    run_window_goto(run_state.op_line);
    report(copied ? COPIED : COPY_ERROR);
    ++run_state.op_line;
    return 1;
}

int finish() {
    if (run_state.no_room_count <= NO_ROOM_LIMIT) return 1;
    ++run_state.no_room_count;
    return -1;
}

}  // namespace

int insufficient_space() {
    return state->insufficient_space;
}

void set_insufficient_space(int flag) {
    state->insufficient_space = flag;
}

void copy_engine_reset() {
    if (copy_ahead_running()) copy_ahead_stop();
    state.reset();
}

void copy_engine_run_end() {
    if (copy_ahead_running()) copy_ahead_stop();
}

int copy_target_resolve() {
    // A run's target is resolved once, at its start: a new run made nothing yet.
    if (copy_ahead_running()) copy_ahead_stop();
    state->ahead_started = false;
    state->not_ahead.reset();
    state->ahead_directory.reset();
    state->copies_made = NumberSet{};
    state->space = SpaceBudget{};
    state->unclonable_devices.clear();
    // The directory the step chose and held, when there is one: not its text again.
    int error = DOS_OK;
    if (operation.target_chosen.held) {
        run_state.copy_target_directory = operation.target_chosen.held;
    } else {
        error = dos_open_directory(destination_directory(), run_state.copy_target_directory);
    }
    read_names_taken();
    return error;
}

const char* copy_refusal_text(int attribute) {
    for (const AttributeRefusal& refusal : ATTRIBUTE_REFUSALS) {
        if (refusal.attribute == attribute) return refusal.window;
    }
    return nullptr;
}

int copy_file() {
    state->insufficient_space = 0;
    run_state.copy_target_path = destination_directory() + run_state.current_name;
    remember_last_line(screen_text(run_state.copy_target_path));
    run_window_goto(run_state.op_line);

    if (run_state.space_refusals >= NO_ROOM_LIMIT || run_state.no_room_count >= NO_ROOM_LIMIT) {
        no_room_stop();
        return finish();
    }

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

    // A file the attributes let through is cloned first where the file
    // system can: a clone takes no room, so it is never refused for space.
    // Otherwise the tests go in their order, as if no clone had been tried.
    const AttributeRefusal* refusal = attribute_refusal();
    CopyInHand hand;
    if (!refusal) {
        if (const std::optional<int> done = copy_prepared(hand)) return *done;
        if (std::optional<bool> cloned = clone_first(hand)) {
            if (hand.taken) cloned = copy_over_taken(hand, true);
            if (!*cloned) space_unknown();
            report_copy(*cloned);
            return finish();
        }
    }

    // A replaced file's space is freed only once its copy has taken the name.
    // A sparse file's copy takes only what its data takes.
    const auto needed =
        static_cast<std::uint64_t>(std::min(run_state.current_size, run_state.current_allocated));
    state->insufficient_space = !space_for(needed);
    if (state->insufficient_space) return refuse_for_space();

    if (refusal) {
        show(refusal->window);
        log_record(refusal->log);
        ++run_state.op_line;
        run_state.refused = 1;
        return finish();
    }

    return copy_by_hand(hand);
}
