// What the terminal back end costs: bytes written for the first screen, a
// recoloured row and one changed cell, and the CPU used while it waits for a key.
// Goals: row under 80 bytes, cell under 24, waiting under 1 % of one core.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "backend_pty.h"
#include "platform/base/video_memory.h"
#include "platform/terminal/terminal_backend.h"

namespace {

constexpr int ROW_CELLS = 13;
constexpr int IDLE_SECONDS = 3;

BackendPty pty;

// Each report counts what was written since the previous call, so output that belongs to no
// measurement has to be taken and dropped before the next one.
std::size_t take_output() {
    return pty.take_output(30);
}

// A cell is two bytes, the character and then its attribute, hence the + 1; the character is left
// as it was.
void set_attribute(int row, int column, std::uint8_t attribute) {
    video().memory[video_offset(0, row, column) + 1] = attribute;
}

// User plus system time of the whole process, so the work of every thread in it counts, not just
// the caller's.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A goal of 0 means none is set and only the count is printed. The test is strict: 80 bytes
// against a goal of 80 is MISSED.
void report(const char* what, std::size_t bytes, std::size_t goal) {
    std::printf("%-34s %6zu bytes", what, bytes);
    if (goal > 0) std::printf("  (goal < %zu: %s)", goal, bytes < goal ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main() {
    if (!pty.open("terminal_bench")) return 1;
    std::unique_ptr<TerminalBackend>& terminal = pty.terminal;
    report("start of the back end", take_output(), 0);

    // The screen as the program paints it at start.
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            video().memory[video_offset(0, row, column)] = BLANK_CHARACTER;
            set_attribute(row, column, 0x70);
        }
    }
    video().bright_backgrounds = true;
    video().cursor_start = CURSOR_HIDE_BIT;
    terminal->flush();
    report("first full screen", take_output(), 0);

    // Columns 30 to 42 change in attribute only; their characters stay blank.
    for (int column = 30; column < 30 + ROW_CELLS; ++column)
        set_attribute(10, column, 0x1F);
    terminal->flush();
    report("recolour one 13-cell row", take_output(), 80);

    video().memory[video_offset(0, 14, 40)] = 'X';
    set_attribute(14, 40, 0x4E);
    terminal->flush();
    report("one changed cell", take_output(), 24);

    video().cursor_start = 6;
    video().cursor_row = 3;
    video().cursor_column = 3;
    terminal->flush();
    // Drops the bytes for showing and moving the cursor, so that the next report holds only the
    // cell's change with the cursor shown.
    take_output();
    video().memory[video_offset(0, 14, 41)] = 'Y';
    terminal->flush();
    report("one changed cell, cursor shown", take_output(), 0);

    // Ends the wait below: a byte written to the master side arrives as typed input after
    // IDLE_SECONDS. At 3 s of waiting, the 1 % goal allows about 0.03 s of CPU.
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
        [[maybe_unused]] const ssize_t written = write(pty.master_fd, "x", 1);
    });
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    terminal->wait_key();
    const double cpu = cpu_seconds() - cpu_before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    typist.join();
    terminal->take_key();
    const double percent = wall > 0 ? 100.0 * cpu / wall : 0.0;
    std::printf("%-34s %6.3f s CPU in %.2f s = %.3f %% of one core  (goal < 1 %%: %s)\n",
                "waiting for a key", cpu, wall, percent, percent < 1.0 ? "met" : "MISSED");

    // The back end is destroyed while both descriptors are still open, so that what it writes on
    // leaving can be counted.
    terminal.reset();
    report("leaving", take_output(), 0);
    close(pty.slave_fd);
    close(pty.master_fd);
    // A missed goal shows only in the text; the exit status is 1 only when the pseudo-terminal
    // could not be opened.
    return 0;
}
