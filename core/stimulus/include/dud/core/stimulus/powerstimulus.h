// The power sweep: source powers stepping from a start to a stop power at one frequency.
#pragma once

#include <dud/core/stimulus/fixedfrequencysweepcontroller.h>
#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/stimulusband.h>
#include <dud/devices/deviceconstraints.h>

#include <QFuture>
#include <QObject>

namespace dud::objkit {
// Runs a sweep over source power at one frequency, split into three cooperating classes. The
// controller holds the settings and takes changes as requests, the view turns them into properties
// for the user interface, and the stimulus presents both to the channel through IStimulus. A
// property write goes from the view to a controller request, and property reads come straight from
// the controller's current values. The view's own state is the choice between start/stop and
// center/span.
class UndoManager;
}

namespace dud::core {

class PowerStimulusController : public FixedFrequencySweepController
{
    Q_OBJECT

public:
    // Extends the shared settings by value, so copying a Snapshot into a plain Settings drops the
    // power range.
    struct Snapshot : Settings
    {
        utils::Range<double> powerRange;
    };

    PowerStimulusController(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue);

    // Start goes in as min and stop as max just as they are stored, with no sorting; the view
    // reads them back the same way.
    utils::Range<double> powerRange() const { return {m_powerBand.start, m_powerBand.stop}; }
    QList<int> ports() const { return m_ports; }
    int portsCount() const { return static_cast<int>(m_ports.size()); }
    // Gives the position in the port list, or -1 for a port that is not in it: with ports {0, 2},
    // port 2 gives 1 and port 1 gives -1.
    int indexForPort(int port) const { return static_cast<int>(m_ports.indexOf(port)); }
    Snapshot snapshot() const;
    Seconds approximateSweepTime() const;

    // Takes both ends at once, so that a change of the range is one request and not two with a
    // half-changed band between them.
    QFuture<void> requestSetPowerRange(utils::Range<double> range);
    // The snapshot comes by reference, so the queued work needs its own copy.
    QFuture<void> requestLoadSnapshot(const Snapshot& snapshot);

    void updatePorts(const QList<int>& ports);

signals:
    void powerBandChanged();
    void portsChanged();

protected:
    // Has to cover the power range too, because the base class knows just the shared settings and
    // leaves the rest to this call.
    void reapplySettings() override;

private:
    bool setPowerRange(utils::Range<double> range);
    void loadSnapshot(const Snapshot& snapshot);

    StimulusBand m_powerBand;
    QList<int> m_ports;
};

class PowerStimulusView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pointsCount READ pointsCount WRITE setPointsCount NOTIFY pointsCountChanged)
    Q_PROPERTY(double start READ start WRITE setStart NOTIFY startChanged)
    Q_PROPERTY(double stop READ stop WRITE setStop NOTIFY stopChanged)
    Q_PROPERTY(double center READ center WRITE setCenter NOTIFY centerChanged)
    Q_PROPERTY(double span READ span WRITE setSpan NOTIFY spanChanged)
    Q_PROPERTY(double frequency READ frequency WRITE setFrequency NOTIFY frequencyChanged)
    Q_PROPERTY(double ifbw READ ifbw WRITE setIfbw NOTIFY ifbwChanged)
    Q_PROPERTY(QList<double> availableIfbw READ availableIfbw CONSTANT)
    Q_PROPERTY(double delayInSeconds READ delayInSeconds WRITE setDelayInSeconds NOTIFY delayInSecondsChanged)
    Q_PROPERTY(double delayResolutionInSeconds READ delayResolutionInSeconds CONSTANT)
    Q_PROPERTY(double delayLimitInSeconds READ delayLimitInSeconds CONSTANT)
    Q_PROPERTY(RangeType currentRange READ currentRange WRITE setCurrentRange NOTIFY currentRangeChanged)

public:
    enum class RangeType
    {
        StartStop = 0,
        CenterSpan = 1
    };
    Q_ENUM(RangeType)

    explicit PowerStimulusView(PowerStimulusController* controller);

    int pointsCount() const { return m_controller->pointCount(); }
    void setPointsCount(int v) { m_controller->requestSetPointCount(v); }
    double start() const { return m_controller->powerRange().min; }
    // The controller takes whole ranges, so the other end is filled in from its current value:
    // with a band from -10 to 0, setStart(-20) requests {-20, 0}.
    void setStart(double v) { m_controller->requestSetPowerRange({v, stop()}); }
    double stop() const { return m_controller->powerRange().max; }
    void setStop(double v) { m_controller->requestSetPowerRange({start(), v}); }
    // Center and span are computed on each read and not stored: -20 to 0 gives a center of -10 and
    // a span of 20. A change of either end can therefore change both.
    double center() const { return (start() + stop()) * 0.5; }
    void setCenter(double v);
    double span() const { return stop() - start(); }
    void setSpan(double v);
    double frequency() const { return m_controller->frequency(); }
    void setFrequency(double v) { m_controller->requestSetFrequency(v); }
    double ifbw() const { return m_controller->ifbw(); }
    void setIfbw(double v) { m_controller->requestSetIfbw(v); }
    QList<double> availableIfbw() const { return m_controller->constraints().ifbwValues(); }
    // Seconds counts in double seconds, so count() needs no conversion.
    double delayInSeconds() const { return m_controller->delay().count(); }
    void setDelayInSeconds(double v) { m_controller->requestSetDelay(Seconds{v}); }
    double delayResolutionInSeconds() const { return m_controller->constraints().delayResolution(); }
    double delayLimitInSeconds() const { return m_controller->constraints().delayRange().max; }
    RangeType currentRange() const { return m_currentRange; }
    void setCurrentRange(RangeType range);

signals:
    void pointsCountChanged();
    void startChanged();
    void stopChanged();
    void centerChanged();
    void spanChanged();
    void frequencyChanged();
    void ifbwChanged();
    void delayInSecondsChanged();
    void currentRangeChanged();

private:
    StimulusBand currentBand() const;

    // Read without a null check by the inline getters, so it must be valid for as long as the view
    // is used.
    PowerStimulusController* m_controller;
    // A matter of presentation that is not part of the controller's Snapshot.
    RangeType m_currentRange = RangeType::StartStop;
};

class PowerStimulus : public IStimulus
{
    Q_OBJECT
    Q_PROPERTY(dud::core::PowerStimulusView* view READ view CONSTANT)

public:
    PowerStimulus(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                  objkit::UndoManager* undoManager);
    ~PowerStimulus() override;

    PowerStimulusController* controller() const { return m_controller; }
    PowerStimulusView* view() const { return m_view; }

    Type type() const override { return Type::Power; }
    std::unique_ptr<vna::IAbscissa> makeAbscissa() const override;
    void save(QSettings& settings) override;
    void recall(QSettings& settings) override;
    std::unique_ptr<sdk::IStimulus> toSdkStimulus() const override;
    std::unique_ptr<StimulusFrequencyPoints> makeFrequencyPoints() const override;
    Seconds approximateSweepTime() const override;
    void updateConstraints(const devices::DeviceConstraints& constraints) override;
    // Answers from the setting directly, which spares building an abscissa just to count its
    // points.
    qint64 sweepPointsCount() const override { return m_controller->pointCount(); }

protected:
    // The point count is changed in the controller, so the check has to be handed on to it;
    // otherwise a request for more points would not meet the check set on the stimulus.
    void growthCheckChanged() override { m_controller->setGrowthCheck(growthCheck()); }

private:
    PowerStimulusController* m_controller;
    PowerStimulusView* m_view;
};

} // namespace dud::core
