/*
 * Stores term vectors in a list or grid by move or by copy, silently dropping a write whose index
 * lies outside the container.
 */
#include <sdk/termgrid.h>

namespace sdk::corrections {

namespace {

bool inList(int index, const TermList& list)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

} // namespace

void assignRow(int index, TermVector&& term, TermList& list)
{
    if (inList(index, list))
        list[static_cast<std::size_t>(index)] = std::move(term);
}

void assignRowCopy(int index, const TermVector& term, TermList& list)
{
    if (inList(index, list))
        list[static_cast<std::size_t>(index)] = term;
}

void assignCell(int a, int b, TermVector&& term, TermGrid& grid)
{
    // The diagonal is refused as well: a write to (1, 1) is dropped even if the grid contains that
    // cell.
    if (a != b && grid.contains(a, b))
        grid.cell(a, b) = std::move(term);
}

void assignCellCopy(int a, int b, const TermVector& term, TermGrid& grid)
{
    if (a != b && grid.contains(a, b))
        grid.cell(a, b) = term;
}

} // namespace sdk::corrections
