/*
 * Collects the choices for adding traces, a trace type, a set of ports and a reflection-only
 * switch, and turns them into trace configurations on request. The setters signal real changes,
 * and row signals of the port selection are passed on as a change of the port count. addTracesTo
 * reads the state as it is at the call and hands one batch to the trace controller.
 */
#include <dud/core/traceviews/addtracesselector.h>
#include <dud/core/traceviews/tracecontroller.h>

#include <vector>

namespace dud::core {

AddTracesSelector::AddTracesSelector(QObject* parent)
    : QObject(parent), m_selectedTraceType(constants::scatteringTrace()),
      m_selectedPorts(std::make_unique<objkit::SelectionCollection>())
{
    const auto sizeChanged = [this] { emit portsCountChanged(); };
    connect(m_selectedPorts.get(), &QAbstractItemModel::rowsInserted, this, sizeChanged);
    connect(m_selectedPorts.get(), &QAbstractItemModel::rowsRemoved, this, sizeChanged);
    connect(m_selectedPorts.get(), &QAbstractItemModel::modelReset, this, sizeChanged);
}

AddTracesSelector::~AddTracesSelector() = default;

void AddTracesSelector::setPortsCount(int count)
{
    if (count == portsCount() || count < 0)
        return;
    m_selectedPorts->reset(count);
}

void AddTracesSelector::setSelectedTraceType(const TraceType& type)
{
    if (type == m_selectedTraceType)
        return;
    m_selectedTraceType = type;
    emit selectedTraceTypeChanged();
}

void AddTracesSelector::setReflectionOnly(bool on)
{
    if (on == m_reflectionOnly)
        return;
    m_reflectionOnly = on;
    emit reflectionOnlyChanged();
}

void AddTracesSelector::addTracesTo(TraceController* traces)
{
    if (!traces)
        return;
    std::vector<int> selected;
    for (int port = 0; port < m_selectedPorts->size(); ++port) {
        if ((*m_selectedPorts)[port])
            selected.push_back(port);
    }
    // Pairs the selected ports with one another: ports 0 and 2 give (0,0), (0,2), (2,0) and (2,2),
    // and with reflection only just (0,0) and (2,2).
    std::vector<TraceConfiguration> configurations;
    for (int test : selected) {
        for (int active : selected) {
            if (!m_reflectionOnly || test == active)
                configurations.push_back({m_selectedTraceType, vna::ScanPorts{test, active}});
        }
    }
    traces->addTraces(configurations);
}

} // namespace dud::core

#include <dud/core/traceviews/moc_addtracesselector.cpp>
