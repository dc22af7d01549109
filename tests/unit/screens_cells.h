// Checking painted cells: a run of text in one row with one colour pair.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/virtual_host.h"

namespace screens_test {

struct Run {
    int column, row;
    std::string text;  // UTF-8, one cell per code point
    int fg, bg;
};

inline int Cells(const std::string& utf8) {
    int n = 0;
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Every cell of the run shows its character in the run's colours.
inline void ExpectRun(const Run& r) {
    using platform::VirtualHost;
    const int last = r.column + Cells(r.text) - 1;
    EXPECT_EQ(VirtualHost::RowText(r.row, r.column, last), r.text) << "at (" << r.column << ", " << r.row << ")";
    for (int c = r.column; c <= last; ++c) {
        EXPECT_EQ(VirtualHost::AttrAt(c, r.row), r.bg * 16 + r.fg) << "colour at (" << c << ", " << r.row << ")";
    }
}

inline void ExpectRuns(const std::vector<Run>& runs) {
    for (const Run& r : runs) ExpectRun(r);
}

// The whole screen as UTF-8 rows, to compare pictures.
inline std::vector<std::string> Picture() {
    std::vector<std::string> rows;
    for (int row = 1; row <= platform::kRows; ++row) rows.push_back(platform::VirtualHost::RowText(row));
    return rows;
}

inline std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace screens_test
