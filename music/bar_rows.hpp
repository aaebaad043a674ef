#pragma once
// Rows of whole bars of tune text, for the writers of imported tunes: as
// many bars as fit a row of `width` characters, each bar's column as wide
// as its widest voice so that the bars line up, a voice's row left out
// where it has nothing in those bars.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace music {

struct BarRow {
    std::size_t voice;
    std::size_t bar;  // the first, from 0
    std::string text;
};

// cells[v][b]: voice v's notation of bar b; every voice holds the same
// number of bars.
inline std::vector<BarRow> LayBarRows(const std::array<std::vector<std::string>, 3>& cells, std::size_t width) {
    const std::size_t bars = cells[0].size();
    std::vector<BarRow> rows;
    for (std::size_t b = 0; b < bars;) {
        std::size_t used = 3, e = b;  // "1: "
        std::vector<std::size_t> widths;
        while (e < bars) {
            std::size_t w = 0;
            for (std::size_t v = 0; v < 3; ++v) w = std::max(w, cells[v][e].size());
            if (e > b && used + w + 1 > width) break;
            widths.push_back(w);
            used += w + (w > 0);
            ++e;
        }
        for (std::size_t v = 0; v < 3; ++v) {
            std::string row;
            bool any = false;
            for (std::size_t k = b; k < e; ++k) {
                const std::size_t w = widths[k - b];
                if (w == 0) continue;
                if (!row.empty()) row += ' ';
                row += cells[v][k];
                row.append(w - cells[v][k].size(), ' ');
                any = any || !cells[v][k].empty();
            }
            while (!row.empty() && row.back() == ' ') row.pop_back();
            if (any) rows.push_back({v, b, std::move(row)});
        }
        b = e;
    }
    return rows;
}

}  // namespace music
