// The file services of the real binary from the menu bar to the end of a run,
// each on a tree of its own as drive C: (and D: as a COPY's target): the files
// on disk afterwards, the screen on the way and the log byte for byte.

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>

#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/copy_temporary.h"
#include "support/file_flows_fixture.h"
#include "support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

// Plays whole SEARCH, COPY and DELETE runs through a pseudo-terminal and compares what the run
// window shows, which files are left on disk and what the log holds. The files are laid out before
// the program starts, the fixture's steps walk the dialogs, and expected screen lines and log
// records are spelled out in full. The helpers ahead of the tests cut off the log's varying date
// line, build the listing's dates and catch a copy while its temporary exists, so that the later
// tests can stop or end the program in the middle of a copy.
constexpr const char* CRLF = "\r\n";
// Typed fast into a file-name field of 13: its 14th key, "y", would answer
// the summary that follows; 20 keys in one write.
constexpr const char* NAME_BURST = "*_2023_summary.tmpyy";
// Added to a signal's number, this gives the exit status expected of a program that catches the
// signal and exits: 128 + 15 is 143 for SIGTERM.
constexpr int SIGNAL_BASE = 128;

// "Mon Jan 06 14:05:09 1992" and two line ends: 'A' an upper-case letter,
// 'a' a lower-case one, '9' a digit, anything else itself.
constexpr std::string_view HEADER_SHAPE = "Aaa Aaa 99 99:99:99 9999\r\n\r\n";

// Looks at the first 28 characters alone, 24 of date and time and two line ends, so the records
// behind them may hold anything. A shorter text is refused before the loop, which would otherwise
// index past its end. The shape alone would also accept "Xyz Foo"; has_header_names rules that
// out.
bool has_header_shape(std::string_view text) {
    if (text.size() < HEADER_SHAPE.size()) return false;
    for (std::size_t i = 0; i < HEADER_SHAPE.size(); ++i) {
        // The ctype functions are undefined for negative values other than EOF, and a plain char
        // above 0x7f can be negative.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char want = HEADER_SHAPE[i];
        const bool fits = want == 'A'   ? std::isupper(c) != 0
                          : want == 'a' ? std::islower(c) != 0
                          : want == '9' ? std::isdigit(c) != 0
                                        : c == static_cast<unsigned char>(want);
        if (!fits) return false;
    }
    return true;
}

// Entries in the two strings lie four characters apart, so a find counts only at a multiple of 4:
// "Tue" is found at 8 and passes, while "un " is found at 1 and does not. The text must hold at
// least the date line, because substr(4, 3) throws on one shorter than 4 characters; after_header
// therefore tests the shape first.
bool has_header_names(std::string_view text) {
    const std::string_view weekdays = "Sun Mon Tue Wed Thu Fri Sat";
    const std::string_view months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    const std::size_t weekday = weekdays.find(text.substr(0, 3));
    const std::size_t month = months.find(text.substr(4, 3));
    return weekday != std::string_view::npos && weekday % 4 == 0 &&
           month != std::string_view::npos && month % 4 == 0;
}

// What the log holds after its date line, or a note that the line is wrong.
std::string after_header(const std::string& log) {
    if (!has_header_shape(log) || !has_header_names(log)) {
        // Returned instead of asserted here, so that the caller's own comparison fails and prints
        // the whole log beside the expected records.
        return "no date header: [" + log + "]";
    }
    return log.substr(HEADER_SHAPE.size());
}

// The listing's date line: " MM-DD-YYY HH:MM size", the year counted from 1900.
std::string date_line(std::time_t when, std::size_t size) {
    std::tm t{};
    // Local time of the test process, so the lines match only while the program works in the same
    // time zone.
    localtime_r(&when, &t);
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900, so noon on 6 January 2027 with 7 bytes becomes "
    // 01-06-127 12:00 7". The .2 is a minimum of digits and does not cut the three-digit year.
    std::snprintf(text, sizeof text, " %.2d-%.2d-%.2d %.2d:%.2d %zu", t.tm_mon + 1, t.tm_mday,
                  t.tm_year, t.tm_hour, t.tm_min, size);
    return text;
}

// A file of pseudo-random bytes, large enough that a copy of it is still
// under way when a watcher acts on its temporary.
std::string large_content(std::size_t bytes) {
    std::string data(bytes, '\0');
    // A fixed seed gives the same bytes on each call. It must not be zero: shifts and
    // exclusive-ors keep a zero state at zero, and the file would be all zero bytes.
    std::uint64_t state = 88172645463325252ULL;
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    return data;
}

// Watches a directory from before `start` until a copy's temporary is
// created there, then sends the signal to pid at once; false when none came.
bool signal_at_temporary(const fs::path& directory, pid_t pid, int sig,
                         const std::function<void()>& start) {
    // The watch must stand before start() sends the key that begins the copy. inotify reports only
    // what happens after a watch is added, so a quick copy could otherwise create its temporary
    // unseen.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, directory.c_str(), IN_CREATE) < 0) return false;
    start();
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + PTY_TIMEOUT;
    while (!sent && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        // Waits at most 100 ms at a time, so that the deadline is looked at again even when
        // nothing happens in the directory. A timeout or an interrupted poll goes round once more.
        if (poll(&ready, 1, 100) <= 0) continue;
        // The records are read in place through a cast pointer, so the buffer needs the alignment
        // of inotify_event.
        alignas(inotify_event) char events[4096];
        const ssize_t got = read(watch, events, sizeof events);
        // One read can bring several events of different lengths. Each is a fixed header followed
        // by len bytes of padded name, so both are added to reach the next one. A failed read
        // gives -1 and the loop is not entered.
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // An event without a name has len 0, and its name must not be read. Files created
            // under other names are passed over.
            if (event->len > 0 && is_temporary(event->name)) {
                kill(pid, sig);
                sent = true;
                break;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    return sent;
}

// Of 19 files, 15 are at most three days old; they must come as one page of 13 lines and one of 2,
// the root's files before those of SUB.
TEST_F(FileFlows, search_with_a_time_specification_lists_the_recent_files_page_by_page) {
    struct Entry {
        const char* path;
        int days_ago;
    };
    // Root entries come first, by name without regard to case, then SUB's.
    const Entry entries[] = {
        {"a01.txt", 0},     {"A02.TXT", 2},     {"a03.txt", 0},      {"a04.txt", 2},
        {"a05.txt", 10},    {"a06.txt", 0},     {"a07.txt", 1},      {"a08.txt", 3},
        {"a09.txt", 0},     {"a10.txt", 2},     {"a11.txt", 0},      {"old.txt", 10},
        {"SUB/b01.txt", 0}, {"SUB/b02.txt", 2}, {"SUB/b03.txt", 4},  {"SUB/b04.txt", 0},
        {"SUB/b05.txt", 2}, {"SUB/b06.txt", 0}, {"SUB/old.txt", 10},
    };
    std::vector<std::string> expected;
    // Each file is one byte longer than the one before, and the count also moves on past files too
    // old to be listed. A size thus belongs to a single file: a06.txt is the sixth entry and has 6
    // bytes, although a05.txt is not expected.
    std::size_t size = 1;
    for (const Entry& e : entries) {
        const std::string content(size, 'x');
        ASSERT_NO_FATAL_FAILURE(file(c_drive / e.path, content, e.days_ago));
        // The same limit as the +3 typed below, with a file on either side of it: a08.txt at 3
        // days is expected, SUB/b03.txt at 4 days is not.
        if (e.days_ago <= 3) {
            std::string dos = std::string("C:\\") + e.path;
            for (char& ch : dos)
                if (ch == '/') ch = '\\';
            expected.push_back(dos + date_line(noon_days_ago(e.days_ago), size));
        }
        ++size;
    }
    // Guards the iterators below: begin() + 13 needs at least 13 entries, and 15 leave two for the
    // second page.
    ASSERT_EQ(expected.size(), 15u);
    ASSERT_NO_FATAL_FAILURE(start(home));

    // Time Specification, Include Subdirectories; +3 in the time step.
    ASSERT_NO_FATAL_FAILURE(choose_options("s", " SEARCH OPTIONS ", {"t", "i"}));
    ASSERT_NO_FATAL_FAILURE(answer("F1", "PRESS ENTER FOR NO CHOICE"));
    session->send("+3");
    ASSERT_NO_FATAL_FAILURE(answer("Enter", " PERFORM SEARCH ON "));
    ASSERT_NO_FATAL_FAILURE(
        source_c_everything(" PERFORM SEARCH ON ", "SEARCH operation to be performed on"));
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    EXPECT_TRUE(session->wait_for_text(-1, "Time Specification +3")) << session->dump();
    EXPECT_TRUE(session->wait_for_text(-1, "SUBDIRECTORIES INCLUDED")) << session->dump();

    ASSERT_NO_FATAL_FAILURE(answer("y", PAGE_PAUSE));
    const std::vector<std::string> first_page(expected.begin(), expected.begin() + 13);
    EXPECT_EQ(run_lines(), first_page) << session->dump();

    session->send_key("x");
    // The final pause has to be seen before the lines are read again, or the first page could
    // still be standing in the window.
    ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    const std::vector<std::string> second_page(expected.begin() + 13, expected.end());
    EXPECT_EQ(run_lines(), second_page) << session->dump();
    EXPECT_TRUE(session->wait_for_text(-1, " Press any key to continue ")) << session->dump();

    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(wait_gone("[ SEARCH ]"));
    ASSERT_NO_FATAL_FAILURE(leave_program());
    EXPECT_FALSE(fs::exists(home / "COPY_LOG.DWR"));
    EXPECT_FALSE(fs::exists(home / "DEL_LOG.DWR"));
    // Counting the entries of the start directory catches a file of any name, not just the two
    // logs.
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 0)
        << "a SEARCH writes nothing";
}

// Marks two of three files in the preview and expects just those on D:\. The target is flat:
// C:\SUB\two.txt arrives as D:\two.txt, and no SUB is made there.
TEST_F(FileFlows, copy_with_preview_copies_the_two_marked_files_of_the_tree) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "one.txt", "first file\n", 1));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "SUB" / "three.txt", "third", 5));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "SUB" / "two.txt", std::string(10000, 't'), 30));
    ASSERT_NO_FATAL_FAILURE(start(home));

    // Include Subdirectories, Preview Files To Copy.
    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"i", "p"}));
    EXPECT_TRUE(session->wait_for_text(-1, "Files To Be Previewed")) << session->dump();
    ASSERT_NO_FATAL_FAILURE(answer("y", " Choose Files to COPY! "));
    // The raw output is searched instead of the screen, so a question that had come and gone would
    // be found as well.
    EXPECT_EQ(session->raw().find(CONFIRM_EACH), std::string::npos)
        << "no individual confirmation with a preview";
    // The first and the third entry in walk order: one.txt and SUB\two.txt.
    session->send_key("Enter");
    // Enter marks an entry without moving the cursor, so two steps down from the first entry reach
    // the third and leave SUB\three.txt unmarked.
    session->send_key("Down");
    session->send_key("Down");
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(answer("F1", END_HELP));
    EXPECT_EQ(run_lines(),
              (std::vector<std::string>{"C:\\one.txt", "copied to:", "D:\\one.txt",
                                        "C:\\SUB\\two.txt", "copied to:", "D:\\two.txt"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_EQ(file_bytes(d_drive / "one.txt"), "first file\n");
    EXPECT_EQ(file_bytes(d_drive / "two.txt"), std::string(10000, 't'));
    EXPECT_FALSE(fs::exists(d_drive / "three.txt"));
    EXPECT_FALSE(fs::exists(d_drive / "SUB"));
    for (const char* name : {"one.txt", "SUB/two.txt"}) {
        // A copy carries its source's modification time. The sources are 1 and 30 days old, so a
        // copy stamped with the moment of copying would fail. Only whole seconds are compared with
        // the source; the part below a second must equal STAMP_NANOSECONDS.
        const timespec source = modification_time(c_drive / name);
        const timespec copy = modification_time(d_drive / fs::path(name).filename());
        EXPECT_EQ(copy.tv_sec, source.tv_sec) << name;
        EXPECT_EQ(copy.tv_nsec, STAMP_NANOSECONDS) << name;
    }
    EXPECT_EQ(file_bytes(c_drive / "SUB" / "three.txt"), "third") << "sources stay";
    EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")),
              std::string("C:\\one.txt") + CRLF + "copied to:" + CRLF + "D:\\one.txt" + CRLF +
                  CRLF + "C:\\SUB\\two.txt" + CRLF + "copied to:" + CRLF + "D:\\two.txt" + CRLF +
                  CRLF);
}

// One run takes all three answers: Y at f1.txt, N at f2.txt and Esc at f3.txt. Since Esc ends the
// run, f4.txt must appear neither in the window nor in the log.
TEST_F(FileFlows, copy_with_confirmation_copies_on_y_omits_on_n_and_ends_on_esc) {
    for (const char* name : {"f1.txt", "f2.txt", "f3.txt", "f4.txt"})
        ASSERT_NO_FATAL_FAILURE(file(c_drive / name, std::string("content of ") + name));
    ASSERT_NO_FATAL_FAILURE(start(home));

    // No Attribute Choice: C:\ alone.
    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
    EXPECT_TRUE(session->wait_for_text(-1, "NO SUBDIRECTORIES")) << session->dump();
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("y", COPY_QUESTION));
    EXPECT_EQ(run_lines(), std::vector<std::string>{"C:\\f1.txt"}) << session->dump();
    session->send_key("y");
    ASSERT_TRUE(session->wait_until([&] {
        return run_line(3) == "C:\\f2.txt" &&
               session->row_text_full(QUESTION_ROW).find(COPY_QUESTION) != std::string::npos;
    })) << session->dump();
    EXPECT_EQ(run_lines(),
              (std::vector<std::string>{"C:\\f1.txt", "copied to:", "D:\\f1.txt", "C:\\f2.txt"}))
        << session->dump();
    session->send_key("n");
    ASSERT_TRUE(session->wait_until([&] {
        return run_line(5) == "C:\\f3.txt" &&
               session->row_text_full(QUESTION_ROW).find(COPY_QUESTION) != std::string::npos;
    })) << session->dump();
    EXPECT_EQ(run_line(4), "FILE NOT COPIED") << session->dump();
    session->send_key("Esc");
    // The run ends there, at its final pause.
    ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    EXPECT_EQ(run_lines(),
              (std::vector<std::string>{"C:\\f1.txt", "copied to:", "D:\\f1.txt", "C:\\f2.txt",
                                        "FILE NOT COPIED", "C:\\f3.txt", "OPERATION TERMINATED"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_EQ(file_bytes(d_drive / "f1.txt"), "content of f1.txt");
    for (const char* name : {"f2.txt", "f3.txt", "f4.txt"})
        EXPECT_FALSE(fs::exists(d_drive / name)) << name;
    // The log words an omission differently from the window: "FILE OMITTED" against "FILE NOT
    // COPIED". The closing "OPERATION TERMINATED" has no line end after it.
    EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")),
              std::string("C:\\f1.txt") + CRLF + "copied to:" + CRLF + "D:\\f1.txt" + CRLF + CRLF +
                  "C:\\f2.txt" + CRLF + "FILE OMITTED" + CRLF + CRLF + "C:\\f3.txt" + CRLF +
                  "OPERATION TERMINATED");
}

// All three files are answered Y, so it is the read-only state and not the answer that saves
// del2.txt. The refusal must not end the run either: del3.txt is still asked about and deleted.
TEST_F(FileFlows, delete_with_confirmation_refuses_the_read_only_file_and_deletes_the_others) {
    // Started in C:\, so the run's own log lies in the tree it deletes from.
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "del1.txt", "one"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "del2.txt", "two"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "del3.txt", "three"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "KEEP" / "inner.txt", "not in this run"));
    read_only(c_drive / "del2.txt");
    ASSERT_NO_FATAL_FAILURE(start(c_drive));

    ASSERT_NO_FATAL_FAILURE(delete_to_source_drives());
    ASSERT_NO_FATAL_FAILURE(source_c_everything(" DELETE FROM ", "DELETE operation to be"));
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    EXPECT_TRUE(session->wait_for_text(-1, " Files to be Deleted.")) << session->dump();
    ASSERT_NO_FATAL_FAILURE(answer("y", DELETE_QUESTION));
    for (int file_index = 0; file_index < 3; ++file_index) {
        const std::string path = "C:\\del" + std::to_string(file_index + 1) + ".txt";
        ASSERT_NO_FATAL_FAILURE(wait_for_question(2 * file_index, path, DELETE_QUESTION));
        session->send_key("y");
    }
    ASSERT_NO_FATAL_FAILURE(wait_for(END_HELP, HELP_ROW));
    // The log lies in the directory being emptied, yet no line may name DEL_LOG.DWR: the run must
    // not ask about its own log.
    EXPECT_EQ(run_lines(), (std::vector<std::string>{"C:\\del1.txt", "File Deleted", "C:\\del2.txt",
                                                     "FILE NOT DELETED!  ACCESS DENIED",
                                                     "C:\\del3.txt", "File Deleted"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_FALSE(fs::exists(c_drive / "del1.txt"));
    EXPECT_EQ(file_bytes(c_drive / "del2.txt"), "two");
    EXPECT_FALSE(fs::exists(c_drive / "del3.txt"));
    EXPECT_EQ(file_bytes(c_drive / "KEEP" / "inner.txt"), "not in this run");
    // The log has its own wording here too, "File deleted!" against the window's "File Deleted",
    // while the refusal reads the same in both.
    EXPECT_EQ(after_header(file_bytes(c_drive / "DEL_LOG.DWR")),
              std::string("C:\\del1.txt") + CRLF + "File deleted!" + CRLF + CRLF + "C:\\del2.txt" +
                  CRLF + "FILE NOT DELETED!  ACCESS DENIED" + CRLF + CRLF + "C:\\del3.txt" + CRLF +
                  "File deleted!" + CRLF + CRLF);
}

// Six files fill a page at two lines each, so with eight the pause comes after f6.txt. Esc there
// must leave the last two files alone.
TEST_F(FileFlows, esc_at_a_delete_page_pause_ends_the_run_and_the_log_says_so) {
    const std::vector<std::string> names = {"f1.txt", "f2.txt", "f3.txt", "f4.txt",
                                            "f5.txt", "f6.txt", "f7.txt", "f8.txt"};
    for (const std::string& name : names)
        ASSERT_NO_FATAL_FAILURE(file(c_drive / name, "x"));
    ASSERT_NO_FATAL_FAILURE(start(home));

    ASSERT_NO_FATAL_FAILURE(delete_to_source_drives());
    ASSERT_NO_FATAL_FAILURE(source_c_everything(" DELETE FROM ", "DELETE operation to be"));
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    // N declines to be asked file by file, not the deletion itself, so the run goes ahead up to
    // the first page pause.
    ASSERT_NO_FATAL_FAILURE(answer("n", " Press any key to continue"));
    session->send_key("Esc");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_TRUE(fs::exists(c_drive / "f7.txt"));
    EXPECT_TRUE(fs::exists(c_drive / "f8.txt"));
    std::string log;
    for (std::size_t i = 0; i < 6; ++i) {
        log.append("C:\\").append(names[i]).append(CRLF);
        log.append("File deleted!").append(CRLF).append(CRLF);
    }
    // This line end comes on top of the empty line that closes the record of f6.txt. Where Esc is
    // given at a file's question instead, the note follows directly on the line of that file's
    // path.
    log.append(CRLF).append("OPERATION TERMINATED");
    EXPECT_EQ(after_header(file_bytes(home / "DEL_LOG.DWR")), log);
}

// Refuses a summary and calls it back through LAST CHOICE. Options, source and target must all
// return without a dialog being walked again, and the run started from there must copy as usual.
TEST_F(FileFlows, last_choice_after_n_at_the_summary_replays_the_copy) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "f1.txt", "one"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "f2.txt", "two"));
    ASSERT_NO_FATAL_FAILURE(start(home));

    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
    // Taken before N is sent, while the summary still stands, to be compared with the one LAST
    // CHOICE brings up.
    const std::vector<std::string> summary = summary_picture();
    ASSERT_NO_FATAL_FAILURE(answer("n", "          INCORRECT OPTIONS!"));
    session->send_key("x");
    // The whole screen must equal the picture from the start, so any remains of a closed window
    // would let this wait run out.
    ASSERT_TRUE(session->wait_until([&] { return session->snapshot() == main_screen; }))
        << session->dump();
    EXPECT_FALSE(fs::exists(home / "COPY_LOG.DWR")) << "no log for a refused summary";

    ASSERT_NO_FATAL_FAILURE(answer("Enter", " LAST CHOICE "));
    session->send_key("l");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    EXPECT_EQ(summary_picture(), summary) << "the same summary\n" << session->dump(true);
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("n", END_HELP));
    EXPECT_EQ(run_lines(), (std::vector<std::string>{"C:\\f1.txt", "copied to:", "D:\\f1.txt",
                                                     "C:\\f2.txt", "copied to:", "D:\\f2.txt"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_EQ(file_bytes(d_drive / "f1.txt"), "one");
    EXPECT_EQ(file_bytes(d_drive / "f2.txt"), "two");
    EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")),
              std::string("C:\\f1.txt") + CRLF + "copied to:" + CRLF + "D:\\f1.txt" + CRLF + CRLF +
                  "C:\\f2.txt" + CRLF + "copied to:" + CRLF + "D:\\f2.txt" + CRLF + CRLF);
}

// Runs the same COPY twice in one session. Y at the reselect question leads back to the summary,
// and the tree is changed before that is answered, which shows whether the replay keeps only the
// choices or also the old list of files.
TEST_F(FileFlows, esc_at_the_final_pause_and_y_reselect_the_same_copy_with_a_fresh_log) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "f1.txt", "one"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "f2.txt", "two"));
    ASSERT_NO_FATAL_FAILURE(start(home));

    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
    const std::vector<std::string> summary = summary_picture();
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("n", END_HELP));
    ASSERT_NO_FATAL_FAILURE(answer("Esc", RESELECT_QUESTION));
    EXPECT_EQ(session->row_text(HELP_ROW), "") << session->dump();
    session->send_key("y");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    EXPECT_EQ(summary_picture(), summary) << "the same summary\n" << session->dump(true);
    // Read while the program is still running and before the second run writes its own log, so the
    // first run's records must already be complete on disk.
    const std::string first_log = after_header(file_bytes(home / "COPY_LOG.DWR"));
    EXPECT_EQ(first_log, std::string("C:\\f1.txt") + CRLF + "copied to:" + CRLF + "D:\\f1.txt" +
                             CRLF + CRLF + "C:\\f2.txt" + CRLF + "copied to:" + CRLF +
                             "D:\\f2.txt" + CRLF + CRLF);

    // Changed while the summary waits: the replay sees the tree as it is then.
    fs::remove(d_drive / "f1.txt");
    fs::remove(d_drive / "f2.txt");
    fs::remove(c_drive / "f1.txt");
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "late.txt", "late"));
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("n", END_HELP));
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_FALSE(fs::exists(d_drive / "f1.txt"));
    EXPECT_EQ(file_bytes(d_drive / "f2.txt"), "two");
    EXPECT_EQ(file_bytes(d_drive / "late.txt"), "late");
    EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")),
              std::string("C:\\f2.txt") + CRLF + "copied to:" + CRLF + "D:\\f2.txt" + CRLF + CRLF +
                  "C:\\late.txt" + CRLF + "copied to:" + CRLF + "D:\\late.txt" + CRLF + CRLF)
        << "the log of the second run alone";
}

// The field takes the first 13 of the 20 keys, "*_2023_summar", and the seven left over,
// "y.tmpyy", must be dropped. The two files tell which mask was used: "jan_2023_summar" fits the
// cut one, while "jan_2023_summary.tmp" goes on past its end.
TEST_F(FileFlows, a_burst_that_overran_the_delete_file_name_leaves_the_summary_waiting) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "jan_2023_summar", "matched"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "jan_2023_summary.tmp", "not matched"));
    ASSERT_NO_FATAL_FAILURE(start(home));

    ASSERT_NO_FATAL_FAILURE(delete_to_source_drives());
    ASSERT_NO_FATAL_FAILURE(source_c_everything(" DELETE FROM ", "DELETE operation to be"));
    session->send(NAME_BURST);
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    EXPECT_TRUE(shows("FILE NAME *_2023_SUMMAR ")) << "the field ended at 13\n" << session->dump();
    // No log means that no run has begun; a leftover y taken as the answer would have passed the
    // summary.
    EXPECT_FALSE(fs::exists(home / "DEL_LOG.DWR")) << "the summary waits for its answer";

    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("n", END_HELP));
    EXPECT_EQ(run_lines(), (std::vector<std::string>{"C:\\jan_2023_summar", "File Deleted"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_FALSE(fs::exists(c_drive / "jan_2023_summar"));
    EXPECT_EQ(file_bytes(c_drive / "jan_2023_summary.tmp"), "not matched");
    EXPECT_EQ(after_header(file_bytes(home / "DEL_LOG.DWR")),
              std::string("C:\\jan_2023_summar") + CRLF + "File deleted!" + CRLF + CRLF);
}

// The same burst in a SEARCH, where leftover keys could start the run or, once the summary is
// refused, reach the menu bar.
TEST_F(FileFlows, a_burst_that_overran_the_search_file_name_opens_nothing_after_the_summary) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "jan_2023_summar", "matched"));
    ASSERT_NO_FATAL_FAILURE(start(home));

    ASSERT_NO_FATAL_FAILURE(choose_options("s", " SEARCH OPTIONS ", {"n"}));
    ASSERT_NO_FATAL_FAILURE(answer("F1", " PERFORM SEARCH ON "));
    ASSERT_NO_FATAL_FAILURE(
        source_c_everything(" PERFORM SEARCH ON ", "SEARCH operation to be performed on"));
    session->send(NAME_BURST);
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    // Still its question: N refuses the options and the bar comes back as it was.
    ASSERT_NO_FATAL_FAILURE(answer("n", "          INCORRECT OPTIONS!"));
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());
    // Both texts are looked for in the raw output, because a window that had opened and closed
    // again would no longer be on the screen.
    EXPECT_EQ(session->raw().find("[ SEARCH ]"), std::string::npos) << "no run";
    EXPECT_EQ(session->raw().find(" TIME (SET) "), std::string::npos) << "EQUIPMENT never opened";
}

// A large file copied over an older copy of itself, the program stopped while
// the copy is under way and then killed: the old copy stands as it was, and
// the log names the file it was working on.
TEST_F(FileFlows, a_copy_killed_part_way_leaves_the_old_destination_whole) {
    // 128 shifted left by 20 is 134,217,728 bytes, enough to keep the copy going while the signal
    // is on its way.
    const std::string source = large_content(128u << 20);
    const std::string old = "the older copy, which must survive";
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "big.bin", source));
    ASSERT_NO_FATAL_FAILURE(file(d_drive / "big.bin", old));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));

    // SIGSTOP cannot be caught, so the program halts where it is without tidying up, and the
    // half-done state can be examined for as long as the checks need.
    ASSERT_TRUE(signal_at_temporary(d_drive, session->pid(), SIGSTOP, [&] {
        session->send_key("n");
    })) << session->dump();
    const std::vector<std::string> during = names_in(d_drive);
    if (during.size() == 1 && clones_files(d_drive)) {
        GTEST_SKIP() << "the copy was whole before it could be stopped (a file system that clones)";
    }
    ASSERT_EQ(during.size(), 2u);
    // The temporary sorts before big.bin in the list, hence index 0. Finding both names shows that
    // the copy is written beside the old file and not into it.
    EXPECT_TRUE(is_temporary(during[0])) << during[0];
    EXPECT_EQ(during[1], "big.bin");
    // EXPECT_TRUE on a comparison, not EXPECT_EQ, because a mismatch would otherwise print
    // contents of up to 128 MiB. The size is reported instead.
    EXPECT_TRUE(file_bytes(d_drive / "big.bin") == old)
        << fs::file_size(d_drive / "big.bin") << " bytes: stopped while copying";
    // The record ends right after the path, without a line end; result and target are written once
    // the copy has been decided.
    EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")), "C:\\big.bin")
        << "the path is logged before the copy";

    // SIGKILL also ends a stopped process and cannot be handled, so nothing gets to remove the
    // temporary. The last loop therefore allows one to remain, but no other new name.
    kill(session->pid(), SIGKILL);
    EXPECT_EQ(session->wait_exit(), ExitStatus::signalled(SIGKILL));
    EXPECT_TRUE(file_bytes(d_drive / "big.bin") == old)
        << fs::file_size(d_drive / "big.bin") << " bytes";
    EXPECT_TRUE(file_bytes(c_drive / "big.bin") == source) << "the source changed";
    EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")), "C:\\big.bin");
    for (const std::string& name : names_in(d_drive))
        EXPECT_TRUE(name == "big.bin" || is_temporary(name)) << name;
}

// An ending signal in the middle of a large copy: the copy stops within a
// chunk, its temporary goes, the old copy stays, and the log says the run
// was cut short.
TEST_F(FileFlows, a_signal_during_a_copy_removes_its_temporary_and_notes_the_end_in_the_log) {
    const std::string source = large_content(128u << 20);
    const std::string old = "the older copy";
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "big.bin", source));
    // A crash signal ends the program at once, its handler removing the
    // temporary and writing the note first.
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        // ThreadSanitizer runs a crash handler from within its own runtime,
        // whose locks the handler's atomics then wait for: the other builds
        // prove this case.
        if (sig == SIGSEGV && UNDER_THREAD_SANITIZER) continue;
        // The three ending signals are caught and turned into an exit status: 129 for SIGHUP, 131
        // for SIGQUIT, 143 for SIGTERM. After SIGSEGV the program must still die of the signal
        // itself, so that its parent sees a crash.
        const ExitStatus ended =
            sig == SIGSEGV ? ExitStatus::signalled(sig) : ExitStatus::exited(SIGNAL_BASE + sig);
        // Each signal gets a program of its own and the old destination written again; the source
        // is made once and serves every pass.
        ASSERT_NO_FATAL_FAILURE(file(d_drive / "big.bin", old));
        ASSERT_NO_FATAL_FAILURE(start(home));
        ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));

        ASSERT_TRUE(signal_at_temporary(d_drive, session->pid(), sig, [&] {
            session->send_key("n");
        })) << session->dump();
        EXPECT_EQ(session->wait_exit(), ended) << session->dump();
        // A whole copy is excused only where the file system clones. Elsewhere it goes on to the
        // comparison with the old bytes and fails there. The skip leaves the test, including the
        // signals not yet tried.
        if (file_bytes(d_drive / "big.bin") == source && clones_files(d_drive)) {
            GTEST_SKIP() << "the copy was whole before the signal came (a file system that clones)";
        }
        EXPECT_EQ(session->restore_problems(), "") << session->dump();
        // Unlike after SIGKILL, no temporary may remain: big.bin must be the only name.
        EXPECT_EQ(names_in(d_drive), std::vector<std::string>{"big.bin"});
        EXPECT_TRUE(file_bytes(d_drive / "big.bin") == old)
            << fs::file_size(d_drive / "big.bin") << " bytes: not finished first";
        // The path was logged before the copy without a line end, so the note supplies one before
        // its own text and puts none after it.
        EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")),
                  std::string("C:\\big.bin") + CRLF + "Abnormal Termination");
    }
}

// Under `ulimit -f` a file larger than the limit is a copy error, not the end
// of the program: the old copy stays, and the next file is copied.
TEST_F(FileFlows, a_file_past_the_file_size_limit_is_a_copy_error_and_the_run_goes_on) {
    // 4 MiB lies above the limit whichever block size the shell uses, 1 or 2 MB, while the five
    // bytes of the second file lie far below it.
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "a_big.bin", std::string(4u << 20, 'b')));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "b_small.txt", "small"));
    ASSERT_NO_FATAL_FAILURE(file(d_drive / "a_big.bin", "the old big file"));
    // The session is opened by hand because the command line differs. The shell sets the limit and
    // exec then replaces it with the program, named by $0, so the limit is inherited and the
    // session's process is the program itself.
    PtyOptions options = program_on_drives(c_drive, d_drive, home, home);
    // 2048 blocks of 512 or 1024 bytes, as the shell counts them: 1 or 2 MB.
    options.argv = {"/bin/sh", "-c", "ulimit -f 2048 && exec \"$0\"", DW_BINARY};
    session = std::make_unique<PtySession>(options);
    ASSERT_NO_FATAL_FAILURE(start_main_menu(*session));
    // Taken here because start(), which the other tests use, is not called for this session.
    main_screen = session->snapshot();
    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("n", END_HELP));

    // A write past the limit raises SIGXFSZ, whose default action ends the process. That
    // b_small.txt is copied afterwards shows that the program outlives it.
    EXPECT_EQ(run_lines(), (std::vector<std::string>{
                               "C:\\a_big.bin", "Copy error!, file not copied to:", "D:\\a_big.bin",
                               "C:\\b_small.txt", "copied to:", "D:\\b_small.txt"}))
        << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());
    // Just the two names: the failed copy must have removed its temporary.
    EXPECT_EQ(names_in(d_drive), (std::vector<std::string>{"a_big.bin", "b_small.txt"}));
    EXPECT_EQ(file_bytes(d_drive / "a_big.bin"), "the old big file");
    EXPECT_EQ(file_bytes(d_drive / "b_small.txt"), "small");
    // In the log the error text follows the path on the same line, whereas "copied to:" starts a
    // line of its own; the window shows both on separate lines.
    EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")),
              std::string("C:\\a_big.binCopy error!, file not copied to:") + CRLF +
                  "D:\\a_big.bin" + CRLF + CRLF + "C:\\b_small.txt" + CRLF + "copied to:" + CRLF +
                  "D:\\b_small.txt" + CRLF + CRLF);
}

// A log that is another name of some file is replaced by a new log: that
// file keeps its bytes.
TEST_F(FileFlows, a_log_hard_linked_to_another_file_is_replaced_not_written_through) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "a.txt", "a"));
    ASSERT_NO_FATAL_FAILURE(file(home / "precious.txt", "precious bytes"));
    // Both names now stand for one inode, so truncating the log in place would empty precious.txt
    // as well. The old name has to be removed and a new file made under it.
    fs::create_hard_link(home / "precious.txt", home / "COPY_LOG.DWR");
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("n", END_HELP));
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    EXPECT_EQ(file_bytes(home / "precious.txt"), "precious bytes");
    EXPECT_EQ(after_header(file_bytes(home / "COPY_LOG.DWR")),
              std::string("C:\\a.txt") + CRLF + "copied to:" + CRLF + "D:\\a.txt" + CRLF + CRLF);
    // Replacing the log must leave nothing else behind in the start directory, such as a file used
    // on the way.
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"COPY_LOG.DWR", "precious.txt"}));
}

}  // namespace
