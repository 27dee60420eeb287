#pragma once
// In-process test support: the program on the virtual back end, with fixed
// machine facts, a scripted keyboard and readers of the video model.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/bios_key.h"
#include "platform/host/host_facts.h"
#include "platform/terminal/virtual_backend.h"

// Machine facts a test sets as it likes.
struct FixedHostFacts : HostFacts {
    int floppies = 1;
    bool coprocessor = true;
    int serial = 1;
    int printer_count = 1;
    bool game_port = false;
    long available_kb = 512000;
    long total_kb = 2048000;
    std::string release = "6.1.0-18-amd64";

    int floppy_drives() override { return floppies; }
    bool has_coprocessor() override { return coprocessor; }
    int serial_ports() override { return serial; }
    int printers() override { return printer_count; }
    bool has_game_port() override { return game_port; }
    long available_memory_kb() override { return available_kb; }
    long total_memory_kb() override { return total_kb; }
    std::string kernel_release() override { return release; }
};

// Keys by name: plain characters stand for themselves, "<Name>" for a named
// key: Enter, Esc, Tab, Backspace, Space, Up, Down, Left, Right, Home, End,
// PgUp, PgDn, Ins, Del, ShiftTab, F1-F12, CtrlC, CtrlBreak, Alt-X, Alt-1,
// and "<<" for a literal '<'. An unknown name fails the test.
std::vector<BiosKey> keys(std::string_view script);

// How a run of the program ended.
struct RunOutcome {
    bool ended = false;         // through end_program
    int status = 0;             // its exit status
    bool keys_used_up = false;  // stopped waiting for a key after the script
};

// A fixture with a fresh video model (colour, bright backgrounds off, blank
// pages), the virtual back end and fixed facts installed, and a sound heap.
class VirtualScreenTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Keys the user types once the program waits for (or polls) them.
    void type(std::string_view script) { terminal.push_keys(keys(script)); }
    // Keys already in the buffer before the screen that reads them was seen.
    void type_ahead(std::string_view script) { terminal.push_keys(keys(script), true); }
    // Runs code until it returns, ends the program, or waits for a key that
    // the script does not have.
    RunOutcome run(const std::function<void()>& code);

    // Row text as CP437 bytes, all 80 columns (or from..to inclusive).
    std::string row_text(int row, int from = 0, int to = 79) const;
    // As many characters from (row, column) as the expected text has.
    std::string text_at(int row, int column, std::string_view expected) const {
        return row_text(row, column, column + static_cast<int>(expected.size()) - 1);
    }
    // Row text as the terminal shows it, in UTF-8: a cell's glyph, or the
    // characters its plane entry holds; the right half of a wide character
    // adds nothing (it is part of the character before it).
    std::string shown_text(int row, int from = 0, int to = 79) const;
    const PlaneEntry& plane_at(int row, int column) const;
    std::uint8_t character_at(int row, int column) const;
    std::uint8_t attribute_at(int row, int column) const;
    // The screen as UTF-8 lines with row numbers, for failure messages.
    std::string dump() const;

    VirtualBackend terminal;
    FixedHostFacts facts;
};
