// Marker searches: the search types and directions, and the base of the processors that move a
// marker's cursor to what they find on the trace's formatted values.
#pragma once

#include <dud/core/markers/markerformat.h>
#include <dud/utils/association.h>
#include <dud/utils/segment.h>

#include <QObject>

#include <functional>
#include <optional>
#include <utility>

class QSettings;

namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

class DataCursor;
struct RangeData;

namespace markersearch {
Q_NAMESPACE

enum class SearchType
{
    Minimum = 0,
    Maximum = 1,
    Target = 2,
    Peak = 3,
};
Q_ENUM_NS(SearchType)

enum class SearchTransition
{
    Positive = 0,
    Negative = 1,
    Both = 2,
};
Q_ENUM_NS(SearchTransition)

// True when the candidate is strictly better than the reference.
using Comparison = std::function<bool(double candidate, double reference)>;
// The comparison of Minimum and Maximum; none for the other types.
std::optional<Comparison> comparisonOf(SearchType type);

} // namespace markersearch

class MarkerSearchProcessorBase : public QObject
{
    Q_OBJECT

public:
    MarkerSearchProcessorBase(DataCursor* cursor, bool rangeEnabled, bool trackingEnabled,
                              const RangeData* range);

    virtual void save(QSettings& settings) const = 0;
    virtual void recall(QSettings& settings) = 0;
    // A position within [lo, hi]; `changed` is the run of points whose data just changed.
    virtual std::optional<double> search(double lo, double hi, vna::IAbscissa& abscissa,
                                         utils::Segment changed) = 0;

    Q_INVOKABLE void performSearch();
    void searchSegment(utils::Segment changed);

    void setMarkerFormat(utils::Association<const IMarkerFormat> format) { m_format = format; }
    void setRangeEnabled(bool enabled) { m_rangeEnabled = enabled; }
    void setTrackingEnabled(bool enabled) { m_trackingEnabled = enabled; }
    // Whether the trace shows data: over placeholders (a trace not yet measured) no search moves
    // the marker.
    void setDataShown(bool shown) { m_dataShown = shown; }
    bool isRangeEnabled() const { return m_rangeEnabled; }
    bool isTrackingEnabled() const { return m_trackingEnabled; }
    bool isDataShown() const { return m_dataShown; }

protected:
    using Interval = std::pair<double, double>;

    // The part of [lo, hi] that a changed run from s0 to s1 calls for: all of it when the run
    // covers it, else the run's part inside it; none when the run lies outside.
    static std::optional<Interval> changedInterval(double lo, double hi, double s0, double s1);

    DataCursor* cursor() const { return m_cursor; }
    const RangeData* range() const { return m_range; }
    bool hasFormat() const { return m_format.isAlive(); }
    // The first value of the format's read-out at point i.
    double sampleValue(int i) const;
    // The sample values interpolated at abscissa value x; 0 when x names no point.
    double valueAt(double x) const;
    // The abscissa of the search in progress (valid inside search()).
    vna::IAbscissa& abscissa() const { return *m_abscissa; }
    int pointsCount() const { return m_count; }
    // First point at or after x, last point at or before x.
    int rightPointOf(double x) const;
    int leftPointOf(double x) const;

private:
    DataCursor* m_cursor;
    const RangeData* m_range;
    utils::Association<const IMarkerFormat> m_format;
    bool m_rangeEnabled;
    bool m_trackingEnabled;
    bool m_dataShown = true;
    vna::IAbscissa* m_abscissa = nullptr;
    int m_count = 0;
};

class MinMaxSearchProcessor : public MarkerSearchProcessorBase
{
public:
    MinMaxSearchProcessor(DataCursor* cursor, bool rangeEnabled, bool trackingEnabled, const RangeData* range,
                          markersearch::Comparison comparison);

    void setComparator(const markersearch::Comparison& comparison) { m_comparison = comparison; }

    void save(QSettings&) const override {}
    void recall(QSettings&) override {}
    std::optional<double> search(double lo, double hi, vna::IAbscissa& abscissa,
                                 utils::Segment changed) override;

private:
    double findExtremum(double a, double b) const;

    markersearch::Comparison m_comparison;
};

} // namespace dud::core
