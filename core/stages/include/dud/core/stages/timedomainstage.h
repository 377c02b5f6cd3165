// The time-domain transform of a trace: the frequency response turned into a band-pass impulse
// response or a low-pass impulse or step response over time or distance, seen through a Kaiser
// window, optionally with the loss of a cable undone.
#pragma once

#include <dud/core/stages/heldrange.h>
#include <dud/core/stages/timedomainutils.h>
#include <dud/core/stages/tracestage.h>
#include <netcalc/math/chirpz.h>

#include <atomic>

namespace dud::core {

// The settings a run of the transform works with, copied from the stage before each run.
struct TimeDomainSettings
{
    vna::ValueDimension unit = vna::ValueDimension::Time;
    vna::ReflectionType reflectionType = vna::ReflectionType::OneWay;
    double start = -1e-08;
    double stop = 1e-08;
    trace::TimeDomainWindowType type = trace::TimeDomainWindowType::Bandpass;
    double kaiserBeta = 6.0;
    bool cableCorrectionEnabled = false;
    double cableVelocityFactor = 1.0;
    double cableLoss = 0.0;
    double cableFrequency = 1e9;
    bool DCEnabled = true;
    double DCManualValue = 1.0;
};

class TimeDomainProcessor
{
public:
    void setInputData(const std::weak_ptr<TraceStageData>& data) { m_input = data; }
    void setOutputData(const std::weak_ptr<TraceStageData>& data) { m_output = data; }
    void setSettings(const TimeDomainSettings& settings) { m_settings = settings; }
    // Transforms the whole input into the output when the input matches its abscissa.
    void run();
    // How often the Kaiser window was computed (the step transform reuses beta 6).
    int windowComputations() const { return m_windowComputations; }
    // Whether it holds the transforms' filters and plans, which its first transform makes.
    bool transformsPrepared() const { return m_plan.prepared() || m_analysisPlan.prepared(); }

private:
    struct Parameters
    {
        double t1 = 0, t2 = 0;
        int n = 0;
        double df = 0;
        double dc = 0;
        std::complex<double> w, a;
    };
    Parameters transformParameters(const TraceStageData& input) const;
    void process(const TraceStageData& input, QList<std::complex<double>>& output);
    void bandpass(const TraceStageData& input, const Parameters& p, QList<std::complex<double>>& output);
    void lowpassImpulse(const TraceStageData& input, const Parameters& p,
                        QList<std::complex<double>>& output);
    void lowpassStep(const TraceStageData& input, Parameters p, QList<std::complex<double>>& output);
    void cableCorrection(const TraceStageData& input, const Parameters& p,
                         QList<std::complex<double>>& output) const;
    void updateWindow(std::size_t length, double beta);
    // The windowed input, kept between sweeps.
    alglib::complex_1d_array& inputBuffer(int length);

    std::weak_ptr<TraceStageData> m_input;
    std::weak_ptr<TraceStageData> m_output;
    TimeDomainSettings m_settings;
    KaiserWindow m_window;
    int m_windowComputations = 0;
    // The chirp-Z filters of the user's range and of the step's analysis pass, kept between
    // sweeps of the same size and range.
    vna::ChirpZPlan m_plan;
    vna::ChirpZPlan m_analysisPlan;
    alglib::complex_1d_array m_inputBuffer;
};

class TraceDataTimeDomainTransformationStage : public ImmutableInputStage
{
    Q_OBJECT

public:
    TraceDataTimeDomainTransformationStage();
    ~TraceDataTimeDomainTransformationStage() override;

    bool timeDomainModeEnabled() const { return m_enabled.load(); }
    bool isStageAvailable() const { return m_available.load(); }
    vna::ValueDimension unit() const { return m_unit.load(); }
    vna::ReflectionType reflectionType() const { return m_reflection.load(); }
    double start() const { return m_start.load(); }
    double stop() const { return m_stop.load(); }
    double center() const { return (start() + stop()) / 2; }
    double span() const { return stop() - start(); }
    trace::TimeDomainWindowType type() const { return m_type.load(); }
    trace::TimeDomainWindowShape shape() const { return m_shape.load(); }
    double impulseWidth() const { return m_impulseWidth.load(); }
    double kaiserBeta() const { return m_beta.load(); }
    double userDefinedKaiserBeta() const { return m_userBeta.load(); }
    bool cableCorrectionEnabled() const { return m_cableEnabled.load(); }
    double cableVelocityFactor() const { return m_velocityFactor.load(); }
    double cableLoss() const { return m_cableLoss.load(); }
    double cableFrequency() const { return m_cableFrequency.load(); }
    bool DCEnabled() const { return m_dcEnabled.load(); }
    double DCManualValue() const { return m_dcManual.load(); }
    // Half-width of the alias-free range in the stage's unit; 0 without input.
    double transformMax() const;
    const TimeDomainProcessor& processor() const { return m_processor; }

    QFuture<void> requestSetTimeDomainModeEnabled(bool enabled);
    QFuture<void> requestSetUnit(vna::ValueDimension unit);
    QFuture<void> requestSetReflectionType(vna::ReflectionType type);
    QFuture<void> requestSetStart(double start);
    QFuture<void> requestSetStop(double stop);
    QFuture<void> requestSetCenter(double center);
    QFuture<void> requestSetSpan(double span);
    QFuture<void> requestSetType(trace::TimeDomainWindowType type);
    QFuture<void> requestSetShape(trace::TimeDomainWindowShape shape);
    QFuture<void> requestSetImpulseWidth(double width);
    QFuture<void> requestSetKaiserBeta(double beta);
    QFuture<void> requestSetCableCorrectionEnabled(bool enabled);
    QFuture<void> requestSetCableVelocityFactor(double factor);
    QFuture<void> requestSetCableLoss(double loss);
    QFuture<void> requestSetCableFrequency(double frequency);
    QFuture<void> requestSetDCEnabled(bool enabled);
    QFuture<void> requestSetDCManualValue(double value);
    // A recalled range is held as saved while the recall brings the trace its sweep (re-applied,
    // within the alias-free range, at every sweep met on the way); once the recall has ended this
    // makes it the stage's own, which from then on follows the sweep as any range does.
    QFuture<void> requestReleaseRecalledRange();

    void copyTraceStageSettings(const TraceStage& other) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

signals:
    void timeDomainModeEnabledChanged();
    void isStageAvailableChanged();
    void unitChanged();
    void reflectionTypeChanged();
    void startChanged();
    void stopChanged();
    void centerChanged();
    void spanChanged();
    void typeChanged();
    void shapeChanged();
    void impulseWidthChanged();
    void kaiserBetaChanged();
    void cableCorrectionEnabledChanged();
    void cableVelocityFactorChanged();
    void cableLossChanged();
    void cableFrequencyChanged();
    void DCEnabledChanged();
    void DCManualValueChanged();
    void abscissaUnitTypeChanged();

private:
    void chainImpl(utils::Segment& segment) override;

    void setTimeDomainModeEnabled(bool enabled);
    void setUnit(vna::ValueDimension unit);
    void setReflectionType(vna::ReflectionType type);
    void setStart(double start);
    void setStop(double stop);
    void setCenter(double center);
    void setSpan(double span);
    void setType(trace::TimeDomainWindowType type);
    void setShape(trace::TimeDomainWindowShape shape);
    void setImpulseWidth(double width);
    void setKaiserBeta(double beta);
    void setCableCorrectionEnabled(bool enabled);
    void setCableVelocityFactor(double factor);
    void setCableLoss(double loss);
    void setCableFrequency(double frequency);
    void setDCEnabled(bool enabled);
    void setDCManualValue(double value);
    void setAvailable(bool available);

    void onInputDataChanged();
    void updateAvailability(vna::IAbscissa* abscissa);
    void updateAbscissa();
    std::shared_ptr<vna::IAbscissa> makeAbscissa() const;
    // Start and stop set again (or the recalled ones still held), clamped to the current range,
    // without rebuilding the abscissa.
    void reclampRange();
    // Sets the recalled start and stop still held, clamped to the current range; false when none are.
    bool applyRecalledRange();
    TimeDomainSettings settings() const;

    std::atomic<bool> m_enabled{false};
    std::atomic<vna::ValueDimension> m_unit{vna::ValueDimension::Time};
    std::atomic<vna::ReflectionType> m_reflection{vna::ReflectionType::OneWay};
    std::atomic<double> m_start{-1e-08};
    std::atomic<double> m_stop{1e-08};
    std::atomic<trace::TimeDomainWindowType> m_type{trace::TimeDomainWindowType::Bandpass};
    std::atomic<trace::TimeDomainWindowShape> m_shape{trace::TimeDomainWindowShape::Normal};
    std::atomic<double> m_impulseWidth{0.0};
    std::atomic<double> m_beta{6.0};
    std::atomic<double> m_userBeta{6.0};
    std::atomic<bool> m_cableEnabled{false};
    std::atomic<double> m_velocityFactor{1.0};
    std::atomic<double> m_cableLoss{0.0};
    std::atomic<double> m_cableFrequency{1e9};
    std::atomic<bool> m_dcEnabled{true};
    std::atomic<double> m_dcManual{1.0};
    std::atomic<bool> m_available{true};
    double m_inputWidth = 0.0;
    bool m_updating = false;
    // The recalled start and stop, held until the recall has ended.
    HeldRange m_recalledRange;
    TimeDomainProcessor m_processor;
};

} // namespace dud::core
