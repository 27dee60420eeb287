#pragma once
// Facts about the machine, read from the host. Tests replace them.

#include <cstdint>
#include <memory>
#include <string>

class HostFacts {
  public:
    virtual ~HostFacts() = default;
    virtual int floppy_drives() = 0;         // diskette block devices present
    virtual bool has_coprocessor() = 0;      // the CPU has a floating-point unit
    virtual int serial_ports() = 0;          // serial ports with a device behind them
    virtual int printers() = 0;              // parallel printer devices present
    virtual bool has_game_port() = 0;        // a joystick device present
    virtual long available_memory_kb() = 0;  // memory available to programs now
    virtual long total_memory_kb() = 0;      // physical memory
    virtual std::string kernel_release() = 0;
};

// The facts in use: the host's own until a test installs others.
HostFacts& host_facts();
// Not owned; nullptr puts back the host's own.
void set_host_facts(HostFacts* facts);

// The facts of a host whose /proc, /sys and /dev lie under root (tests read
// fixture trees this way; the host's own use "/").
std::unique_ptr<HostFacts> host_facts_from_root(const std::string& root);

// The BIOS equipment word built from the facts and the video mode.
std::uint16_t equipment_word();
// Its video bits (4-5) alone: 3 for 80 x 25 monochrome, 2 for colour. They
// come from the video mode, so no host fact need be read for them.
unsigned equipment_video_bits();
