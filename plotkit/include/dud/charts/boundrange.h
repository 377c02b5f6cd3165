// Index ranges and the ordered list of changed ranges of a trace buffer.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <vector>

namespace Charts {

template <class T> struct Range
{
    T start = 0;
    T count = 0;

    friend bool operator==(const Range&, const Range&) = default;
};

class PLOTKIT_EXPORT BoundRange
{
public:
    BoundRange() = default;
    BoundRange(const BoundRange&) = default;
    BoundRange(BoundRange&&) noexcept = default;
    BoundRange& operator=(const BoundRange&) = default;
    BoundRange& operator=(BoundRange&&) noexcept = default;
    ~BoundRange() = default;

    // Adds a range, widening the first stored range it overlaps or touches.
    void push(Range<int> range);
    void push(int start, int count) { push(Range<int>{start, count}); }
    // all: empties the list and returns {0, size}; otherwise removes and returns the last range.
    Range<int> pop(bool all);
    bool contain(int index) const;
    void setSize(int size);

    int size() const { return m_size; }
    bool isEmpty() const { return m_ranges.empty(); }
    const std::vector<Range<int>>& ranges() const { return m_ranges; }

private:
    std::vector<Range<int>> m_ranges;
    int m_size = 0;
};

} // namespace Charts
