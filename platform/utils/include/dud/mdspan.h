// A rank-2, row-major, non-owning view (libstdc++ 12 has no std::mdspan).
#pragma once

#include <array>
#include <cassert>
#include <cstddef>

namespace dud {

template <class T, std::size_t Rank = 2>
class mdspan
{
    static_assert(Rank == 2, "only rank 2 is provided");

public:
    using element_type = T;
    using size_type = std::size_t;

    constexpr mdspan() = default;
    // Takes no ownership: the caller keeps at least rows * columns elements alive while the view
    // is used.
    constexpr mdspan(T* data, size_type rows, size_type columns) : m_data(data), m_extents{rows, columns} {}

    constexpr T* data_handle() const { return m_data; }
    constexpr T* data() const { return m_data; }
    static constexpr std::size_t rank() { return Rank; }
    // Dimension 0 gives the rows, 1 the columns; nothing checks larger values.
    constexpr size_type extent(std::size_t dimension) const { return m_extents[dimension]; }
    constexpr size_type size() const { return m_extents[0] * m_extents[1]; }
    constexpr bool empty() const { return size() == 0; }

    // Constness is shallow: a const view still hands out writable elements unless T itself is
    // const.
    constexpr T& operator()(size_type row, size_type column) const
    {
        // Disappears under NDEBUG, leaving the bounds to the caller.
        assert(row < m_extents[0] && column < m_extents[1]);
        // With 3 columns, element (1, 2) is at 1 * 3 + 2 = 5.
        return m_data[row * m_extents[1] + column];
    }
    constexpr T& operator[](std::array<size_type, 2> index) const { return (*this)(index[0], index[1]); }

private:
    T* m_data = nullptr;
    std::array<size_type, 2> m_extents{0, 0};
};

} // namespace dud
