// The containers of the error terms: a term list (one term vector per port) and a port-pair grid (one term
// vector per ordered pair of ports, row-major), with the four functions through which a term vector is stored.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace sdk::corrections {

using TermVector = std::vector<std::complex<double>>;
using TermList = std::vector<TermVector>;

struct TermGrid
{
    TermGrid() = default;
    TermGrid(std::uint64_t rows, std::uint64_t columns)
        : rows(rows), columns(columns), cells(static_cast<std::size_t>(rows * columns))
    {}
    // The cell of the pair (a, b).
    TermVector& cell(int a, int b) { return cells[static_cast<std::size_t>(a) * columns + static_cast<std::size_t>(b)]; }
    const TermVector& cell(int a, int b) const
    {
        return cells[static_cast<std::size_t>(a) * columns + static_cast<std::size_t>(b)];
    }
    bool contains(int a, int b) const
    {
        return a >= 0 && b >= 0 && static_cast<std::uint64_t>(a) < rows && static_cast<std::uint64_t>(b) < columns;
    }

    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::vector<TermVector> cells;
};

// The list's entry at the index takes the vector. An index outside the list changes nothing.
void assignRow(int index, TermVector&& term, TermList& list);
void assignRowCopy(int index, const TermVector& term, TermList& list);
// The cell (a, b) takes the vector when a differs from b; a diagonal cell, or a pair outside the grid, is
// never written.
void assignCell(int a, int b, TermVector&& term, TermGrid& grid);
void assignCellCopy(int a, int b, const TermVector& term, TermGrid& grid);

} // namespace sdk::corrections
