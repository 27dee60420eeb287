#pragma once
// What the file engine's tests share: a real temporary tree under drive
// letters, a keyboard that answers only when the program waits for a key (so
// the per-file step's keyboard poll does not eat the answers), the run's log
// read back byte for byte, and small tmpfs mounts for full disks.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/copy_engine.h"
#include "engine/file_step.h"
#include "engine/log_file.h"
#include "engine/operation_window.h"
#include "engine/search_listing.h"
#include "engine/walker.h"
#include "platform/base/backend.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_file.h"
#include "platform/terminal/virtual_backend.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "support/relay_backend.h"
#include "support/temp_tree.h"
#include "support/virtual_session.h"

namespace engine_test {

namespace fs = std::filesystem;

// Keys a user gives when asked: an answer becomes available only once the
// program waits for a key; a key typed ahead is waiting as soon as every key
// before it has been taken, and the discards drop those at the front.
class AnswerKeyboard final : public Backend {
  public:
    void changed() override {}
    void flush() override {}
    bool key_waiting() override { return !keys_.empty() && (keys_.front().ahead || released_); }
    BiosKey take_key() override {
        if (keys_.empty()) throw KeyScriptExhausted{};
        const BiosKey key = keys_.front().key;
        keys_.pop_front();
        released_ = false;
        return key;
    }
    // Only keys already typed: those typed ahead at the front, and an answer
    // the program has waited for.
    bool take_escape() override {
        for (auto at = keys_.begin(); at != keys_.end(); ++at) {
            if (!at->ahead && !(at == keys_.begin() && released_)) return false;
            if (!is_escape(at->key)) continue;
            if (at == keys_.begin()) released_ = false;
            keys_.erase(at);
            return true;
        }
        return false;
    }
    void wait_key() override {
        ++waits_;
        if (on_wait) on_wait(waits_);
        if (keys_.empty()) throw KeyScriptExhausted{};
        released_ = true;
    }
    void discard_typed_ahead() override { drop_typed_ahead(); }
    void discard_burst() override { drop_typed_ahead(); }
    void bell() override {}
    bool shows_unicode() const override { return unicode; }
    // As a UTF-8 terminal: characters beyond the screen set show as themselves.
    bool unicode = false;

    void add(std::string_view script, bool ahead) {
        for (const BiosKey& key : keys(script))
            keys_.push_back({key, ahead});
    }
    void add_key(BiosKey key, bool ahead) { keys_.push_back({key, ahead}); }
    std::size_t left() const { return keys_.size(); }
    int waits() const { return waits_; }
    // Called each time the program waits for a key (1 for the first wait):
    // what another program does while a prompt waits.
    std::function<void(int)> on_wait;
    // What another program does at the next wait for a key only.
    void at_next_wait(std::function<void()> act) {
        const int next = waits_ + 1;
        on_wait = [next, act = std::move(act)](int wait) {
            if (wait == next) act();
        };
    }

  private:
    struct Scripted {
        BiosKey key;
        bool ahead;
    };
    void drop_typed_ahead() {
        while (!keys_.empty() && keys_.front().ahead)
            keys_.pop_front();
    }
    std::deque<Scripted> keys_;
    bool released_ = false;
    int waits_ = 0;
};

// Files may grow only to `bytes` while it lives, as under `ulimit -f`: a
// write past it fails with EFBIG, SIGXFSZ ignored as the program ignores it.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

// The keyboard of the test, and a hook at each safe point of long work (1 for
// the first): what a recorded signal or another program does meanwhile.
class SafePoints final : public RelayBackend {
  public:
    SafePoints(Backend& keys, std::function<void(int)> hook)
        : RelayBackend(keys), hook_(std::move(hook)) {}
    void safe_point() override { hook_(++count_); }

  private:
    std::function<void(int)> hook_;
    int count_ = 0;
};

// The names in a directory, in byte order: a temporary left behind shows.
inline std::vector<std::string> names_in(const std::string& host_directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(host_directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A clone as a file system that clones ends with: the source's bytes. It
// counts its calls in hand_clones.
inline int hand_clones = 0;
inline int clone_by_hand(int source, int target) {
    ++hand_clones;
    struct stat from {};
    if (::fstat(source, &from) != 0) return errno;
    std::string bytes(static_cast<std::size_t>(from.st_size), '\0');
    if (::pread(source, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        ::pwrite(target, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        return EIO;
    }
    return 0;
}

inline constexpr int DRIVE_C = 2;
inline constexpr int DRIVE_D = 3;
// The run window's interior starts at screen row 6, column 7.
inline constexpr int WINDOW_ROW = 6, WINDOW_COLUMN = 7;
// A fixed first line for the logs the tests create.
inline constexpr const char* LOG_HEADER = "Mon Jan 06 14:05:09 1992\n\n";
inline constexpr const char* LOG_HEADER_BYTES = "Mon Jan 06 14:05:09 1992\r\n\r\n";

struct LocalStamp {
    int year, month, day, hour, minute, second;
};

class EngineTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        set_backend(&keyboard);
        tree.emplace("dw_engine_");
        root = tree->root();
        directory("c");
        directory("d");
        map("C=" + root + "/c;D=" + root + "/d");
        startup_drive = DRIVE_C;
        startup_directory = "C:\\";
        operation.file_pattern = "*.*";
    }
    void TearDown() override {
        size_limit.reset();
        if (run_state.log_handle > 0) dos_close(run_state.log_handle);
        run_state.log_handle = 0;
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        mounts.clear();
        tree.reset();
        VirtualScreenTest::TearDown();
    }

    // A clean start for the next case of a table.
    void fresh() {
        TearDown();
        SetUp();
    }

    void map(const std::string& mapping) {
        std::string message;
        ASSERT_EQ(dos_drives_configure(mapping.c_str(), root + "/c", message), 0) << message;
    }
    void answer(std::string_view script) { keyboard.add(script, false); }
    void type_ahead(std::string_view script) { keyboard.add(script, true); }

    std::string path(const std::string& relative) const { return tree->path(relative); }
    void file(const std::string& relative, const std::string& content = "data") {
        tree->file(relative, content);
    }
    void file_of_size(const std::string& relative, std::uintmax_t size) {
        file(relative, std::string(static_cast<std::size_t>(size), 'z'));
    }
    void directory(const std::string& relative) { tree->directory(relative); }
    void fifo(const std::string& relative) {
        ASSERT_EQ(::mkfifo(path(relative).c_str(), 0644), 0) << relative;
    }
    void read_only(const std::string& relative) {
        ASSERT_EQ(::chmod(path(relative).c_str(), 0444), 0) << relative;
    }
    bool exists(const std::string& relative) const { return tree->exists(relative); }
    std::string content(const std::string& relative) const { return tree->content(relative); }
    // The file's modification time in local time, with nanoseconds.
    void stamp(const std::string& relative, const LocalStamp& when, long nanoseconds = 0) {
        std::tm local{};
        local.tm_year = when.year - 1900;
        local.tm_mon = when.month - 1;
        local.tm_mday = when.day;
        local.tm_hour = when.hour;
        local.tm_min = when.minute;
        local.tm_sec = when.second;
        local.tm_isdst = -1;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&local), nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
            << relative;
    }
    struct timespec modified(const std::string& relative) const {
        struct stat info {};
        ::stat(path(relative).c_str(), &info);
        return info.st_mtim;
    }
    mode_t mode_of(const std::string& relative) const {
        struct stat info {};
        ::stat(path(relative).c_str(), &info);
        return info.st_mode;
    }

    // A tmpfs of the test's own at a directory of the tree; false when the
    // machine does not allow it.
    bool mount_tmpfs(const std::string& relative, const std::string& size) {
        directory(relative);
        const std::string options = "size=" + size;
        if (::mount("tmpfs", path(relative).c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return false;
        }
        mounts.push_back(path(relative));
        return true;
    }
    std::uint64_t free_bytes(int drive) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(dos_free_space(drive, bytes), 0);
        return bytes;
    }

    // The run's log, created in the start-up directory as the summary does,
    // with a fixed first line.
    void open_log(const char* name) {
        int handle = 0;
        ASSERT_EQ(dos_create(std::string("C:\\") + name, 0, handle), 0);
        run_state.log_handle = handle;
        log_record(LOG_HEADER);
    }
    // The log as stored, once the run controller's close is done.
    std::string log_bytes(const char* name) {
        log_close();
        return content(std::string("c/") + name);
    }

    // An entry as the walker hands it on: found by its exact name in a
    // directory given as a DOS path, as the file it is now, and shown as
    // that path and name.
    void found(const std::string& directory, const std::string& name) {
        DirectoryRef opened;
        ASSERT_EQ(dos_open_directory(directory, opened), 0) << directory;
        run_state.current_path = directory.size() == 3 ? directory + name : directory + "\\" + name;
        run_state.current_name = name;
        EntryPlace place{opened, name, false};
        EntryStatus status;
        if (dos_entry_status(place, status) == 0 && status.exists) place.identity = status.identity;
        run_state.current_entry = place;
    }

    // A COPY from C:\ to D:\ as the wizard leaves it, acted on at once.
    void set_up_copy(int confirm = 0) {
        operation.kind = KIND_COPY;
        operation.source_drive_letter = 'C';
        operation.target_drive_letter = 'D';
        operation.last_drive_number = DRIVE_D + 1;
        operation.target_dir = "D:\\";
        run_state.passes_per_file = 2;
        run_state.confirm_each = confirm;
    }
    void set_up_delete(int confirm = 0) {
        operation.kind = KIND_DELETE;
        operation.source_drive_letter = 'C';
        operation.delete_selected = 1;
        operation.delete_accepted = 1;
        run_state.passes_per_file = 2;
        run_state.confirm_each = confirm;
    }
    // The fields the summary leaves for a COPY or DELETE of C:\ with preview.
    void set_up_preview_run(char kind) {
        kind == KIND_COPY ? set_up_copy() : set_up_delete();
        run_state.passes_per_file = 0;
        operation.preview = 1;
        operation.source_drive_index = DRIVE_C;
        operation.source_drive_number = DRIVE_C + 1;
        operation.source_dir = "\\";
        operation.source_dir_full = "C:\\";
        operation.default_dir = "C:\\";
        operation.source_home_dir = "C:\\";
        operation.target_home_dir = "D:\\";
        save_last_choice();
    }
    void set_up_search() {
        operation.kind = KIND_SEARCH;
        operation.source_drive_letter = 'C';
        run_state.passes_per_file = 0;
    }

    // The walk as the run controller starts it, from C:\ or another
    // directory of drive C:.
    RunOutcome walk(bool tree = true, const std::string& from = "C:\\") {
        EXPECT_EQ(dos_select_drive(DRIVE_C), 0);
        EXPECT_EQ(dos_change_directory(from), 0) << from;
        return run([tree] { tree ? walk_tree() : walk_directory(); });
    }

    // A line of the run window, trailing blanks dropped.
    std::string window_line(int line) const {
        std::string text = row_text(WINDOW_ROW + line, WINDOW_COLUMN, WINDOW_COLUMN + 65);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    std::string window_lines() const {
        std::string out;
        for (int line = 0; line < RUN_WINDOW_ROWS; ++line)
            out += std::to_string(line) + "|" + window_line(line) + "\n";
        return out;
    }

    AnswerKeyboard keyboard;
    // Set by a test that needs writes to fail part way; lifted at TearDown.
    std::optional<FileSizeLimit> size_limit;
    // Made anew by each SetUp: fresh() starts a table's next case on a clean tree.
    std::optional<TempTree> tree;
    std::string root;
    std::vector<std::string> mounts;
};

}  // namespace engine_test
