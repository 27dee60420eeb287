// The session: opening and leaving the terminal, and when the model is shown
// (at once, within the interval, or by the painter while the drawing thread
// blocks in a file operation).

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/cp437.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "support/temp_tree.h"
#include "terminal_backend_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(TerminalBackendTest, open_fails_with_a_message) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    std::string error;
    EXPECT_EQ(TerminalBackend::open(pipe_ends[0], pipe_ends[1], error), nullptr);
    EXPECT_EQ(error, "standard input and output must be a terminal");
    close(pipe_ends[0]);
    close(pipe_ends[1]);

    {
        ScopedEnv term_env("TERM", "no-such-terminal");
        EXPECT_EQ(TerminalBackend::open(slave_, slave_, error), nullptr);
        EXPECT_EQ(error, "unknown terminal type \"no-such-terminal\"");
    }
    {
        ScopedEnv term_env("TERM", "dumb");
        EXPECT_EQ(TerminalBackend::open(slave_, slave_, error), nullptr);
        EXPECT_EQ(error, "terminal type \"dumb\" cannot move the cursor");
    }

    open_terminal();
    EXPECT_EQ(TerminalBackend::open(slave_, slave_, error), nullptr);
    EXPECT_EQ(error, "the terminal is already in use");
}

TEST_F(TerminalBackendTest, leaving_restores_the_terminal_and_clears_it) {
    open_terminal();
    terminal_->flush();
    take_output();
    terminal_.reset();
    const std::string bytes = take_output();
    EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos) << visible(bytes);
    EXPECT_NE(bytes.find("\x1b[?1049l"), std::string::npos) << visible(bytes);
    const std::string clear = "\x1b[H\x1b[2J";
    ASSERT_GE(bytes.size(), clear.size());
    EXPECT_EQ(visible(bytes.substr(bytes.size() - clear.size())), visible(clear))
        << "the clear comes last, after leaving the alternate screen: " << visible(bytes);

    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
}

TEST_F(TerminalBackendTest, changes_show_once_the_interval_has_passed) {
    open_terminal();
    terminal_->flush();
    take_output();
    put_cell(1, 1, 'Z', 0x07);
    std::this_thread::sleep_for(60ms);
    terminal_->changed();
    EXPECT_NE(take_output().find('Z'), std::string::npos) << "changed() shows it";

    terminal_->flush();
    put_cell(1, 2, 'Y', 0x07);
    terminal_->changed();  // too soon after the flush, most likely
    const std::string soon = take_output();
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(terminal_->key_waiting());
    const std::string later = take_output();
    EXPECT_NE((soon + later).find('Y'), std::string::npos)
        << "a waiting change shows by key_waiting() at the latest: " << visible(soon) << " | "
        << visible(later);
}

// The drawing thread hands its change over and goes off into a long call (a
// copy of a large file): nothing more is asked of the back end, yet the change
// shows, and the terminal's record of it stays exact.
TEST_F(TerminalBackendTest, a_change_left_before_a_blocking_call_shows_while_it_blocks) {
    open_terminal();
    terminal_->flush();
    take_output();
    terminal_->flush();
    put_cell(3, 3, 'Q', 0x07);
    terminal_->changed();  // just after a paint: the change must wait its turn
    terminal_->before_blocking();

    const std::string bytes = output_until("Q");
    EXPECT_NE(bytes.find('Q'), std::string::npos) << visible(bytes);
    terminal_->flush();
    EXPECT_EQ(take_output().find('Q'), std::string::npos) << "shown once, and known as shown";
}

// The painter's own wake-ups, from the scheduler's count of its switches.
long painter_switches() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "dw painter") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

// Frames handed over soon after one another are painted without a call to
// the painter; once nothing has been painted for a while it sleeps until
// called: a program waiting for a key wakes nothing.
TEST_F(TerminalBackendTest, the_painter_paints_what_is_handed_over_and_then_sleeps) {
    open_terminal();
    for (char mark : {'K', 'L', 'M'}) {
        terminal_->flush();
        put_cell(3, 3, mark, 0x07);
        terminal_->changed();
        terminal_->before_blocking();
        const std::string bytes = output_until(std::string(1, mark));
        EXPECT_NE(bytes.find(mark), std::string::npos) << mark << ": " << visible(bytes);
    }
    std::this_thread::sleep_for(400ms);  // past the painter's last look
    const long before = painter_switches();
    ASSERT_GE(before, 0) << "no painter thread";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(painter_switches(), before) << "the painter woke while nothing changed";

    // Asleep, it is still called for a frame handed over.
    put_cell(3, 4, 'N', 0x07);
    terminal_->changed();  // long after the last paint: shown at once
    EXPECT_NE(take_output().find('N'), std::string::npos);
    put_cell(3, 5, 'O', 0x07);
    terminal_->changed();
    terminal_->before_blocking();
    const std::string bytes = output_until("O");
    EXPECT_NE(bytes.find('O'), std::string::npos) << visible(bytes);
}

// A frame handed over and then overtaken by a paint of the model is never
// shown after it.
TEST_F(TerminalBackendTest, a_frame_handed_over_never_shows_after_a_newer_paint) {
    open_terminal();
    terminal_->flush();
    take_output();
    for (int round = 0; round < 20; ++round) {
        terminal_->flush();
        put_cell(4, 4, 'A', 0x07);
        terminal_->changed();
        terminal_->before_blocking();
        put_cell(4, 4, 'B', 0x07);
        terminal_->flush();
        std::this_thread::sleep_for(60ms);  // past the handed frame's time
        const std::string bytes = take_output();
        const std::size_t b = bytes.rfind('B');
        ASSERT_NE(b, std::string::npos) << visible(bytes);
        EXPECT_EQ(bytes.find('A', b), std::string::npos) << round << ": " << visible(bytes);
        put_cell(4, 4, ' ', 0x07);
        terminal_->flush();
        take_output();
    }
}

TEST_F(TerminalBackendTest,
       a_change_waiting_for_its_interval_is_handed_over_by_each_file_operation) {
    TempTree tree("dw_blocking_");
    tree.file("old.txt");
    tree.directory("Sub");
    std::string message;
    ASSERT_EQ(dos_drives_configure(("C=" + tree.root()).c_str(), tree.root(), message), 0)
        << message;
    struct DrivesBack {
        ~DrivesBack() { dos_drives_reset(); }
    } drives_back;
    open_terminal();
    set_backend(terminal_.get());
    struct Case {
        const char* name;
        int (*call)();
    };
    const Case cases[] = {
        {"create",
         [] {
             int handle = 0;
             const int error = dos_create("C:\\NEW.TXT", 0, handle);
             if (error == 0) dos_close(handle);
             return error;
         }},
        {"open",
         [] {
             int handle = 0;
             const int error = dos_open("C:\\OLD.TXT", 0, handle);
             if (error == 0) dos_close(handle);
             return error;
         }},
        {"attributes",
         [] {
             int attributes = 0;
             return dos_get_attributes("C:\\OLD.TXT", attributes);
         }},
        {"find",
         [] {
             FindRecord record;
             return dos_find_first("C:\\*.*", 0, record);
         }},
        {"change directory", [] { return dos_change_directory("C:\\SUB"); }},
        {"delete", [] { return dos_delete("C:\\NEW.TXT"); }},
    };
    // Letters of the PC set beyond ASCII: their UTF-8 is never part of an escape.
    std::uint8_t mark = 0x80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string glyph;
        // The change must come too soon after a flush to be shown by itself;
        // a machine slow enough to miss that gets another round.
        bool waiting = false;
        for (int round = 0; round < 20 && !waiting; ++round) {
            ++mark;
            glyph.clear();
            append_utf8(glyph, cp437_to_unicode(mark));
            terminal_->flush();
            take_output();
            put_cell(3, 3, mark, 0x07);
            terminal_->changed();
            waiting = take_output().find(glyph) == std::string::npos;
        }
        ASSERT_TRUE(waiting) << "every change was shown at once";
        EXPECT_EQ(c.call(), 0);
        // Handed over by the call; shown by the interval's end with no more asked.
        const std::string shown = output_until(glyph);
        EXPECT_NE(shown.find(glyph), std::string::npos) << visible(shown);
    }
}

}  // namespace
