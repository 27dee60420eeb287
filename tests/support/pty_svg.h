#pragma once
// The screen a PtySession reads back, as an SVG picture in the PC's 16 colours
// with the glyphs the program drew, and as plain text, for the README.

#include <string>
#include <vector>

class PtySession;

// One <text> element per run of cells of one colour pair, every cell included
// (blanks too), so that a row's runs read in order give the row's text.
std::string screen_svg(const PtySession& session);
// Every row, all columns, a line each.
std::string screen_text(const PtySession& session);
// The rows' texts read back out of an SVG made by screen_svg.
std::vector<std::string> svg_rows(const std::string& svg);
