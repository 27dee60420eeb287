#pragma once
// The clock's menu items: TIME, DATE shows the date and time; TIME (SET) and
// DATE (SET) read a new time or date and hand it to the host clock.

#include "screen/popup_box.h"

// While either flag is set, show_time_date leaves its box open as a reminder
// instead of waiting for a key. It clears `time` when it returns; the setting
// dialog clears both when it ends.
struct TimeDateReference {
    int time = 0;  // the time setting
    int date = 0;  // the date setting
    bool operator==(const TimeDateReference&) const = default;
};
extern TimeDateReference time_date_reference;

// The pop-up box show_time_date opened last; the caller closes it after a
// reminder.
extern PopupBox* info_box;
// No reference taken, no box recorded (the heap reset freed it).
void time_date_reset();

void show_time_date();
void set_system_time();
void set_system_date();
