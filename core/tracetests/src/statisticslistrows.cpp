/*
 * Turns the figures of up to four sources (trace statistics, bandwidth search, flatness and RF
 * evaluation) into texts of labels and values, one joined text for each source that is switched
 * on. Signals take two paths: those that change which rows exist or how they are named run rebuild
 * at once, while those that change only a number queue one formatValues. A row holds a getter
 * bound to a raw source pointer, so the rows have to be remade whenever a source is replaced or
 * destroyed. The list starts noted by rebuild tell joinedByList where each source's rows begin.
 */
#include <dud/core/tracetests/statisticslistrows.h>

#include <dud/units/unitformatter.h>

#include <algorithm>

namespace dud::core {

namespace {

// The label of a boundary: the number of the marker it follows, or the default.
QString boundaryLabel(const StatisticsBoundary* boundary, const QString& fallback)
{
    // Marker indexes count from zero and labels from one, so index 0 reads "1". A boundary of type
    // Marker that has no marker yet (index -1) takes the fallback instead of reading "0".
    return boundary->boundaryType() == StatisticsBoundary::Marker && boundary->rangeMarkerIdx() >= 0
               ? QString::number(boundary->rangeMarkerIdx() + 1)
               : fallback;
}

// Units arrive as plain numbers through the setters. An unknown one becomes Plain, so formatting
// is never handed an enum value outside the known ones.
units::UnitType unitType(int code)
{
    return units::isKnownUnitType(code) ? static_cast<units::UnitType>(code) : units::UnitType::Plain;
}

} // namespace

StatisticsListRows::StatisticsListRows(QObject* parent) : QObject(parent) {}

// Builds the row for the distance between a range's ends. With the start on marker index 0 and the
// stop on a plain value, the fallbacks "v1" and "v2" give the delta sign followed by "1-v2". The
// label is fixed here, which is why a marker change needs a rebuild, while the distance is read
// anew at each formatting.
StatisticsListRows::Row StatisticsListRows::spanRow(StatisticsRange* range, const QString& first,
                                                    const QString& second)
{
    const QString label =
        QStringLiteral("\u0394%1-%2")
            .arg(boundaryLabel(range->start(), first), boundaryLabel(range->stop(), second));
    // The distance follows from the ends alone, so the row is not marked ofData and keeps its
    // number while data rows show "-".
    return {label, [range] { return range->abscissaValueDifference(); }, true, false, false};
}

StatisticsListRows::~StatisticsListRows()
{
    // QObject's own destructor would cut these connections only after the members of this class
    // are gone. Cutting them first keeps a late signal from running a slot on destroyed rows.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
}

// Shared by the four source setters; a null source simply loses its rows. The order counts: the
// connections move first, rebuild then replaces the getters that point at the old source, and
// sourcesChanged comes last, when labels and values already fit the new one.
template <class Source> void StatisticsListRows::setSource(QPointer<Source>& member, Source* source)
{
    if (member == source)
        return;
    member = source;
    connectSources();
    rebuild();
    emit sourcesChanged();
}

void StatisticsListRows::setStatistics(TraceStatistics* statistics)
{
    setSource(m_statistics, statistics);
}

void StatisticsListRows::setBandwidth(BandwidthSearchController* bandwidth)
{
    setSource(m_bandwidth, bandwidth);
}

void StatisticsListRows::setFlatness(FlatnessEvaluationStatistics* flatness)
{
    setSource(m_flatness, flatness);
}

void StatisticsListRows::setRf(TraceRfStatistics* rf)
{
    setSource(m_rf, rf);
}

void StatisticsListRows::setStimulusUnit(int unit)
{
    // The converted units are compared, not the codes: two different unknown codes both mean
    // Plain, so the second one changes nothing.
    if (unitType(unit) == m_stimulusUnit)
        return;
    m_stimulusUnit = unitType(unit);
    formatValues();
    emit formatChanged();
}

void StatisticsListRows::setResponseUnit(int unit)
{
    if (unitType(unit) == m_responseUnit)
        return;
    m_responseUnit = unitType(unit);
    formatValues();
    emit formatChanged();
}

void StatisticsListRows::setStimulusDecimals(int decimals)
{
    // Clamped before the comparison, so -1 after 0 counts as no change.
    decimals = std::max(decimals, 0);
    if (decimals == m_stimulusDecimals)
        return;
    m_stimulusDecimals = decimals;
    formatValues();
    emit formatChanged();
}

// Without data, rows marked ofData show "-" but stay listed, so the labels need no rebuild.
void StatisticsListRows::setShowsData(bool shows)
{
    if (shows == m_showsData)
        return;
    m_showsData = shows;
    formatValues();
    emit formatChanged();
}

// These decimals also apply to plain rows such as Q, because formatted uses the stimulus decimals
// for stimulus rows only.
void StatisticsListRows::setResponseDecimals(int decimals)
{
    decimals = std::max(decimals, 0);
    if (decimals == m_responseDecimals)
        return;
    m_responseDecimals = decimals;
    formatValues();
    emit formatChanged();
}

// What is listed changes with the functions' switches and the ends' markers: the rows are made
// anew. A figure or an end's value changes only the values.
void StatisticsListRows::connectSources()
{
    // All four sources are connected anew even if one was replaced. Without this clearing, the
    // sources that stayed would be connected twice and each of their signals would run its slot
    // twice.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    // The auto parameters let one helper take signals of any sender class, and each connection is
    // recorded so that the next call can cut it.
    const auto onRows = [this](auto* sender, auto signal) {
        m_connections.push_back(connect(sender, signal, this, &StatisticsListRows::rebuild));
    };
    const auto onValue = [this](auto* sender, auto signal) {
        m_connections.push_back(connect(sender, signal, this, &StatisticsListRows::scheduleValues));
    };
    for (QObject* source : std::initializer_list<QObject*>{m_statistics, m_bandwidth, m_flatness, m_rf}) {
        // Qt clears QPointers before it emits destroyed, so the rebuild already sees a null source
        // and drops the rows whose getters point at it.
        if (source != nullptr)
            onRows(source, &QObject::destroyed);
    }
    if (TraceStatistics* s = m_statistics) {
        onRows(s, &TraceStatistics::isEnabledChanged);
        onRows(s, &TraceStatistics::isRangeEnabledChanged);
        // The trace statistics offer two boundaries and show each as a row of its own, so here the
        // boundary values are listened to, unlike in connectRange.
        for (StatisticsBoundary* boundary : {s->startBoundary(), s->stopBoundary()}) {
            connectBoundary(boundary);
            onValue(boundary, &StatisticsBoundary::boundaryValueChanged);
        }
        onValue(s, &TraceStatistics::meanChanged);
        onValue(s, &TraceStatistics::standartDeviationChanged);
        onValue(s, &TraceStatistics::peakToPeakChanged);
    }
    if (BandwidthSearchController* b = m_bandwidth) {
        onRows(b, &BandwidthSearchController::isSearchEnabledChanged);
        onValue(b, &BandwidthSearchController::bandwidthChanged);
        onValue(b, &BandwidthSearchController::centerChanged);
        onValue(b, &BandwidthSearchController::lowChanged);
        onValue(b, &BandwidthSearchController::highChanged);
        onValue(b, &BandwidthSearchController::qualityChanged);
        onValue(b, &BandwidthSearchController::lossChanged);
    }
    if (FlatnessEvaluationStatistics* f = m_flatness) {
        onRows(f, &FlatnessEvaluationStatistics::isEnabledChanged);
        connectRange(f->markerRange());
        onValue(f, &FlatnessEvaluationStatistics::gainChanged);
        onValue(f, &FlatnessEvaluationStatistics::slopeChanged);
        onValue(f, &FlatnessEvaluationStatistics::flatChanged);
    }
    if (TraceRfStatistics* r = m_rf) {
        onRows(r, &TraceRfStatistics::isEnabledChanged);
        onRows(r, &TraceRfStatistics::isStopBandEnabledChanged);
        connectRange(r->passBandRange());
        // The stop band is connected even while its rows are hidden. Switching it on then takes
        // only a rebuild, with no new connections.
        connectRange(r->stopBandRange());
        onValue(r, &TraceRfStatistics::lossChanged);
        onValue(r, &TraceRfStatistics::deltaPeakChanged);
        onValue(r, &TraceRfStatistics::rejectChanged);
    }
}

// An end's marker names its row.
void StatisticsListRows::connectBoundary(StatisticsBoundary* boundary)
{
    m_connections.push_back(
        connect(boundary, &StatisticsBoundary::boundaryTypeChanged, this, &StatisticsListRows::rebuild));
    m_connections.push_back(
        connect(boundary, &StatisticsBoundary::rangeMarkerIdxChanged, this, &StatisticsListRows::rebuild));
}

// The ends' markers matter for the label and the difference for the number. The ends' own values
// need no connection, since the row shows only their distance.
void StatisticsListRows::connectRange(StatisticsRange* range)
{
    connectBoundary(range->start());
    connectBoundary(range->stop());
    m_connections.push_back(connect(range, &StatisticsRange::abscissaValueDifferenceChanged, this,
                                    &StatisticsListRows::scheduleValues));
}

// Adds nothing when the source is missing or off, which rebuild takes as "no list". The end rows
// appear only while the range is enabled; the three figures follow in either case.
void StatisticsListRows::addStatisticsRows()
{
    TraceStatistics* s = m_statistics;
    if (s == nullptr || !s->isEnabled())
        return;
    if (s->isRangeEnabled()) {
        // An end that follows no marker (yet) is labelled as a plain value.
        const auto endLabel = [](const StatisticsBoundary* end, const QString& plain) {
            // Marker index 1 reads "mar. 2".
            return end->boundaryType() == StatisticsBoundary::Marker && end->rangeMarkerIdx() >= 0
                       ? tr("mar. %1").arg(end->rangeMarkerIdx() + 1)
                       : plain;
        };
        StatisticsBoundary* start = s->startBoundary();
        StatisticsBoundary* stop = s->stopBoundary();
        m_rows.push_back({endLabel(start, tr("start")), [start] { return start->boundaryValue(); }, true, false, false});
        m_rows.push_back({endLabel(stop, tr("stop")), [stop] { return stop->boundaryValue(); }, true, false, false});
    }
    // The false takes these figures off the stimulus unit, so they use the response unit and
    // decimals.
    m_rows.push_back({tr("mean"), [s] { return s->mean(); }, false});
    m_rows.push_back({tr("s.dev"), [s] { return s->standartDeviation(); }, false});
    m_rows.push_back({tr("p-p"), [s] { return s->peakToPeak(); }, false});
}

void StatisticsListRows::addBandwidthRows()
{
    BandwidthSearchController* b = m_bandwidth;
    if (b == nullptr || !b->isSearchEnabled())
        return;
    m_rows.push_back({tr("BW"), [b] { return b->bandwidth(); }});
    m_rows.push_back({tr("cent"), [b] { return b->center(); }});
    m_rows.push_back({tr("low"), [b] { return b->low(); }});
    m_rows.push_back({tr("high"), [b] { return b->high(); }});
    // Plain keeps the response unit away from the quality factor, which has no unit.
    m_rows.push_back({tr("Q"), [b] { return b->quality(); }, false, true});
    m_rows.push_back({tr("loss"), [b] { return b->loss(); }, false});
}

void StatisticsListRows::addFlatnessRows()
{
    FlatnessEvaluationStatistics* f = m_flatness;
    if (f == nullptr || !f->isEnabled())
        return;
    m_rows.push_back(spanRow(f->markerRange(), QStringLiteral("v1"), QStringLiteral("v2")));
    m_rows.push_back({tr("gain"), [f] { return f->gain(); }, false});
    m_rows.push_back({tr("slope"), [f] { return f->slope(); }, false});
    m_rows.push_back({tr("flat"), [f] { return f->flat(); }, false});
}

// The pass band gives three rows and an enabled stop band two more. All five share one list,
// because rebuild notes one start per function, not per band.
void StatisticsListRows::addRfRows()
{
    TraceRfStatistics* r = m_rf;
    if (r == nullptr || !r->isEnabled())
        return;
    m_rows.push_back(spanRow(r->passBandRange(), QStringLiteral("v1"), QStringLiteral("v2")));
    m_rows.push_back({tr("loss"), [r] { return r->loss(); }, false});
    m_rows.push_back({tr("p-p"), [r] { return r->deltaPeak(); }, false});
    if (r->isStopBandEnabled()) {
        m_rows.push_back(spanRow(r->stopBandRange(), QStringLiteral("v3"), QStringLiteral("v4")));
        m_rows.push_back({tr("rej"), [r] { return r->reject(); }, false});
    }
}

// Runs the add functions in a fixed order and notes the row where each one begins. Five statistics
// rows, no bandwidth rows and four flatness rows give the starts 0 and 5.
void StatisticsListRows::rebuild()
{
    m_rows.clear();
    QList<int> starts;
    for (void (StatisticsListRows::*addRows)() : {&StatisticsListRows::addStatisticsRows,
                                                  &StatisticsListRows::addBandwidthRows,
                                                  &StatisticsListRows::addFlatnessRows, &StatisticsListRows::addRfRows}) {
        const auto first = static_cast<int>(m_rows.size());
        (this->*addRows)();
        // A source that added no row gets no start, so the joined texts hold no empty list.
        if (static_cast<int>(m_rows.size()) > first)
            starts << first;
    }
    QStringList labels;
    labels.reserve(static_cast<qsizetype>(m_rows.size()));
    for (const Row& row : m_rows)
        labels << row.label + QLatin1Char(':');
    const bool listsChanged = labels != m_labels || starts != m_listStarts;
    // formatValues and joinedByList both cut by m_listStarts, so the new starts must be in place
    // before either runs.
    m_listStarts = starts;
    // The values first: a list that shows its labels finds their values ready.
    formatValues();
    // A rebuild that ends with the same labels and starts leaves the label views alone.
    if (listsChanged) {
        m_labels = labels;
        m_listLabels = joinedByList(labels);
        emit labelsChanged();
    }
}

// Queues one formatting for a later turn of the event loop, however many figures change until
// then: mean, deviation and peak-to-peak changing in a row cost one pass.
void StatisticsListRows::scheduleValues()
{
    if (m_valuesScheduled)
        return;
    m_valuesScheduled = true;
    QMetaObject::invokeMethod(this, &StatisticsListRows::formatValues, Qt::QueuedConnection);
}

void StatisticsListRows::formatValues()
{
    // Cleared before the getters run, so a figure that changes from here on queues a new pass.
    // After a direct call, a pass queued earlier still runs and stays silent if the texts are
    // equal.
    m_valuesScheduled = false;
    QStringList values;
    values.reserve(static_cast<qsizetype>(m_rows.size()));
    for (const Row& row : m_rows)
        values << formatted(row);
    // The same values may fall into other lists when the rows change.
    QStringList listValues = joinedByList(values);
    // Texts are compared, so a change too small for the set decimals emits nothing.
    if (values == m_values && listValues == m_listValues)
        return;
    m_values = values;
    m_listValues = listValues;
    emit valuesChanged();
}

// Needs one text per row, as the starts are row indexes. With starts 0 and 5 and nine texts, the
// first list takes texts 0 to 4 and the last one 5 to 8, since the last list has no successor and
// runs to the end.
QStringList StatisticsListRows::joinedByList(const QStringList& rowTexts) const
{
    QStringList lists;
    lists.reserve(m_listStarts.size());
    for (qsizetype list = 0; list < m_listStarts.size(); ++list) {
        const qsizetype first = m_listStarts[list];
        const qsizetype end = list + 1 < m_listStarts.size() ? m_listStarts[list + 1] : rowTexts.size();
        lists << rowTexts.mid(first, end - first).join(QLatin1Char('\n'));
    }
    return lists;
}

QString StatisticsListRows::formatted(const Row& row) const
{
    using units::UnitFormatter;
    // Placeholders are no values: no figure of them is shown.
    if (row.ofData && !m_showsData)
        return QStringLiteral("-");
    // Stimulus is asked first and wins over plain.
    const units::UnitType unit =
        row.stimulus ? m_stimulusUnit : (row.plain ? units::UnitType::Plain : m_responseUnit);
    const int decimals = row.stimulus ? m_stimulusDecimals : m_responseDecimals;
    return UnitFormatter::normalize(row.value(), unit, decimals,
                                    UnitFormatter::FixedPrecision | UnitFormatter::IncludeTrailingZeros |
                                        UnitFormatter::WithSpace);
}

} // namespace dud::core

#include <dud/core/tracetests/moc_statisticslistrows.cpp>
