/*
 * Manages the source power of a device: one common power and slope, plus a power and slope for
 * each port. The per-port stores are indexed by port number and cover all ports, while m_ports
 * lists the selected ones in order; public lists and indexes follow m_ports. Requests queue a task
 * that calls the matching setter, which fits the value, stores it and emits a signal only on a
 * real change. Constraint and port updates are applied directly.
 */
#include <dud/core/stimulus/powerselector.h>

#include <dud/core/stimulus/comparisons.h>
#include <dud/runners/taskqueue.h>

#include <cmath>

namespace dud::core {

// Numbers are compared with a tolerance, so values that differ only by rounding count as equal.
// Lists of different length never do.
bool PowerConfiguration::isEquivalent(const PowerConfiguration& other) const
{
    auto listsEquivalent = [](const QList<double>& a, const QList<double>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!isNearlyEqual(a[i], b[i]))
                return false;
        return true;
    };
    return portCoupled == other.portCoupled && slopeEnabled == other.slopeEnabled &&
           isNearlyEqual(power, other.power) && isNearlyEqual(slope, other.slope) &&
           listsEquivalent(portPowers, other.portPowers) && listsEquivalent(portSlopes, other.portSlopes);
}

// A device without a list of discrete powers is handled as a range. m_values then holds exactly
// the minimum and maximum; otherwise it holds the list, which cannot be empty.
PowerValidator::PowerValidator(const devices::DeviceConstraints& constraints)
    : m_rangeMode(constraints.powerValues().isEmpty())
{
    if (m_rangeMode)
        m_values = {constraints.powerRange().min, constraints.powerRange().max};
    else
        m_values = constraints.powerValues();
}

double PowerValidator::validate(double power) const
{
    if (m_rangeMode) {
        if (std::isnan(power))
            return m_values[0];
        return clampTo(power, m_values[0], m_values[1]);
    }
    double best = m_values.front();
    double bestDistance = std::abs(best - power);
    for (double v : m_values) {
        const double distance = std::abs(v - power);
        // The strict comparison lets the earlier entry win a tie: with -10, -5 and 0, a power of
        // -7 becomes -5, but -7.5 becomes -10. NaN fails every comparison and ends up as the first
        // entry. The list need not be sorted.
        if (distance < bestDistance) {
            best = v;
            bestDistance = distance;
        }
    }
    return best;
}

int PowerSelector::portCountOf(const devices::DeviceConstraints& constraints)
{
    return constraints.portsCount() < 1 ? 1 : constraints.portsCount();
}

// Drops ports outside 0 to n - 1 and repeated ones, keeping the order. With n = 2, {1, 5, 1}
// becomes {1}. If nothing remains, all ports are selected, so the result is never empty.
QList<int> PowerSelector::normalizedPorts(const QList<int>& ports, int n)
{
    QList<int> result;
    for (int port : ports)
        if (port >= 0 && port < n && !result.contains(port))
            result.append(port);
    if (result.isEmpty())
        for (int i = 0; i < std::max(n, 1); ++i)
            result.append(i);
    return result;
}

QList<int> PowerSelector::defaultSourcePorts(const devices::DeviceConstraints& constraints)
{
    const auto sources = constraints.sourcePorts();
    return normalizedPorts(QList<int>(sources.begin(), sources.end()), portCountOf(constraints));
}

PowerSelector::PowerSelector(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                             QObject* parent)
    : QObject(parent), m_constraints(constraints), m_taskQueue(taskQueue), m_validator(constraints)
{
    const int n = portCountOf(constraints);
    m_power = m_validator.validate(constraints.defaultPower());
    m_ports = defaultSourcePorts(constraints);
    m_portPowerStore = QList<double>(n, m_power);
    m_portSlopeStore = QList<double>(n, 0.0);
}

// Entry i belongs to port m_ports[i], not to port i.
QList<double> PowerSelector::portPowers() const
{
    QList<double> result;
    for (int port : m_ports)
        result.append(port < m_portPowerStore.size() ? m_portPowerStore[port] : m_power);
    return result;
}

QList<double> PowerSelector::portSlopes() const
{
    QList<double> result;
    for (int port : m_ports)
        result.append(port < m_portSlopeStore.size() ? m_portSlopeStore[port] : m_slope);
    return result;
}

int PowerSelector::indexForPort(int port) const
{
    return static_cast<int>(m_ports.indexOf(port));
}

// The port's own power applies only when ports are uncoupled and this one is selected; in all
// other cases the common power is returned.
double PowerSelector::activePowerAtPort(int port) const
{
    if (port >= 0 && port < portCountOf(m_constraints) && !m_portCoupled && m_ports.contains(port) &&
        port < m_portPowerStore.size())
        return m_portPowerStore[port];
    return m_power;
}

PowerConfiguration PowerSelector::snapshot() const
{
    return {m_power, m_portCoupled, portPowers(), portSlopes(), m_slope, m_slopeEnabled};
}

void PowerSelector::loadSnapshot(const PowerConfiguration& configuration)
{
    setPower(configuration.power);
    // An empty list means that the configuration says nothing about single ports, so the stored
    // values are written back unchanged.
    setPortPowers(configuration.portPowers.isEmpty() ? m_portPowerStore : configuration.portPowers);
    setPortSlopes(configuration.portSlopes.isEmpty() ? m_portSlopeStore : configuration.portSlopes);
    setPortCoupled(configuration.portCoupled);
    setSlope(configuration.slope);
    setSlopeEnabled(configuration.slopeEnabled);
}

// Carries the per-port values over to the new device limits. Going from 2 to 4 ports, ports 0 and
// 1 keep their values while 2 and 3 start with the default power and common slope; with fewer
// ports the surplus entries are dropped. The port selection is reset to the device's source ports.
void PowerSelector::updateConstraints(const devices::DeviceConstraints& constraints)
{
    const bool wasRangeMode = m_validator.isRangeMode();
    const QList<double> oldPowers = m_portPowerStore;
    const QList<double> oldSlopes = m_portSlopeStore;
    const QList<int> oldPorts = m_ports;

    m_constraints = constraints;
    m_validator = PowerValidator(constraints);
    const int n = portCountOf(constraints);

    QList<double> powers(n, m_validator.validate(constraints.defaultPower()));
    for (int i = 0; i < std::min<int>(oldPowers.size(), n); ++i)
        powers[i] = oldPowers[i];
    QList<double> slopes(n, m_slope);
    for (int i = 0; i < std::min<int>(oldSlopes.size(), n); ++i)
        slopes[i] = oldSlopes[i];
    m_ports = defaultSourcePorts(constraints);

    bool powersChanged = powers != oldPowers;
    // Powers carried over may not be allowed by the new constraints, so each is validated again.
    for (double& p : powers) {
        const double validated = m_validator.validate(p);
        if (validated != p) {
            p = validated;
            powersChanged = true;
        }
    }
    m_portPowerStore = powers;
    m_portSlopeStore = slopes;

    const double power = m_validator.validate(m_power);
    if (!isNearlyEqual(power, m_power)) {
        m_power = power;
        emit valueChanged();
    }
    if (powersChanged)
        emit portPowersChanged();
    if (slopes != oldSlopes)
        emit portSlopesChanged();
    // portPowers() and portSlopes() are read through m_ports, so a different selection changes
    // what they return even if the stores are unchanged.
    if (!(oldPowers.size() == n && m_ports == oldPorts)) {
        emit portsCountChanged();
        emit portsChanged();
        emit portPowersChanged();
        emit portSlopesChanged();
    }
    if (wasRangeMode != m_validator.isRangeMode())
        emit rangeDistributionChanged();
}

// Leaves the stores alone, so a port that is deselected and later selected again still has its
// power and slope.
void PowerSelector::updatePorts(const QList<int>& ports)
{
    const QList<int> normalized = normalizedPorts(ports, portCountOf(m_constraints));
    if (normalized == m_ports)
        return;
    m_ports = normalized;
    emit portsCountChanged();
    emit portsChanged();
    emit portPowersChanged();
    emit portSlopesChanged();
}

QFuture<void> PowerSelector::enqueue(std::function<void()> change)
{
    return m_taskQueue->appendFuncAsTask(std::move(change), runners::use_future);
}

QFuture<void> PowerSelector::requestSetPower(double power)
{
    return enqueue([this, power] { setPower(power); });
}

QFuture<void> PowerSelector::requestSetPortCoupled(bool coupled)
{
    return enqueue([this, coupled] { setPortCoupled(coupled); });
}

QFuture<void> PowerSelector::requestSetPortPower(int index, double power)
{
    return enqueue([this, index, power] { setPortPower(index, power); });
}

QFuture<void> PowerSelector::requestSetPortPowers(QList<double> powers)
{
    return enqueue([this, powers = std::move(powers)] { setPortPowers(powers); });
}

QFuture<void> PowerSelector::requestSetPortSlope(int index, double slope)
{
    return enqueue([this, index, slope] { setPortSlope(index, slope); });
}

QFuture<void> PowerSelector::requestSetPortSlopes(QList<double> slopes)
{
    return enqueue([this, slopes = std::move(slopes)] { setPortSlopes(slopes); });
}

QFuture<void> PowerSelector::requestSetSlope(double slope)
{
    return enqueue([this, slope] { setSlope(slope); });
}

QFuture<void> PowerSelector::requestSetSlopeEnabled(bool enabled)
{
    return enqueue([this, enabled] { setSlopeEnabled(enabled); });
}

void PowerSelector::setPower(double power)
{
    const double v = m_validator.validate(power);
    if (isNearlyEqual(v, m_power))
        return;
    m_power = v;
    emit valueChanged();
}

void PowerSelector::setPortCoupled(bool coupled)
{
    if (coupled == m_portCoupled)
        return;
    m_portCoupled = coupled;
    emit portCoupledChanged();
}

void PowerSelector::setPortPower(int index, double power)
{
    if (index < 0 || index >= m_ports.size())
        return;
    // The index is a position in the selection: with m_ports {1, 3}, index 1 addresses port 3.
    const int port = m_ports[index];
    if (port >= m_portPowerStore.size())
        return;
    const double v = m_validator.validate(power);
    if (isNearlyEqual(v, m_portPowerStore[port]))
        return;
    m_portPowerStore[port] = v;
    emit portPowersChanged();
}

namespace {

// Writes a per-port list into a store indexed by port number; true when an entry changed.
template <class Adjust>
bool applyPortList(QList<double>& store, const QList<int>& ports, const QList<double>& values, int n,
                   Adjust adjust)
{
    bool changed = false;
    auto put = [&](int port, double value) {
        if (port < 0 || port >= store.size())
            return;
        const double v = adjust(value);
        if (!isNearlyEqual(v, store[port])) {
            store[port] = v;
            changed = true;
        }
    };
    // The length decides how the list is read. With 4 ports and {1, 3} selected, four values go to
    // ports 0 to 3 and two values go to ports 1 and 3; any other length is ignored. The full
    // length is tested first, so when all ports are selected the list is taken by port number.
    if (values.size() == n) {
        for (int i = 0; i < n; ++i)
            put(i, values[i]);
    } else if (!ports.isEmpty() && values.size() == ports.size()) {
        for (qsizetype i = 0; i < ports.size(); ++i)
            put(ports[i], values[i]);
    }
    return changed;
}

double clampSlope(double slope)
{
    // NaN cannot be ordered against the limits and is replaced by a slope of zero.
    if (std::isnan(slope))
        return 0.0;
    return clampTo(slope, PowerSelector::MinSlope, PowerSelector::MaxSlope);
}

} // namespace

void PowerSelector::setPortPowers(const QList<double>& powers)
{
    if (applyPortList(m_portPowerStore, m_ports, powers, portCountOf(m_constraints),
                      [this](double v) { return m_validator.validate(v); }))
        emit portPowersChanged();
}

void PowerSelector::setPortSlope(int index, double slope)
{
    if (index < 0 || index >= m_ports.size())
        return;
    // Changes one entry in a copy of the full store and hands that over, so clamping, comparison
    // and the signal stay in setPortSlopes. The copy has one entry per port and is therefore read
    // by port number.
    QList<double> slopes = m_portSlopeStore;
    const int port = m_ports[index];
    if (port < slopes.size())
        slopes[port] = slope;
    setPortSlopes(slopes);
}

void PowerSelector::setPortSlopes(const QList<double>& slopes)
{
    if (applyPortList(m_portSlopeStore, m_ports, slopes, portCountOf(m_constraints), clampSlope))
        emit portSlopesChanged();
}

void PowerSelector::setSlope(double slope)
{
    const double v = clampSlope(slope);
    if (isNearlyEqual(v, m_slope))
        return;
    m_slope = v;
    emit slopeChanged();
}

void PowerSelector::setSlopeEnabled(bool enabled)
{
    if (enabled == m_slopeEnabled)
        return;
    m_slopeEnabled = enabled;
    emit slopeEnabledChanged();
}

// Expands values given for selected ports into one entry per port number, with the common value
// elsewhere. Four ports, a common value of -10, values {0, -5} and ports {1, 3} give {-10, 0, -10,
// -5}.
std::vector<double> sdkPortValues(int portsCount, double common, const QList<double>& values,
                                  const QList<int>& ports)
{
    std::vector<double> result(static_cast<std::size_t>(std::max(portsCount, 0)), common);
    // Stops at the shorter list, so surplus values or ports are ignored.
    for (qsizetype i = 0; i < values.size() && i < ports.size(); ++i) {
        const int port = ports[i];
        if (port >= 0 && static_cast<std::size_t>(port) < result.size())
            result[static_cast<std::size_t>(port)] = values[i];
    }
    return result;
}

} // namespace dud::core

#include <dud/core/stimulus/moc_powerselector.cpp>
