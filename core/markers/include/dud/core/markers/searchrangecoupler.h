// Keeps the search ranges of a channel's traces in step: switching one range on or off and
// moving its lines is copied to the others, without echo.
#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

namespace dud::core {

class MarkerSearchRangeLines;

class SearchRangeCoupler : public QObject
{
public:
    SearchRangeCoupler() = default;

    // A range added while coupled follows the others at once.
    void add(MarkerSearchRangeLines* lines);
    void remove(MarkerSearchRangeLines* lines);
    // Brings every range in line with the source (or with the first one), then follows them all.
    void enableWithSynchronizationOn(MarkerSearchRangeLines* source);
    void disable();
    bool isEnabled() const { return m_enabled; }

private:
    void follow(MarkerSearchRangeLines* lines);
    void copyToOthers(const MarkerSearchRangeLines* source);
    static void copy(const MarkerSearchRangeLines& from, MarkerSearchRangeLines& to);

    bool m_enabled = false;
    bool m_copying = false;
    std::vector<QPointer<MarkerSearchRangeLines>> m_lines;
};

} // namespace dud::core
