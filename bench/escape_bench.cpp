// How long ESC takes to be heard in the middle of a long copy: the real
// binary in a pseudo-terminal copies one file of 8 GB (its blocks allocated,
// not written) through its menus onto an older copy; once the copy's
// temporary holds 64 MB (and again, in other rounds, once the footer shows
// the progress) ESC is sent, and the time to the "User Termination" box on
// the screen is taken. Medians of rounds, each a program of its own. Goal:
// under 0.1 s. Skips, saying why, where the drive lacks the room for the
// file and its copy, or its file system clones (no copy to stop).

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_rounds.h"
#include "menu_runs.h"
#include "support/copy_temporary.h"
#include "support/long_copy_source.h"
#include "support/pty_harness.h"

namespace {

using namespace menu_runs;

constexpr std::uint64_t SOURCE_BYTES = 8ull << 30;
constexpr std::uint64_t ROOM_TO_SPARE = 1ull << 30;
constexpr std::intmax_t UNDER_WAY_BYTES = 64 << 20;
constexpr int ROUNDS = 5;
constexpr double GOAL_SECONDS = 0.1;
constexpr int FOOTER_ROW = FIRST_RUN_LINE_ROW + 13;
constexpr const char* PROGRESS = "% of 8,192 MB";
constexpr const char* USER_TERMINATION = "  User Termination  ";

bool shows(const PtySession& session, std::string_view text, int row) {
    return session.row_text_full(row).find(text) != std::string::npos;
}

// One program: the copy started, ESC once it is under way (or once its
// progress shows), the seconds until the box; -1 when something failed.
double one_round(const fs::path& c_drive, const fs::path& d_drive, const fs::path& home,
                 bool after_progress) {
    std::ofstream(d_drive / "big.bin") << "the older copy";
    PtySession session(program_options(c_drive, d_drive, home));
    if (!session.start()) {
        std::fprintf(stderr, "escape_bench: %s\n", session.error().c_str());
        return -1;
    }
    if (!wait_for_bar(session) || !run_steps(session, COPY_STEPS)) return -1;
    session.send_key("y");
    if (!wait_for(session, CONFIRM_EACH)) return -1;
    session.send_key("n");
    const bool under_way = session.wait_until([&] {
        return after_progress ? shows(session, PROGRESS, FOOTER_ROW)
                              : temporary_bytes(d_drive) > UNDER_WAY_BYTES;
    });
    if (!under_way) {
        std::error_code error;
        // A file system that clones made the copy whole at once.
        if (fs::file_size(d_drive / "big.bin", error) == SOURCE_BYTES) return 0;
        return fail(session, "the copy was not seen under way"), -1;
    }
    const Clock::time_point sent = Clock::now();
    session.send_key("Esc");
    if (!session.wait_until([&] { return shows(session, USER_TERMINATION, 21); }))
        return fail(session, "no User Termination"), -1;
    const double heard = seconds_since(sent);
    session.send_key("x");
    session.wait_exit();
    if (temporary_bytes(d_drive) != -1) std::fprintf(stderr, "escape_bench: a temporary is left\n");
    return heard;
}

}  // namespace

int main() {
    TempDir tree;
    const fs::path c_drive = tree.path() / "c", d_drive = tree.path() / "d",
                   home = tree.path() / "home";
    for (const fs::path& directory : {c_drive, d_drive, home})
        fs::create_directories(directory);
    struct statvfs room {};
    if (statvfs(d_drive.c_str(), &room) != 0 ||
        static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize <
            2 * SOURCE_BYTES + ROOM_TO_SPARE) {
        std::printf("escape_bench: skipped: less room than the file and its copy need\n");
        return 0;
    }
    if (const int error = make_long_copy_source(c_drive / "big.bin", SOURCE_BYTES)) {
        std::printf("escape_bench: skipped: cannot allocate the source: %s\n",
                    std::strerror(error));
        return 0;
    }

    RoundTimes early, late;
    for (int round = 0; round < ROUNDS; ++round) {
        const double at_start = one_round(c_drive, d_drive, home, false);
        const double at_progress = one_round(c_drive, d_drive, home, true);
        if (at_start < 0 || at_progress < 0) return 1;
        early.add(at_start);
        late.add(at_progress);
    }
    std::printf("ESC during a copy of an 8 GB file, to the User Termination box, medians of %d:\n",
                ROUNDS);
    std::printf("  once 64 MB are copied   %6.1f ms\n", early.median() * 1e3);
    std::printf("  once the progress shows %6.1f ms   (goal under %.0f ms) %s\n",
                late.median() * 1e3, GOAL_SECONDS * 1e3,
                early.median() < GOAL_SECONDS && late.median() < GOAL_SECONDS ? "met" : "NOT MET");
    return 0;
}
