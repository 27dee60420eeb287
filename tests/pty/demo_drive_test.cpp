// The program started on the demo drive as ./build.sh run starts it: drive C:
// is the demo whatever DISKWRANGLER_DRIVES says, a SEARCH there lists the
// demo's files, and a DELETE there changes nothing outside it.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"
#include "support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

// Every entry below root, with its size for a file (-1 for anything else).
std::vector<std::pair<std::string, long long>> entries_below(const fs::path& root) {
    std::vector<std::pair<std::string, long long>> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const bool regular = entry.is_regular_file() && !entry.is_symlink();
        entries.emplace_back(fs::relative(entry.path(), root).string(),
                             regular ? static_cast<long long>(entry.file_size()) : -1);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The DOS path of every file below root, hidden ones included.
std::set<std::string> dos_paths_of_files(const fs::path& root) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string dos = "C:\\" + fs::relative(entry.path(), root).string();
        std::replace(dos.begin(), dos.end(), '/', '\\');
        files.insert(dos);
    }
    return files;
}

bool ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x1f && c < 0x7f; });
}

// "C:\DIR\NAME 01-04-127 14:46 4000" as its path: a run line shows a found
// file's path, then its date, time and size as far as they fit.
std::string path_of_run_line(const std::string& line) {
    const auto stamp_at = [&](std::size_t at) {
        static constexpr std::string_view SHAPE = " 00-00-000";
        if (at + SHAPE.size() > line.size()) return false;
        for (std::size_t k = 0; k < SHAPE.size(); ++k) {
            const char c = line[at + k];
            if (SHAPE[k] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != SHAPE[k])
                return false;
        }
        return at + SHAPE.size() == line.size() || line[at + SHAPE.size()] == ' ';
    };
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (stamp_at(at)) return line.substr(0, at);
    }
    return line;
}

class DemoDrive : public FileFlows {
  protected:
    fs::path demo = tree.path() / "checkout" / "build" / "demo";
    fs::path checkout = tree.path() / "checkout";

    // As ./build.sh run: the demo maker's run, from the checkout, with a
    // mapping of the user's own in the environment.
    void start_demo() {
        fs::create_directories(checkout);
        ASSERT_NO_FATAL_FAILURE(file(checkout / "source.cpp", "int main() {}\n"));
        ASSERT_NO_FATAL_FAILURE(file(c_drive / "real.txt", "the user's own\n"));
        PtyOptions options;
        options.argv = {"/bin/bash", DW_DEMO_DRIVE, "run", DW_BINARY, demo.string()};
        options.env["DISKWRANGLER_DRIVES"] = "C=" + c_drive.string() + ";D=" + d_drive.string();
        options.work_dir = checkout;
        ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    }

    // Every line of the run window that names a file, page after page, until
    // the run's end.
    std::vector<std::string> listed_to_the_end() {
        std::vector<std::string> listed;
        for (int page = 0; page < 100; ++page) {
            const bool paused = session->wait_until(
                [&] { return shows(PAGE_PAUSE) || shows(END_HELP) || shows("Press any key"); });
            EXPECT_TRUE(paused) << session->dump();
            if (!paused) break;
            for (const std::string& line : run_lines()) {
                if (line.rfind("C:\\", 0) == 0) listed.push_back(line);
            }
            if (shows(END_HELP)) break;
            const std::vector<std::string> before = session->snapshot();
            session->send_key("x");
            session->wait_until([&] { return session->snapshot() != before; });
        }
        return listed;
    }
};

TEST_F(DemoDrive, drive_c_is_the_demo_and_a_search_of_everything_lists_its_files) {
    ASSERT_NO_FATAL_FAILURE(start_demo());
    // None Of The Above, Include Subdirectories.
    ASSERT_NO_FATAL_FAILURE(choose_options("s", " SEARCH OPTIONS ", {"n", "i"}));
    session->send_key("F1");
    ASSERT_NO_FATAL_FAILURE(source_c_everything(" PERFORM SEARCH ON ",
                                                "SEARCH operation to be performed on Directory?"));
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    EXPECT_TRUE(shows("SUBDIRECTORIES INCLUDED")) << session->dump();
    session->send_key("y");
    std::vector<std::string> listed;
    for (const std::string& line : listed_to_the_end())
        listed.push_back(path_of_run_line(line));

    const std::set<std::string> files = dos_paths_of_files(demo);
    ASSERT_GT(files.size(), 200u) << "no demo made in " << demo;
    EXPECT_EQ(listed.size(), files.size()) << "listed files against the demo's";
    const std::set<std::string> listed_set(listed.begin(), listed.end());
    for (const std::string& file : files) {
        // Beyond CP437 a letter may show as "?" in the window; those are counted.
        if (ascii(file)) {
            EXPECT_EQ(listed_set.count(file), 1u) << file << " not listed";
        }
    }
    for (const char* elsewhere : {"C:\\real.txt", "C:\\source.cpp"})
        EXPECT_EQ(listed_set.count(elsewhere), 0u) << elsewhere << " is not in the demo";
    session->send_key("Esc");
    ASSERT_NO_FATAL_FAILURE(wait_for(RESELECT_QUESTION));
    session->send_key("n");
    ASSERT_NO_FATAL_FAILURE(leave_program());
}

TEST_F(DemoDrive, a_delete_there_acts_on_the_demo_alone_and_logs_into_it) {
    ASSERT_NO_FATAL_FAILURE(start_demo());
    // What the run must not change: everything outside the demo, and the
    // demo but for its backups and the new log.
    std::vector<std::pair<std::string, long long>> outside, kept;
    for (const auto& entry : entries_below(tree.path())) {
        if (entry.first.rfind("checkout/build/demo", 0) != 0) outside.push_back(entry);
    }
    std::size_t backups = 0;
    for (const auto& entry : entries_below(demo)) {
        const bool backup =
            entry.first.size() > 4 && entry.first.substr(entry.first.size() - 4) == ".bak";
        if (backup) {
            ++backups;
        } else {
            kept.push_back(entry);
        }
    }
    ASSERT_GE(backups, 6u) << "a demo with fewer backups than a page";

    ASSERT_NO_FATAL_FAILURE(answer("Enter", " LAST CHOICE "));
    ASSERT_NO_FATAL_FAILURE(answer("d", "Do you want to continue? Y/N"));
    ASSERT_NO_FATAL_FAILURE(answer("y", " DELETE OPTIONS "));
    session->send_key("n");  // No Attribute Choice
    session->send_key("i");  // Include Subdirectories
    ASSERT_NO_FATAL_FAILURE(answer("F1", " DELETE FROM "));
    ASSERT_NO_FATAL_FAILURE(source_c_everything(" DELETE FROM ", "DELETE operation to be"));
    session->send("*.bak");
    session->send_key("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for_summary());
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    session->send_key("n");  // every file without asking, a page at a time
    const std::vector<std::string> listed = listed_to_the_end();
    const auto named_backups =
        std::count_if(listed.begin(), listed.end(), [](const std::string& line) {
            const std::string path = path_of_run_line(line);
            return path.size() > 4 && path.substr(path.size() - 4) == ".bak";
        });
    EXPECT_EQ(static_cast<std::size_t>(named_backups), backups) << "the run names each backup";
    session->send_key("Esc");
    ASSERT_NO_FATAL_FAILURE(wait_for(RESELECT_QUESTION));
    session->send_key("n");
    ASSERT_NO_FATAL_FAILURE(leave_program());

    std::vector<std::pair<std::string, long long>> outside_after, demo_after;
    for (const auto& entry : entries_below(tree.path())) {
        if (entry.first.rfind("checkout/build/demo", 0) != 0) outside_after.push_back(entry);
    }
    EXPECT_EQ(outside_after, outside) << "a change outside the demo";
    for (const auto& entry : entries_below(demo)) {
        if (entry.first != "DEL_LOG.DWR") demo_after.push_back(entry);
    }
    EXPECT_EQ(demo_after, kept) << "the demo's backups, and only they, are gone";
    const std::string log = file_bytes(demo / "DEL_LOG.DWR");
    EXPECT_NE(log.find("C:\\Backups\\settings.bak\r\nFile deleted!"), std::string::npos) << log;
}

}  // namespace
