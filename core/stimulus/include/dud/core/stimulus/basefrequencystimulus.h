// What the linear and logarithmic frequency sweeps share: band, points, IF bandwidth, delay,
// source power, queued and undoable changes, persistence and adaptation to a new analyzer.
#pragma once

#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/stimulusband.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/devices/deviceconstraints.h>

#include <QFuture>
#include <QPointer>
#include <QUndoCommand>

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

// Start and stop live in one StimulusBand, and centre, span and the limits are read out of it, so
// no second copy can drift from it. Outside code changes the sweep through the request functions,
// while the private apply functions take the values themselves. Property writes of frequencies and
// point count go through the undoable requests, those of IF bandwidth and delay through the plain
// ones.
class BaseFrequencyStimulus : public IStimulus, public Undoable
{
    Q_OBJECT
    Q_PROPERTY(int pointCount READ pointCount WRITE setPointCountProperty NOTIFY pointCountChanged)
    Q_PROPERTY(double startFrequency READ startFrequency WRITE setStartProperty NOTIFY startFrequencyChanged)
    Q_PROPERTY(double stopFrequency READ stopFrequency WRITE setStopProperty NOTIFY stopFrequencyChanged)
    Q_PROPERTY(
        double centerFrequency READ centerFrequency WRITE setCenterProperty NOTIFY centerFrequencyChanged)
    Q_PROPERTY(double frequencySpan READ frequencySpan WRITE setSpanProperty NOTIFY frequencySpanChanged)
    Q_PROPERTY(double ifbw READ ifbw WRITE setIfbwProperty NOTIFY ifbwChanged)
    Q_PROPERTY(QList<double> availableIfbw READ availableIfbw CONSTANT)
    Q_PROPERTY(dud::core::PowerSelector* power READ power CONSTANT)
    Q_PROPERTY(
        RangeType currentRange READ currentRange WRITE setCurrentRange NOTIFY currentRangeChanged FINAL)
    Q_PROPERTY(double delayInSeconds READ delayInSeconds WRITE setDelayProperty NOTIFY delayInSecondsChanged)
    Q_PROPERTY(double delayResolutionInSeconds READ delayResolutionInSeconds CONSTANT)
    Q_PROPERTY(double delayLimitInSeconds READ delayLimitInSeconds CONSTANT)

public:
    // The numbers are written out so that reordering the names cannot change them.
    enum class RangeType
    {
        StartStop = 0,
        CenterSpan = 1
    };
    // Has to follow the enum's declaration; it gives the meta-object system the names for the
    // currentRange property.
    Q_ENUM(RangeType)
    static constexpr RangeType DefaultRangeType = RangeType::StartStop;

    // Carries no power, IF bandwidth or delay, so the constructor has to take their first values
    // from elsewhere.
    struct StimulusData
    {
        Type type = Type::Linear;
        int pointCount = 0;
        double start = 0.0;
        double stop = 0.0;
    };

    // Settings that can be put back in one request. Sweep type, RangeType and the band's limits
    // are not in it, so a snapshot alone cannot restore them.
    struct Snapshot
    {
        double start = 0.0;
        double stop = 0.0;
        double ifbw = 0.0;
        double power = 0.0;
        QList<double> portPowers;
        QList<double> portSlopes;
        bool portCoupled = true;
        double slope = 0.0;
        bool slopeEnabled = false;
        Seconds delay{0.0};
        int pointCount = 0;
    };

    // Holds both counts, so undo and redo can be repeated without asking the stimulus what it had
    // before.
    class SetPointsCountCommand : public QUndoCommand
    {
    public:
        SetPointsCountCommand(BaseFrequencyStimulus* stimulus, int newCount);
        ~SetPointsCountCommand() override = default;
        void undo() override;
        void redo() override;

    private:
        // Becomes null when the stimulus is destroyed, which can happen while the command is still
        // in an undo history; test it before use.
        QPointer<BaseFrequencyStimulus> m_stimulus;
        // The constructor is given only the new count, so this one must be read from the stimulus
        // before the change is applied.
        int m_oldCount;
        int m_newCount;
    };

    // Keeps whole bands, not single frequencies, so one command type serves edits of start, stop,
    // centre and span, and one undo brings start and stop back together.
    class UpdateStimulusCommand : public QUndoCommand
    {
    public:
        UpdateStimulusCommand(BaseFrequencyStimulus* stimulus, const StimulusBand& newBand);
        ~UpdateStimulusCommand() override = default;
        void undo() override;
        void redo() override;

    private:
        QPointer<BaseFrequencyStimulus> m_stimulus;
        StimulusBand m_oldBand;
        StimulusBand m_newBand;
    };

    BaseFrequencyStimulus(const devices::DeviceConstraints& constraints, const StimulusData& data,
                          runners::TaskQueue* taskQueue, objkit::UndoManager* undoManager);
    ~BaseFrequencyStimulus() override;

    int pointCount() const { return m_pointCount; }
    double startFrequency() const { return m_band.start; }
    double stopFrequency() const { return m_band.stop; }
    double centerFrequency() const { return m_band.center(); }
    double frequencySpan() const { return m_band.span(); }
    double minimalFrequency() const { return m_band.min; }
    double maximalFrequency() const { return m_band.max; }
    // Returns a copy; changing it has no effect until it is handed back through
    // requestSetFrequencyBand().
    StimulusBand frequencyBand() const { return m_band; }
    double ifbw() const { return m_ifbw; }
    const QList<double>& availableIfbw() const { return m_constraints.ifbwValues(); }
    Seconds delay() const { return m_delay; }
    double delayInSeconds() const { return m_delay.count(); }
    double delayResolutionInSeconds() const { return m_constraints.delayResolution(); }
    double delayLimitInSeconds() const { return m_constraints.delayRange().max; }
    RangeType currentRange() const { return m_currentRange; }
    PowerSelector* power() { return m_power; }
    const PowerSelector* power() const { return m_power; }
    const devices::DeviceConstraints& constraints() const { return m_constraints; }
    Snapshot snapshot() const;

    void setCurrentRange(RangeType range);

    // The work is passed on as a request, so wait for the future before relying on the new value
    // being readable.
    QFuture<void> requestSetStartFrequency(double frequency);
    QFuture<void> requestSetStopFrequency(double frequency);
    // Moves both ends in one request. Going from 1-2 GHz to 5-6 GHz with two requests, start
    // first, would pass through a start of 5 with a stop of 2.
    QFuture<void> requestSetStartStopFrequency(double start, double stop);
    QFuture<void> requestSetCenterFrequency(double frequency);
    QFuture<void> requestSetFrequencySpan(double span);
    QFuture<void> requestSetFrequencyBand(const StimulusBand& band);
    QFuture<void> requestSetPointCount(int count);
    QFuture<void> requestSetIfbw(double ifbw);
    QFuture<void> requestSetDelayInSeconds(double seconds);
    QFuture<void> requestSetSnapshot(const Snapshot& snapshot);

    // The undoable variants return no future; callers learn of the result from the change signals.
    void requestSetStartFrequencyWithUndo(double frequency);
    void requestSetStopFrequencyWithUndo(double frequency);
    void requestSetCenterFrequencyWithUndo(double frequency);
    void requestSetFrequencySpanWithUndo(double span);
    void requestSetPointCountWithUndo(int count);

    Type type() const override { return m_type; }
    std::unique_ptr<vna::IAbscissa> makeAbscissa() const override;
    void save(QSettings& settings) override;
    void recall(QSettings& settings) override;
    QList<double> portPowers() const override;
    // May be empty, so check for a value before using it.
    std::optional<PowerConfiguration> powerConfiguration() const override;
    // Made from the kind of sweep, the band's start and stop and the point count alone.
    std::unique_ptr<StimulusFrequencyPoints> makeFrequencyPoints() const final;
    Seconds approximateSweepTime() const override;
    void updateConstraints(const devices::DeviceConstraints& constraints) override;
    qint64 sweepPointsCount() const override { return m_pointCount; }

signals:
    void pointCountChanged();
    void startFrequencyChanged();
    void stopFrequencyChanged();
    // Bindings to centre and span are re-read only on their own signals, so a change of start or
    // stop that moves them must emit these too.
    void centerFrequencyChanged();
    void frequencySpanChanged();
    void ifbwChanged();
    void currentRangeChanged();
    void delayInSecondsChanged();

protected:
    // Shared fields of the SDK's linear and logarithmic parameter records.
    template <class Params> Params sdkParams() const;

private:
    // The closure may run after the requesting function has returned, so capture arguments by
    // value, not by reference.
    QFuture<void> enqueue(std::function<void()> change);
    QFuture<void> requestSetBand(const StimulusBand& band);
    // Const, so it leaves m_band alone; the band it returns takes effect only once it is applied
    // or pushed as a command.
    StimulusBand freshBand(double start, double stop) const;
    void pushBandCommand(const StimulusBand& band, const QString& text);

    void applyBand(const StimulusBand& band);
    void applyPointCount(int count);
    void applyIfbw(double ifbw);
    void applyDelay(Seconds delay);

    void setPointCountProperty(int v) { requestSetPointCountWithUndo(v); }
    void setStartProperty(double v) { requestSetStartFrequencyWithUndo(v); }
    void setStopProperty(double v) { requestSetStopFrequencyWithUndo(v); }
    void setCenterProperty(double v) { requestSetCenterFrequencyWithUndo(v); }
    void setSpanProperty(double v) { requestSetFrequencySpanWithUndo(v); }
    // Unlike the frequency setters above, this leaves no undo step, and the future is dropped.
    void setIfbwProperty(double v) { requestSetIfbw(v); }
    void setDelayProperty(double v) { requestSetDelayInSeconds(v); }

    devices::DeviceConstraints m_constraints;
    runners::TaskQueue* m_taskQueue;
    // Type, point count, IF bandwidth and power selector have no initialisers here, so the
    // constructor must set them before anything reads them.
    Type m_type;
    int m_pointCount;
    StimulusBand m_band;
    double m_ifbw;
    PowerSelector* m_power;
    Seconds m_delay{0.0};
    // Does not affect what is sent: sdkParams() passes start and stop whichever value this has.
    RangeType m_currentRange = RangeType::StartStop;
};

// Params must have every field assigned here, under these names, or the instantiation fails to
// compile. The values are read at the time of the call, so the record does not follow later
// changes.
template <class Params> Params BaseFrequencyStimulus::sdkParams() const
{
    // Fields not assigned below keep only what default initialisation gives them; a caller needing
    // others must set them itself.
    Params params;
    params.points = m_pointCount;
    params.start = m_band.start;
    params.stop = m_band.stop;
    params.power = m_power->value();
    params.portCoupled = m_power->portCoupled();
    // Takes the port count, common value, per-port values and ports, in that order. The slopes
    // below use the same order, so keep the two calls in step.
    params.portPowers =
        sdkPortValues(m_constraints.portsCount(), m_power->value(), m_power->portPowers(), m_power->ports());
    params.slope = m_power->slope();
    params.portSlopes =
        sdkPortValues(m_constraints.portsCount(), m_power->slope(), m_power->portSlopes(), m_power->ports());
    // The slopes are filled in even when slope is off; this flag alone tells the receiver whether
    // they count.
    params.slopeEnabled = m_power->slopeEnabled();
    params.ifbw = m_ifbw;
    params.delay = m_delay;
    return params;
}

} // namespace dud::core
