#pragma once
// Time specifications: the step that reads one ("+3", "=0", ">10/01/91",
// "<10/01/91", "10/01/91-10/15/91") into the operation's TimeFilter, the day
// numbers every date comparison uses, and the date test of the file matcher.

#include <cstdint>

#include "engine/time_spec_parse.h"  // day_number
#include "messages/wizard_step.h"
#include "records/operation_params.h"
#include "screen/popup_box.h"
#include "ui/window_stack.h"

inline constexpr int TIME_SPEC_MAXIMUM = 25;  // characters typed

// The day number of the system date.
int day_number_today();
// The day number of a directory entry's packed date.
int day_number_of_entry(std::uint16_t dos_date);

// 1 when a file dated on file_day passes the filter's date test, else 0.
// With time_filter_on 0 there is no test: 1.
int time_filter_selects(const TimeFilter& filter, int file_day);

// The time-specification step, alike in both modes: 0 when ESC or TAB ended
// it (wizard.esc_pressed or tab_pressed counted up), 1 for a valid
// specification or none; the result is also left in wizard.step_result. It
// may leave time_spec_help and time_spec_date_box open: the caller closes
// them with time_spec_close_windows.
int time_spec_step(StepMode mode);
// The same step, answering with how it was left.
StepExit run_time_spec_step(StepMode mode);

// What the step left open; null when closed.
Window* time_spec_help();
PopupBox* time_spec_date_box();
void time_spec_close_windows();
// Forgets what the step left open (the heap reset freed it).
void time_spec_reset();

// The box of the system date and time on rows 16-21 (" System Date: Tue
// 06/09/1992 23:16:42"), with "   Choose Time/Date Format Above!" on its last
// line when reminder is set, else "     Press any key to continue". It stays
// open; no key is awaited. No memory: the program ends (code 0).
PopupBox* system_date_box(int reminder);

// The INVALID DATE/TIME! window with message on its middle line (null: none);
// waits for a key and closes.
void invalid_date_time_box(const char* message);
