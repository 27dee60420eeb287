#pragma once
// The [ SEARCH ] window's listing, page by page, and the date line that
// follows an entry's path there and in the preview list.

#include <cstdint>
#include <string>

// The selected entry's date and time as the date line shows them.
struct EntryStamp {
    int month = 0;
    int day = 0;
    int year = 0;  // from 1900: 92 is 1992, 101 is 2001
    int hour = 0;
    int minute = 0;
    bool operator==(const EntryStamp&) const = default;
};

// Decoded by the matcher for every selected entry.
const EntryStamp& current_stamp();
void set_current_stamp(const EntryStamp& stamp);
// No entry decoded yet.
void search_listing_reset();

EntryStamp entry_stamp_of(std::uint16_t dos_date, std::uint16_t dos_time);
// " 06-09-92 14:03 12345": month, day, year, hour, minute and size.
std::string date_line(const EntryStamp& stamp, std::int64_t size);

// Opens the [ SEARCH ] window over the screen the option dialog saved, on the
// run's first entry (op_window_open still 0). No memory: the program ends.
void search_window_open();

// Appends the date line to current_path and writes it at search_line, after
// a page pause when the window is full. The key read at the pause, or 0.
int list_search_entry();
// The same for a line of screen characters of the search's own (a directory
// it could not read), the window opened first if need be.
int list_search_line(const std::string& line);
