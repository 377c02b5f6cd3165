// Figures of a trace between boundary pairs: the flatness evaluation (gain, slope and flatness
// between two points) and the RF filter statistics (pass-band loss and ripple, stop-band
// rejection), recomputed when the data in reach or a boundary changes.
#pragma once

#include <dud/core/tracetests/statisticsrange.h>

namespace dud::core {

// Holds one evaluation between the two ends of its own range. The getters hand out the stored
// figures without computing, while evaluate() returns a fresh set and, being const, leaves the
// stored one as it is.
class FlatnessEvaluationStatistics : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(double gain READ gain NOTIFY gainChanged)
    Q_PROPERTY(double slope READ slope NOTIFY slopeChanged)
    Q_PROPERTY(double flat READ flat NOTIFY flatChanged)
    Q_PROPERTY(dud::core::StatisticsRange* markerRange READ markerRange CONSTANT)

public:
    explicit FlatnessEvaluationStatistics(IDataOutput* output, MarkerCollection* markers = nullptr,
                                          QObject* parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setIsEnabled(bool enabled);
    double gain() const { return m_evaluation.gain; }
    double slope() const { return m_evaluation.slope; }
    double flat() const { return m_evaluation.flat; }
    // Points into this object, so it is valid only as long as the statistics live and must not be
    // deleted by the caller. The property is CONSTANT because the pointer stays the same while the
    // range behind it may change.
    StatisticsRange* markerRange() { return &m_range; }

    // All four figures now, enabled or not.
    FlatnessEvaluation evaluate() const;
    void setOutput(IDataOutput* output);
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void isEnabledChanged();
    // The figure signals carry no value: a receiver reads the getter, so m_evaluation has to hold
    // the new figures before one is emitted.
    void gainChanged();
    void slopeChanged();
    void flatChanged();

private:
    void update();

    // A plain pointer, which does not turn null by itself when the output is deleted.
    IDataOutput* m_output = nullptr;
    bool m_enabled = false;
    FlatnessEvaluation m_evaluation;
    StatisticsRange m_range;
};

// Keeps the figures of two independent ranges in one RfFigures: loss and deltaPeak belong to the
// pass band, reject to the stop band. The stop band has a switch of its own beside the general
// one, and both start switched off.
class TraceRfStatistics : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double loss READ loss NOTIFY lossChanged)
    Q_PROPERTY(double deltaPeak READ deltaPeak NOTIFY deltaPeakChanged)
    Q_PROPERTY(double reject READ reject NOTIFY rejectChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool stopBandEnabled READ isStopBandEnabled WRITE setIsStopBandEnabled NOTIFY
                   isStopBandEnabledChanged)
    Q_PROPERTY(dud::core::StatisticsRange* passBandRange READ passBandRange CONSTANT)
    Q_PROPERTY(dud::core::StatisticsRange* stopBandRange READ stopBandRange CONSTANT)

public:
    explicit TraceRfStatistics(IDataOutput* output, MarkerCollection* markers = nullptr,
                               QObject* parent = nullptr);

    double loss() const { return m_figures.loss; }
    double deltaPeak() const { return m_figures.deltaPeak; }
    double reject() const { return m_figures.reject; }
    bool isEnabled() const { return m_enabled; }
    void setIsEnabled(bool enabled);
    bool isStopBandEnabled() const { return m_stopBandEnabled; }
    void setIsStopBandEnabled(bool enabled);
    // Both ranges are members, handed out by address under the same lifetime rule as the marker
    // range above.
    StatisticsRange* passBandRange() { return &m_passBand; }
    StatisticsRange* stopBandRange() { return &m_stopBand; }

    void setOutput(IDataOutput* output);
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void lossChanged();
    void deltaPeakChanged();
    void rejectChanged();
    void isEnabledChanged();
    void isStopBandEnabledChanged();

private:
    void update();

    IDataOutput* m_output = nullptr;
    // Members are built in the order of declaration, so both ranges exist before m_figures and the
    // two switches have their first values. Nothing that runs while the ranges are constructed may
    // read those, which rules out update() at that point.
    StatisticsRange m_passBand;
    StatisticsRange m_stopBand;
    RfFigures m_figures;
    bool m_enabled = false;
    bool m_stopBandEnabled = false;
};

} // namespace dud::core
