// The continuous-wave sweep: one frequency and one power, points over time.
#pragma once

#include <dud/core/stimulus/fixedfrequencysweepcontroller.h>
#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/powervalidator.h>
#include <dud/devices/deviceconstraints.h>

#include <QFuture>
#include <QObject>

namespace dud::objkit {
class UndoManager;
}

namespace dud::core {

// Adds power to the settings of the fixed-frequency base. Changes arrive as requests, and the two
// protected overrides are where the base calls back into this class for timing and for reapplying
// settings.
class ContinuousWaveStimulusController : public FixedFrequencySweepController
{
    Q_OBJECT

public:
    // Extends the base's Settings, so it can be passed where those are expected; copying it into a
    // plain Settings drops the power.
    struct Snapshot : Settings
    {
        double power = 0.0;
    };

    ContinuousWaveStimulusController(const devices::DeviceConstraints& constraints,
                                     runners::TaskQueue* taskQueue);

    double power() const { return m_power; }
    // No field of this class stores a sweep time, so it has to be worked out when asked for.
    Seconds sweepTime() const;
    Snapshot snapshot() const;

    QFuture<void> requestSetPower(double power);
    QFuture<void> requestLoadSnapshot(const Snapshot& snapshot);
    // After the future finishes, read sweepTime() for the time in force instead of assuming the
    // requested one.
    QFuture<void> requestSetSweepTime(Seconds time);

signals:
    void powerChanged();
    void sweepTimeChanged();

protected:
    void timingChanged() override;
    void reapplySettings() override;

private:
    // The bool is for callers inside the class; outside code goes through requestSetPower(), which
    // returns a future.
    bool setPower(double power);
    void loadSnapshot(const Snapshot& snapshot);

    // Has no initialiser, so the constructor must set it before power() is read.
    double m_power;
    PowerValidator m_validator;
};

// Exposes the controller as properties and keeps no values of its own: getters read the controller
// and setters turn into requests whose futures are dropped. A getter called straight after a
// setter may therefore still give the old value; bindings should rely on the signals.
class ContinuousWaveStimulusView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pointsCount READ pointsCount WRITE setPointsCount NOTIFY pointsCountChanged FINAL)
    Q_PROPERTY(double frequency READ frequency WRITE setFrequency NOTIFY frequencyChanged FINAL)
    Q_PROPERTY(double power READ power WRITE setPower NOTIFY powerChanged FINAL)
    Q_PROPERTY(bool powerRangeDistributed READ powerRangeDistributed NOTIFY powerConstraintsChanged)
    Q_PROPERTY(double powerRangeMin READ powerRangeMin NOTIFY powerConstraintsChanged)
    Q_PROPERTY(double powerRangeMax READ powerRangeMax NOTIFY powerConstraintsChanged)
    Q_PROPERTY(QList<double> availablePowerValues READ availablePowerValues NOTIFY powerConstraintsChanged)
    Q_PROPERTY(double ifbw READ ifbw WRITE setIfbw NOTIFY ifbwChanged FINAL)
    Q_PROPERTY(QList<double> availableIfbw READ availableIfbw CONSTANT)
    Q_PROPERTY(
        double delayInSeconds READ delayInSeconds WRITE setDelayInSeconds NOTIFY delayInSecondsChanged FINAL)
    Q_PROPERTY(double delayResolutionInSeconds READ delayResolutionInSeconds CONSTANT)
    Q_PROPERTY(double delayLimitInSeconds READ delayLimitInSeconds CONSTANT)
    Q_PROPERTY(double sweepTimeInSeconds READ sweepTimeInSeconds WRITE setSweepTimeInSeconds NOTIFY
                   sweepTimeInSecondsChanged FINAL)

public:
    explicit ContinuousWaveStimulusView(ContinuousWaveStimulusController* controller);

    int pointsCount() const { return m_controller->pointCount(); }
    void setPointsCount(int v) { m_controller->requestSetPointCount(v); }
    double frequency() const { return m_controller->frequency(); }
    void setFrequency(double v) { m_controller->requestSetFrequency(v); }
    double power() const { return m_controller->power(); }
    void setPower(double v) { m_controller->requestSetPower(v); }
    // The inverse of isPowerPredefined(): true means power is chosen within the min and max below,
    // false that it is picked from availablePowerValues().
    bool powerRangeDistributed() const { return !m_controller->constraints().isPowerPredefined(); }
    double powerRangeMin() const { return m_controller->constraints().powerRange().min; }
    double powerRangeMax() const { return m_controller->constraints().powerRange().max; }
    QList<double> availablePowerValues() const { return m_controller->constraints().powerValues(); }
    double ifbw() const { return m_controller->ifbw(); }
    void setIfbw(double v) { m_controller->requestSetIfbw(v); }
    QList<double> availableIfbw() const { return m_controller->constraints().ifbwValues(); }
    double delayInSeconds() const { return m_controller->delay().count(); }
    // Properties carry bare doubles in seconds and the controller takes Seconds, so 0.5 becomes
    // Seconds{0.5} here and delayInSeconds() unwraps it again with count().
    void setDelayInSeconds(double v) { m_controller->requestSetDelay(Seconds{v}); }
    double delayResolutionInSeconds() const { return m_controller->constraints().delayResolution(); }
    double delayLimitInSeconds() const { return m_controller->constraints().delayRange().max; }
    double sweepTimeInSeconds() const { return m_controller->sweepTime().count(); }
    void setSweepTimeInSeconds(double v) { m_controller->requestSetSweepTime(Seconds{v}); }

signals:
    // A NOTIFY signal must belong to the class that declares the property, so the controller's own
    // signals do not refresh these bindings unless they are relayed.
    void pointsCountChanged();
    void frequencyChanged();
    void powerChanged();
    // Shared by the distributed flag, both range ends and the value list, so one emission makes
    // bindings re-read all four. Emit it after the controller has its new constraints, or they
    // read the old ones.
    void powerConstraintsChanged();
    void ifbwChanged();
    void delayInSecondsChanged();
    void sweepTimeInSecondsChanged();

private:
    // Every accessor dereferences this without a check, so it must be non-null and outlive the
    // view's use.
    ContinuousWaveStimulusController* m_controller;
};

// Joins the two classes above behind IStimulus: the controller holds the settings, the view
// presents them, and this class answers the sweep interface from the controller.
class ContinuousWaveStimulus : public IStimulus
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ContinuousWaveStimulusView* view READ view CONSTANT)

public:
    ContinuousWaveStimulus(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                           objkit::UndoManager* undoManager);
    ~ContinuousWaveStimulus() override;

    ContinuousWaveStimulusController* controller() { return m_controller; }
    const ContinuousWaveStimulusController* controller() const { return m_controller; }
    ContinuousWaveStimulusView* view() const { return m_view; }

    Type type() const override { return Type::ContinuousWave; }
    std::unique_ptr<vna::IAbscissa> makeAbscissa() const override;
    void save(QSettings& settings) override;
    void recall(QSettings& settings) override;
    std::unique_ptr<sdk::IStimulus> toSdkStimulus() const override;
    std::unique_ptr<StimulusFrequencyPoints> makeFrequencyPoints() const override;
    Seconds approximateSweepTime() const override;
    void updateConstraints(const devices::DeviceConstraints& constraints) override;
    qint64 sweepPointsCount() const override { return m_controller->pointCount(); }

protected:
    // Passes the check on whenever it changes, since the controller does not see the one held by
    // IStimulus. A call made while IStimulus is still being constructed would not reach this
    // override.
    void growthCheckChanged() override { m_controller->setGrowthCheck(growthCheck()); }

private:
    // Must be set before sweepPointsCount() or growthCheckChanged() can run, as both use it
    // unchecked.
    ContinuousWaveStimulusController* m_controller;
    ContinuousWaveStimulusView* m_view;
};

} // namespace dud::core
