// What the continuous-wave and the power sweeps share: a point count, one frequency, the IF
// bandwidth and the point delay, kept within the analyzer's constraints and changed through the
// channel's task queue.
#pragma once

#include <dud/core/stimulus/istimulus.h>
#include <dud/devices/deviceconstraints.h>

#include <QFuture>
#include <QObject>

#include <functional>

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

class FixedFrequencySweepController : public QObject
{
    Q_OBJECT

public:
    // The shared part of a sweep's settings; each sweep's snapshot extends it.
    struct Settings
    {
        int pointCount = 0;
        double frequency = 0.0;
        double ifbw = 0.0;
        Seconds delay{0.0};
    };

    int pointCount() const { return m_settings.pointCount; }
    double frequency() const { return m_settings.frequency; }
    double ifbw() const { return m_settings.ifbw; }
    Seconds delay() const { return m_settings.delay; }
    const devices::DeviceConstraints& constraints() const { return m_constraints; }

    // Each queues the change; a value that changes emits its signal and then one
    // configurationChanged of the kind the change makes.
    // More points than the sweep has pass the growth check first (a refusal: a canceled future).
    QFuture<void> requestSetPointCount(int count);
    QFuture<void> requestSetFrequency(double frequency);
    QFuture<void> requestSetIfbw(double ifbw);
    QFuture<void> requestSetDelay(Seconds delay);

    // Takes the new constraints, brings every setting within them, then emits constraintsChanged.
    void updateConstraints(const devices::DeviceConstraints& constraints);
    void setGrowthCheck(SweepGrowthCheck check) { m_growthCheck = std::move(check); }

signals:
    void pointsCountChanged();
    void frequencyChanged();
    void ifbwChanged();
    void delayChanged();
    void constraintsChanged();
    void configurationChanged(dud::core::IStimulus::ConfigurationChange change);

protected:
    // timingChange: what a new bandwidth or delay changes (the abscissa where the sweep time is
    // the abscissa, else the parameters only).
    FixedFrequencySweepController(const devices::DeviceConstraints& constraints,
                                  runners::TaskQueue* taskQueue, const Settings& initial,
                                  IStimulus::ConfigurationChange timingChange);

    const Settings& settings() const { return m_settings; }
    QFuture<void> enqueue(std::function<void()> change);

    // Each brings the value within the constraints and answers whether it changed (after its
    // signal).
    bool setPointCount(int count);
    bool setFrequency(double frequency);
    bool setIfbw(double ifbw);
    bool setDelay(Seconds delay);

    // After a change of the points, the bandwidth or the delay, which make the sweep time.
    virtual void timingChanged() {}
    // Called by updateConstraints once the new constraints are in place: apply the sweep's own
    // snapshot again so that every setting fits them.
    virtual void reapplySettings() = 0;

private:
    devices::DeviceConstraints m_constraints;
    runners::TaskQueue* m_taskQueue;
    Settings m_settings;
    IStimulus::ConfigurationChange m_timingChange;
    SweepGrowthCheck m_growthCheck;
};

} // namespace dud::core
