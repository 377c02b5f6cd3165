// Peak search: a local extreme of the formatted trace that stands out from the turning points
// beside it by more than the excursion and lies at or above the threshold.
#pragma once

#include <dud/core/markers/markersearch.h>

namespace dud::core {

// Keeps the settings of a peak search apart from the processor that uses them, so that QML or a
// script can bind to each property and hear of its change through the property's own signal.
class PeakSearchAttributes : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double excursion READ excursion WRITE setExcursion NOTIFY excursionChanged FINAL)
    Q_PROPERTY(double threshold READ threshold WRITE setThreshold NOTIFY thresholdChanged FINAL)
    Q_PROPERTY(dud::core::markersearch::SearchTransition polarity READ polarity WRITE setPolarity NOTIFY
                   polarityChanged FINAL)
    Q_PROPERTY(PeakSearchType type READ type WRITE setType NOTIFY typeChanged FINAL)

public:
    // Q_ENUM below registers these names with Qt's meta-object system, so a rename also changes
    // what QML and scripts can look up.
    enum PeakSearchType
    {
        Left = 0,
        Peak = 1,
        Right = 2,
    };
    Q_ENUM(PeakSearchType)

    static constexpr double DefaultExcursion = 1.0;
    static constexpr double DefaultThreshold = -110.0;

    using QObject::QObject;

    double excursion() const { return m_excursion; }
    void setExcursion(double excursion);
    double threshold() const { return m_threshold; }
    void setThreshold(double threshold);
    markersearch::SearchTransition polarity() const { return m_polarity; }
    void setPolarity(markersearch::SearchTransition polarity);
    PeakSearchType type() const { return m_type; }
    void setType(PeakSearchType type);

    void save(QSettings& settings) const;
    // Stores the values as read, without clamping and without signals.
    void recall(QSettings& settings);

signals:
    void excursionChanged();
    void thresholdChanged();
    void polarityChanged();
    void typeChanged();

private:
    // A new object starts from these values without a signal, so a user interface has to read the
    // properties once before it waits for changes.
    double m_excursion = DefaultExcursion;
    double m_threshold = DefaultThreshold;
    markersearch::SearchTransition m_polarity = markersearch::SearchTransition::Both;
    PeakSearchType m_type = Peak;
};

// Callers that hold the base class reach the peak search through the overridden save, recall and
// search, and need not know which kind of search they run.
class PeakMarkerSearchProcessor : public MarkerSearchProcessorBase
{
    Q_OBJECT
    Q_PROPERTY(dud::core::PeakSearchAttributes* attributes READ attributes CONSTANT FINAL)

public:
    PeakMarkerSearchProcessor(PeakSearchAttributes* attributes, DataCursor* cursor, bool rangeEnabled,
                              bool trackingEnabled, const RangeData* range);

    PeakSearchAttributes* attributes() const { return m_attributes; }

    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;
    // The optional keeps "no result" apart from a hit at abscissa 0.0, so a caller tests it before
    // reading the number.
    std::optional<double> search(double lo, double hi, vna::IAbscissa& abscissa,
                                 utils::Segment changed) override;

private:
    // Turning-point modes: 0 maxima, 1 minima, 2 both.
    std::optional<int> previousLocalExtreme(int f, bool maximum) const;
    std::optional<int> nextLocalExtreme(int f, bool maximum) const;
    std::optional<int> previousTurningPoint(int f, int mode) const;
    std::optional<int> nextTurningPoint(int f, int mode) const;
    bool isPeak(int i) const;
    std::optional<double> peakToTheLeft(double x, bool excludeAtX) const;
    std::optional<double> peakToTheRight(double x, bool excludeAtX) const;
    int mode() const;
    int oppositeMode() const;

    // A plain pointer, which does not keep the attributes alive by itself. Its property is
    // CONSTANT, so no binding would be told if it were replaced after construction.
    PeakSearchAttributes* m_attributes;
    // The const helpers above can read these two but not change them, so they must be set before a
    // helper that relies on them runs.
    double m_lo = 0.0;
    double m_hi = 0.0;
};

} // namespace dud::core
