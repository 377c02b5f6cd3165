// The two ends of a statistics range and the range itself. An end holds an abscissa value kept
// inside the swept span; an end of type Marker follows the marker at its index in the trace's
// marker collection (with no collection an end is a plain value).
#pragma once

#include <dud/core/markers/markerview.h>
#include <dud/core/tracetests/markermath.h>

#include <QObject>
#include <QPointer>

#include <array>

class QSettings;

namespace dud::core {

class IDataOutput;
class MarkerCollection;

class StatisticsBoundary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(BoundaryType boundaryType READ boundaryType WRITE setBoundaryType NOTIFY boundaryTypeChanged)
    Q_PROPERTY(int rangeMarkerIdx READ rangeMarkerIdx WRITE setRangeMarkerIdx NOTIFY rangeMarkerIdxChanged)
    Q_PROPERTY(double boundaryValue READ boundaryValue WRITE setBoundaryValue NOTIFY boundaryValueChanged)

public:
    enum BoundaryType
    {
        Marker = 0,
        StraightValue = 1
    };
    Q_ENUM(BoundaryType)

    explicit StatisticsBoundary(MarkerCollection* markers = nullptr, QObject* parent = nullptr);

    BoundaryType boundaryType() const { return m_type; }
    void setBoundaryType(BoundaryType type);
    int rangeMarkerIdx() const { return m_markerIndex; }
    // Follows the marker at the index (an index outside the collection gives -1); without a
    // marker collection nothing changes.
    void setRangeMarkerIdx(int index);
    MarkerView* followedMarker() const { return m_marker; }
    double boundaryValue() const { return m_value; }
    // Clamped into the borders; signals only a change.
    void setBoundaryValue(double value);
    // New borders clamp the value again; borders equal to the old ones change nothing.
    void setBorders(double min, double max);
    double minBorder() const { return m_min; }
    double maxBorder() const { return m_max; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void boundaryTypeChanged();
    void rangeMarkerIdxChanged();
    void boundaryValueChanged();

private:
    void setupMarker();
    void dropMarker();
    void follow(MarkerView* marker);
    void onMarkersAboutToBeRemoved(int first, int last);
    void onMarkersRemoved(int first);
    void setMarkerIndex(int index);

    MarkerCollection* m_markers;
    BoundaryType m_type = Marker;
    int m_markerIndex = -1;
    QPointer<MarkerView> m_marker;
    QMetaObject::Connection m_markerConnection;
    // To the collection's removals and resets, while there is a marker index.
    std::array<QMetaObject::Connection, 4> m_markersConnections;
    double m_min = 0.0;
    double m_max = 1.0;
    double m_value = 0.0;
};

// Sets a boundary pair's borders from an output's abscissa (its first and last point); an empty
// or missing abscissa leaves them.
void setBordersFromAbscissa(const IDataOutput* output, StatisticsBoundary& start, StatisticsBoundary& stop);

// A boundary pair in the groups "start_boundary" and "stop_boundary".
void saveBoundaries(QSettings& settings, const StatisticsBoundary& start, const StatisticsBoundary& stop);
void recallBoundaries(QSettings& settings, StatisticsBoundary& start, StatisticsBoundary& stop);

class StatisticsRange : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::StatisticsBoundary* start READ start CONSTANT)
    Q_PROPERTY(dud::core::StatisticsBoundary* stop READ stop CONSTANT)
    Q_PROPERTY(double abscissaValueDifference READ abscissaValueDifference WRITE setAbscissaValueDifference
                   NOTIFY abscissaValueDifferenceChanged)

public:
    explicit StatisticsRange(IDataOutput* output, MarkerCollection* markers = nullptr,
                             QObject* parent = nullptr);

    StatisticsBoundary* start() { return &m_start; }
    StatisticsBoundary* stop() { return &m_stop; }
    const StatisticsBoundary* start() const { return &m_start; }
    const StatisticsBoundary* stop() const { return &m_stop; }
    double abscissaValueDifference() const { return m_difference; }
    void setAbscissaValueDifference(double difference);

    void setOutput(IDataOutput* output);
    // The trace values at the two ends (interpolated between points).
    double startValue() const;
    double stopValue() const;
    int firstIndex() const { return m_indexes.first; }
    int endIndex() const { return m_indexes.end; }
    utils::Range<double> values() const { return {m_start.boundaryValue(), m_stop.boundaryValue()}; }
    // True when a changed run of points holds the first or the end index.
    bool isInSegment(int begin, int count) const;

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void abscissaValueDifferenceChanged();
    // Either end moved (the index pair is up to date).
    void boundaryMoved();

private:
    void onAbscissaChanged();
    void update();

    IDataOutput* m_output;
    StatisticsBoundary m_start;
    StatisticsBoundary m_stop;
    double m_difference = 0.0;
    RangeIndexPair m_indexes;
};

} // namespace dud::core
