#pragma once
// One run of a file service from its menu item, made twice on trees made
// alike: with one job and with several. Each run records the screen at every
// draw it makes (the video model's change and show notices, not a terminal's
// frames, whose timing differs), its outcome, and the trees afterwards with
// every file's bytes, so that the two can be compared byte for byte.
// Header only, on the engine's fixture.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/run_controller.h"
#include "platform/base/backend.h"
#include "platform/base/video_memory.h"
#include "platform/base/workers.h"
#include "platform/dos/dos_find.h"
#include "platform/host/host_clock.h"
#include "screen/screen_control.h"
#include "screen/video_copy.h"
#include "services/last_choice.h"
#include "support/fixed_clock.h"
#include "support/relay_backend.h"

namespace differential {

namespace fs = std::filesystem;

// Page 0's characters and colours, the cursor's place and shape.
inline std::uint64_t screen_digest() {
    const VideoState& state = video();
    std::uint64_t digest = 14695981039346656037ull;
    const auto mix = [&digest](std::uint64_t byte) { digest = (digest ^ byte) * 1099511628211ull; };
    for (int at = 0; at < PAGE_CELLS * 2; ++at)
        mix(state.memory[static_cast<std::size_t>(at)]);
    for (const int value : {state.cursor_row, state.cursor_column, state.cursor_start,
                            state.cursor_end, state.active_page})
        mix(static_cast<std::uint64_t>(value));
    return digest;
}

// Page 0's text, for what a test looks for on the screen.
inline std::string screen_text() {
    std::string text;
    for (int cell = 0; cell < PAGE_CELLS; ++cell)
        text += static_cast<char>(video().memory[static_cast<std::size_t>(cell * 2)]);
    return text;
}

// The test's keyboard, and the screen at each draw the program makes; a
// hook at a draw acts as another program (or the user's ESC) would then.
class DrawRecorder final : public RelayBackend {
  public:
    explicit DrawRecorder(Backend& keys) : RelayBackend(keys) {}
    void changed() override { drawn(); }
    void flush() override { drawn(); }
    void wait_key() override {
        waits.push_back(screen_text());
        run_hooks(waiting_, waits.back());
        keys_.wait_key();
    }
    void bell() override {
        ++bells;
        keys_.bell();
    }

    // act runs once, at the first draw that shows the text.
    void when_drawn(std::string text, std::function<void()> act) {
        drawn_.push_back({std::move(text), std::move(act), false});
    }
    // act runs once, at the first wait for a key with the text shown: what
    // another program does while the user thinks.
    void when_waiting(std::string text, std::function<void()> act) {
        waiting_.push_back({std::move(text), std::move(act), false});
    }

    std::vector<std::uint64_t> draws;
    int bells = 0;
    // The screen's text at each wait for a key.
    std::vector<std::string> waits;

  private:
    struct Hook {
        std::string text;
        std::function<void()> act;
        bool done;
    };
    void drawn() {
        draws.push_back(screen_digest());
        if (std::none_of(drawn_.begin(), drawn_.end(), [](const Hook& h) { return !h.done; }))
            return;
        run_hooks(drawn_, screen_text());
    }
    static void run_hooks(std::vector<Hook>& hooks, const std::string& shown) {
        for (Hook& hook : hooks) {
            if (hook.done || shown.find(hook.text) == std::string::npos) continue;
            hook.done = true;
            hook.act();
        }
    }
    std::vector<Hook> drawn_;
    std::vector<Hook> waiting_;
};

// Every entry below root, in byte order of its path: its kind, permission
// bits, a file's size, modification time and bytes, a link's target. The
// modification times of the names in untimed (a log, written at the hour
// the run was made) and of directories are left out.
inline std::string tree_listing(const fs::path& root, const std::vector<std::string>& untimed) {
    std::vector<std::string> lines;
    for (auto it =
             fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path path = it->path();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        std::string line = fs::relative(path, root).string();
        line += " mode " + std::to_string(info.st_mode & 07777);
        if (S_ISLNK(info.st_mode)) {
            line += " link " + fs::read_symlink(path).string();
        } else if (S_ISDIR(info.st_mode)) {
            line += " directory";
        } else if (S_ISREG(info.st_mode)) {
            line += " file " + std::to_string(info.st_size);
            if (std::find(untimed.begin(), untimed.end(), path.filename().string()) ==
                untimed.end()) {
                line += " at " + std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec);
            }
            line += " [";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
                const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
                ::close(fd);
                line += got == info.st_size ? bytes : "(unreadable)";
            } else {
                line += "(unreadable)";
            }
            line += "]";
        } else {
            line += " special";
        }
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const std::string& line : lines)
        listing += line + "\n";
    return listing;
}

// What one run left to compare.
struct RunRecord {
    RunOutcome outcome;
    std::vector<std::uint64_t> draws;
    int bells = 0;
    std::size_t keys_left = 0;
    // Listings the walks took from the workers.
    std::uint64_t reads_ahead = 0;
    // The screen's text at each wait for a key, and the last of them that
    // was not the menu bar's.
    std::vector<std::string> waits;
    std::string last_screen;
    std::string tree;
};

// The first place two runs differ, "" when they do not.
inline std::string first_difference(const RunRecord& one, const RunRecord& many) {
    if (one.outcome.ended != many.outcome.ended || one.outcome.status != many.outcome.status ||
        one.outcome.keys_used_up != many.outcome.keys_used_up)
        return "the runs ended differently";
    const std::size_t common = std::min(one.draws.size(), many.draws.size());
    for (std::size_t at = 0; at < common; ++at) {
        if (one.draws[at] != many.draws[at]) return "draw " + std::to_string(at) + " differs";
    }
    if (one.draws.size() != many.draws.size()) {
        return std::to_string(one.draws.size()) + " draws with one job, " +
               std::to_string(many.draws.size()) + " with several";
    }
    if (one.bells != many.bells) {
        return std::to_string(one.bells) + " bells with one job, " + std::to_string(many.bells) +
               " with several";
    }
    if (one.keys_left != many.keys_left) return "the keys taken differ";
    if (one.waits != many.waits) return "the screens at the key waits differ";
    if (one.tree != many.tree) return "the trees differ";
    return "";
}

// The engine's fixture with the whole program's setup for a menu item, as
// the file services run it, on a fixed clock.
class DifferentialTest : public engine_test::EngineTest {
  public:
    // ESC typed now, while the run goes on, before the keys the script has
    // left, which answer what the end asks.
    void escape_now() {
        engine_test::AnswerKeyboard rest = std::move(keyboard);
        keyboard = engine_test::AnswerKeyboard{};
        keyboard.add("<Esc>", true);
        while (rest.left() > 0)
            keyboard.add_key(rest.take_key(), false);
    }
    // What run_unprivileged's child removed of the fixture's own tree, put
    // back empty for the fixture's end.
    void tree_back_after_child() { ::mkdir(root.c_str(), 0700); }
    // What a case is: the tree it starts on, the hooks at its draws, the
    // menu item and the keys it is given.
    struct Run {
        std::function<void(DifferentialTest&)> make;
        std::function<void(DifferentialTest&, DrawRecorder&)> hooks;
        void (*item)() = nullptr;
        std::string keys;
    };

  protected:
    // Several jobs: more than one worker, fewer than this machine may have.
    static constexpr int SEVERAL_JOBS = 4;

    void SetUp() override {
        EngineTest::SetUp();
        set_host_clock(&clock);
    }
    void TearDown() override {
        set_worker_jobs(1);
        set_host_clock(nullptr);
        EngineTest::TearDown();
    }

    // The run on a fresh tree with that many jobs.
    RunRecord run_with(int jobs, const Run& what) {
        fresh();
        set_run_reselect(last_choice_command);
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        save_whole_screen(saved_screen.data());
        what.make(*this);
        keyboard = engine_test::AnswerKeyboard{};
        DrawRecorder recorder(keyboard);
        if (what.hooks) what.hooks(*this, recorder);
        set_backend(&recorder);
        set_worker_jobs(jobs);
        answer(what.keys);
        RunRecord record;
        const std::uint64_t ahead_before = dos_directory_reads_ahead();
        record.outcome = run(what.item);
        record.reads_ahead = dos_directory_reads_ahead() - ahead_before;
        EXPECT_EQ(descriptors_ahead_taken(), 0) << "every descriptor taken ahead is given back";
        set_worker_jobs(1);
        set_backend(&keyboard);
        record.draws = std::move(recorder.draws);
        record.bells = recorder.bells;
        record.keys_left = keyboard.left();
        record.waits = std::move(recorder.waits);
        // The last screen that asked for a key other than the menu bar's.
        for (std::size_t at = record.waits.size(); at-- > 0 && record.last_screen.empty();) {
            if (record.waits[at].find("LAST CHOICE") != std::string::npos && at > 0) continue;
            for (std::size_t row = 0; row < static_cast<std::size_t>(SCREEN_ROWS); ++row)
                record.last_screen +=
                    record.waits[at].substr(row * SCREEN_COLUMNS, SCREEN_COLUMNS) + "\n";
        }
        record.tree = tree_listing(root, {COPY_LOG_NAME, DELETE_LOG_NAME});
        return record;
    }

    // The run with one job and with several: the same draws, the same
    // outcome, the same trees. The one-job run's record, for what the case
    // checks besides, with the listings the several jobs' run read ahead.
    RunRecord same_with_several_jobs(const Run& what) {
        RunRecord one = run_with(1, what);
        RunRecord many = run_with(SEVERAL_JOBS, what);
        EXPECT_EQ(one.reads_ahead, 0u) << "one job reads nothing ahead";
        one.reads_ahead = many.reads_ahead;
        EXPECT_EQ(first_difference(one, many), "")
            << "one job, last screen:\n"
            << one.last_screen << "several jobs, last screen:\n"
            << many.last_screen << (one.tree != many.tree ? "trees:\n" + one.tree + many.tree : "");
        return one;
    }

    FixedClock clock;
};

}  // namespace differential
