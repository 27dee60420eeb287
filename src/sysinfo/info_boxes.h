#pragma once
// The information boxes of the menus: machine configuration, DOS version,
// memory and the about window. Each reads its facts when called, shows them
// and waits for any key, then puts the whole screen back.

#include <cstdint>
#include <string_view>

void show_machine_config();
void show_dos_version();
void show_memory();
void show_about();

// The equipment word as the machine configuration box shows it.
struct MachineConfig {
    int floppy_drives;
    const char* coprocessor;  // the box's whole line
    const char* video_mode;
    int serial_ports;
    const char* internal_modem;
};
MachineConfig equipment_decode(std::uint16_t word);

struct DosVersion {
    int major;
    int minor;
};
// The leading "major.minor" of a kernel release; 0.0 when it has none.
DosVersion dos_version_parse(std::string_view release);
