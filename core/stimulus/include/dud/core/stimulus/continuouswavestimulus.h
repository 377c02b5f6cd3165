// The continuous-wave sweep: one frequency and one power, points over time.
#pragma once

#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/powervalidator.h>
#include <dud/devices/deviceconstraints.h>

#include <QFuture>
#include <QObject>

namespace dud::runners {
class TaskQueue;
}
namespace dud::objkit {
class UndoManager;
}

namespace dud::core {

class ContinuousWaveStimulusController : public QObject
{
    Q_OBJECT

public:
    struct Snapshot
    {
        int pointCount = 0;
        double frequency = 0.0;
        double power = 0.0;
        double ifbw = 0.0;
        Seconds delay{0.0};
    };

    ContinuousWaveStimulusController(const devices::DeviceConstraints& constraints,
                                     runners::TaskQueue* taskQueue);

    int pointCount() const { return m_pointCount; }
    double frequency() const { return m_frequency; }
    double power() const { return m_power; }
    double ifbw() const { return m_ifbw; }
    Seconds delay() const { return m_delay; }
    Seconds sweepTime() const;
    Snapshot snapshot() const;
    const devices::DeviceConstraints& constraints() const { return m_constraints; }

    QFuture<void> requestSetPointCount(int count);
    QFuture<void> requestSetFrequency(double frequency);
    QFuture<void> requestSetPower(double power);
    QFuture<void> requestSetIfbw(double ifbw);
    QFuture<void> requestSetDelay(Seconds delay);
    QFuture<void> requestLoadSnapshot(const Snapshot& snapshot);
    QFuture<void> requestSetSweepTime(Seconds time);

    void updateConstraints(const devices::DeviceConstraints& constraints);

signals:
    void pointsCountChanged();
    void frequencyChanged();
    void powerChanged();
    void ifbwChanged();
    void delayChanged();
    void sweepTimeChanged();
    void constraintsChanged();
    void configurationChanged(dud::core::IStimulus::ConfigurationChange change);

private:
    QFuture<void> enqueue(std::function<void()> change);
    bool setPointCount(int count);
    bool setFrequency(double frequency);
    bool setIfbw(double ifbw);
    bool setPower(double power);
    bool setDelay(Seconds delay);
    void loadSnapshot(const Snapshot& snapshot);

    devices::DeviceConstraints m_constraints;
    runners::TaskQueue* m_taskQueue;
    int m_pointCount;
    double m_frequency;
    double m_power;
    double m_ifbw;
    Seconds m_delay;
    PowerValidator m_validator;
};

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
    bool powerRangeDistributed() const { return !m_controller->constraints().isPowerPredefined(); }
    double powerRangeMin() const { return m_controller->constraints().powerRange().min; }
    double powerRangeMax() const { return m_controller->constraints().powerRange().max; }
    QList<double> availablePowerValues() const { return m_controller->constraints().powerValues(); }
    double ifbw() const { return m_controller->ifbw(); }
    void setIfbw(double v) { m_controller->requestSetIfbw(v); }
    QList<double> availableIfbw() const { return m_controller->constraints().ifbwValues(); }
    double delayInSeconds() const { return m_controller->delay().count(); }
    void setDelayInSeconds(double v) { m_controller->requestSetDelay(Seconds{v}); }
    double delayResolutionInSeconds() const { return m_controller->constraints().delayResolution(); }
    double delayLimitInSeconds() const { return m_controller->constraints().delayRange().max; }
    double sweepTimeInSeconds() const { return m_controller->sweepTime().count(); }
    void setSweepTimeInSeconds(double v) { m_controller->requestSetSweepTime(Seconds{v}); }

signals:
    void pointsCountChanged();
    void frequencyChanged();
    void powerChanged();
    void powerConstraintsChanged();
    void ifbwChanged();
    void delayInSecondsChanged();
    void sweepTimeInSecondsChanged();

private:
    ContinuousWaveStimulusController* m_controller;
};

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

private:
    ContinuousWaveStimulusController* m_controller;
    ContinuousWaveStimulusView* m_view;
};

} // namespace dud::core
