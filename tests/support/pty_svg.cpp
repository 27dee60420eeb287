/*
 * Draws a pseudo-terminal session's screen as SVG and reads the text back out of such a picture.
 * screen_svg cuts each row into runs of cells that look alike and writes a rectangle and a text
 * element for each run; svg_rows finds the text elements by their opening characters and joins
 * their contents row by row. The two must therefore agree on the element's first attribute, its
 * closing tag and the escaping. The session itself is only read.
 */
#include "support/pty_svg.h"

#include <cstdio>

#include "support/pty_harness.h"

namespace {

// An 80 by 25 screen comes out 720 by 400. BASELINE counts down from a cell's top, because SVG
// places text by its baseline.
constexpr int CELL_WIDTH = 9, CELL_HEIGHT = 16, FONT_SIZE = 15, BASELINE = 12;
constexpr int DEFAULT_FG = 7, DEFAULT_BG = 0;

// The PC's text palette, as VGA shows it.
constexpr const char* PALETTE[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// Whatever lies outside 0 to 15 becomes the fallback, so the result can index PALETTE directly.
int pc_colour(int colour, int fallback) {
    return colour >= 0 && colour < 16 ? colour : fallback;
}

struct Look {
    int fg;
    int bg;
    friend bool operator==(const Look&, const Look&) = default;
};

Look look_of(const ScreenCell& cell) {
    Look look{pc_colour(cell.fg, DEFAULT_FG), pc_colour(cell.bg, DEFAULT_BG)};
    // The swap follows the defaulting, so a reversed cell in default colours becomes 0 on 7.
    if (cell.reverse) std::swap(look.fg, look.bg);
    return look;
}

void append_escaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
}

// One pass from left to right, so "&amp;lt;" gives "&lt;" and is not decoded a second time.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t end = text.find(';', i);
            const std::string entity = text.substr(i, end - i + 1);
            out += entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : "?";
            i = end;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string attribute(const char* name, int value) {
    char text[48];
    std::snprintf(text, sizeof text, " %s=\"%d\"", name, value);
    return text;
}

}  // namespace

std::string screen_svg(const PtySession& session) {
    const int rows = session.rows(), cols = session.cols();
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    out += attribute("width", cols * CELL_WIDTH) + attribute("height", rows * CELL_HEIGHT);
    out += " font-family=\"'DejaVu Sans Mono', 'Liberation Mono', monospace\"";
    out += attribute("font-size", FONT_SIZE) + ">\n";
    std::string backgrounds, texts;
    for (int row = 0; row < rows; ++row) {
        int col = 0;
        while (col < cols) {
            const Look look = look_of(session.cell(row, col));
            std::string text;
            int end = col;
            // The cell at col matches itself, so a run has at least one cell and the outer loop
            // moves on.
            for (; end < cols && look_of(session.cell(row, end)) == look; ++end)
                text += session.cell(row, end).text;
            const int x = col * CELL_WIDTH, y = row * CELL_HEIGHT, width = (end - col) * CELL_WIDTH;
            backgrounds += "<rect" + attribute("x", x) + attribute("y", y) +
                           attribute("width", width) + attribute("height", CELL_HEIGHT) +
                           " fill=\"" + PALETTE[look.bg] + "\"/>\n";
            // data-row has to stay the first attribute, since svg_rows searches for it there.
            // textLength holds the run to its cells' width whatever font the viewer picks.
            texts += "<text" + attribute("data-row", row) + attribute("data-col", col) +
                     attribute("x", x) + attribute("y", y + BASELINE) +
                     attribute("textLength", width) +
                     " lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\" fill=\"" +
                     PALETTE[look.fg] + "\">";
            append_escaped(texts, text);
            texts += "</text>\n";
            col = end;
        }
    }
    // SVG paints in document order: with the rectangles first, no background covers a glyph that
    // reaches over its cell's edge.
    return out + backgrounds + texts + "</svg>\n";
}

std::string screen_text(const PtySession& session) {
    std::string out;
    for (int row = 0; row < session.rows(); ++row)
        out += session.row_text_full(row) + "\n";
    return out;
}

std::vector<std::string> svg_rows(const std::string& svg) {
    std::vector<std::string> rows;
    const std::string row_mark = "<text data-row=\"";
    for (std::size_t at = svg.find(row_mark); at != std::string::npos;
         at = svg.find(row_mark, at + 1)) {
        const std::size_t number = at + row_mark.size();
        const auto row = static_cast<std::size_t>(std::stoi(svg.substr(number)));
        const std::size_t open_end = svg.find('>', at) + 1;
        const std::size_t close = svg.find("</text>", open_end);
        // Rows without a text element before this one become empty strings.
        if (rows.size() <= row) rows.resize(row + 1);
        rows[row] += unescaped(svg.substr(open_end, close - open_end));
    }
    return rows;
}
