/*
 * Measures the ripple of a trace inside stimulus bands and flags the points that leave the
 * permitted window. A run first stores the spread and middle of the touched bands in their lines,
 * and only then judges points against that middle, so measuring must come before judging. The
 * lines live in one collection shared with the active-row tracker, the selection model and the
 * settings and file code. Band positions are worked out afresh from the abscissa on each use.
 * Without an abscissa, adding, recalling and loading leave the collection as it is.
 */
#include <dud/core/tracetests/traceripplelinecontroller.h>

#include <dud/core/tracetests/linetables.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/utils/files.h>
#include <dud/utils/position.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>

namespace dud::core {

namespace {

// An entry lacking one of these keys is skipped by recall(). The names must match those that
// save() writes inside the array.
const QStringList rippleLineKeys = {"ripple_type", "ripple_stimulus_start", "ripple_stimulus_stop", "ripple_limit"};

bool isActive(const TraceRippleLine* line)
{
    return line != nullptr && line->type() == TraceRippleLine::Type::On;
}

} // namespace

TraceRippleLineController::TraceRippleLineController(dud::not_null<IDataOutput*> output)
    : BaseTraceTest(output), m_lines(nullptr), m_tracker(&m_lines, true, nullptr)
{
    connectDataOutput(output);
    // One tracker signal drives two properties, because a change of the active row alters both its
    // index and the line that activeRipple() returns.
    connect(&m_tracker, &objkit::ActiveRowTracker::activeOneChanged, this,
            &TraceRippleLineController::rippleValueBandChanged);
    connect(&m_tracker, &objkit::ActiveRowTracker::activeOneChanged, this,
            &TraceRippleLineController::activeRippleChanged);
    connectCollectionChanges(m_lines, {256, 257, 258, 259});
}

TraceRippleLineController::~TraceRippleLineController() = default;

QItemSelectionModel* TraceRippleLineController::rippleSelection()
{
    // Built on first use and then reused. The unique_ptr and the QObject parent do not both delete
    // it: members are destroyed before the QObject base, and a deleted child leaves its parent's
    // list.
    if (!m_selection)
        m_selection = std::make_unique<QItemSelectionModel>(&m_lines, this);
    return m_selection.get();
}

void TraceRippleLineController::connectDataOutput(IDataOutput* output)
{
    BaseTraceTest::connectDataOutput(output);
    // A new output may bring a different abscissa at once, so the lines are rebased here and not
    // only on the next abscissaChanged.
    rebaseLines();
    connect(output, &IDataOutput::abscissaChanged, this, &TraceRippleLineController::rebaseLines);
}

void TraceRippleLineController::rebaseLines()
{
    linetables::rebase(m_lines, traceOutput()->abscissa());
}

TraceRippleLine* TraceRippleLineController::activeRipple() const
{
    const auto row = m_tracker.activeIndex();
    // The tracked row is checked against the current size, so an absent or outdated row gives
    // nullptr instead of a read past the end.
    if (!row || *row < 0 || *row >= m_lines.size())
        return nullptr;
    return m_lines[*row];
}

int TraceRippleLineController::rippleValueBand() const
{
    // No active row also reads as 0, the same as an active first row; activeRipple() tells the two
    // apart.
    return m_tracker.activeIndex().value_or(0);
}

void TraceRippleLineController::setRippleValueBand(int row)
{
    // With no lines the request is dropped, not remembered, which is why recall() restores the
    // lines before the band.
    if (!m_lines.isEmpty())
        m_tracker.activateAt(row);
}

void TraceRippleLineController::setRippleValueType(ValueType type)
{
    if (type == m_valueType)
        return;
    m_valueType = type;
    emit rippleValueTypeChanged();
}

void TraceRippleLineController::setRippleLinesShown(bool shown)
{
    if (shown == m_rippleLinesShown)
        return;
    m_rippleLinesShown = shown;
    emit rippleLinesShownChanged();
}

// Needs no controller state: loadFromFile() calls it from a lambda that captures only the
// abscissa.
std::unique_ptr<TraceRippleLine> TraceRippleLineController::createRippleLine(TraceRippleLine::Type type,
                                                                             const vna::IAbscissa& abscissa,
                                                                             utils::Range<double> stimulus,
                                                                             double rippleLimit)
{
    return std::make_unique<TraceRippleLine>(type, abscissa, stimulus, rippleLimit);
}

void TraceRippleLineController::addRipple()
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    // The default line spans the whole abscissa but is Off, so it is measured without failing
    // points until it is switched on.
    addRippleImpl(
        createRippleLine(TraceRippleLine::Type::Off, *abscissa, AbscissaBoundedRange::pointsSpan(*abscissa), 0.0));
}

void TraceRippleLineController::addRipple(TraceRippleLine::Type type, utils::Range<double> stimulus,
                                          double rippleLimit)
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    addRippleImpl(createRippleLine(type, *abscissa, stimulus, rippleLimit));
}

void TraceRippleLineController::addRippleImpl(std::unique_ptr<TraceRippleLine> line)
{
    // At the cap the new line is silently discarded, and the unique_ptr frees it.
    if (m_lines.size() >= MaxRippleLines)
        return;
    m_lines.append(std::move(line));
    // A new line becomes active only if no other is, so adding lines does not move an existing
    // choice.
    if (!m_tracker.hasActive())
        m_tracker.activateLast();
}

void TraceRippleLineController::removeRipple(int index)
{
    // Indexes outside the collection are ignored; the list overload relies on this check as well.
    if (index >= 0 && index < m_lines.size())
        m_lines.removeAt(index);
}

void TraceRippleLineController::removeRipple(const QList<int>& indexes)
{
    linetables::removeRows(indexes, [this](int index) { removeRipple(index); });
}

// Converts the stimulus range of a line to the indexes of the points inside it, both ends
// included. Empty when there are no points to cover.
std::optional<utils::Segment> TraceRippleLineController::bandSegment(const TraceRippleLine& line,
                                                                     vna::IAbscissa& abscissa)
{
    if (abscissa.size() == 0)
        return std::nullopt;
    // The start takes the point to its right and the stop the point to its left, so points outside
    // the band are not counted. A band lying between points 4 and 5 gives first 5 and last 4,
    // which the check below rejects.
    const int first = utils::rightBorder(abscissa.positionOf(line.stimulusStart()));
    const int last = utils::leftBorder(abscissa.positionOf(line.stimulusStop()));
    if (first > last || first < 0)
        return std::nullopt;
    return utils::Segment::fromFirstLast(first, last);
}

// Stores the spread of the real parts as the ripple value and the middle of the extremes as the
// response position. Real parts -3, -1 and -2 give a ripple of 2 around -2; a band of one point
// gives 0.
void TraceRippleLineController::calculateRippleValue(TraceRippleLine& line,
                                                     const QList<std::complex<double>>& values,
                                                     const utils::Segment& band)
{
    // Segment::end() is the last index itself, hence >=. A band reaching past the data is not
    // measured and its line keeps the previous figures.
    if (band.end() >= values.size())
        return;
    double smallest = values[band.begin()].real();
    double largest = smallest;
    for (int i = band.begin() + 1; i <= band.end(); ++i) {
        smallest = std::min(smallest, values[i].real());
        largest = std::max(largest, values[i].real());
    }
    line.setRippleValue(largest - smallest);
    line.setResponsePosition((smallest + largest) / 2.0);
}

void TraceRippleLineController::rerunTest()
{
    runTest(fullSegment());
}

void TraceRippleLineController::runTest(const utils::Segment& segment)
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    const utils::Segment seg = segmentToTest(segment);
    const auto& values = traceOutput()->data();
    // Off lines are measured too, and this happens even when the test is disabled; only the
    // judging in updateTestResult() depends on those states.
    for (TraceRippleLine* line : m_lines) {
        const auto band = bandSegment(*line, *abscissa);
        // A band that the segment merely touches is measured in full, since a minimum and maximum
        // cannot be corrected from the new points alone.
        if (band && band->intersects(seg))
            calculateRippleValue(*line, values, *band);
    }
    updateTestResult(seg);
}

void TraceRippleLineController::updateTestResult(const utils::Segment& segment)
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!isEnabled() || !abscissa)
        return;
    // New points can shift the middle of a band and so change the verdict on its other points,
    // which therefore need judging again too.
    const utils::Segment expanded = expandedToBands(segment, *abscissa);
    // Old failures are cleared before the loop because the lines only add failures. Clearing
    // inside it would erase what an earlier line had found.
    fillTestData(expanded, false);
    const auto& values = traceOutput()->data();
    for (const TraceRippleLine* line : m_lines) {
        if (isActive(line))
            calculateRippleLimitResult(*line, values, *abscissa, expanded);
    }
    updateFailureState();
    // Reports the expanded range, not the requested one, so that TraceTests::merge() also picks up
    // verdicts changed outside the new data.
    emit testResultChanged(expanded);
}

// Grows the segment until it holds in full the active bands it touches. Passes repeat because one
// band can lead to another: from 0..3 with bands 6..9 and 3..6 in that order, the first pass adds
// 3..6, the second 6..9, and the third finds nothing.
utils::Segment TraceRippleLineController::expandedToBands(utils::Segment segment,
                                                          vna::IAbscissa& abscissa) const
{
    bool grown = true;
    while (grown) {
        grown = false;
        for (const TraceRippleLine* line : m_lines) {
            if (!isActive(line))
                continue;
            const auto band = bandSegment(*line, abscissa);
            // The covers() check is what ends the loop: a band already inside the segment does not
            // count as growth.
            if (!band || !band->intersects(segment) || segment.covers(*band))
                continue;
            segment += *band;
            grown = true;
        }
    }
    return segment;
}

void TraceRippleLineController::calculateRippleLimitResult(const TraceRippleLine& line,
                                                           const QList<std::complex<double>>& values,
                                                           vna::IAbscissa& abscissa,
                                                           const utils::Segment& segment)
{
    const auto band = bandSegment(line, abscissa);
    if (!band || !band->intersects(segment))
        return;
    // The window is centred on the measured middle. For real parts -3, -1 and -2 the centre is -2:
    // a limit of 2 allows -3..-1 and passes them, while a limit of 1 allows -2.5..-1.5 and fails
    // the first two.
    const double c = line.responsePosition();
    const double half = line.rippleLimit() / 2.0;
    // Clipped to the data present; with no values this is -1 and the loop does not run.
    const int last = std::min(band->end(), static_cast<int>(values.size()) - 1);
    for (int i = band->begin(); i <= last; ++i) {
        const double v = values[i].real();
        // Strict comparisons, so a point exactly on the edge of the window passes.
        if (v > c + half || v < c - half)
            updatePointFailure(i);
    }
}

void TraceRippleLineController::save(QSettings& settings) const
{
    settings.setValue("ripple_test_enabled", isEnabled());
    settings.setValue("ripple_value_band", rippleValueBand());
    settings.setValue("ripple_value_type", static_cast<int>(m_valueType));
    settings.beginWriteArray("ripple_lines");
    int i = 0;
    // Only the settings of a line are stored. Its ripple value and response position are left out,
    // as a run measures them again.
    for (const TraceRippleLine* line : m_lines) {
        settings.setArrayIndex(i++);
        settings.setValue("ripple_type", static_cast<int>(line->type()));
        settings.setValue("ripple_stimulus_start", line->stimulusStart());
        settings.setValue("ripple_stimulus_stop", line->stimulusStop());
        settings.setValue("ripple_limit", line->rippleLimit());
    }
    settings.endArray();
    settings.setValue("ripple_lines_shown", m_rippleLinesShown);
}

void TraceRippleLineController::recall(QSettings& settings)
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    // The cap also bounds how many entries are read, so an oversized stored array cannot exceed
    // MaxRippleLines.
    const int count = std::min(settings.beginReadArray("ripple_lines"), MaxRippleLines);
    m_lines.clear();
    std::vector<std::unique_ptr<TraceRippleLine>> lines;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const bool complete = std::all_of(rippleLineKeys.begin(), rippleLineKeys.end(),
                                          [&settings](const QString& key) { return settings.contains(key); });
        if (!complete)
            continue;
        bool ok = false;
        const int storedType = settings.value("ripple_type").toInt(&ok);
        // A type that is not a number or not a known enumerator falls back to Off, which keeps the
        // line without letting it fail points.
        const auto type = ok && isEnumValue<TraceRippleLine::Type>(storedType)
                              ? static_cast<TraceRippleLine::Type>(storedType)
                              : TraceRippleLine::Type::Off;
        // Text that is not a number reads as 0 here. The line's constructor then turns an unusable
        // limit into 0.
        lines.push_back(createRippleLine(type, *abscissa,
                                         {settings.value("ripple_stimulus_start").toDouble(),
                                          settings.value("ripple_stimulus_stop").toDouble()},
                                         settings.value("ripple_limit").toDouble()));
    }
    // The array must be closed before the keys below are read, because save() writes them outside
    // it.
    settings.endArray();
    m_lines.reset(std::move(lines));
    setIsEnabled(settings.value("ripple_test_enabled", false).toBool());
    setRippleValueBand(settings.value("ripple_value_band", 0).toInt());
    const int valueType = settings.value("ripple_value_type", 0).toInt();
    setRippleValueType(isEnumValue<ValueType>(valueType) ? static_cast<ValueType>(valueType)
                                                         : ValueType::Off);
    setRippleLinesShown(settings.value("ripple_lines_shown", false).toBool());
}

bool TraceRippleLineController::saveToFile(const QString& filePath)
{
    const QString name = utils::addExtension(filePath, QStringLiteral("rlm"));
    const auto written = writeRippleLineFile(name, m_lines);
    // Called after success as well as failure, so the message reflects the latest attempt.
    setFileError(
        lineFileOutcome("Ripple", true, name, written ? std::nullopt : std::optional(written.error())));
    return written.has_value();
}

bool TraceRippleLineController::loadFromFile(const QString& filePath)
{
    // Holds its own shared pointer, so the abscissa that the factory lambda refers to outlives the
    // read.
    const std::shared_ptr<vna::IAbscissa> abscissa = traceOutput()->abscissa();
    if (!abscissa) {
        setFileError(lineFileErrorText(LineFileError::NoAbscissa));
        return false;
    }
    auto read = readRippleLineFile(filePath, [&abscissa] {
        return createRippleLine(TraceRippleLine::Type::Off, *abscissa, {abscissa->min(), abscissa->max()},
                                0.0);
    });
    setFileError(
        lineFileOutcome("Ripple", false, filePath, read ? std::nullopt : std::optional(read.error())));
    if (!read)
        return false;
    // The collection is replaced only after a complete read; a failed one leaves the current lines
    // in place.
    m_lines.reset(std::move(*read));
    return true;
}

void TraceRippleLineController::setFileError(const QString& error)
{
    if (error == m_fileError)
        return;
    m_fileError = error;
    emit fileErrorChanged();
}

} // namespace dud::core

#include <dud/core/tracetests/moc_traceripplelinecontroller.cpp>
