/*
 * Answers range questions about index segments given by a begin and a length, where length -1
 * means open to the end of the data. The comparisons go through lastIndex(), which turns both
 * kinds into one inclusive end, so open segments rarely need a branch of their own. Invalid
 * segments match nothing and add nothing to a union.
 */
#include <dud/utils/segment.h>

#include <QDebug>
#include <algorithm>
#include <limits>

namespace dud::utils {

long long Segment::lastIndex() const
{
    // The largest value stands for an open end and compares above every int index.
    if (m_length == -1)
        return std::numeric_limits<long long>::max();
    // Widened before adding, since begin plus length can pass the int range. Begin 5 and length 3
    // give 7.
    return static_cast<long long>(m_begin) + m_length - 1;
}

bool Segment::isValidFor(int size) const
{
    // An open segment needs only its begin inside the data; a closed one must also end there.
    return isValid() && m_begin < size && (isOpen() || lastIndex() < size);
}

bool Segment::contains(int index) const
{
    return isValid() && index >= m_begin && index <= lastIndex();
}

bool Segment::intersects(const Segment& other) const
{
    if (!isValid() || !other.isValid())
        return false;
    return m_begin <= other.lastIndex() && other.m_begin <= lastIndex();
}

bool Segment::covers(const Segment& other) const
{
    if (!isValid() || !other.isValid())
        return false;
    return other.m_begin >= m_begin && other.lastIndex() <= lastIndex();
}

// Parts may overlap and come in any order. For 0..9 with parts 5..9 and 0..4, next goes 0, 5, 10,
// and 10 > 9 means covered.
bool Segment::isFullyCoveredBy(const std::vector<Segment>& parts) const
{
    if (!isValid())
        return false;
    std::vector<Segment> valid;
    valid.reserve(parts.size());
    std::copy_if(parts.begin(), parts.end(), std::back_inserter(valid), [](const Segment& s) { return s.isValid(); });
    std::sort(valid.begin(), valid.end(), [](const Segment& a, const Segment& b) { return a.m_begin < b.m_begin; });

    // Walk the parts in order of their start and extend the covered prefix.
    long long next = m_begin; // first index not yet covered
    const long long last = lastIndex();
    for (const Segment& s : valid) {
        // A gap: later parts start no earlier, so none can fill it.
        if (s.m_begin > next)
            break;
        // An open part's end stays as it is, because adding 1 would overflow.
        if (s.lastIndex() >= next)
            next = s.lastIndex() == std::numeric_limits<long long>::max() ? s.lastIndex() : s.lastIndex() + 1;
        // With an open target, next can't exceed last, so reaching the maximum counts as covered.
        if (next > last || next == std::numeric_limits<long long>::max())
            return true;
    }
    return next > last;
}

bool Segment::isFullyCoveredBy(const Segment& full, const std::vector<Segment>& parts)
{
    return full.isFullyCoveredBy(parts);
}

Segment Segment::resolved(int size) const
{
    if (!isValid() || size <= 0 || m_begin >= size)
        return {};
    // Begin 4, open, with size 10 ends at 9 and gets length 6.
    const long long last = std::min<long long>(lastIndex(), size - 1);
    return Segment(m_begin, static_cast<int>(last - m_begin + 1));
}

Segment& Segment::operator+=(const Segment& other)
{
    if (!other.isValid())
        return *this;
    if (!isValid()) {
        *this = other;
        return *this;
    }
    // The union is one span, gaps included: 0..1 and 5..7 become 0..7.
    const int first = std::min(m_begin, other.m_begin);
    if (isOpen() || other.isOpen()) {
        *this = Segment(first, -1);
        return *this;
    }
    const long long last = std::max(lastIndex(), other.lastIndex());
    const long long length = last - first + 1;
    // Past the int range the union reaches to the end of the data.
    *this = Segment(first, length > std::numeric_limits<int>::max() ? -1 : static_cast<int>(length));
    return *this;
}

QDebug operator<<(QDebug debug, const Segment& segment)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Segment(" << segment.begin() << ", " << segment.length() << ')';
    return debug;
}

} // namespace dud::utils
