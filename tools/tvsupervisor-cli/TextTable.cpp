// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextTable.h"

#include <algorithm>

// Each byte that is not a continuation byte starts one character, so "°C" (bytes C2 B0 43) counts
// 2, not 3; a cell of broken UTF-8 is still counted this way, without a check.
std::size_t DisplayWidth(const std::string& utf8) {
    // Continuation bytes (10xxxxxx) do not start a character.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void TTextTable::AddRow(std::vector<std::string> cells) {
    // Every stored row then has exactly one cell per column, which PrintRow relies on.
    cells.resize(align_.size());
    Measure(cells);
    rows_.push_back(std::move(cells));
}

// Widths only ever grow, so a row passed here but never added still widens its columns.
void TTextTable::Measure(const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size() && c < width_.size(); ++c)
        width_[c] = std::max(width_[c], DisplayWidth(cells[c]));
}

void TTextTable::PrintRow(std::ostream& out, const std::vector<std::string>& cells,
                          const std::string& indent) const {
    std::string line = indent;
    for (std::size_t c = 0; c < align_.size(); ++c) {
        const std::string cell = c < cells.size() ? cells[c] : std::string();
        const std::size_t width = DisplayWidth(cell);
        // A cell wider than its measured width gets no padding and pushes the later columns right.
        const std::string pad(width < width_[c] ? width_[c] - width : 0, ' ');
        if (c > 0) line += "  ";
        line += align_[c] == TAlign::Right ? pad + cell : cell + pad;
    }
    // A line of nothing but blanks makes find_last_not_of return npos, and npos + 1 wraps to 0, so
    // the line is printed empty.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
}

void TTextTable::Print(std::ostream& out, const std::string& indent) const {
    for (const auto& row : rows_)
        PrintRow(out, row, indent);
}
