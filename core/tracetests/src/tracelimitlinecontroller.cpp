/*
 * Tests trace values against a list of limit lines and keeps that list in step with the abscissa,
 * the settings and limit line files. A test run resets the tested segment, lets the active lines
 * mark the points that fail, then updates the overall state and announces the segment. Testing,
 * editing and storage share the one list. Lines are built on the current abscissa, so adding,
 * recalling and loading leave the list alone while there is none, and a change of abscissa rebases
 * the lines already there.
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/tracelimitlinecontroller.h>

#include <dud/core/tracetests/linetables.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/utils/files.h>
#include <dud/utils/interpolation.h>
#include <dud/utils/position.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>

namespace dud::core {

namespace {

// A stored entry needs all five keys, or recall skips it. save writes the same names, so they must
// be changed together.
const QStringList limitLineKeys = {"limit_type", "limit_stimulus_start", "limit_stimulus_stop",
                              "limit_response_start", "limit_response_stop"};

} // namespace

TraceLimitLineController::TraceLimitLineController(dud::not_null<IDataOutput*> output)
    : BaseTraceTest(output), m_lines(nullptr)
{
    // In a constructor this call resolves to this class's own version, even if a subclass
    // overrides it.
    connectDataOutput(output);
    connectCollectionChanges(m_lines, {256, 257, 258, 259, 260, 261});
}

TraceLimitLineController::~TraceLimitLineController() = default;

QItemSelectionModel* TraceLimitLineController::limitSelection()
{
    // Created on first request; later calls return the same model, which stays owned by this
    // object.
    if (!m_selection)
        m_selection = std::make_unique<QItemSelectionModel>(&m_lines, this);
    return m_selection.get();
}

void TraceLimitLineController::connectDataOutput(IDataOutput* output)
{
    BaseTraceTest::connectDataOutput(output);
    rebaseLines();
    connect(output, &IDataOutput::abscissaChanged, this, &TraceLimitLineController::rebaseLines);
}

void TraceLimitLineController::rebaseLines()
{
    linetables::rebase(m_lines, traceOutput()->abscissa());
}

void TraceLimitLineController::setLimitLinesShown(bool shown)
{
    if (shown == m_limitLinesShown)
        return;
    m_limitLinesShown = shown;
    emit limitLinesShownChanged();
}

std::unique_ptr<TraceLimitLine> TraceLimitLineController::createLimitLine(TraceLimitLine::Type type,
                                                                          const vna::IAbscissa& abscissa,
                                                                          utils::Range<double> stimulus,
                                                                          utils::Range<double> response)
{
    return std::make_unique<TraceLimitLine>(type, abscissa, stimulus, response);
}

// The new line is Off, spans the abscissa points and has a response of 0 to 0, so runTest skips it
// until its type changes.
void TraceLimitLineController::addLimit()
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    addLimitImpl(createLimitLine(TraceLimitLine::Type::Off, *abscissa, AbscissaBoundedRange::pointsSpan(*abscissa),
                                 {0.0, 0.0}));
}

void TraceLimitLineController::addLimit(TraceLimitLine::Type type, utils::Range<double> stimulus,
                                        utils::Range<double> response)
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    addLimitImpl(createLimitLine(type, *abscissa, stimulus, response));
}

void TraceLimitLineController::addLimitImpl(std::unique_ptr<TraceLimitLine> line)
{
    // At the cap the line is dropped: the unique_ptr destroys it on return and limitAdded is not
    // sent.
    if (m_lines.size() >= MaxLimitLines)
        return;
    m_lines.append(std::move(line));
    emit limitAdded(static_cast<int>(m_lines.size()) - 1);
}

void TraceLimitLineController::removeLimit(int index)
{
    // An index outside the list is ignored. The removal of several rows passes through here too,
    // one index per call.
    if (index >= 0 && index < m_lines.size())
        m_lines.removeAt(index);
}

void TraceLimitLineController::removeLimit(const QList<int>& indexes)
{
    linetables::removeRows(indexes, [this](int index) { removeLimit(index); });
}

void TraceLimitLineController::runTest(const utils::Segment& segment)
{
    const utils::Segment seg = segmentToTest(segment);
    // The reset has to come first because lines only add failures: one line is enough to fail a
    // point, and a line that passes does not clear another's mark.
    fillTestData(seg, false);
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    const auto& values = traceOutput()->data();
    for (const TraceLimitLine* line : m_lines) {
        // Points that only such a line failed in an earlier run stay reset, so switching a line
        // off or editing it removes its failures.
        if (line->type() == TraceLimitLine::Type::Off || line->editMode())
            continue;
        calculateLimitResult(line->type(), *line, values, *abscissa, seg);
    }
    // Updated before the signal, so a listener reading the state in its slot gets the result of
    // this run.
    updateFailureState();
    emit testResultChanged(seg);
}

// Single tests one stimulus position, while the other types test each covered point against one
// bound. Min fails values below the line, the rest fail values above it. runTest has filtered out
// Off, which would otherwise count as an upper limit here.
void TraceLimitLineController::calculateLimitResult(TraceLimitLine::Type type, const TraceLimitLine& line,
                                                    const QList<std::complex<double>>& values,
                                                    vna::IAbscissa& abscissa, const utils::Segment& segment)
{
    if (type == TraceLimitLine::Type::Single)
        calculateSingleLimitResult(line, values, abscissa, segment);
    else
        calculateMinMaxLimitResult(line, values, abscissa, segment, type != TraceLimitLine::Type::Min);
}

void TraceLimitLineController::calculateMinMaxLimitResult(const TraceLimitLine& line,
                                                          const QList<std::complex<double>>& values,
                                                          vna::IAbscissa& abscissa,
                                                          const utils::Segment& segment, bool upper)
{
    const int firstCovered = utils::rightBorder(abscissa.positionOf(line.stimulusStart()));
    const int lastCovered = utils::leftBorder(abscissa.positionOf(line.stimulusStop()));
    if (firstCovered > segment.end() || lastCovered < segment.begin())
        return;
    // The values hold one point per abscissa point; a shorter list is read no further than it goes.
    const int from = std::max({firstCovered, segment.begin(), 0});
    // With covered indexes 3 to 8, a segment from 5 to 20 and 7 values, from is max(3, 5, 0) = 5
    // and to is min(8, 20, 6) = 6, so points 5 and 6 are tested. With no values to is -1 and the
    // loop does not run.
    const int to = std::min({lastCovered, segment.end(), static_cast<int>(values.size()) - 1});
    for (int i = from; i <= to; ++i) {
        const double d = values[i].real() - line.responseAt(abscissa.at(i));
        // A value exactly on the line passes for both kinds of limit.
        if (upper ? d > 0.0 : d < 0.0)
            updatePointFailure(i);
    }
}

// Tests the trace at stimulusStart alone, with responseStart and responseStop as an inclusive
// band. Results are kept per point, so a failure is marked at the nearest abscissa point even when
// the value was interpolated.
void TraceLimitLineController::calculateSingleLimitResult(const TraceLimitLine& line,
                                                          const QList<std::complex<double>>& values,
                                                          vna::IAbscissa& abscissa,
                                                          const utils::Segment& segment)
{
    const double x = line.stimulusStart();
    const int n = abscissa.nearestIndex(x);
    const int size = std::min(abscissa.size(), static_cast<int>(values.size()));
    if (n < 0 || n >= size)
        return;
    double value = 0.0;
    if (boundedFuzzyEqual(abscissa.at(n), x)) {
        value = values[n].real();
    } else {
        // Picks the neighbours on both sides of x. With points 10, 20, 30 and x = 17, n is 1 and x
        // lies below 20, so i0 = 0 and i1 = 1; x = 23 gives 1 and 2. Beyond either end one
        // neighbour is missing and the line is not tested.
        const int i0 = x > abscissa.at(n) ? n : n - 1;
        const int i1 = i0 + 1;
        if (!segment.contains(n) || i0 < 0 || i1 >= size)
            return;
        const double t = utils::scaleFactor(x, abscissa.at(i0), abscissa.at(i1));
        value = utils::linearInterpolate(t, values[i0], values[i1]).real();
    }
    // Phrased as the pass condition, so a NaN value, for which both comparisons are false, counts
    // as a failure.
    if (line.responseStart() <= value && value <= line.responseStop())
        return;
    updatePointFailure(n);
}

void TraceLimitLineController::save(QSettings& settings) const
{
    settings.setValue("is_enabled", isEnabled());
    settings.beginWriteArray("limit_lines", m_lines.size());
    int i = 0;
    for (const TraceLimitLine* line : m_lines) {
        settings.setArrayIndex(i++);
        settings.setValue("limit_type", static_cast<int>(line->type()));
        settings.setValue("limit_stimulus_start", line->stimulusStart());
        settings.setValue("limit_stimulus_stop", line->stimulusStop());
        settings.setValue("limit_response_start", line->responseStart());
        settings.setValue("limit_response_stop", line->responseStop());
    }
    settings.endArray();
    settings.setValue("limit_lines_shown", m_limitLinesShown);
}

void TraceLimitLineController::recall(QSettings& settings)
{
    const auto& abscissa = traceOutput()->abscissa();
    if (!abscissa)
        return;
    setIsEnabled(settings.value("is_enabled", false).toBool());
    // A missing array reads as size 0 and leaves the list empty; a longer one is cut to the cap
    // that addLimitImpl keeps.
    const int count = std::min(settings.beginReadArray("limit_lines"), MaxLimitLines);
    m_lines.clear();
    std::vector<std::unique_ptr<TraceLimitLine>> lines;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const bool complete = std::all_of(limitLineKeys.begin(), limitLineKeys.end(),
                                          [&settings](const QString& key) { return settings.contains(key); });
        // Skipped entries leave no gap: three stored entries with one incomplete give two lines.
        if (!complete)
            continue;
        bool ok = false;
        const int storedType = settings.value("limit_type").toInt(&ok);
        // A number that is no enumerator is not cast. The line keeps its ranges but comes back as
        // Off.
        const auto type = ok && isEnumValue<TraceLimitLine::Type>(storedType)
                              ? static_cast<TraceLimitLine::Type>(storedType)
                              : TraceLimitLine::Type::Off;
        const utils::Range<double> stimulus{settings.value("limit_stimulus_start").toDouble(),
                                            settings.value("limit_stimulus_stop").toDouble()};
        const utils::Range<double> response{settings.value("limit_response_start").toDouble(),
                                            settings.value("limit_response_stop").toDouble()};
        lines.push_back(createLimitLine(type, *abscissa, stimulus, response));
    }
    m_lines.reset(std::move(lines));
    // Must precede the next read, as QSettings would look for limit_lines_shown inside the array
    // while it is open.
    settings.endArray();
    setLimitLinesShown(settings.value("limit_lines_shown", false).toBool());
}

bool TraceLimitLineController::saveToFile(const QString& filePath)
{
    const QString name = utils::addExtension(filePath, QStringLiteral("lim"));
    const auto written = writeLimitLineFile(name, m_lines);
    setFileError(
        lineFileOutcome("Limit", true, name, written ? std::nullopt : std::optional(written.error())));
    return written.has_value();
}

bool TraceLimitLineController::loadFromFile(const QString& filePath)
{
    // A copy of the shared pointer, so the abscissa outlives the read even if the output switches
    // to another one meanwhile.
    const std::shared_ptr<vna::IAbscissa> abscissa = traceOutput()->abscissa();
    if (!abscissa) {
        setFileError(lineFileErrorText(LineFileError::NoAbscissa));
        return false;
    }
    auto read = readLimitLineFile(filePath, [&abscissa] {
        return createLimitLine(TraceLimitLine::Type::Off, *abscissa, {abscissa->min(), abscissa->max()},
                               {0.0, 0.0});
    });
    setFileError(
        lineFileOutcome("Limit", false, filePath, read ? std::nullopt : std::optional(read.error())));
    // A failed read keeps the current lines; they are replaced as a whole after a successful one.
    if (!read)
        return false;
    m_lines.reset(std::move(*read));
    return true;
}

void TraceLimitLineController::setFileError(const QString& error)
{
    if (error == m_fileError)
        return;
    m_fileError = error;
    emit fileErrorChanged();
}

} // namespace dud::core

#include <dud/core/tracetests/moc_tracelimitlinecontroller.cpp>
