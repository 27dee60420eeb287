#pragma once
// Screen regions checked against pictures: the rows a test expects, written as
// the screen shows them, compared cell by cell with page 0 of the video model.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Row i is UTF-8 text for the cells from (top + i, left) rightwards, one
// character a cell: box-drawing characters and the other CP437 glyphs are
// written as their Unicode characters. Rows may differ in length; each covers
// as many cells as it has characters. On failure the message names the wrong
// cells and shows the expected and actual rows side by side.
::testing::AssertionResult screen_shows(int top, int left, const std::vector<std::string>& rows);

// The attribute each letter of a colour picture stands for, e.g. {'b', 0x17}.
using ColourLegend = std::map<char, std::uint8_t>;

// The same for attributes: each character of a row names one cell's attribute
// through the legend. An actual attribute the legend lacks shows as '?'.
::testing::AssertionResult colours_show(int top, int left, const std::vector<std::string>& rows,
                                        const ColourLegend& legend);
