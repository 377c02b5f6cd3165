/*
 * Models limit lines, each a stimulus range with a response at either end, and a collection that
 * offers them to views by role. Lines of type Single keep their response start at or below the
 * stop, while other types may run either way. Response setters meet in applyResponseRange, which
 * stores the pair and then signals. The collection turns a line's signals into row announcements,
 * so an edit made through set comes back to the views the same way as one made on the line itself.
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/linetables.h>
#include <dud/core/tracetests/tracelimitline.h>

#include <dud/utils/interpolation.h>
#include <netcalc/network/iabscissa.h>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

utils::Range<double> ordered(utils::Range<double> range)
{
    if (range.min > range.max)
        std::swap(range.min, range.max);
    return range;
}

} // namespace

TraceLimitLine::TraceLimitLine(Type type, const vna::IAbscissa& abscissa, utils::Range<double> stimulus,
                               utils::Range<double> response)
    : m_type(type), m_stimulus(abscissa)
{
    m_stimulus.setOrderedRange(stimulus);
    const auto stored = type == Type::Single ? ordered(response) : response;
    // Each end that is not finite becomes 0.0 by itself, whereas setResponseRange ignores the
    // whole pair.
    m_responseStart = std::isfinite(stored.min) ? stored.min : 0.0;
    m_responseStop = std::isfinite(stored.max) ? stored.max : 0.0;
    linetables::relayStimulusSignals(this, m_stimulus);
}

void TraceLimitLine::setType(Type type)
{
    if (type == m_type)
        return;
    m_type = type;
    emit typeChanged();
    // Puts the stored pair in order for the new type: 5 and 2 become 2 and 5 on a change to
    // Single. For other types the pair stays and nothing more is emitted.
    setResponseRange({m_responseStart, m_responseStop});
}

// On a Single line the start pushes the stop along: with 2 to 5, a start of 7 gives 7 to 7. Other
// types keep the stop and run from 7 down to 5.
void TraceLimitLine::setResponseStart(double value)
{
    if (!std::isfinite(value))
        return;
    if (m_type == Type::Single && value > m_responseStop)
        applyResponseRange({value, value});
    else
        applyResponseRange({value, m_responseStop});
}

void TraceLimitLine::setResponseStop(double value)
{
    if (!std::isfinite(value))
        return;
    // The mirror case: with 2 to 5 on a Single line, a stop of 1 pulls the start down to 1.
    if (m_type == Type::Single && m_responseStart > value)
        applyResponseRange({value, value});
    else
        applyResponseRange({m_responseStart, value});
}

void TraceLimitLine::setResponseRange(utils::Range<double> range)
{
    if (!std::isfinite(range.min) || !std::isfinite(range.max))
        return;
    applyResponseRange(m_type == Type::Single ? ordered(range) : range);
}

// Expects finite values, already ordered for a Single line. Both members are stored before the
// first signal, so a listener that reads the pair never meets one new and one old end.
void TraceLimitLine::applyResponseRange(utils::Range<double> range)
{
    const bool startChanged = !boundedFuzzyEqual(m_responseStart, range.min);
    const bool stopChanged = !boundedFuzzyEqual(m_responseStop, range.max);
    m_responseStart = range.min;
    m_responseStop = range.max;
    if (startChanged)
        emit responseStartChanged();
    if (stopChanged)
        emit responseStopChanged();
    if (startChanged || stopChanged)
        emit responseRangeChanged();
}

double TraceLimitLine::responseAt(double x) const
{
    const double start = stimulusStart();
    const double stop = stimulusStop();
    // A line of one stimulus value has no slope: its start value holds there.
    if (!(stop > start))
        return m_responseStart;
    // std::clamp needs start not above stop, which the check before it ensures. Outside the
    // stimulus range the nearer end's response holds: on a line from 10 to 20, x = 25 counts as
    // 20.
    const double t = utils::scaleFactor(std::clamp(x, start, stop), start, stop);
    return utils::linearInterpolate(t, m_responseStart, m_responseStop);
}

void TraceLimitLine::setEditMode(bool editMode)
{
    if (editMode == m_editMode)
        return;
    m_editMode = editMode;
    emit editModeChanged();
}

TraceLimitLineCollection::TraceLimitLineCollection() = default;

TraceLimitLineCollection::TraceLimitLineCollection(QObject* parent) : ValueCollection(parent) {}

QHash<int, QByteArray> TraceLimitLineCollection::roleNames() const
{
    return {{Qt::DisplayRole, "display"},
            {TypeRole, "type"},
            {StimulusStartRole, "stimulusStart"},
            {StimulusStopRole, "stimulusStop"},
            {ResponseStartRole, "responseStart"},
            {ResponseStopRole, "responseStop"},
            {EditModeRole, "editMode"}};
}

QVariant TraceLimitLineCollection::get(int row, int role) const
{
    const TraceLimitLine* line = linetables::lineAt(*this, row);
    if (line == nullptr)
        return {};
    switch (role) {
    case TypeRole:
        return QVariant::fromValue(line->type());
    case StimulusStartRole:
        return line->stimulusStart();
    case StimulusStopRole:
        return line->stimulusStop();
    case ResponseStartRole:
        return line->responseStart();
    case ResponseStopRole:
        return line->responseStop();
    default:
        // Roles below TypeRole, DisplayRole among them, hand out the line object itself; what
        // remains is the edit mode.
        if (role < TypeRole)
            return QVariant::fromValue(const_cast<TraceLimitLine*>(line));
        return line->editMode();
    }
}

// Views may write only the roles from TypeRole on; the line object behind the lower roles cannot
// be replaced here.
bool TraceLimitLineCollection::set(int row, const QVariant& value, int role)
{
    if (role < TypeRole)
        return false;
    TraceLimitLine* line = linetables::lineAt(*this, row);
    if (line == nullptr)
        return false;
    bool ok = false;
    switch (role) {
    case TypeRole:
        return linetables::setType(*line, value);
    case StimulusStartRole:
    case StimulusStopRole:
    case ResponseStartRole:
    case ResponseStopRole: {
        // A value that is no number is refused before the line is touched. The true returned below
        // means that the number was passed on, not that the line changed.
        const double number = value.toDouble(&ok);
        if (!ok)
            return false;
        if (role == StimulusStartRole)
            line->setStimulusStart(number);
        else if (role == StimulusStopRole)
            line->setStimulusStop(number);
        else if (role == ResponseStartRole)
            line->setResponseStart(number);
        else
            line->setResponseStop(number);
        return true;
    }
    default:
        if (!value.canConvert<bool>())
            return false;
        line->setEditMode(value.toBool());
        return true;
    }
}

// Listens to the range signals rather than to those of single ends: when a start pushes the stop
// along, both roles go out in one announcement. With this as the context, the connections end with
// the collection as well as with the line.
void TraceLimitLineCollection::onItemAdded(int, TraceLimitLine* line)
{
    connect(line, &TraceLimitLine::typeChanged, this, [this, line] { announce(line, {TypeRole}); });
    connect(line, &TraceLimitLine::stimulusRangeChanged, this, [this, line] {
        announce(line, {StimulusStartRole, StimulusStopRole});
    });
    connect(line, &TraceLimitLine::responseRangeChanged, this, [this, line] {
        announce(line, {ResponseStartRole, ResponseStopRole});
    });
    connect(line, &TraceLimitLine::editModeChanged, this, [this, line] { announce(line, {EditModeRole}); });
}

void TraceLimitLineCollection::announce(const TraceLimitLine* line, const QList<int>& roles)
{
    linetables::announceRow(*this, line, roles);
}

} // namespace dud::core

#include <dud/core/tracetests/moc_tracelimitline.cpp>
