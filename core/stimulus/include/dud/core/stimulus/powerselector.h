// The source power of a sweep: common power, per-port powers and slopes, coupling and slope.
#pragma once

#include <dud/core/stimulus/powerconfiguration.h>
#include <dud/core/stimulus/powervalidator.h>
#include <dud/devices/deviceconstraints.h>

#include <QFuture>
#include <QList>
#include <QObject>

#include <functional>

namespace dud::runners {
// Holds the source power of a sweep as a common power and per-port values side by side, with a
// coupling switch between them and a slope that has a switch of its own. Property writes and other
// callers go through the request methods, which return futures, while the setters that change the
// members are private. A whole configuration leaves and enters as a PowerConfiguration. New
// constraints and a new port list arrive through update methods of their own.
class TaskQueue;
}

namespace dud::core {

class PowerSelector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool rangeDistribution READ isRangeDistribution CONSTANT)
    Q_PROPERTY(double min READ min CONSTANT)
    Q_PROPERTY(double max READ max CONSTANT)
    Q_PROPERTY(QList<double> available READ available CONSTANT)
    Q_PROPERTY(double value READ value WRITE setValueProperty NOTIFY valueChanged)
    Q_PROPERTY(bool portCoupled READ portCoupled WRITE setPortCoupledProperty NOTIFY portCoupledChanged)
    Q_PROPERTY(QList<double> portPowers READ portPowers WRITE setPortPowersProperty NOTIFY portPowersChanged)
    Q_PROPERTY(QList<double> portSlopes READ portSlopes WRITE setPortSlopesProperty NOTIFY portSlopesChanged)
    Q_PROPERTY(double minSlope READ minSlope CONSTANT)
    Q_PROPERTY(double maxSlope READ maxSlope CONSTANT)
    Q_PROPERTY(double slope READ slope WRITE setSlopeProperty NOTIFY slopeChanged)
    Q_PROPERTY(bool slopeEnabled READ slopeEnabled WRITE setSlopeEnabledProperty NOTIFY slopeEnabledChanged)
    Q_PROPERTY(int portsCount READ portsCount NOTIFY portsCountChanged)
    Q_PROPERTY(QList<int> ports READ ports NOTIFY portsChanged)

public:
    // The slope limits are fixed here, unlike the power limits, which come from the constraints
    // and can change with updateConstraints.
    static constexpr double MinSlope = -2.0;
    static constexpr double MaxSlope = 2.0;

    PowerSelector(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                  QObject* parent = nullptr);

    double value() const { return m_power; }
    double min() const { return m_constraints.powerRange().min; }
    double max() const { return m_constraints.powerRange().max; }
    QList<double> available() const { return m_constraints.powerValues(); }
    // True when a power may lie anywhere between min and max, false when it is snapped to one of
    // the discrete powers.
    bool isRangeDistribution() const { return m_validator.isRangeMode(); }
    bool portCoupled() const { return m_portCoupled; }
    double slope() const { return m_slope; }
    bool slopeEnabled() const { return m_slopeEnabled; }
    double minSlope() const { return MinSlope; }
    double maxSlope() const { return MaxSlope; }
    int portsCount() const { return static_cast<int>(m_ports.size()); }
    QList<int> ports() const { return m_ports; }
    QList<double> portPowers() const;
    QList<double> portSlopes() const;
    // A port's number and its place in the port list differ as soon as a port is left out, so
    // translate with this before calling a method that takes an index.
    int indexForPort(int port) const;
    double activePowerAtPort(int port) const;
    const devices::DeviceConstraints& constraints() const { return m_constraints; }

    PowerConfiguration snapshot() const;
    void loadSnapshot(const PowerConfiguration& configuration);
    void updateConstraints(const devices::DeviceConstraints& constraints);
    void updatePorts(const QList<int>& ports);

    QFuture<void> requestSetPower(double power);
    QFuture<void> requestSetPortCoupled(bool coupled);
    QFuture<void> requestSetPortPower(int index, double power);
    // The list is taken by value so that the queued work can own it; a reference could dangle by
    // the time the work runs.
    QFuture<void> requestSetPortPowers(QList<double> powers);
    QFuture<void> requestSetPortSlope(int index, double slope);
    QFuture<void> requestSetPortSlopes(QList<double> slopes);
    QFuture<void> requestSetSlope(double slope);
    QFuture<void> requestSetSlopeEnabled(bool enabled);

    // The port count a constraint record stands for (at least 1).
    static int portCountOf(const devices::DeviceConstraints& constraints);
    // Ports of L inside [0, n) without duplicates, in order; all ports when nothing is left.
    static QList<int> normalizedPorts(const QList<int>& ports, int n);
    static QList<int> defaultSourcePorts(const devices::DeviceConstraints& constraints);

signals:
    void valueChanged();
    void rangeDistributionChanged();
    void portCoupledChanged();
    void portPowersChanged();
    void portSlopesChanged();
    // The count is the length of the port list: going from {0, 1} to {0, 2} leaves it at 2, so a
    // binding to the count has nothing to refresh, while one to the ports has.
    void portsCountChanged();
    void portsChanged();
    void slopeChanged();
    void slopeEnabledChanged();

private:
    // The function may run after the caller has returned, so it must capture its arguments by
    // value and not by reference to locals.
    QFuture<void> enqueue(std::function<void()> change);
    void setPower(double power);
    void setPortCoupled(bool coupled);
    void setPortPower(int index, double power);
    void setPortPowers(const QList<double>& powers);
    void setPortSlope(int index, double slope);
    void setPortSlopes(const QList<double>& slopes);
    void setSlope(double slope);
    void setSlopeEnabled(bool enabled);

    // The property writers drop the future, since a property write has no way to return it. A read
    // straight after the write can still give the old value; the notify signal tells when the new
    // one is in place.
    void setValueProperty(double v) { requestSetPower(v); }
    void setPortCoupledProperty(bool b) { requestSetPortCoupled(b); }
    void setPortPowersProperty(const QList<double>& l) { requestSetPortPowers(l); }
    void setPortSlopesProperty(const QList<double>& l) { requestSetPortSlopes(l); }
    void setSlopeProperty(double v) { requestSetSlope(v); }
    void setSlopeEnabledProperty(bool b) { requestSetSlopeEnabled(b); }

    devices::DeviceConstraints m_constraints;
    // Not owned: the class has no destructor that would delete it, so the queue must outlive the
    // selector.
    runners::TaskQueue* m_taskQueue;
    // Has no setters and keeps its own mode and list of powers, so it must be replaced together
    // with m_constraints or it would go on validating against the old limits.
    PowerValidator m_validator;
    double m_power = 0.0;
    bool m_portCoupled = true;
    QList<int> m_ports;
    // Kept apart from m_power, so switching the coupling need not overwrite either the common or
    // the per-port powers.
    QList<double> m_portPowerStore;
    QList<double> m_portSlopeStore;
    double m_slope = 0.0;
    bool m_slopeEnabled = false;
};

// One entry per analyzer port set to the common value, then the list's entries at the ports of
// the port list (pairs beyond either list, and ports outside the vector, are skipped).
std::vector<double> sdkPortValues(int portsCount, double common, const QList<double>& values,
                                  const QList<int>& ports);

} // namespace dud::core
