#pragma once
// Rectangular frames in the PC line-drawing characters.

inline constexpr int FRAME_SINGLE = -1;
inline constexpr int FRAME_DOUBLE = -2;
// Any other style c draws the whole frame with character c (0 for none).

// Draws the outer lines of the rectangle in the style; the inside is not
// touched and the cursor stays where it was.
void draw_frame(int top, int left, int bottom, int right, int foreground, int background,
                int style);
