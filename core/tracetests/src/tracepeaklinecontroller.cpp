/*
 * Finds the highest or lowest point of a trace, over the whole sweep or a search range, and fails
 * it when it lies outside a stimulus and response window. Setters store a checked value and signal
 * the change; while the test is enabled, a change of configuration runs it again. At most one
 * point is failed at a time, and its segment is remembered so that the next run can reset it. An
 * optional peak line object mirrors the window and shows the failed sides; it follows the
 * controller's signals and is replaced or removed as a whole.
 */
#include <dud/core/tracetests/tracepeaklinecontroller.h>

#include <dud/core/tracetests/abscissaboundedrange.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/utils/position.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <cmath>

namespace dud::core {

namespace {

using FailSide = TracePeakEnums::TracePeakFailSide;

// The window is restored from all six keys or not at all. The search settings are not listed,
// since recall has defaults for them.
const QStringList WindowKeys = {"peak_limit_type",    "peak_polarity",       "peak_stimulus_start",
                                "peak_stimulus_stop", "peak_response_start", "peak_response_stop"};

bool isFiniteRange(const utils::Range<double>& range)
{
    return std::isfinite(range.min) && std::isfinite(range.max);
}

} // namespace

TracePeakLineController::TracePeakLineController(dud::not_null<IDataOutput*> output) : BaseTraceTest(output)
{
    // Comes before the connections below, so setting the initial ranges does not start a test
    // through them.
    connectDataOutput(output);
    for (auto signal :
         {&TracePeakLineController::peakLimitTypeChanged, &TracePeakLineController::peakPolarityChanged,
          &TracePeakLineController::searchRangeChanged, &TracePeakLineController::stimulusRangeChanged,
          &TracePeakLineController::responseRangeChanged, &TracePeakLineController::searchModeChanged})
        connect(this, signal, this, &TracePeakLineController::onConfigurationChanged);
    connect(this, &BaseTraceTest::isEnabledChanged, this, &TracePeakLineController::onEnabledChanged);
}

TracePeakLineController::~TracePeakLineController() = default;

void TracePeakLineController::connectDataOutput(IDataOutput* output)
{
    BaseTraceTest::connectDataOutput(output);
    onAbscissaChanged(true);
    connect(output, &IDataOutput::abscissaChanged, this, [this] { onAbscissaChanged(false); });
    onUnitTypeChanged();
    connect(output, &IDataOutput::unitTypeChanged, this, &TracePeakLineController::onUnitTypeChanged);
}

void TracePeakLineController::onAbscissaChanged(bool firstTime)
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    const Unit unit = abscissa->unitType();
    // Must be worked out before setStimulusUnit, which overwrites the unit compared here. Ranges
    // in another unit have no meaning on the new abscissa, so they start afresh instead of being
    // clamped.
    const bool reset = firstTime || m_rangesUnset || unit != m_stimulusUnit;
    m_rangesUnset = false;
    // The index belongs to the old abscissa. It is cleared directly, not through
    // setLastPeakSegment, so no signal goes out for it.
    m_lastPeakSegment = {};
    setStimulusUnit(unit);
    // The search and stimulus ranges are clamped to this range, so it has to be in place before
    // they are set.
    setAbscissaRange({abscissa->min(), abscissa->max()});
    if (reset) {
        // Over the channel's sweep, not the analyzer's whole range.
        const utils::Range<double> span = AbscissaBoundedRange::pointsSpan(*abscissa);
        setSearchRange(span);
        setStimulusRange(span);
    } else {
        setSearchRange(m_searchRange);
        setStimulusRange(m_stimulusRange);
    }
}

void TracePeakLineController::onUnitTypeChanged()
{
    const Unit unit = traceOutput()->unitType();
    setResponseUnit(unit == Unit::RawVolt ? Unit::Plain : unit);
}

void TracePeakLineController::onConfigurationChanged()
{
    // The segment passed is of no consequence, as runTest ignores it; a changed setting can move
    // the peak anywhere in the trace.
    if (isEnabled())
        runTest(fullSegment());
}

void TracePeakLineController::onEnabledChanged()
{
    // Only switching off needs work here: the failed sides are cleared, and dropping the last
    // segment announces it to listeners once more.
    if (isEnabled())
        return;
    if (m_peakLine)
        m_peakLine->setFailSides(FailSide::None);
    setLastPeakSegment({});
}

void TracePeakLineController::setPeakLinesShown(bool shown)
{
    if (shown == m_peakLinesShown)
        return;
    m_peakLinesShown = shown;
    if (shown)
        addPeakLine();
    else
        removePeakLine();
    emit peakLinesShownChanged();
}

// Builds a line from the current settings and ties it to the controller's signals. The lambdas
// read the members when a signal arrives, so they pass on the latest values. With the line as
// context object, Qt drops the connections when the line is destroyed, so replacing a line leaves
// none behind.
void TracePeakLineController::addPeakLine()
{
    auto line = std::make_unique<TracePeakLine>(m_limitType, m_polarity, m_abscissaRange, m_stimulusRange,
                                                m_responseRange);
    TracePeakLine* raw = line.get();
    connect(this, &TracePeakLineController::peakLimitTypeChanged, raw,
            [this, raw] { raw->setLimitType(m_limitType); });
    connect(this, &TracePeakLineController::peakPolarityChanged, raw,
            [this, raw] { raw->setPolarity(m_polarity); });
    connect(this, &TracePeakLineController::abscissaRangeChanged, raw,
            [this, raw] { raw->setAbscissaRange(m_abscissaRange); });
    connect(this, &TracePeakLineController::stimulusRangeChanged, raw,
            [this, raw] { raw->setStimulusRange(m_stimulusRange); });
    connect(this, &TracePeakLineController::responseRangeChanged, raw,
            [this, raw] { raw->setResponseRange(m_responseRange); });
    // The old line dies after QML has been told of the new one.
    std::unique_ptr<TracePeakLine> old = std::exchange(m_peakLine, std::move(line));
    emit peakLineChanged(m_peakLine.get());
}

void TracePeakLineController::removePeakLine()
{
    if (!m_peakLine)
        return;
    // QML holds the line through the property: tell it before the line goes.
    std::unique_ptr<TracePeakLine> old = std::move(m_peakLine);
    emit peakLineChanged(nullptr);
}

void TracePeakLineController::setPeakLimitType(LimitType type)
{
    if (type == m_limitType)
        return;
    m_limitType = type;
    emit peakLimitTypeChanged();
}

void TracePeakLineController::setPeakPolarity(Polarity polarity)
{
    if (polarity == m_polarity)
        return;
    m_polarity = polarity;
    emit peakPolarityChanged();
}

void TracePeakLineController::setSearchMode(SearchMode mode)
{
    if (mode == m_searchMode)
        return;
    m_searchMode = mode;
    emit searchModeChanged();
}

void TracePeakLineController::setStimulusUnit(Unit unit)
{
    if (unit == m_stimulusUnit)
        return;
    m_stimulusUnit = unit;
    emit stimulusUnitChanged();
}

void TracePeakLineController::setResponseUnit(Unit unit)
{
    if (unit == m_responseUnit)
        return;
    m_responseUnit = unit;
    emit responseUnitChanged();
}

void TracePeakLineController::setAbscissaRange(utils::Range<double> range)
{
    if (range.max < range.min || !isFiniteRange(range) || peakrange::equal(range, m_abscissaRange))
        return;
    m_abscissaRange = range;
    // The signal goes out before the ranges are clamped, so the peak line has the new bounds when
    // its stimulus range arrives. The other way round it would clamp that range to the old bounds.
    emit abscissaRangeChanged();
    setSearchRange(m_searchRange);
    setStimulusRange(m_stimulusRange);
}

// Stores without signalling and returns whether the value changed. This lets recall store all
// settings first and signal afterwards, while setSearchRange does both at once. The stimulus and
// response versions follow the same pattern.
bool TracePeakLineController::setSearchRangeImpl(utils::Range<double> range)
{
    if (!isFiniteRange(range))
        return false;
    range = peakrange::clamped(range, m_abscissaRange);
    if (peakrange::equal(range, m_searchRange))
        return false;
    m_searchRange = range;
    return true;
}

bool TracePeakLineController::setStimulusRangeImpl(utils::Range<double> range)
{
    if (!isFiniteRange(range))
        return false;
    range = peakrange::clamped(range, m_abscissaRange);
    if (peakrange::equal(range, m_stimulusRange))
        return false;
    m_stimulusRange = range;
    return true;
}

bool TracePeakLineController::setResponseRangeImpl(utils::Range<double> range)
{
    if (!isFiniteRange(range))
        return false;
    // The response is put in order but not clamped, as the abscissa range says nothing about
    // response values.
    range = peakrange::ordered(range);
    if (peakrange::equal(range, m_responseRange))
        return false;
    m_responseRange = range;
    return true;
}

void TracePeakLineController::setSearchRange(utils::Range<double> range)
{
    if (setSearchRangeImpl(range))
        emit searchRangeChanged();
}

void TracePeakLineController::setStimulusRange(utils::Range<double> range)
{
    if (setStimulusRangeImpl(range))
        emit stimulusRangeChanged();
}

void TracePeakLineController::setResponseRange(utils::Range<double> range)
{
    if (setResponseRangeImpl(range))
        emit responseRangeChanged();
}

void TracePeakLineController::setSearchStart(double value)
{
    // The stop gives way when the start passes it: 2 to 5 with start 7 becomes 7 to 7, then
    // clamped. The setters below treat their opposite end likewise.
    setSearchRange({value, std::max(value, m_searchRange.max)});
}

void TracePeakLineController::setSearchStop(double value)
{
    setSearchRange({std::min(value, m_searchRange.min), value});
}

void TracePeakLineController::setStimulusStart(double value)
{
    setStimulusRange({value, std::max(value, m_stimulusRange.max)});
}

void TracePeakLineController::setStimulusStop(double value)
{
    setStimulusRange({std::min(value, m_stimulusRange.min), value});
}

void TracePeakLineController::setResponseStart(double value)
{
    setResponseRange({value, std::max(value, m_responseRange.max)});
}

void TracePeakLineController::setResponseStop(double value)
{
    setResponseRange({std::min(value, m_responseRange.min), value});
}

// The segment is ignored because a change in one part of the trace can move the peak to another,
// so the search starts over on each call.
void TracePeakLineController::runTest(const utils::Segment&)
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!isEnabled() || !abscissa)
        return;
    // No more than one point is failed per run, so resetting the remembered one is enough. It has
    // to happen before the calculation, which may fail the same point again.
    if (m_lastPeakSegment.isValid())
        fillTestData(m_lastPeakSegment, false);
    calculatePeakResult(traceOutput()->data(), *abscissa);
    updateFailureState();
}

void TracePeakLineController::calculatePeakResult(const QList<std::complex<double>>& values,
                                                  vna::IAbscissa& abscissa)
{
    if (values.isEmpty() || abscissa.size() == 0)
        return;
    int begin = 0;
    int end = static_cast<int>(values.size());
    bool valid = true;
    if (m_searchMode == SearchMode::Range) {
        // Checks that the search range and the abscissa overlap at all, taking the abscissa as
        // ascending. Touching at one end counts as overlap.
        valid = abscissa.at(abscissa.size() - 1) >= m_searchRange.min && m_searchRange.max >= abscissa.at(0);
        begin = utils::rightBorder(abscissa.positionOf(m_searchRange.min));
        // end is exclusive, hence the 1 added to the last index: borders of 1 and 3 give an end of
        // 4, and points 1 to 3 are searched.
        end = utils::leftBorder(abscissa.positionOf(m_searchRange.max)) + 1;
    }
    // Values and abscissa are meant to match; read no further than both go.
    begin = std::max(begin, 0);
    end = std::min({end, static_cast<int>(values.size()), abscissa.size()});
    // No point to search, for instance when the range falls between two neighbouring points. An
    // earlier failure is withdrawn, so no stale mark stays on the peak line.
    if (!valid || end <= begin) {
        setLastPeakSegment({});
        if (m_peakLine)
            m_peakLine->setFailSides(FailSide::None);
        return;
    }
    int minIndex = begin;
    int maxIndex = begin;
    for (int i = begin + 1; i < end; ++i) {
        const double v = values[i].real();
        // Equal values are settled differently: the minimum keeps the first, the maximum takes the
        // last. Real parts 1, 3, 3, 0, 0 give maxIndex 2 and minIndex 3.
        if (v < values[minIndex].real())
            minIndex = i;
        if (v >= values[maxIndex].real())
            maxIndex = i;
    }
    const int p = m_polarity == Polarity::Positive ? maxIndex : minIndex;
    FailSides sides = FailSide::None;
    // The limit type selects which axes are checked; All checks both. Values on a window edge
    // pass. With a stimulus window of 20 to 30 and a response window of -10 to 0, a peak at 35
    // with value 2 sets Right and Top. Opposite sides cannot both be set, since the ranges are
    // ordered.
    if (m_limitType == LimitType::All || m_limitType == LimitType::Stimulus) {
        const double x = abscissa.at(p);
        if (m_stimulusRange.min > x)
            sides |= FailSide::Left;
        if (x > m_stimulusRange.max)
            sides |= FailSide::Right;
    }
    if (m_limitType == LimitType::All || m_limitType == LimitType::Response) {
        const double y = values[p].real();
        if (m_responseRange.min > y)
            sides |= FailSide::Bottom;
        if (y > m_responseRange.max)
            sides |= FailSide::Top;
    }
    if (sides != FailSides(FailSide::None)) {
        // Marked before the segment is announced, so a slot on testResultChanged already finds the
        // failed point.
        updatePointFailure(p);
        setLastPeakSegment({p, 1});
    } else {
        setLastPeakSegment({});
    }
    if (m_peakLine)
        m_peakLine->setFailSides(sides);
}

// Announces the old segment as well as the new one, because both points change their result. A
// failure moving from point 5 to point 9 sends two signals, one for each. A peak that fails again
// at the same index sends none.
void TracePeakLineController::setLastPeakSegment(const utils::Segment& segment)
{
    if (segment == m_lastPeakSegment)
        return;
    if (m_lastPeakSegment.isValid())
        emit testResultChanged(m_lastPeakSegment);
    m_lastPeakSegment = segment;
    if (segment.isValid())
        emit testResultChanged(segment);
}

void TracePeakLineController::save(QSettings& settings) const
{
    settings.setValue("peak_test_enabled", isEnabled());
    settings.setValue("peak_test_show_lines", m_peakLinesShown);
    settings.setValue("peak_limit_type", static_cast<int>(m_limitType));
    settings.setValue("peak_polarity", static_cast<int>(m_polarity));
    settings.setValue("peak_search_mode", static_cast<int>(m_searchMode));
    settings.setValue("peak_search_start", m_searchRange.min);
    settings.setValue("peak_search_stop", m_searchRange.max);
    settings.setValue("peak_stimulus_start", m_stimulusRange.min);
    settings.setValue("peak_stimulus_stop", m_stimulusRange.max);
    settings.setValue("peak_response_start", m_responseRange.min);
    settings.setValue("peak_response_stop", m_responseRange.max);
}

// Stores everything first and signals afterwards. A signal runs the test if it is enabled, and
// would otherwise do so on half-restored settings.
void TracePeakLineController::recall(QSettings& settings)
{
    const bool complete = std::all_of(WindowKeys.begin(), WindowKeys.end(),
                                      [&settings](const QString& key) { return settings.contains(key); });
    bool modeChanged = false;
    const int mode = settings.value("peak_search_mode", 0).toInt();
    // Stored numbers are outside input: only the enumerators count.
    if (isEnumValue<SearchMode>(mode) && static_cast<SearchMode>(mode) != m_searchMode) {
        m_searchMode = static_cast<SearchMode>(mode);
        modeChanged = true;
    }
    // Missing search keys fall back to the ends of the abscissa range, so older or partial
    // settings search the whole of it. The result is clamped to that range like other input.
    const bool searchChanged =
        setSearchRangeImpl({settings.value("peak_search_start", m_abscissaRange.min).toDouble(),
                            settings.value("peak_search_stop", m_abscissaRange.max).toDouble()});
    bool typeChanged = false;
    bool polarityChanged = false;
    bool stimulusChanged = false;
    bool responseChanged = false;
    // With a key missing, the limit type, polarity and window keep their present values.
    if (complete) {
        const int type = settings.value("peak_limit_type").toInt();
        if (isEnumValue<LimitType>(type) && static_cast<LimitType>(type) != m_limitType) {
            m_limitType = static_cast<LimitType>(type);
            typeChanged = true;
        }
        // A number that is no enumerator is passed over and the present polarity stays.
        const int polarity = settings.value("peak_polarity").toInt();
        if (isEnumValue<Polarity>(polarity) && static_cast<Polarity>(polarity) != m_polarity) {
            m_polarity = static_cast<Polarity>(polarity);
            polarityChanged = true;
        }
        stimulusChanged = setStimulusRangeImpl({settings.value("peak_stimulus_start").toDouble(),
                                                settings.value("peak_stimulus_stop").toDouble()});
        responseChanged = setResponseRangeImpl({settings.value("peak_response_start").toDouble(),
                                                settings.value("peak_response_stop").toDouble()});
    }
    if (modeChanged)
        emit searchModeChanged();
    if (searchChanged)
        emit searchRangeChanged();
    if (typeChanged)
        emit peakLimitTypeChanged();
    if (polarityChanged)
        emit peakPolarityChanged();
    if (stimulusChanged)
        emit stimulusRangeChanged();
    if (responseChanged)
        emit responseRangeChanged();
    // Comes after the signals, so a test that was off does not start before the settings are
    // restored and announced.
    setIsEnabled(settings.value("peak_test_enabled", false).toBool());
    // The line is shown only along with a complete window, whatever the stored flag says.
    setPeakLinesShown(complete && settings.value("peak_test_show_lines", false).toBool());
    if (m_peakLinesShown)
        addPeakLine();
    else
        removePeakLine();
}

} // namespace dud::core

#include <dud/core/tracetests/moc_tracepeaklinecontroller.cpp>
