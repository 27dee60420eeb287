#pragma once
// The real terminal back end on a pseudo-terminal of its own: the bytes it
// writes read back from the master side, keys typed into it, and children
// that open it themselves where a signal or an ending is tested.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/backend.h"
#include "platform/base/program_end.h"
#include "platform/base/video_memory.h"
#include "platform/terminal/terminal_backend.h"

// Bytes as text a person can read in a failure message.
inline std::string visible(const std::string& bytes) {
    std::string out;
    for (const unsigned char byte : bytes) {
        if (byte == 0x1B) {
            out += "\\e";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// An environment variable set for one test and put back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

inline void put_cell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    video().memory[video_offset(0, row, column)] = character;
    video().memory[video_offset(0, row, column) + 1] = attribute;
}

// The start-up screen: blank, black on light grey, bright backgrounds, no cursor.
inline void paint_start_screen() {
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            put_cell(row, column, ' ', 0x70);
    video().bright_backgrounds = true;
    video().cursor_start = CURSOR_HIDE_BIT;
}

class TerminalBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_locale_ = std::setlocale(LC_ALL, nullptr);
        saved_mode_ = video().video_mode;
        video_reset();
        open_pty(30, 100);
    }

    void TearDown() override {
        set_backend(nullptr);  // a test that installed its terminal may have stopped early
        terminal_.reset();
        close_pty();
        std::setlocale(LC_ALL, saved_locale_.c_str());
        video_reset();
        video().video_mode = saved_mode_;
    }

    void open_pty(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }

    void close_pty() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        master_ = slave_ = -1;
    }

    void open_terminal(const char* term = "xterm-256color", const char* locale = "C.UTF-8") {
        ScopedEnv term_env("TERM", term);
        ScopedEnv locale_env("LC_ALL", locale);
        std::string error;
        terminal_ = TerminalBackend::open(slave_, slave_, error);
        ASSERT_TRUE(terminal_) << error;
        take_output();  // ncurses' own start
    }

    // All the terminal has written, once it has been quiet a moment.
    std::string take_output() {
        std::string bytes;
        char buffer[4096];
        pollfd master{master_, POLLIN, 0};
        while (poll(&master, 1, 30) > 0 && (master.revents & POLLIN) != 0) {
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The status the program ends with, or nullopt when it goes on.
    template <typename Call>
    static std::optional<int> program_end_of(Call call) {
        try {
            call();
        } catch (const ProgramEnd& end) {
            return end.status;
        }
        return std::nullopt;
    }

    // Runs body in a child process on the same pseudo-terminal; what it returns
    // is the child's exit status.
    template <typename Body>
    pid_t start_child(Body body) {
        ScopedEnv term_env("TERM", "xterm-256color");
        ScopedEnv locale_env("LC_ALL", "C.UTF-8");
        const pid_t child = fork();
        if (child == 0) {
            int status = 99;
            try {
                status = body();
            } catch (const ProgramEnd& end) {
                status = end.status;
            } catch (...) {
            }
            _exit(status);
        }
        return child;
    }

    // Reads the terminal until the child stops or ends (or 10 s pass).
    int wait_child(pid_t child, std::string& output, int options = 0) {
        for (int round = 0; round < 300; ++round) {
            output += take_output();
            int status = 0;
            const pid_t done = waitpid(child, &status, WNOHANG | options);
            if (done == child) return status;
            if (done < 0) break;
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ADD_FAILURE() << "the child did not stop or end";
        return -1;
    }

    // q typed to a child that waits for it, and the child's clean end.
    void end_child_with_q(pid_t child) {
        type("q");
        std::string ending;
        const int ended = wait_child(child, ending);
        ASSERT_TRUE(WIFEXITED(ended)) << "status " << ended;
        EXPECT_EQ(WEXITSTATUS(ended), 0);
    }

    // Reads the terminal until text appears in it (or 10 s pass).
    std::string output_until(const std::string& text) {
        std::string output;
        for (int round = 0; round < 300 && output.find(text) == std::string::npos; ++round)
            output += take_output();
        return output;
    }

    void expect_modes_as_before() {
        termios now{};
        ASSERT_EQ(tcgetattr(slave_, &now), 0);
        EXPECT_EQ(now.c_lflag, before_.c_lflag);
        EXPECT_EQ(now.c_iflag, before_.c_iflag);
        EXPECT_EQ(now.c_oflag, before_.c_oflag);
    }

    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    std::unique_ptr<TerminalBackend> terminal_;
    std::string saved_locale_;
    int saved_mode_ = VIDEO_MODE_COLOUR;
};

// What the terminal's clear sends, last of all when it is given back.
inline constexpr const char* CLEAR = "\x1b[H\x1b[2J";

inline bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}
