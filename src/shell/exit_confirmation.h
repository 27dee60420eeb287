#pragma once

// ESC on the menu bar: y ends the program, anything else goes back to the bar.
void exit_confirmation();
