#pragma once
// The file services of the real binary driven from the menu bar: drives C:
// and D: and the start-up directory in a temporary directory of the test's
// own, the program running on them, and the steps their tests share.
// Header only: the benchmarks link the pty support files without GoogleTest.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

inline constexpr int STATUS_AFTER_EXIT = 1;
// The run windows' interior: screen rows 6-18, columns 7-72.
inline constexpr int RUN_WINDOW_FIRST_ROW = 6, RUN_WINDOW_LINES = 13;
inline constexpr int RUN_WINDOW_COLUMN = 7, RUN_WINDOW_COLUMNS = 66;
inline constexpr int HELP_ROW = 24;
inline constexpr int SUMMARY_TOP_ROW = 5, SUMMARY_BOTTOM_ROW = 19;
inline constexpr int SUMMARY_LEFT_COLUMN = 6, SUMMARY_RIGHT_COLUMN = 73;
// The title row of the per-file question.
inline constexpr int QUESTION_ROW = 21;

inline constexpr const char* SUMMARY_QUESTION = "Continue? Y/N";
#if defined(__SANITIZE_THREAD__)
#define DW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DW_THREAD_SANITIZER 1
#endif
#endif

// A crash handler runs from within ThreadSanitizer's own runtime, which also
// keeps a thread of its own: the cases of crash signals are the other builds'.
#ifdef DW_THREAD_SANITIZER
inline constexpr bool UNDER_THREAD_SANITIZER = true;
#else
inline constexpr bool UNDER_THREAD_SANITIZER = false;
#endif

inline constexpr const char* CONFIRM_EACH = " Individual Confirmation of the";
inline constexpr const char* COPY_QUESTION = " COPY THE ABOVE FILE? ";
inline constexpr const char* DELETE_QUESTION = " DELETE THE ABOVE FILE? ";
inline constexpr const char* PAGE_PAUSE = " Press any key to continue";
inline constexpr const char* END_HELP = "Press ESC to reselect.";
inline constexpr const char* RESELECT_QUESTION = " Reselect Last File Services";
inline constexpr long STAMP_NANOSECONDS = 123456789;

// Whether the file system under directory clones files (FICLONE), so that a
// copy of any size can be whole before a watcher can act on it.
inline bool clones_files(const std::filesystem::path& directory) {
    namespace fs = std::filesystem;
    const fs::path from = directory / ".clone_probe_from", to = directory / ".clone_probe_to";
    std::ofstream(from, std::ios::binary) << std::string(4096, 'c');
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const bool cloned = in >= 0 && out >= 0 && ioctl(out, FICLONE, in) == 0;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    fs::remove(from);
    fs::remove(to);
    return cloned;
}

// The names in a directory, in byte order.
inline std::vector<std::string> names_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Local noon of the day `days_ago` days before today: its date does not
// depend on the hour the test runs.
inline std::time_t noon_days_ago(int days_ago) {
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_mday -= days_ago;
    day.tm_hour = 12;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    return std::mktime(&day);
}

inline timespec modification_time(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    return info.st_mtim;
}

class FileFlows : public ::testing::Test {
  protected:
    TempDir tree;
    std::filesystem::path c_drive = tree.path() / "c";
    std::filesystem::path d_drive = tree.path() / "d";
    std::filesystem::path home = tree.path() / "home";
    std::unique_ptr<PtySession> session;
    std::vector<std::string> main_screen;

    void SetUp() override {
        std::filesystem::create_directories(c_drive);
        std::filesystem::create_directories(d_drive);
        std::filesystem::create_directories(home);
    }

    // Starts the program in start_dir (the start-up directory: its logs go
    // there) and waits for the main menu.
    void start(const std::filesystem::path& start_dir) {
        start(program_on_drives(c_drive, d_drive, home, start_dir));
    }
    // The same on drives of the test's own choosing.
    void start(PtyOptions options) {
        session = std::make_unique<PtySession>(std::move(options));
        ASSERT_NO_FATAL_FAILURE(start_main_menu(*session));
        main_screen = session->snapshot();
    }

    // A file with the content, dated at local noon `days_ago` days back (and
    // a fraction of a second, which a copy keeps).
    void file(const std::filesystem::path& path, const std::string& content, int days_ago = 0) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        const timespec stamp{noon_days_ago(days_ago), STAMP_NANOSECONDS};
        const timespec times[2] = {stamp, stamp};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    void read_only(const std::filesystem::path& path) {
        namespace fs = std::filesystem;
        fs::permissions(path,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    void wait_for(std::string_view text, int row = -1) {
        ASSERT_TRUE(session->wait_for_text(row, text)) << "waiting for \"" << text << "\"\n"
                                                       << session->dump();
    }
    bool shows(std::string_view text) const {
        for (int row = 0; row < session->rows(); ++row) {
            if (session->row_text_full(row).find(text) != std::string::npos) return true;
        }
        return false;
    }
    void wait_gone(std::string_view text) {
        ASSERT_TRUE(session->wait_until([&] { return !shows(text); }))
            << "\"" << text << "\" did not go\n"
            << session->dump();
    }
    // One key, then the screen that answers it.
    void answer(std::string_view key, std::string_view then_shown) {
        session->send_key(key);
        ASSERT_NO_FATAL_FAILURE(wait_for(then_shown));
    }

    // A per-file question (COPY_QUESTION or DELETE_QUESTION) for the file
    // shown at the run window's line.
    void wait_for_question(int line, const std::string& path, std::string_view question) {
        ASSERT_TRUE(session->wait_until([&] {
            return run_line(line) == path &&
                   session->row_text_full(QUESTION_ROW).find(question) != std::string::npos;
        })) << path
            << session->dump();
    }

    // The interior of the run window's line, trailing blanks removed.
    std::string run_line(int line) const {
        std::string text;
        for (int col = RUN_WINDOW_COLUMN; col < RUN_WINDOW_COLUMN + RUN_WINDOW_COLUMNS; ++col)
            text += session->cell(RUN_WINDOW_FIRST_ROW + line, col).text;
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::vector<std::string> run_lines() const {
        std::vector<std::string> lines;
        for (int line = 0; line < RUN_WINDOW_LINES; ++line)
            lines.push_back(run_line(line));
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    // From the menu bar through the item's options (letters marking them)
    // up to the source drive list.
    void choose_options(std::string_view item, std::string_view title,
                        const std::vector<std::string>& marks) {
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " LAST CHOICE "));
        ASSERT_NO_FATAL_FAILURE(answer(item, title));
        for (const std::string& mark : marks)
            session->send_key(mark);
    }
    // F1 on the source drive list with C: marked, ENTER for its directory
    // and ENTER for "*.*".
    void source_c_everything(std::string_view drive_title, std::string_view directory_question) {
        ASSERT_NO_FATAL_FAILURE(wait_for(drive_title));
        session->send_key("c");
        ASSERT_NO_FATAL_FAILURE(answer("F1", directory_question));
        ASSERT_NO_FATAL_FAILURE(answer("Enter", "Please enter File/Directory name"));
    }
    // From the menu bar past the DELETE warning, with no attribute choice,
    // to the source drive list.
    void delete_to_source_drives() {
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " LAST CHOICE "));
        ASSERT_NO_FATAL_FAILURE(answer("d", "Do you want to continue? Y/N"));
        ASSERT_NO_FATAL_FAILURE(answer("y", " DELETE OPTIONS "));
        session->send_key("n");
        ASSERT_NO_FATAL_FAILURE(answer("F1", " DELETE FROM "));
    }
    // The rest of a COPY to D:\ up to its summary.
    void target_d_root() {
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " COPY TO "));
        session->send_key("d");
        ASSERT_NO_FATAL_FAILURE(answer("F1", "COPY TO Directory?"));
        session->send_key("Enter");
        ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    }
    // A COPY of C:\ (and below, with "i") to D:\ up to its summary.
    void copy_to_summary(const std::vector<std::string>& marks) {
        ASSERT_NO_FATAL_FAILURE(choose_options("c", " COPY OPTIONS ", marks));
        session->send_key("F1");
        ASSERT_NO_FATAL_FAILURE(source_c_everything(" COPY FROM ", "COPY FROM Directory?"));
        ASSERT_NO_FATAL_FAILURE(target_d_root());
    }

    // The summary's question, and its window drawn to the bottom frame.
    void wait_for_summary() {
        ASSERT_TRUE(session->wait_until([&] {
            if (!shows(SUMMARY_QUESTION)) return false;
            for (int row = SUMMARY_TOP_ROW; row <= SUMMARY_BOTTOM_ROW; ++row) {
                const char* left = row == SUMMARY_TOP_ROW      ? "\u2554"
                                   : row == SUMMARY_BOTTOM_ROW ? "\u255a"
                                                               : "\u2551";
                const char* right = row == SUMMARY_TOP_ROW      ? "\u2557"
                                    : row == SUMMARY_BOTTOM_ROW ? "\u255d"
                                                                : "\u2551";
                if (session->cell(row, SUMMARY_LEFT_COLUMN).text != left ||
                    session->cell(row, SUMMARY_RIGHT_COLUMN).text != right) {
                    return false;
                }
            }
            return true;
        })) << "no summary\n"
            << session->dump();
    }
    // The summary window's rows with their colours.
    std::vector<std::string> summary_picture() const {
        const std::vector<std::string> screen = session->snapshot();
        return {screen.begin() + SUMMARY_TOP_ROW, screen.begin() + SUMMARY_BOTTOM_ROW + 1};
    }

    // Back on the bar with the screen as it was at the start, then ESC and Y
    // there: status 1 and the terminal as it was.
    void leave_program() {
        ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
            << "the main screen did not come back as it was\n"
            << session->dump(true);
        session->send_key("Esc");
        wait_for(" EXIT DISKWRANGLER? ");
        session->send_key("y");
        EXPECT_EQ(session->wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session->dump();
        EXPECT_EQ(session->restore_problems(), "") << session->dump();
    }
};
