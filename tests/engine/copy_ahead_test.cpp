// A COPY whose small files are copied ahead on worker threads draws every
// screen, writes every log byte and leaves every file as the run's thread
// alone does, on the same trees, whatever goes wrong part way: each case is
// run with one job and with several, and the two compared whole. Nothing
// made ahead is ever left under a name, or open, after the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/run_controller.h"
#include "errors/critical_error.h"
#include "platform/base/video_memory.h"
#include "platform/base/workers.h"
#include "platform/dos/copy_ahead.h"
#include "platform/dos/critical_error_hook.h"
#include "platform/dos/dos_file.h"
#include "records/operation_kinds.h"
#include "support/copy_temporary.h"
#include "support/relay_backend.h"
#include "support/unprivileged.h"

namespace {

using namespace engine_test;

constexpr int SEVERAL_JOBS = 4;

// The keyboard of the test, and every screen the run draws: a digest of the
// video memory and the cursor at each change, and what the test does when a
// text first shows.
class DrawRecorder final : public RelayBackend {
  public:
    explicit DrawRecorder(Backend& keys) : RelayBackend(keys) {}
    void changed() override {
        const VideoState& now = video();
        std::string_view bytes(reinterpret_cast<const char*>(now.memory.data()), now.memory.size());
        const std::size_t digest =
            std::hash<std::string_view>{}(bytes) ^
            static_cast<std::size_t>(now.cursor_row * 131 + now.cursor_column);
        if (draws.empty() || draws.back() != digest) draws.push_back(digest);
        if (!when_shown.empty()) {
            std::string text;
            for (std::size_t at = 0; at < now.memory.size(); at += 2)
                text += static_cast<char>(now.memory[at]);
            for (auto& [shown, act] : when_shown) {
                if (act && text.find(shown) != std::string::npos) std::exchange(act, nullptr)();
            }
        }
        keys_.changed();
    }

    std::vector<std::size_t> draws;
    // Each act runs once, at the first draw that shows its text.
    std::vector<std::pair<std::string, std::function<void()>>> when_shown;
};

// What a run leaves: its screens, its log and the target's files.
struct RunRecord {
    std::vector<std::size_t> draws;
    std::string last_screen;
    std::string log;
    std::string target;
    bool ended = false;
    bool keys_used_up = false;
};

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the directory's file system clones (FICLONE): then no data is read.
bool clones_in(const std::string& directory) {
    const std::string from = directory + "/.probe_from", to = directory + "/.probe_to";
    std::ofstream(from) << "probe";
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool cloned = in >= 0 && out >= 0 && ::ioctl(out, FICLONE, in) == 0;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    ::unlink(from.c_str());
    ::unlink(to.c_str());
    return cloned;
}

// Gives the owner back every right in the tree, so that it can go.
void open_up(const std::string& root) {
    std::error_code error;
    ::chmod(root.c_str(), 0700);
    for (auto at = std::filesystem::recursive_directory_iterator(root, error);
         !error && at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
        if (at->is_directory(error) && !at->is_symlink(error)) ::chmod(at->path().c_str(), 0700);
    }
}

// The target's entries with their bytes, permission bits and times.
std::string tree_text(const std::string& directory) {
    std::ostringstream out;
    for (const std::string& name : names_in(directory)) {
        // The run's own log, compared byte for byte apart.
        if (name == COPY_LOG_NAME) continue;
        const std::string at = directory + "/" + name;
        struct stat info {};
        ::lstat(at.c_str(), &info);
        if (S_ISDIR(info.st_mode)) {
            out << name << " a directory\n";
            continue;
        }
        out << name << " mode " << std::oct << (info.st_mode & 07777) << std::dec << " mtime "
            << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec << " bytes "
            << std::hash<std::string>{}(file_bytes(at)) << "\n";
    }
    return out.str();
}

// Files this process holds open in the directory, the run's log aside (a
// nameless file there shows as "/#inode (deleted)" under it).
int descriptors_into(const std::string& directory) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        struct stat info {};
        if (!error && target.rfind(directory + "/", 0) == 0 &&
            target != directory + "/" + COPY_LOG_NAME && ::stat(entry.path().c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            ++count;
        }
    }
    return count;
}

class CopyAheadTest : public EngineTest {
  protected:
    void TearDown() override {
        set_worker_jobs(1);
        keyboard.unicode = false;
        set_copy_read_call(nullptr);
        set_copy_chunk_call(nullptr);
        set_critical_error_hook(nullptr);
        EngineTest::TearDown();
    }

    // The COPY of the tree make() makes on a fresh C: into D:, with the jobs
    // given; arrange() sets up the keys and whatever happens meanwhile.
    RunRecord copy_with(int jobs, const std::function<void()>& make,
                        const std::function<void(DrawRecorder&)>& arrange = {}) {
        const bool preview = !preview_keys.empty();
        open_up(root);
        fresh();
        make();
        DrawRecorder recorder(keyboard);
        if (arrange) arrange(recorder);
        set_backend(&recorder);
        set_worker_jobs(jobs);
        set_up_copy();
        if (preview) {
            operation.single_directory = 0;
            set_up_preview_run(KIND_COPY);
            answer(preview_keys);
        }
        open_log(COPY_LOG_NAME);
        const RunOutcome outcome = preview ? run([] { run_operation(RUN_START); }) : walk();
        // As the run controller ends a run, and whatever the test script cut short.
        copy_engine_run_end();
        set_worker_jobs(1);
        set_backend(&keyboard);
        RunRecord record;
        record.draws = recorder.draws;
        record.last_screen = dump();
        // With the characters beyond the screen set as the terminal shows them.
        for (int row = 0; row < SCREEN_ROWS; ++row)
            record.last_screen += shown_text(row, 0, SCREEN_LAST_COLUMN) + '\n';
        record.log = log_bytes(COPY_LOG_NAME);
        record.target = tree_text(path(target));
        record.ended = outcome.ended;
        record.keys_used_up = outcome.keys_used_up;
        EXPECT_EQ(descriptors_into(path(target)), 0) << "a copy made ahead is still open";
        EXPECT_EQ(descriptors_ahead_taken(), 0);
        for (const std::string& name : names_in(path(target)))
            EXPECT_FALSE(is_temporary(name)) << name;
        return record;
    }

    // The same case with one job and with several: identical in every part.
    void expect_same(const std::string& label, const std::function<void()>& make,
                     const std::function<void(DrawRecorder&)>& arrange = {},
                     RunRecord* several_out = nullptr) {
        const RunRecord one = copy_with(1, make, arrange);
        const std::uint64_t named_before = copy_ahead_named();
        const RunRecord several = copy_with(SEVERAL_JOBS, make, arrange);
        EXPECT_EQ(one.last_screen, several.last_screen) << label;
        EXPECT_TRUE(one.draws == several.draws)
            << label << ": " << one.draws.size() << " draws against " << several.draws.size();
        EXPECT_EQ(one.log, several.log) << label;
        EXPECT_EQ(one.target, several.target) << label;
        EXPECT_EQ(one.ended, several.ended) << label;
        EXPECT_EQ(one.keys_used_up, several.keys_used_up) << label;
        last_named_ahead = copy_ahead_named() - named_before;
        if (several_out) *several_out = several;
    }

    // Files of `bytes` each, named F0001.DAT on, in each directory given.
    void numbered_files(const std::vector<std::string>& directories, int count,
                        std::size_t bytes = 100) {
        for (const std::string& directory : directories) {
            for (int n = 1; n <= count; ++n) {
                char name[16];
                std::snprintf(name, sizeof name, "F%04d.DAT", n);
                file(directory + "/" + name, std::string(bytes, static_cast<char>('a' + n % 26)));
                stamp(directory + "/" + name, {2020, 1 + n % 12, 1 + n % 28, 10, n % 60, 0}, n);
            }
        }
    }

    // Every file below the directory dated alike: the copies keep the date.
    void fixed_times(const std::string& relative) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path(relative))) {
            if (!entry.is_regular_file()) continue;
            const std::string inside = entry.path().string().substr(root.size() + 1);
            stamp(inside, {2019, 5, 6, 7, 8, 9}, 10);
        }
    }

    std::uint64_t last_named_ahead = 0;
    // Where D: is, below the test's tree.
    std::string target = "d";
    // The keys of a preview's pick list and of the run's end; none: no preview.
    std::string preview_keys;
};

TEST_F(CopyAheadTest, with_workers_every_screen_log_byte_and_file_is_one_threads) {
    struct Case {
        const char* label;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"hostile names, case twins, hidden and read-only files, one name twice",
         [this] {
             for (const char* name :
                  {"plain.txt", "a.txt", "A.TXT", "with space.txt", "back\\slash.txt",
                   "line\nfeed.txt", "star*.txt", "\xC3\xA9t\xC3\xA9.txt", ".hidden",
                   "read only.txt", "empty.txt"}) {
                 file(std::string("c/top/") + name, std::string("of ") + name);
             }
             file("c/top/empty.txt", "");
             read_only("c/top/read only.txt");
             file("c/top/Sub/plain.txt", "the same name again, refused");
             file("c/top/Sub/other.txt", "below");
             file(std::string("c/top/") + std::string(120, 'L') + ".txt", "long");
             file_of_size("c/top/large.bin", 9 << 20);
             fixed_times("c/top");
         }},
        {"more files than are copied ahead at once, in several directories",
         [this] {
             numbered_files({"c/one", "c/two", "c/two/three"}, 150);
         }},
        // Last: the keyboard then stays a UTF-8 terminal's.
        {"names in other scripts, wide and narrow, in a UTF-8 terminal",
         [this] {
             keyboard.unicode = true;
             // Enough of them that the workers get ahead of the run.
             for (const char* stem :
                  {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xE5\xA0\xB1\xE5\x91\x8A",
                   "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "a..b", "bad\xFF"}) {
                 for (int number = 0; number < 40; ++number) {
                     const std::string name = stem + std::to_string(number) + ".txt";
                     file("c/scripts/" + name, "of " + name);
                 }
             }
             fixed_times("c/scripts");
         }},
    };
    for (const Case& c : cases) {
        expect_same(c.label, c.make);
        EXPECT_GT(last_named_ahead, 0u) << c.label << ": nothing was copied ahead";
    }
}

// The preview's marked files, some left unmarked, in two directories: the
// workers copy ahead only what is marked, and the run takes it in order.
TEST_F(CopyAheadTest, the_previews_marked_files_are_copied_ahead_as_one_thread_copies_them) {
    for (int slot = 1; slot <= 60; ++slot)
        preview_keys += slot % 5 == 0 ? "<Down>" : "<Enter><Down>";
    preview_keys += "<F1>x";
    RunRecord several;
    expect_same(
        "a preview",
        [this] {
            numbered_files({"c/one", "c/two"}, 30);
        },
        {}, &several);
    EXPECT_GT(last_named_ahead, 0u) << "nothing was copied ahead";
    EXPECT_FALSE(exists("d/F0005.DAT"));
    EXPECT_TRUE(exists("d/F0006.DAT"));
}

// The target inside the tree being copied: the walk reaches it after the
// copies are there, or as the source directory itself, and finds them as one
// thread finds them; nothing made ahead shows in what it reads.
TEST_F(CopyAheadTest, a_target_inside_the_tree_is_walked_as_with_one_thread) {
    for (const char* inside : {"c/zz", "c/Aa", "c"}) {
        target = inside;
        expect_same(std::string("the target at ") + inside, [this, inside] {
            numbered_files({"c", "c/mid"}, 90, 50);
            directory(inside);
            numbered_files({inside}, 3, 60);
            map("C=" + path("c") + ";D=" + path(inside));
        });
    }
}

// Removed as the run shows an earlier file: the one-thread run passes a name
// its find no longer sees, or ends at one it cannot open; a copy made ahead
// of it is never named.
TEST_F(CopyAheadTest, a_file_removed_before_the_run_reaches_it_ends_as_with_one_thread) {
    struct Case {
        const char* label;
        const char* shown;
        const char* removed;
    };
    for (const Case& c : {Case{"removed before its find", "F0005.DAT", "c/many/F0040.DAT"},
                          Case{"removed as its own path shows", "F0040.DAT", "c/many/F0040.DAT"}}) {
        expect_same(
            c.label, [this] { numbered_files({"c/many"}, 80); },
            [this, &c](DrawRecorder& recorder) {
                recorder.when_shown.emplace_back(c.shown, [this, &c] {
                    ASSERT_EQ(::unlink(path(c.removed).c_str()), 0) << c.removed;
                });
            });
        EXPECT_FALSE(exists("d/F0040.DAT")) << c.label;
    }
}

// Another program puts a file under a name the run found free, or replaces a
// source with another file, while its copy waits ahead.
TEST_F(CopyAheadTest, a_name_taken_or_a_source_replaced_meanwhile_goes_the_one_thread_way) {
    expect_same(
        "taken and replaced", [this] { numbered_files({"c/many"}, 60); },
        [this](DrawRecorder& recorder) {
            recorder.when_shown.emplace_back("F0010.DAT", [this] {
                file("d/F0030.DAT", "another program's");
                ASSERT_EQ(::unlink(path("c/many/F0031.DAT").c_str()), 0);
                file("c/many/F0031.DAT", "made anew under the found name");
                stamp("c/many/F0031.DAT", {2021, 2, 3, 4, 5, 6}, 7);
            });
        });
    EXPECT_EQ(content("d/F0030.DAT"), std::string(100, 'e')) << "replaced as a found name is";
}

// As a user kept out by permission bits: a subdirectory that cannot be
// read, and a source that cannot be opened, which ends the program.
TEST_F(CopyAheadTest, an_unreadable_directory_and_an_unopenable_source_end_as_with_one_thread) {
    // The child makes its own trees, and removes this one first.
    ASSERT_TRUE(hand_to_unprivileged(root));
    EXPECT_TRUE(run_unprivileged([this] {
        expect_same("an unreadable directory", [this] {
            numbered_files({"c/before", "c/after"}, 30);
            numbered_files({"c/closed"}, 3);
            ASSERT_EQ(::chmod(path("c/closed").c_str(), 0), 0);
        });
        RunRecord several;
        expect_same(
            "a source that cannot be opened",
            [this] {
                numbered_files({"c/many"}, 50);
                ASSERT_EQ(::chmod(path("c/many/F0030.DAT").c_str(), 0), 0);
            },
            {}, &several);
        EXPECT_TRUE(several.keys_used_up);
        EXPECT_NE(several.last_screen.find("File Could Not Be Opened"), std::string::npos)
            << several.last_screen;
        // The child's tree is its own to remove.
        open_up(root);
        tree.reset();
    }));
    // The child removed the tree this process made: its end removes one again.
    std::filesystem::create_directory(root);
}

// A read that fails until the user answers the disk-error box: with workers
// the box comes at the same file, the retry copies it, and the run goes on.
std::atomic<std::uint64_t> failing_inode{0};
std::atomic<bool> disk_failing{false};

bool reads_failing_file(int fd) {
    struct stat info {};
    return disk_failing.load() && ::fstat(fd, &info) == 0 && info.st_ino == failing_inode.load();
}
long failing_chunk(int source, int target, std::size_t bytes) {
    if (reads_failing_file(source)) {
        errno = EXDEV;
        return -1;
    }
    return ::copy_file_range(source, nullptr, target, nullptr, bytes, 0);
}
long failing_read(int source, void* buffer, std::size_t bytes) {
    if (reads_failing_file(source)) {
        errno = EIO;
        return -1;
    }
    return ::read(source, buffer, bytes);
}

TEST_F(CopyAheadTest, a_read_error_shows_its_box_at_the_same_file_and_the_retry_copies_it) {
    if (clones_in(path("c"))) GTEST_SKIP() << "this file system clones: no data is read";
    RunRecord several;
    expect_same(
        "a read error and its retry", [this] { numbered_files({"c/many"}, 60, 3000); },
        [this](DrawRecorder&) {
            struct stat info {};
            ASSERT_EQ(::stat(path("c/many/F0025.DAT").c_str(), &info), 0);
            failing_inode = info.st_ino;
            disk_failing = true;
            set_critical_error_hook(critical_error_box);
            set_copy_chunk_call(failing_chunk);
            set_copy_read_call(failing_read);
            answer("r");
            keyboard.at_next_wait([] { disk_failing = false; });
        },
        &several);
    EXPECT_FALSE(several.ended || several.keys_used_up);
    EXPECT_NE(several.log.find("F0060.DAT"), std::string::npos) << "the run went on to its end";
    EXPECT_EQ(content("d/F0025.DAT"), std::string(3000, 'z'));
}

// A target that fills part way: the same refusals at the same files, the
// no-room stop at the same one. Its free space starts above the margin the
// budget keeps, so that the workers copy ahead at first, and the space their
// copies hold is counted back at each reading once below it.
TEST_F(CopyAheadTest, a_disk_that_fills_part_way_refuses_and_stops_at_the_same_files) {
    constexpr std::size_t FILE_BYTES = 3 << 20;
    if (!mount_tmpfs("probe", "1m")) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    RunRecord several;
    expect_same(
        "a full disk",
        [this] {
            ASSERT_TRUE(mount_tmpfs("c/many", "128m"));
            numbered_files({"c/many"}, 34, FILE_BYTES);
            ASSERT_TRUE(mount_tmpfs("d", "80m"));
        },
        {}, &several);
    EXPECT_NE(several.log.find("No Room For Further Copy"), std::string::npos) << several.log;
    EXPECT_GT(last_named_ahead, 0u) << "nothing was copied ahead";
}

// With the open-file limit low the workers get no share at all, or a small
// one; either way no file ends for want of a descriptor.
TEST_F(CopyAheadTest, a_low_open_file_limit_changes_nothing) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const rlim_t limit : {rlim_t{64}, rlim_t{100}}) {
        rlimit low = saved;
        low.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        descriptors_ahead_refresh();
        expect_same("ulimit -n " + std::to_string(limit), [this] {
            numbered_files({"c/one", "c/one/two"}, 120);
        });
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        descriptors_ahead_refresh();
    }
}

// ESC typed as the first or the thousandth file shows: the run ends there,
// and what was copied ahead of it goes.
TEST_F(CopyAheadTest, esc_at_the_first_and_the_thousandth_file_ends_there) {
    for (const char* shown : {"F0001.DAT", "F1000.DAT"}) {
        RunRecord several;
        expect_same(
            std::string("ESC at ") + shown, [this] { numbered_files({"c/many"}, 1100, 10); },
            [this, shown](DrawRecorder& recorder) {
                recorder.when_shown.emplace_back(shown, [this] { type_ahead("<Esc>"); });
            },
            &several);
        EXPECT_TRUE(several.keys_used_up) << "the termination box waits for its key";
        EXPECT_EQ(exists("d/F1050.DAT"), false) << shown;
    }
}

}  // namespace
