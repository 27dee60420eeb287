// The time from starting the real binary in a pseudo-terminal to its first
// complete screen: the menu bar and the banner row both shown. In turns with
// the floor of the measure itself: the same harness starting a shell that
// prints the same two texts on the same rows and then waits, timed the same
// way, so that what the harness and the fork cost can be told apart.
// The median of the rounds, against a goal of what a user reads as at once.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_rounds.h"
#include "menu_runs.h"

namespace {

using namespace menu_runs;

constexpr int ROUNDS = 21;
// Well under the moment a user would notice a wait.
constexpr double GOAL_MS = 100.0;

// Seconds from start() to both rows shown, or a negative number.
double program_round(const fs::path& home) {
    PtyOptions options = program_options(home, home, home);
    PtySession session(options);
    const Clock::time_point start = Clock::now();
    if (!session.start()) return fail(session, session.error()), -1;
    const bool shown = session.wait_until([&] {
        return session.row_text(BAR_ROW).find(BAR_FIRST_ITEM) != std::string::npos &&
               session.row_text(HELP_ROW).find(MAIN_BANNER) != std::string::npos;
    });
    const double seconds = seconds_since(start);
    if (!shown) return fail(session, "no first screen"), -1;
    session.signal(SIGTERM);
    session.wait_exit();
    return seconds;
}

// The floor: the same harness path timed the same way, a child that draws
// the same two texts on the same rows and stays, as the program does, so
// that neither the end of a child nor the wait for its last output is in it.
double floor_round() {
    PtyOptions options;
    const std::string draw = std::string("printf '\\033[") + std::to_string(BAR_ROW + 1) +
                             ";1H%s\\033[" + std::to_string(HELP_ROW + 1) + ";1H%s' '" +
                             BAR_FIRST_ITEM + "' '" + MAIN_BANNER + "'; exec sleep 60";
    options.argv = {"/bin/sh", "-c", draw};
    PtySession session(options);
    const Clock::time_point start = Clock::now();
    if (!session.start()) return fail(session, session.error()), -1;
    const bool shown = session.wait_until([&] {
        return session.row_text(BAR_ROW).find(BAR_FIRST_ITEM) != std::string::npos &&
               session.row_text(HELP_ROW).find(MAIN_BANNER) != std::string::npos;
    });
    const double seconds = seconds_since(start);
    if (!shown) return fail(session, "the floor showed nothing"), -1;
    session.signal(SIGTERM);
    session.wait_exit();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : ROUNDS;
    TempDir home;
    RoundTimes program, floor;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms the caches
        const double p = program_round(home.path());
        const double f = floor_round();
        if (p < 0 || f < 0) return 1;
        if (round == 0) continue;
        program.add(p);
        floor.add(f);
    }
    const double program_ms = program.median() * 1e3, floor_ms = floor.median() * 1e3;
    std::printf("medians of %d rounds, in turns\n", rounds);
    std::printf("start to the first complete screen: %7.1f ms   goal under %.0f ms %s\n",
                program_ms, GOAL_MS, program_ms < GOAL_MS ? "met" : "NOT MET");
    if (floor_ms <= program_ms) {
        std::printf(
            "the harness's floor (sh, printf):   %7.1f ms   the program beyond it %7.1f ms\n",
            floor_ms, program_ms - floor_ms);
    } else {
        std::printf(
            "the harness's floor (sh, printf):   %7.1f ms   above the program: no floor, "
            "not used\n",
            floor_ms);
    }
    return 0;
}
