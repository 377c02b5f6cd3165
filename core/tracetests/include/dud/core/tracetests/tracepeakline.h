// The window of the peak test as the diagram draws it: which sides it has, where they lie, and on
// which sides the last peak failed. Its range setters follow the same rules as the test's own.
#pragma once

#include <dud/core/tracetests/tracetestenums.h>
#include <dud/utils/range.h>

#include <QObject>

namespace dud::core {

// Ranges in the peak test's rules.
namespace peakrange {
bool equal(const utils::Range<double>& a, const utils::Range<double>& b);
// Swaps the ends of a reversed range: {5, 2} becomes {2, 5}. Since clamped orders first, {12, 4}
// within the bounds 0 to 10 ends as 4 to 10.
utils::Range<double> ordered(utils::Range<double> range);
// Ordered, then moved inside the bounds (minimum never above the maximum).
utils::Range<double> clamped(utils::Range<double> range, const utils::Range<double>& bounds);
} // namespace peakrange

// Holds what is drawn and judges nothing itself: the sides that failed are handed in through
// setFailSides. Properties expose the window's ends one by one, while C++ code can also read and
// set each range whole.
class TracePeakLine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(LimitType limitType READ limitType WRITE setLimitType NOTIFY limitTypeChanged)
    Q_PROPERTY(Polarity polarity READ polarity WRITE setPolarity NOTIFY polarityChanged)
    Q_PROPERTY(double stimulusStart READ stimulusStart WRITE setStimulusStart NOTIFY stimulusRangeChanged)
    Q_PROPERTY(double stimulusStop READ stimulusStop WRITE setStimulusStop NOTIFY stimulusRangeChanged)
    Q_PROPERTY(double responseStart READ responseStart WRITE setResponseStart NOTIFY responseRangeChanged)
    Q_PROPERTY(double responseStop READ responseStop WRITE setResponseStop NOTIFY responseRangeChanged)
    Q_PROPERTY(FailSides failSides READ failSides WRITE setFailSides NOTIFY failSidesChanged)

public:
    using LimitType = TracePeakEnums::TracePeakLimitType;
    using Polarity = TracePeakEnums::TracePeakPolarity;
    using FailSides = TracePeakEnums::TracePeakFailSides;

    // The three ranges have the same type, so the compiler won't notice swapped arguments: first
    // the abscissa's range, then the window's stimulus and response ranges.
    TracePeakLine(LimitType limitType, Polarity polarity, utils::Range<double> abscissaRange,
                  utils::Range<double> stimulusRange, utils::Range<double> responseRange);

    LimitType limitType() const { return m_limitType; }
    void setLimitType(LimitType type);
    Polarity polarity() const { return m_polarity; }
    void setPolarity(Polarity polarity);
    FailSides failSides() const { return m_failSides; }
    void setFailSides(FailSides sides);

    utils::Range<double> abscissaRange() const { return m_abscissaRange; }
    // The abscissa range has a signal but no property, so it is set and read from C++ only.
    void setAbscissaRange(utils::Range<double> range);
    utils::Range<double> stimulusRange() const { return m_stimulusRange; }
    void setStimulusRange(utils::Range<double> range);
    utils::Range<double> responseRange() const { return m_responseRange; }
    void setResponseRange(utils::Range<double> range);

    // The four ends have no fields of their own; they are read from the two ranges, so an end and
    // its range cannot disagree.
    double stimulusStart() const { return m_stimulusRange.min; }
    double stimulusStop() const { return m_stimulusRange.max; }
    double responseStart() const { return m_responseRange.min; }
    double responseStop() const { return m_responseRange.max; }
    void setStimulusStart(double value);
    void setStimulusStop(double value);
    void setResponseStart(double value);
    void setResponseStop(double value);

signals:
    void limitTypeChanged();
    void polarityChanged();
    void abscissaRangeChanged();
    // Both stimulus properties notify through this one signal, so a binding to stimulusStart is
    // evaluated again even when only stimulusStop moved. The response pair shares
    // responseRangeChanged in the same way.
    void stimulusRangeChanged();
    void responseRangeChanged();
    void failSidesChanged();

private:
    // Limit type and polarity have no default here, so the constructor must set both before
    // anything reads them.
    LimitType m_limitType;
    Polarity m_polarity;
    utils::Range<double> m_abscissaRange;
    utils::Range<double> m_stimulusRange;
    utils::Range<double> m_responseRange;
    // The constructor takes no fail sides, so a new window shows no failed side until setFailSides
    // is called.
    FailSides m_failSides = TracePeakEnums::TracePeakFailSide::None;
};

} // namespace dud::core
