// Mean, standard deviation and peak-to-peak of a trace's displayed values, over the whole trace
// or between two boundaries, recomputed when the data in reach changes.
#pragma once

#include <dud/core/tracetests/statisticsrange.h>

namespace dud::core {

class TraceStatistics : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double mean READ mean NOTIFY meanChanged)
    Q_PROPERTY(double standartDeviation READ standartDeviation NOTIFY standartDeviationChanged)
    Q_PROPERTY(double peakToPeak READ peakToPeak NOTIFY peakToPeakChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isRangeEnabled READ isRangeEnabled WRITE setIsRangeEnabled NOTIFY isRangeEnabledChanged)
    Q_PROPERTY(dud::core::StatisticsBoundary::BoundaryType rangeType READ rangeType WRITE setRangeType NOTIFY
                   rangeTypeChanged)
    Q_PROPERTY(dud::core::StatisticsBoundary* startBoundary READ startBoundary CONSTANT)
    Q_PROPERTY(dud::core::StatisticsBoundary* stopBoundary READ stopBoundary CONSTANT)
    Q_PROPERTY(double markersAbscissaValueDifference READ markersAbscissaValueDifference NOTIFY
                   markersAbscissaValueDifferenceChanged)

public:
    // Without a marker collection the boundaries are plain values.
    explicit TraceStatistics(IDataOutput* output, MarkerCollection* markers = nullptr,
                             QObject* parent = nullptr);

    double mean() const { return m_figures.mean; }
    double standartDeviation() const { return m_figures.standardDeviation; }
    double peakToPeak() const { return m_figures.peakToPeak; }
    bool isEnabled() const { return m_enabled; }
    void setIsEnabled(bool enabled);
    bool isRangeEnabled() const { return m_rangeEnabled; }
    void setIsRangeEnabled(bool enabled);
    StatisticsBoundary::BoundaryType rangeType() const { return m_start.boundaryType(); }
    // Marker falls back to StraightValue while there are no markers to follow.
    void setRangeType(StatisticsBoundary::BoundaryType type);
    StatisticsBoundary* startBoundary() { return &m_start; }
    StatisticsBoundary* stopBoundary() { return &m_stop; }
    double markersAbscissaValueDifference() const { return m_difference; }
    // Set while the trace is drawn on a polar or Smith grid: the figures read 0.
    void setIsForbiddenToUpdate(bool forbidden);
    bool isForbiddenToUpdate() const { return m_forbidden; }
    // The first point whose change recomputes the figures (-1 for an empty range).
    int triggerIndex() const { return m_indexes.trigger; }

    void setOutput(IDataOutput* output);
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void meanChanged();
    void standartDeviationChanged();
    void peakToPeakChanged();
    void isEnabledChanged();
    void isRangeEnabledChanged();
    void markersAbscissaValueDifferenceChanged();
    void isForbiddenToUpdateChanged();
    void rangeTypeChanged();

private:
    void findRangeIndexes();
    void updateValues();
    void recalculateValues();
    void setFigures(const StatisticsFigures& figures);
    void setMarkersAbscissaValueDifference(double difference);
    void onAbscissaChanged();
    void updateMarkers();
    void tryAssignIndex(StatisticsBoundary& boundary);
    void onRangeMarkerIdxChanged(const StatisticsBoundary& boundary);

    IDataOutput* m_output = nullptr;
    MarkerCollection* m_markers;
    StatisticsBoundary m_start;
    StatisticsBoundary m_stop;
    StatisticsFigures m_figures;
    bool m_enabled = false;
    bool m_rangeEnabled = false;
    bool m_forbidden = false;
    bool m_settingType = false;
    double m_difference = 0.0;
    StatisticsIndexes m_indexes;
};

} // namespace dud::core
