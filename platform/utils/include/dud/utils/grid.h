// A rows x columns table stored row-major.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

namespace dud::utils {

// Keeps all cells in one contiguous vector, row after row, so data() and the iterators walk the
// table in that order. Both kinds of element access turn a row and column into a position in it:
// operator() checks the indices only by assert, while at() throws on a bad one.
template <class T>
class Grid
{
public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    Grid() = default;
    // A zero or negative dimension makes both zero: Grid(3, 0) reports 0 rows.
    Grid(int rows, int columns, const T& value = T{})
        : m_rows(rows > 0 && columns > 0 ? rows : 0), m_columns(rows > 0 && columns > 0 ? columns : 0),
          m_data(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns), value)
    {
    }

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    std::size_t size() const { return m_data.size(); }
    bool isEmpty() const { return m_data.empty(); }

    T& operator()(int row, int column) { return m_data[index(row, column)]; }
    const T& operator()(int row, int column) const { return m_data[index(row, column)]; }
    T& at(int row, int column) { return m_data.at(checkedIndex(row, column)); }
    const T& at(int row, int column) const { return m_data.at(checkedIndex(row, column)); }

    T* data() { return m_data.data(); }
    const T* data() const { return m_data.data(); }

    iterator begin() { return m_data.begin(); }
    iterator end() { return m_data.end(); }
    const_iterator begin() const { return m_data.begin(); }
    const_iterator end() const { return m_data.end(); }

    friend bool operator==(const Grid&, const Grid&) = default;

private:
    std::size_t index(int row, int column) const
    {
        assert(row >= 0 && row < m_rows && column >= 0 && column < m_columns);
        // Widened before multiplying, so the product cannot overflow int. With 4 columns, (2, 1)
        // gives 2 * 4 + 1 = 9.
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) + static_cast<std::size_t>(column);
    }
    // Out-of-range indices make at() throw instead of touching memory.
    std::size_t checkedIndex(int row, int column) const
    {
        // Each index is checked by itself: with 4 columns, (0, 4) would otherwise land on cell (1,
        // 0).
        if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
            return m_data.size();
        return index(row, column);
    }

    // Declared before m_data, whose size the constructor computes from both dimensions.
    int m_rows = 0;
    int m_columns = 0;
    std::vector<T> m_data;
};

} // namespace dud::utils
