#pragma once
// The hardware cursor, the video mode and the equipment facts.

int set_cursor(int row, int column);
void get_cursor(int& row, int& column);
void get_video_mode(int& mode, int& columns, int& active_page);

// Fails (-1) in column 0; never wraps to the previous row.
int cursor_left();
// From the last column to column 0 of the next row; fails at the end of row 24.
int cursor_advance();

// Start and end lines 0-13, else -1; the hide flag adds bit 4 to the start.
int set_cursor_shape(int hide, int start_line, int end_line);
int cursor_on();
int cursor_off();

int is_monochrome();

// Memory size is in KB and may exceed what 16 bits hold on this host.
void get_equipment(int& printers, int& game_port, int& serial_ports, int& floppy_drives,
                   int& video_code, long& memory_kb);
