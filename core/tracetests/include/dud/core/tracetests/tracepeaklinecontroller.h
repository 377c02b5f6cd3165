// The peak test of a trace: the largest (or smallest) point over the trace or a search range must
// lie inside a stimulus and response window; a failing peak marks its one point.
#pragma once

#include <dud/core/tracetests/basetracetest.h>
#include <dud/core/tracetests/tracepeakline.h>
#include <dud/units/unittype.h>

#include <complex>
#include <memory>

namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

// The settings fall in two groups: the search mode and search range say where the peak is looked
// for, while the stimulus and response ranges form the window it has to land in. The two are
// independent. With a search from 1 to 3 GHz and a stimulus window from 2 to 2.5 GHz, a peak at
// 2.7 GHz is within the search and still lies outside the window.
class TracePeakLineController : public BaseTraceTest
{
    Q_OBJECT
    Q_PROPERTY(bool peakLinesShown READ peakLinesShown WRITE setPeakLinesShown NOTIFY peakLinesShownChanged)
    Q_PROPERTY(dud::core::TracePeakLine* peakLine READ peakLine NOTIFY peakLineChanged)
    Q_PROPERTY(LimitType peakLimitType READ peakLimitType WRITE setPeakLimitType NOTIFY peakLimitTypeChanged)
    Q_PROPERTY(Polarity peakPolarity READ peakPolarity WRITE setPeakPolarity NOTIFY peakPolarityChanged)
    Q_PROPERTY(SearchMode searchMode READ searchMode WRITE setSearchMode NOTIFY searchModeChanged)
    Q_PROPERTY(double searchStart READ searchStart WRITE setSearchStart NOTIFY searchRangeChanged)
    Q_PROPERTY(double searchStop READ searchStop WRITE setSearchStop NOTIFY searchRangeChanged)
    Q_PROPERTY(double stimulusStart READ stimulusStart WRITE setStimulusStart NOTIFY stimulusRangeChanged)
    Q_PROPERTY(double stimulusStop READ stimulusStop WRITE setStimulusStop NOTIFY stimulusRangeChanged)
    Q_PROPERTY(double responseStart READ responseStart WRITE setResponseStart NOTIFY responseRangeChanged)
    Q_PROPERTY(double responseStop READ responseStop WRITE setResponseStop NOTIFY responseRangeChanged)
    Q_PROPERTY(Unit stimulusUnit READ stimulusUnit WRITE setStimulusUnit NOTIFY stimulusUnitChanged)
    Q_PROPERTY(Unit responseUnit READ responseUnit WRITE setResponseUnit NOTIFY responseUnitChanged)

public:
    using LimitType = TracePeakEnums::TracePeakLimitType;
    using Polarity = TracePeakEnums::TracePeakPolarity;
    using FailSides = TracePeakEnums::TracePeakFailSides;
    using Unit = units::UnitType;

    // The numbers are written out, so reordering the names cannot change what a stored or bound
    // integer means.
    enum class SearchMode
    {
        CurrentSpan = 0,
        Range = 1
    };
    // Registers the names with Qt's meta-object system, where isEnumValue() looks numbers up; it
    // would not compile for an unregistered enumeration.
    Q_ENUM(SearchMode)

    explicit TracePeakLineController(dud::not_null<IDataOutput*> output);
    ~TracePeakLineController() override;

    // The controller keeps ownership, so the caller must not delete the line or hold the pointer
    // past a peakLineChanged. Null when no line is held.
    TracePeakLine* peakLine() const { return m_peakLine.get(); }
    bool peakLinesShown() const { return m_peakLinesShown; }
    void setPeakLinesShown(bool shown);

    LimitType peakLimitType() const { return m_limitType; }
    void setPeakLimitType(LimitType type);
    Polarity peakPolarity() const { return m_polarity; }
    void setPeakPolarity(Polarity polarity);
    SearchMode searchMode() const { return m_searchMode; }
    void setSearchMode(SearchMode mode);
    Unit stimulusUnit() const { return m_stimulusUnit; }
    void setStimulusUnit(Unit unit);
    Unit responseUnit() const { return m_responseUnit; }
    void setResponseUnit(Unit unit);

    // The abscissa bounds have a signal but no property here, so C++ callers can read them and QML
    // cannot bind to them.
    double abscissaMin() const { return m_abscissaRange.min; }
    double abscissaMax() const { return m_abscissaRange.max; }
    double searchStart() const { return m_searchRange.min; }
    double searchStop() const { return m_searchRange.max; }
    double stimulusStart() const { return m_stimulusRange.min; }
    double stimulusStop() const { return m_stimulusRange.max; }
    double responseStart() const { return m_responseRange.min; }
    double responseStop() const { return m_responseRange.max; }

    // The range setters take both ends in one call. Moving a window from 1..2 to 5..6 through the
    // single-ended setters takes two calls, with an in-between window after the first.
    void setAbscissaRange(utils::Range<double> range);
    void setSearchRange(utils::Range<double> range);
    void setStimulusRange(utils::Range<double> range);
    void setResponseRange(utils::Range<double> range);
    void setSearchStart(double value);
    void setSearchStop(double value);
    void setStimulusStart(double value);
    void setStimulusStop(double value);
    void setResponseStart(double value);
    void setResponseStop(double value);

    // The point of the last failing peak; invalid when the last peak passed.
    utils::Segment lastPeakSegment() const { return m_lastPeakSegment; }

    // A peak belongs to the whole search range, not to the chunk: if point 4 was the peak and a
    // later chunk brings a larger value at point 7, a mark at 4 is out of date although the chunk
    // never touched it.
    void runTest(const utils::Segment& segment) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    // The argument type is spelled with its full namespace because moc records signal signatures
    // as text.
    void peakLineChanged(dud::core::TracePeakLine* peakLine);
    void peakLinesShownChanged();
    void peakLimitTypeChanged();
    void peakPolarityChanged();
    void searchModeChanged();
    void abscissaRangeChanged();
    // Serves both ends of the range, so a binding to searchStart is evaluated again when only
    // searchStop moves.
    void searchRangeChanged();
    void stimulusRangeChanged();
    void responseRangeChanged();
    void stimulusUnitChanged();
    void responseUnitChanged();

protected:
    // A call made from the base constructor would not reach this override, since the derived
    // object does not exist yet at that point.
    void connectDataOutput(IDataOutput* output) override;

private:
    void onAbscissaChanged(bool firstTime);
    void onUnitTypeChanged();
    void onConfigurationChanged();
    void onEnabledChanged();
    bool setSearchRangeImpl(utils::Range<double> range);
    bool setStimulusRangeImpl(utils::Range<double> range);
    bool setResponseRangeImpl(utils::Range<double> range);
    void calculatePeakResult(const QList<std::complex<double>>& values, vna::IAbscissa& abscissa);
    void setLastPeakSegment(const utils::Segment& segment);
    void addPeakLine();
    void removePeakLine();

    std::unique_ptr<TracePeakLine> m_peakLine;
    bool m_peakLinesShown = false;
    LimitType m_limitType = LimitType::All;
    Polarity m_polarity = Polarity::Negative;
    SearchMode m_searchMode = SearchMode::CurrentSpan;
    utils::Range<double> m_abscissaRange;
    utils::Range<double> m_searchRange;
    utils::Range<double> m_stimulusRange;
    utils::Range<double> m_responseRange;
    Unit m_stimulusUnit = Unit::Hertz;
    Unit m_responseUnit = Unit::Decibel;
    utils::Segment m_lastPeakSegment;
    // No abscissa seen yet: the first one sets the ranges, even when it arrives after the output.
    bool m_rangesUnset = true;
};

} // namespace dud::core
