/*
 * Models the bands of a ripple test: a line object holding its settings and last measured figures,
 * and a list model exposing such lines by role. The setters shown drop a value equal to the stored
 * one, within a fuzzy tolerance for numbers, and emit a signal otherwise. The collection
 * subscribes to a line when it is added and turns those signals into row updates naming the
 * affected roles. Edits made through the model end in the line's own setters, so views hear of
 * them the same way as of changes made in code.
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/linetables.h>
#include <dud/core/tracetests/tracerippleline.h>

#include <cmath>

namespace dud::core {

namespace {

// Maps NaN, infinity, zero and negative limits to 0.0, so the stored limit stays finite and
// non-negative: -3 becomes 0, 0.5 stays 0.5.
double validLimit(double limit)
{
    return std::isfinite(limit) && limit > 0.0 ? limit : 0.0;
}

} // namespace

TraceRippleLine::TraceRippleLine(Type type, const vna::IAbscissa& abscissa, utils::Range<double> stimulus,
                                 double rippleLimit)
    : m_type(type), m_stimulus(abscissa), m_rippleLimit(validLimit(rippleLimit))
{
    // The range is filled in before its signals are relayed, so construction does not make the
    // line emit.
    m_stimulus.setOrderedRange(stimulus);
    linetables::relayStimulusSignals(this, m_stimulus);
}

void TraceRippleLine::setType(Type type)
{
    if (type == m_type)
        return;
    m_type = type;
    emit typeChanged();
}

void TraceRippleLine::setRippleLimit(double limit)
{
    // NaN has to be caught before validLimit(), which would turn it into 0 and overwrite the
    // current limit. Infinity and negative values do go through and store 0.
    if (std::isnan(limit))
        return;
    limit = validLimit(limit);
    if (boundedFuzzyEqual(m_rippleLimit, limit))
        return;
    m_rippleLimit = limit;
    emit rippleLimitChanged();
}

void TraceRippleLine::setResponsePosition(double position)
{
    if (boundedFuzzyEqual(m_responsePosition, position))
        return;
    m_responsePosition = position;
    emit responsePositionChanged();
}

void TraceRippleLine::setRippleValue(double value)
{
    if (boundedFuzzyEqual(m_rippleValue, value))
        return;
    m_rippleValue = value;
    emit rippleValueChanged();
}

TraceRippleLineCollection::TraceRippleLineCollection() = default;

TraceRippleLineCollection::TraceRippleLineCollection(QObject* parent) : ValueCollection(parent) {}

QHash<int, QByteArray> TraceRippleLineCollection::roleNames() const
{
    return {{Qt::DisplayRole, "display"},         {TypeRole, "type"},
            {StimulusStartRole, "stimulusStart"}, {StimulusStopRole, "stimulusStop"},
            {RippleLimitRole, "rippleLimit"},     {ResponsePositionRole, "responsePosition"},
            {RippleValueRole, "rippleValue"}};
}

QVariant TraceRippleLineCollection::get(int row, int role) const
{
    TraceRippleLine* line = linetables::lineAt(*this, row);
    if (line == nullptr)
        return {};
    switch (role) {
    case TypeRole:
        return QVariant::fromValue(line->type());
    case StimulusStartRole:
        return line->stimulusStart();
    case StimulusStopRole:
        return line->stimulusStop();
    case RippleLimitRole:
        return line->rippleLimit();
    case ResponsePositionRole:
        return line->responsePosition();
    // Serves two cases: a role below TypeRole, such as Qt::DisplayRole, yields the line pointer
    // itself, and RippleValueRole or a higher number yields the ripple value.
    default:
        if (role < TypeRole)
            return QVariant::fromValue(line);
        return line->rippleValue();
    }
}

bool TraceRippleLineCollection::set(int row, const QVariant& value, int role)
{
    // The line pointer that get() returns for these roles is read-only.
    if (role < TypeRole)
        return false;
    TraceRippleLine* line = linetables::lineAt(*this, row);
    if (line == nullptr)
        return false;
    if (role == TypeRole)
        return linetables::setType(*line, value);
    // Text that is not a number, such as "abc", is refused here before a setter is reached.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return false;
    switch (role) {
    case StimulusStartRole:
        line->setStimulusStart(number);
        break;
    case StimulusStopRole:
        line->setStimulusStop(number);
        break;
    case RippleLimitRole:
        line->setRippleLimit(number);
        break;
    case ResponsePositionRole:
        line->setResponsePosition(number);
        break;
    default:
        line->setRippleValue(number);
        break;
    }
    // True means the value was converted and handed to a setter, not that the line changed: a NaN
    // limit is ignored there and still gives true.
    return true;
}

void TraceRippleLineCollection::onItemAdded(int, TraceRippleLine* line)
{
    connect(line, &TraceRippleLine::typeChanged, this, [this, line] { announce(line, {TypeRole}); });
    // One signal stands for both ends of the range, so both roles are announced even if a single
    // end moved.
    connect(line, &TraceRippleLine::stimulusRangeChanged, this, [this, line] {
        announce(line, {StimulusStartRole, StimulusStopRole});
    });
    connect(line, &TraceRippleLine::rippleLimitChanged, this,
            [this, line] { announce(line, {RippleLimitRole}); });
    connect(line, &TraceRippleLine::responsePositionChanged, this,
            [this, line] { announce(line, {ResponsePositionRole}); });
    connect(line, &TraceRippleLine::rippleValueChanged, this,
            [this, line] { announce(line, {RippleValueRole}); });
    // Emitted after the connections are made, so a listener that edits the line at once already
    // causes row updates.
    emit rippleAdded(line);
}

void TraceRippleLineCollection::onItemAboutToBeRemoved(int, TraceRippleLine* line)
{
    emit rippleAboutToBeRemoved(line);
}

void TraceRippleLineCollection::announce(const TraceRippleLine* line, const QList<int>& roles)
{
    linetables::announceRow(*this, line, roles);
}

} // namespace dud::core

#include <dud/core/tracetests/moc_tracerippleline.cpp>
