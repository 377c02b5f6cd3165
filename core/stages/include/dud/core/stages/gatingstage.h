// Time gating of a trace: the part of the response inside a time or distance window kept
// (band-pass) or removed (notch), computed in the frequency domain over the same frequencies.
#pragma once

#include <dud/core/stages/heldrange.h>
#include <dud/core/stages/timedomainutils.h>
#include <dud/core/stages/tracestage.h>

#include <libalglib/ap.h>
#include <netcalc/math/fftplan.h>

#include <atomic>

namespace dud::core {

// One gate design: the kernel's spectrum and the edge normalization, rebuilt only for new
// parameters.
struct GateFilter
{
    int points = -1;
    double span = 0, center = 0, beta = -1;
    int halfLength = -1;
    int fftLength = -1;
    alglib::complex_1d_array kernel;
    alglib::complex_1d_array normalization;
    KaiserWindow window;

    bool matches(int n, double spanNorm, double centerNorm, double b, int lg, int f) const
    {
        return n == points && spanNorm == span && centerNorm == center && b == beta && lg == halfLength &&
               f == fftLength;
    }
};

struct GatingSettings
{
    vna::ValueDimension unit = vna::ValueDimension::Time;
    double start = -1e-08;
    double stop = 1e-08;
    vna::SelectionType type = vna::SelectionType::Bandpass;
    vna::GatingWindowShape shape = vna::GatingWindowShape::Normal;
    vna::ReflectionType reflectionType = vna::ReflectionType::OneWay;
    bool isDutLowpass = false;
    bool DCEnabled = true;
    double DCManualValue = 1.0;
    double velocityFactor = 1.0;
};

class GatingProcessor
{
public:
    void setInputData(const std::weak_ptr<TraceStageData>& data) { m_input = data; }
    void setOutputData(const std::weak_ptr<TraceStageData>& data) { m_output = data; }
    void setSettings(const GatingSettings& settings) { m_settings = settings; }
    void run();
    // The FFT length of the last design (for the tests and the benchmark).
    int fftLength() const { return m_filter.fftLength; }
    int halfLength() const { return m_filter.halfLength; }
    // Whether it holds the plan of its transforms, which its first gated sweep makes.
    bool transformPrepared() const { return m_fft.prepared(); }

private:
    struct Parameters
    {
        int n = 0;
        double spanNorm = 0, centerNorm = 0, beta = 0;
        int lg = 0;
    };
    Parameters gateParameters(const TraceStageData& input) const;
    void transformBandPass(const TraceStageData& input, QList<std::complex<double>>& output);
    void transformLowPass(const TraceStageData& input, QList<std::complex<double>>& output);
    void design(const Parameters& p, int fftLength, bool lowpass);
    void convolve();

    std::weak_ptr<TraceStageData> m_input;
    std::weak_ptr<TraceStageData> m_output;
    GatingSettings m_settings;
    alglib::complex_1d_array m_buffer;
    // The plan of the sweep's transforms, kept while the length stays.
    vna::FftPlan m_fft;
    GateFilter m_filter;
};

class TraceDataGatingStage : public ImmutableInputStage
{
    Q_OBJECT

public:
    TraceDataGatingStage(vna::ValueDimension unit = vna::ValueDimension::Time,
                         vna::ReflectionType reflectionType = vna::ReflectionType::OneWay,
                         bool cableCorrectionEnabled = false, double cableVelocityFactor = 1.0,
                         bool DCEnabled = true, double DCManualValue = 1.0);
    ~TraceDataGatingStage() override;

    bool gatingModeEnabled() const { return m_enabled.load(); }
    double start() const { return m_start.load(); }
    double stop() const { return m_stop.load(); }
    double center() const { return (start() + stop()) / 2; }
    double span() const { return stop() - start(); }
    vna::SelectionType type() const { return m_type.load(); }
    vna::GatingWindowShape shape() const { return m_shape.load(); }
    bool isDutLowpass() const { return m_lowpass.load(); }
    vna::ReflectionType reflectionType() const { return m_reflection.load(); }
    vna::ValueDimension unit() const { return m_unit.load(); }
    bool cableCorrectionEnabled() const { return m_cableEnabled.load(); }
    double cableVelocityFactor() const { return m_velocityFactor.load(); }
    bool DCEnabled() const { return m_dcEnabled.load(); }
    double DCManualValue() const { return m_dcManual.load(); }
    bool isStageAvailable() const { return m_available.load(); }
    double gateMax() const;
    const GatingProcessor& processor() const { return m_processor; }

    QFuture<void> requestSetGatingModeEnabled(bool enabled);
    QFuture<void> requestSetStart(double value);
    QFuture<void> requestSetStop(double value);
    QFuture<void> requestSetCenter(double value);
    QFuture<void> requestSetSpan(double value);
    QFuture<void> requestSetType(vna::SelectionType type);
    QFuture<void> requestSetShape(vna::GatingWindowShape shape);
    QFuture<void> requestSetIsDutLowpass(bool lowpass);
    QFuture<void> requestSetReflectionType(vna::ReflectionType type);
    QFuture<void> requestSetUnit(vna::ValueDimension unit);
    QFuture<void> requestSetCableCorrectionEnabled(bool enabled);
    QFuture<void> requestSetCableVelocityFactor(double factor);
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
    void unitChanged();
    void reflectionTypeChanged();
    void cableVelocityFactorChanged();
    void cableCorrectionEnabledChanged();
    void isDutLowpassChanged();
    void DCEnabledChanged();
    void DCManualValueChanged();
    void gatingModeEnabledChanged();
    void isStageAvailableChanged();
    void startChanged();
    void stopChanged();
    void centerChanged();
    void spanChanged();
    void typeChanged();
    void shapeChanged();

private:
    void chainImpl(utils::Segment& segment) override;
    void onInputDataChanged();
    void updateAvailability(vna::IAbscissa* abscissa);

    void setGatingModeEnabled(bool enabled);
    void setStart(double value);
    void setStop(double value);
    void setCenter(double value);
    void setSpan(double value);
    void setRange(double start, double stop);
    // Both edges within ±limit rather than the current alias-free range.
    void setRangeWithin(double start, double stop, double limit);
    // Emits the range's signals for the edges that moved from the old ones.
    void emitRangeMoved(double oldStart, double oldStop);
    // Sets the recalled start and stop still held, clamped to the current range; false when none are.
    bool applyRecalledRange();
    void setType(vna::SelectionType type);
    void setShape(vna::GatingWindowShape shape);
    void setIsDutLowpass(bool lowpass);
    void setReflectionType(vna::ReflectionType type);
    void setUnit(vna::ValueDimension unit);
    void setCableCorrectionEnabled(bool enabled);
    void setCableVelocityFactor(double factor);
    void setDCEnabled(bool enabled);
    void setDCManualValue(double value);

    std::atomic<bool> m_enabled{false};
    std::atomic<double> m_start{-1e-08};
    std::atomic<double> m_stop{1e-08};
    std::atomic<vna::SelectionType> m_type{vna::SelectionType::Bandpass};
    std::atomic<vna::GatingWindowShape> m_shape{vna::GatingWindowShape::Normal};
    std::atomic<bool> m_lowpass{false};
    std::atomic<vna::ReflectionType> m_reflection;
    std::atomic<vna::ValueDimension> m_unit;
    std::atomic<bool> m_cableEnabled;
    std::atomic<double> m_velocityFactor;
    std::atomic<bool> m_dcEnabled;
    std::atomic<double> m_dcManual;
    std::atomic<bool> m_available{false};
    // The recalled start and stop, held until the recall has ended, and the widest alias-free
    // range met meanwhile (the gate keeps its range over a narrower sweep: what was saved over
    // one may come back as far as a sweep of the recall allowed it).
    HeldRange m_recalledRange;
    double m_widestWhileRecalled = 0.0;
    GatingProcessor m_processor;
};

} // namespace dud::core
