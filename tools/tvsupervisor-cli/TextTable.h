// SPDX-License-Identifier: GPL-3.0-or-later
// Aligned columns for people and scripts: cells separated by two spaces,
// each column as wide as its widest cell, numbers right-aligned, no
// trailing blanks. Widths count UTF-8 characters, not bytes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class TTextTable {
public:
    enum class TAlign { Left, Right };

    explicit TTextTable(std::vector<TAlign> columns)
        : align_(std::move(columns)), width_(align_.size(), 0) {}

    // Missing cells are empty; extra cells are dropped.
    void AddRow(std::vector<std::string> cells);
    // Every row, each line starting with `indent`.
    void Print(std::ostream& out, const std::string& indent = {}) const;

    // For tables too long to keep: every row is measured in a first pass
    // and printed in a second, so only one row is held at a time.
    void Measure(const std::vector<std::string>& cells);
    void PrintRow(std::ostream& out, const std::vector<std::string>& cells,
                  const std::string& indent = {}) const;

private:
    std::vector<TAlign> align_;
    std::vector<std::size_t> width_;
    std::vector<std::vector<std::string>> rows_;
};

// The number of characters of a UTF-8 text.
std::size_t DisplayWidth(const std::string& utf8);
