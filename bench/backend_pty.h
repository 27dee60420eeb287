#pragma once
// The real terminal back end on a pseudo-terminal of its own, for the
// benchmarks that count what the terminal is sent.

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/base/video_memory.h"
#include "platform/terminal/terminal_backend.h"

struct BackendPty {
    int master_fd = -1;
    int slave_fd = -1;
    std::unique_ptr<TerminalBackend> terminal;

    // Opens an 80 x 25 pty as TERM=xterm-256color in UTF-8 and starts the
    // back end on it; false, with a message naming the bench, when it cannot.
    bool open(const char* bench) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        winsize size{};
        size.ws_row = SCREEN_ROWS;
        size.ws_col = SCREEN_COLUMNS;
        if (openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0) {
            std::perror("openpty");
            return false;
        }
        std::string error;
        terminal = TerminalBackend::open(slave_fd, slave_fd, error);
        if (!terminal) std::fprintf(stderr, "%s: %s\n", bench, error.c_str());
        return terminal != nullptr;
    }

    // What the back end wrote, once it has been quiet for quiet_ms: it paints
    // all a change asked for in one go.
    std::size_t take_output(int quiet_ms) const {
        std::size_t total = 0;
        char buffer[4096];
        pollfd master{master_fd, POLLIN, 0};
        while (poll(&master, 1, quiet_ms) > 0 && (master.revents & POLLIN) != 0) {
            const ssize_t count = read(master_fd, buffer, sizeof buffer);
            if (count <= 0) break;
            total += static_cast<std::size_t>(count);
        }
        return total;
    }
};
