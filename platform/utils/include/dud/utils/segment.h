// A run of point indices: the points of a sweep that changed, or that a consumer asks for.
#pragma once

#include <QMetaType>
#include <limits>
#include <vector>

class QDebug;

namespace dud::utils {

class Segment
{
public:
    // Invalid until given a start.
    constexpr Segment() = default;
    // A length of -1 means "up to the end of the data"; the consumer resolves it.
    constexpr Segment(int first, int length) : m_begin(first), m_length(length) {}

    // The inclusive form [first, last]; last < first gives an invalid segment.
    static constexpr Segment fromFirstLast(int first, int last)
    {
        const long long length = static_cast<long long>(last) - first + 1;
        if (last < first || length > std::numeric_limits<int>::max())
            return {};
        return Segment(first, static_cast<int>(length));
    }

    constexpr int begin() const { return m_begin; }
    constexpr int length() const { return m_length; }
    // Last index, inclusive; meaningless for an open segment until resolved().
    constexpr int end() const
    {
        const long long last = static_cast<long long>(m_begin) + m_length - 1;
        return last > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(last);
    }
    constexpr bool isOpen() const { return m_length == -1; }

    constexpr bool isValid() const { return m_begin >= 0 && (m_length >= 1 || m_length == -1); }
    bool isValidFor(int size) const;

    bool contains(int index) const;
    bool intersects(const Segment& other) const;
    // True when every index of `other` lies in this segment (equal segments included).
    bool covers(const Segment& other) const;
    // True when the union of `parts` covers this segment.
    bool isFullyCoveredBy(const std::vector<Segment>& parts) const;
    static bool isFullyCoveredBy(const Segment& full, const std::vector<Segment>& parts);

    // Clipped to [0, size) with an open length made explicit; invalid when nothing remains.
    Segment resolved(int size) const;

    // Smallest segment covering both; adding an invalid segment changes nothing.
    Segment& operator+=(const Segment& other);
    friend Segment operator+(Segment a, const Segment& b) { return a += b; }

    friend constexpr bool operator==(const Segment&, const Segment&) = default;

private:
    // Open segments reach to the largest index.
    long long lastIndex() const;

    int m_begin = -1;
    int m_length = 0;
};

QDebug operator<<(QDebug debug, const Segment& segment);

} // namespace dud::utils

Q_DECLARE_METATYPE(dud::utils::Segment)
