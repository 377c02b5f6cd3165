/*
 * Gates a trace in the time domain without leaving the frequency domain: the sweep is convolved,
 * by FFT, with the windowed sinc kernel of the gate and divided by a normalization.
 * TraceDataGatingStage keeps the settings and the range; once a whole sweep is there, chainImpl
 * copies them to GatingProcessor, which normalizes them to the sweep, designs the filter or uses
 * the kept one, and writes the output. Request methods run the setters on the stage thread. A
 * recalled range is held apart and applied again as sweeps change, until it is released.
 */
#include <dud/core/stages/gatingstage.h>

#include <dud/core/channels/channelstage.h>
#include <dud/core/channels/stagerequest.h>
#include <dud/core/stages/timerange.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/formats/delayphase.h>
#include <netcalc/network/iabscissa.h>

#include <libalglib/fasttransforms.h>

#include <QDebug>
#include <QSettings>

#include <bit>
#include <cmath>
#include <numbers>

namespace dud::core {

namespace {

using Complex = std::complex<double>;
constexpr double maxGateManualDC = 1e8;

// The fraction of the sweep's points that gives the kernel's half length, and the parameter of its
// window. Fractions stay at or below 1, so the half length never exceeds the number of points, on
// which the FFT lengths rely.
struct GateShape
{
    double fraction;
    double beta;
};

// Unknown shapes never reach this: the setters refuse them.
GateShape gateShape(vna::GatingWindowShape shape)
{
    switch (shape) {
    case vna::GatingWindowShape::Minimum:
        return {1.0, 0.0};
    case vna::GatingWindowShape::Normal:
        return {1.0, 5.0};
    case vna::GatingWindowShape::Wide:
        return {0.5, 7.0};
    case vna::GatingWindowShape::Maximum:
        return {0.22, 7.0};
    }
    return {1.0, 5.0};
}

bool isKnownShape(vna::GatingWindowShape shape)
{
    return static_cast<int>(shape) >= 0 && static_cast<int>(shape) <= 3;
}

double sinc(double x)
{
    // At zero the quotient would be 0/0; its limit is 1.
    return std::abs(x) <= 1e-12 ? 1.0 : std::sin(x) / x;
}

bool fuzzyEqual(double a, double b)
{
    // The tolerance is relative, so it suits range edges of 1e-08 as well as factors near 1. The
    // first test makes two zeros equal; zero and any other value always differ.
    return a == b || std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

Complex at(const alglib::complex_1d_array& array, int index)
{
    const alglib::complex& value = array[index];
    return {value.x, value.y};
}

void put(alglib::complex_1d_array& array, int index, Complex value)
{
    array[index] = alglib::complex(value.real(), value.imag());
}

// Kept at its length between sweeps: only a new length allocates.
void zeros(alglib::complex_1d_array& array, int length)
{
    if (array.length() != length)
        array.setlength(length);
    for (int i = 0; i < length; ++i)
        array[i] = alglib::complex(0.0, 0.0);
}

const QString gatingEnabledKey = QStringLiteral("gating_mode_enabled");
const QString gatingStartKey = QStringLiteral("start");
const QString gatingStopKey = QStringLiteral("stop");
const QString gatingTypeKey = QStringLiteral("type");
const QString gatingShapeKey = QStringLiteral("shape");
const QString gatingLowpassKey = QStringLiteral("is_dut_lowpass");
const QString gatingReflectionKey = QStringLiteral("reflection_type");
const QString gatingUnitKey = QStringLiteral("unit");
const QString gatingCableKey = QStringLiteral("cable_correction_enabled");
const QString gatingVelocityKey = QStringLiteral("cable_velocity_factor");
const QString gatingDcEnabledKey = QStringLiteral("DC_enabled");
const QString gateDcManualKey = QStringLiteral("DC_manual_value");

} // namespace

// ---- processor ----

void GatingProcessor::run()
{
    const bool lowpass = m_settings.isDutLowpass;
    timerange::transformWholeSweep(m_input, m_output,
                                   [&](const TraceStageData& input, QList<Complex>& output) {
                                       // ALGLIB reports errors by exception. Caught here, one is
                                       // logged and does not travel up through the chain.
                                       try {
                                           if (lowpass)
                                               transformLowPass(input, output);
                                           else
                                               transformBandPass(input, output);
                                       } catch (const alglib::ap_error& error) {
                                           qWarning() << (lowpass ? "GatingProcessor, transformLowPass: "
                                                                  : "GatingProcessor, transformBandPass: ")
                                                      << QString::fromStdString(error.msg);
                                       }
                                   });
}

// Expresses the gate in fractions of the alias-free period, the inverse of the point spacing. For
// 201 points over 1 GHz the period is 200 ns, so a gate from -10 to 10 ns has span 0.1 and centre
// 0. The sweep needs at least two points and a width above zero.
GatingProcessor::Parameters GatingProcessor::gateParameters(const TraceStageData& input) const
{
    Parameters p;
    p.n = static_cast<int>(input.data.size());
    const double period = (p.n - 1) / input.abscissa->width();
    const auto& s = m_settings;
    p.spanNorm = vna::unitToTime(s.stop - s.start, s.unit, s.velocityFactor) / period;
    p.centerNorm = 0.5 * vna::unitToTime(s.start + s.stop, s.unit, s.velocityFactor) / period;
    // The edges of a one-way gate count half of the way there and back, so span and centre are
    // doubled: 0.1 becomes 0.2.
    if (s.reflectionType == vna::ReflectionType::OneWay) {
        p.spanNorm *= 2;
        p.centerNorm *= 2;
    }
    // A notch is designed as the band-pass over the rest of the period: span 0.1 at centre 0
    // becomes span 0.9 at centre 0.5.
    if (s.type == vna::SelectionType::Notch) {
        p.spanNorm = 1 - p.spanNorm;
        p.centerNorm += 0.5;
    }
    const GateShape shape = gateShape(s.shape);
    p.beta = shape.beta;
    // For 201 points the fraction 0.5 gives 100.5, rounded to 101, and 0.22 gives 44.
    p.lg = static_cast<int>(std::lround(p.n * shape.fraction));
    return p;
}

// The kernel g0 of the gate's magnitude, its normalization over `ones` points, and the kernel
// shifted to the gate's centre, as a spectrum of length fftLength.
void GatingProcessor::design(const Parameters& p, int fftLength, bool lowpass)
{
    // The filter is kept between sweeps and built again if one of these values differs. The
    // lowpass flag need not be among them: its FFT length 2n + 1 is odd, while that of the
    // band-pass is a power of two.
    if (m_filter.matches(p.n, p.spanNorm, p.centerNorm, p.beta, p.lg, fftLength))
        return;
    // An odd length gives the kernel a point in its middle, around which it is symmetric. With
    // p.lg = 101 the band-pass kernel has 201 points around index 100, the lowpass one 203 around
    // index 101.
    const int kernelLength = lowpass ? 2 * p.lg + 1 : 2 * p.lg - 1;
    const int middle = lowpass ? p.lg : p.lg - 1;
    m_filter.window.update(static_cast<std::size_t>(kernelLength), p.beta);
    const auto& w = m_filter.window.values;

    alglib::complex_1d_array g0;
    zeros(g0, fftLength);
    for (int i = 0; i < kernelLength; ++i)
        put(g0, i, sinc(std::numbers::pi * p.spanNorm * (i - middle)) * w[static_cast<std::size_t>(i)]);
    alglib::complex_1d_array ones;
    zeros(ones, fftLength);
    // The band-pass data fill p.n points and the rest is padding, so the kernel hangs over the
    // ends of the sweep and the sums there are smaller. The lowpass data fill the whole circle, so
    // here the ones do too.
    const int onesCount = lowpass ? fftLength : p.n;
    for (int i = 0; i < onesCount; ++i)
        ones[i] = alglib::complex(1.0, 0.0);
    alglib::fftc1d(g0);
    alglib::fftc1d(ones);
    // A product of spectra is a circular convolution: after the inverse transform, ones holds the
    // kernel's sum over the points that carry data.
    for (int i = 0; i < fftLength; ++i)
        put(ones, i, at(ones, i) * at(g0, i));
    alglib::fftc1dinv(ones);
    m_filter.normalization.setlength(fftLength);
    // The reciprocal is stored, so each sweep needs a multiplication. A constant trace then comes
    // through a gate at centre 0 unchanged, up to its ends.
    for (int i = 0; i < fftLength; ++i)
        put(m_filter.normalization, i, 1.0 / at(ones, i));

    zeros(m_filter.kernel, fftLength);
    for (int i = 0; i < kernelLength; ++i) {
        const double k = i - middle;
        // The phase ramp over the kernel moves the gate along the time axis. At centre 0.5, as for
        // a notch around zero, the factor is 1 for even k and -1 for odd k.
        put(m_filter.kernel, i,
            std::polar(1.0, -2 * std::numbers::pi * p.centerNorm * k) *
                sinc(std::numbers::pi * p.spanNorm * k) * w[static_cast<std::size_t>(i)]);
    }
    alglib::fftc1d(m_filter.kernel);

    // These are the values that matches() is asked about above; another input to the design has to
    // be added in both places, or a filter built for its old value would be used again.
    m_filter.points = p.n;
    m_filter.span = p.spanNorm;
    m_filter.center = p.centerNorm;
    m_filter.beta = p.beta;
    m_filter.halfLength = p.lg;
    m_filter.fftLength = fftLength;
}

// Works in place on m_buffer. The kernel is already a spectrum of the same length, so design has
// to run first, with the length the buffer is given.
void GatingProcessor::convolve()
{
    m_fft.forward(m_buffer);
    for (int i = 0; i < m_buffer.length(); ++i)
        put(m_buffer, i, at(m_buffer, i) * at(m_filter.kernel, i));
    m_fft.inverse(m_buffer);
}

void GatingProcessor::transformBandPass(const TraceStageData& input, QList<Complex>& output)
{
    const Parameters p = gateParameters(input);
    // The full convolution is longer than this, but what wraps around misses the points read. With
    // n = 201 and lg = 201 at least 401 points are needed, rounded up to 512. The convolution ends
    // at index 600; even at length 401 it would wrap up to index 199, while reading starts at 200.
    const int fftLength = static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::max(p.n + p.lg - 1, 1))));
    design(p, fftLength, false);
    zeros(m_buffer, fftLength);
    for (int i = 0; i < p.n; ++i)
        put(m_buffer, i, input.data[i]);
    convolve();
    // The kernel's middle lies at p.lg - 1 and delays the result by as much, so output point i is
    // read that far along.
    for (int i = 0; i < p.n; ++i)
        output[i] = at(m_buffer, p.lg - 1 + i) * at(m_filter.normalization, p.lg - 1 + i);
}

void GatingProcessor::transformLowPass(const TraceStageData& input, QList<Complex>& output)
{
    const Parameters p = gateParameters(input);
    const int n = p.n;
    // The n points, their mirror image and the value at zero frequency fill the circle exactly,
    // without padding.
    const int fftLength = 2 * n + 1;
    design(p, fftLength, true);
    // DCEnabled selects the value extrapolated from the sweep; without it the manual value is
    // used.
    const double dc = m_settings.DCEnabled ? timedomainutils::extrapolatedDC(input.data, *input.abscissa)
                                           : m_settings.DCManualValue;
    zeros(m_buffer, fftLength);
    put(m_buffer, n, dc);
    // Zero frequency sits at index n, the data above it and their conjugates mirrored below, which
    // is the spectrum of a real time response. The layout puts the first point one step above zero
    // frequency.
    for (int j = 0; j < n; ++j) {
        put(m_buffer, n + 1 + j, input.data[j]);
        put(m_buffer, n - 1 - j, std::conj(input.data[j]));
    }
    convolve();
    for (int j = 0; j < n; ++j) {
        // Data start at n + 1 and the kernel delays them by p.lg, past the end of the circle if
        // need be. With n = 201 and lg = 101 the first point is read at 303, and point 100 wraps
        // to index 0.
        const int q = (n + 1 + p.lg + j) % fftLength;
        output[j] = at(m_buffer, q) * at(m_filter.normalization, q);
    }
}

// ---- stage ----

TraceDataGatingStage::TraceDataGatingStage(vna::ValueDimension unit, vna::ReflectionType reflectionType,
                                           bool cableCorrectionEnabled, double cableVelocityFactor,
                                           bool DCEnabled, double DCManualValue)
    : m_reflection(reflectionType), m_unit(unit), m_cableEnabled(cableCorrectionEnabled),
      m_velocityFactor(cableVelocityFactor), m_dcEnabled(DCEnabled), m_dcManual(DCManualValue)
{
    connect(this, &ImmutableInputStage::inputDataChanged, this, &TraceDataGatingStage::onInputDataChanged);
    connect(this, &ImmutableInputStage::outputDataChanged, this,
            [this] { m_processor.setOutputData(output); });
    // The signal connected above covers later changes of the output; the one present now has to be
    // set directly.
    m_processor.setOutputData(output);
}

TraceDataGatingStage::~TraceDataGatingStage() = default;

double TraceDataGatingStage::gateMax() const
{
    return timerange::inputMax(input, unit(), reflectionType(), cableCorrectionEnabled(),
                               cableVelocityFactor());
}

void TraceDataGatingStage::onInputDataChanged()
{
    const auto in = input.lock();
    if (!in)
        return;
    {
        std::lock_guard lock(in->mutex);
        updateAvailability(in->abscissa.get());
    }
    m_processor.setInputData(in);
    // A new input opens the gate over its whole alias-free range, unless a recalled range waits
    // for its sweep.
    if (applyRecalledRange())
        return;
    const double m = gateMax();
    setStart(-m);
    setStop(m);
}

void TraceDataGatingStage::updateAvailability(vna::IAbscissa* abscissa)
{
    // The gate is calculated with an FFT, which needs evenly spaced points, and the period needs
    // at least two of them.
    const bool available =
        abscissa && abscissa->size() >= 2 && abscissa->distributionType() == vna::DistributionType::Linear;
    // Gating is switched off with the availability and does not come back with it: it has to be
    // enabled again.
    if (!available)
        setGatingModeEnabled(false);
    if (storeSetting(m_available, available))
        emit isStageAvailableChanged();
}

void TraceDataGatingStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get())) {
        const auto in = input.lock();
        if (in && output) {
            // One scoped_lock takes both mutexes and so avoids a deadlock with a thread that locks
            // them in the other order. The block ends before the range is applied.
            std::scoped_lock lock(in->mutex, output->mutex);
            updateAvailability(in->abscissa.get());
            output->abscissa = changed->abscissa();
            output->takeSizeOf(*in);
        }
        // The gate keeps its range over a new sweep; a recalled one still held takes as much of
        // the new range as it can.
        if (in)
            applyRecalledRange();
    }
    pipe::Element::handleEvent(event);
}

void TraceDataGatingStage::chainImpl(utils::Segment& segment)
{
    // Without gating the chunk is copied and goes on with its own bounds, so it need not wait for
    // the whole sweep.
    if (!isStageAvailable() || !gatingModeEnabled()) {
        copyInputSegment(segment);
        return;
    }
    const auto in = input.lock();
    if (!in || !output)
        return;
    const std::optional<int> points = timerange::wholeSweepPoints(*in, *output, segment);
    if (!points)
        return;
    GatingSettings settings;
    settings.unit = unit();
    settings.start = start();
    settings.stop = stop();
    settings.type = type();
    settings.shape = shape();
    settings.reflectionType = reflectionType();
    settings.isDutLowpass = isDutLowpass();
    settings.DCEnabled = DCEnabled();
    settings.DCManualValue = DCManualValue();
    settings.velocityFactor = cableVelocityFactor();
    m_processor.setSettings(settings);
    m_processor.run();
    // Each output point depends on many input points, so the whole sweep is announced: a last
    // chunk that covers points 100 to 200 leaves as one from 0 with all 201 points.
    segment = utils::Segment(0, *points);
}

// ---- setters ----

void TraceDataGatingStage::setGatingModeEnabled(bool enabled)
{
    if (storeSetting(m_enabled, enabled))
        emit gatingModeEnabledChanged();
}

void TraceDataGatingStage::setStart(double value)
{
    timerange::setEdge(*this, timerange::Edge::Start, value, m_start, m_stop, [this] { return gateMax(); });
}

void TraceDataGatingStage::setStop(double value)
{
    timerange::setEdge(*this, timerange::Edge::Stop, value, m_start, m_stop, [this] { return gateMax(); });
}

void TraceDataGatingStage::setCenter(double c)
{
    // NaN has to be turned away first: its comparisons are false, so clamp would let it through.
    if (std::isnan(c))
        return;
    const double h = span() / 2;
    // The span is kept and the centre gives way: with a maximum of 100 and a span of 40 it stays
    // within -80 and 80. A span wider than the range leaves 0 as the only centre.
    const double limit = std::max(gateMax() - h, 0.0);
    c = std::clamp(c, -limit, limit);
    if (c == center())
        return;
    // Both edges are stored before the first signal, so a slot never sees one moved edge beside an
    // old one.
    m_start = c - h;
    m_stop = c + h;
    emit centerChanged();
    emit startChanged();
    emit stopChanged();
}

void TraceDataGatingStage::setSpan(double s)
{
    if (std::isnan(s))
        return;
    const double m = gateMax();
    const double c = center();
    // The centre is kept, so the nearer end of the range limits the span: with a maximum of 100
    // and the centre at 80, it is at most 40.
    s = std::clamp(s, 0.0, 2 * std::min(std::max(m - c, 0.0), std::max(c + m, 0.0)));
    if (s == span())
        return;
    m_start = c - s / 2;
    m_stop = c + s / 2;
    emit spanChanged();
    emit startChanged();
    emit stopChanged();
}

void TraceDataGatingStage::setRange(double newStart, double newStop)
{
    const double oldStart = start();
    const double oldStop = stop();
    {
        // The setters would signal after the first edge already, with the range half moved. They
        // are silenced, and emitRangeMoved compares the old and new edges once both are set.
        const QSignalBlocker blocker(this);
        setStart(newStart);
        setStop(newStop);
    }
    emitRangeMoved(oldStart, oldStop);
}

// Takes the limit from the caller in place of gateMax, so a range wider than the present sweep
// allows can be kept. Edges in reverse order are swapped: 5 and -3 with limit 4 give -3 to 4.
void TraceDataGatingStage::setRangeWithin(double newStart, double newStop, double limit)
{
    // Written as a negation so that a limit of NaN is refused too.
    if (std::isnan(newStart) || std::isnan(newStop) || !(limit >= 0))
        return;
    const double oldStart = start();
    const double oldStop = stop();
    m_start = std::clamp(std::min(newStart, newStop), -limit, limit);
    m_stop = std::clamp(std::max(newStart, newStop), -limit, limit);
    emitRangeMoved(oldStart, oldStop);
}

void TraceDataGatingStage::emitRangeMoved(double oldStart, double oldStop)
{
    const bool startMoved = !fuzzyEqual(oldStart, start());
    const bool stopMoved = !fuzzyEqual(oldStop, stop());
    if (startMoved)
        emit startChanged();
    if (stopMoved)
        emit stopChanged();
    // Centre and span are both signalled once an edge has moved, even if one of them kept its
    // value, as the span does when the gate is shifted.
    if (startMoved || stopMoved) {
        emit centerChanged();
        emit spanChanged();
    }
}

void TraceDataGatingStage::setType(vna::SelectionType value)
{
    // recall casts stored integers to this enumeration, so values without an enumerator can
    // arrive; they leave the setting as it was.
    if (value != vna::SelectionType::Bandpass && value != vna::SelectionType::Notch)
        return;
    if (storeSetting(m_type, value))
        emit typeChanged();
}

void TraceDataGatingStage::setShape(vna::GatingWindowShape value)
{
    if (isKnownShape(value) && storeSetting(m_shape, value))
        emit shapeChanged();
}

void TraceDataGatingStage::setIsDutLowpass(bool lowpass)
{
    if (storeSetting(m_lowpass, lowpass))
        emit isDutLowpassChanged();
}

void TraceDataGatingStage::setReflectionType(vna::ReflectionType value)
{
    if (value != vna::ReflectionType::RoundTrip && value != vna::ReflectionType::OneWay)
        return;
    if (!storeSetting(m_reflection, value))
        return;
    // The reflection type changes the largest range allowed. A recalled range is applied anew from
    // its saved edges; otherwise the present edges are set again and limited to the new maximum.
    if (!applyRecalledRange())
        setRange(start(), stop());
    emit reflectionTypeChanged();
}

void TraceDataGatingStage::setUnit(vna::ValueDimension value)
{
    if (value != vna::ValueDimension::Time && value != vna::ValueDimension::Distance)
        return;
    const vna::ValueDimension old = unit();
    if (old == value)
        return;
    const double factor = cableVelocityFactor();
    // Both edges are turned into times before m_unit changes, while unit() still says how to read
    // them. The gate thus stays at the same place in the new unit.
    const double t1 = vna::unitToTime(start(), old, factor);
    const double t2 = vna::unitToTime(stop(), old, factor);
    // The range still held is converted as well; otherwise its next use would read the old numbers
    // in the new unit.
    m_recalledRange.convert(
        [&](double edge) { return vna::timeToUnit(vna::unitToTime(edge, old, factor), value, factor); });
    // Changed before setRange, whose limit comes from gateMax in the current unit.
    m_unit = value;
    setRange(vna::timeToUnit(t1, value, factor), vna::timeToUnit(t2, value, factor));
    emit unitChanged();
}

void TraceDataGatingStage::setCableCorrectionEnabled(bool enabled)
{
    if (storeSetting(m_cableEnabled, enabled))
        emit cableCorrectionEnabledChanged();
}

void TraceDataGatingStage::setCableVelocityFactor(double factor)
{
    // The factor scales between time and distance, so zero and negative values are refused.
    if (std::isnan(factor) || factor <= 0 || fuzzyEqual(factor, cableVelocityFactor()))
        return;
    m_velocityFactor = factor;
    emit cableVelocityFactorChanged();
}

void TraceDataGatingStage::setDCEnabled(bool enabled)
{
    if (storeSetting(m_dcEnabled, enabled))
        emit DCEnabledChanged();
}

void TraceDataGatingStage::setDCManualValue(double value)
{
    if (std::isnan(value))
        return;
    value = std::clamp(value, -maxGateManualDC, maxGateManualDC);
    if (fuzzyEqual(value, DCManualValue()))
        return;
    m_dcManual = value;
    emit DCManualValueChanged();
}

// Generates a request method that runs the setter on the stage thread, where the signals are then
// emitted as well. The future belongs to that run.
#define DUD_GATING_REQUEST(name, setter, Type)                                                               \
    QFuture<void> TraceDataGatingStage::name(Type value)                                                     \
    {                                                                                                        \
        return runOnStageThread(this, [this, value] { setter(value); });                                     \
    }

DUD_GATING_REQUEST(requestSetGatingModeEnabled, setGatingModeEnabled, bool)
DUD_GATING_REQUEST(requestSetType, setType, vna::SelectionType)
DUD_GATING_REQUEST(requestSetShape, setShape, vna::GatingWindowShape)
DUD_GATING_REQUEST(requestSetIsDutLowpass, setIsDutLowpass, bool)
DUD_GATING_REQUEST(requestSetReflectionType, setReflectionType, vna::ReflectionType)
DUD_GATING_REQUEST(requestSetUnit, setUnit, vna::ValueDimension)
DUD_GATING_REQUEST(requestSetCableCorrectionEnabled, setCableCorrectionEnabled, bool)
DUD_GATING_REQUEST(requestSetCableVelocityFactor, setCableVelocityFactor, double)
DUD_GATING_REQUEST(requestSetDCEnabled, setDCEnabled, bool)
DUD_GATING_REQUEST(requestSetDCManualValue, setDCManualValue, double)

#undef DUD_GATING_REQUEST

// A range set anew replaces a recalled one still waiting for its sweep.
#define DUD_GATING_RANGE_REQUEST(name, setter)                                                               \
    QFuture<void> TraceDataGatingStage::name(double value)                                                   \
    {                                                                                                        \
        return runOnStageThread(this, [this, value] {                                                        \
            m_recalledRange.release();                                                                       \
            setter(value);                                                                                   \
        });                                                                                                  \
    }

DUD_GATING_RANGE_REQUEST(requestSetStart, setStart)
DUD_GATING_RANGE_REQUEST(requestSetStop, setStop)
DUD_GATING_RANGE_REQUEST(requestSetCenter, setCenter)
DUD_GATING_RANGE_REQUEST(requestSetSpan, setSpan)

#undef DUD_GATING_RANGE_REQUEST

QFuture<void> TraceDataGatingStage::requestReleaseRecalledRange()
{
    return runOnStageThread(this, [this] {
        // The gate keeps a range past a narrower sweep's: the saved one comes back as far as the
        // widest sweep the recall met allows.
        if (const auto range = m_recalledRange.take())
            setRangeWithin(range->first, range->second, std::max(m_widestWhileRecalled, gateMax()));
        // Cleared so that the next recall starts its own record of the widest sweep.
        m_widestWhileRecalled = 0.0;
    });
}

// False tells the caller that no recalled range is held, and it then sets a range of its own. The
// range stays held after it was applied, so a wider sweep later can restore more of it.
bool TraceDataGatingStage::applyRecalledRange()
{
    return m_recalledRange.applyTo([this](double first, double last) {
        // Noted before the range is limited to this sweep: requestReleaseRecalledRange uses the
        // largest value met. A saved range of -50 to 50 comes back whole if one sweep allowed 100,
        // even if the present one allows 20.
        m_widestWhileRecalled = std::max(m_widestWhileRecalled, gateMax());
        setRange(first, last);
    });
}

// ---- settings ----

void TraceDataGatingStage::copyTraceStageSettings(const TraceStage& other)
{
    const auto* stage = dynamic_cast<const TraceDataGatingStage*>(&other);
    if (!stage)
        return;
    setGatingModeEnabled(stage->gatingModeEnabled());
    // A range still held from a recall would otherwise replace the copied one at the next change
    // of the sweep.
    m_recalledRange.release();
    setStart(stage->start());
    setStop(stage->stop());
    setType(stage->type());
    setShape(stage->shape());
    setIsDutLowpass(stage->isDutLowpass());
    setReflectionType(stage->reflectionType());
    setUnit(stage->unit());
    setCableCorrectionEnabled(stage->cableCorrectionEnabled());
    setCableVelocityFactor(stage->cableVelocityFactor());
    setDCEnabled(stage->DCEnabled());
    setDCManualValue(stage->DCManualValue());
}

void TraceDataGatingStage::save(QSettings& settings) const
{
    settings.setValue(gatingEnabledKey, gatingModeEnabled());
    settings.setValue(gatingStartKey, start());
    settings.setValue(gatingStopKey, stop());
    settings.setValue(gatingTypeKey, static_cast<int>(type()));
    settings.setValue(gatingShapeKey, static_cast<int>(shape()));
    settings.setValue(gatingLowpassKey, isDutLowpass());
    settings.setValue(gatingReflectionKey, static_cast<int>(reflectionType()));
    // Start and stop are saved in this unit, so the three values belong together.
    settings.setValue(gatingUnitKey, static_cast<int>(unit()));
    settings.setValue(gatingCableKey, cableCorrectionEnabled());
    settings.setValue(gatingVelocityKey, cableVelocityFactor());
    settings.setValue(gatingDcEnabledKey, DCEnabled());
    settings.setValue(gateDcManualKey, DCManualValue());
}

void TraceDataGatingStage::recall(QSettings& settings)
{
    setGatingModeEnabled(settings.value(gatingEnabledKey, false).toBool());
    // A stored number without an enumerator is refused by the setter, and the setting from before
    // the recall stays.
    setType(static_cast<vna::SelectionType>(settings.value(gatingTypeKey, 0).toInt()));
    setShape(static_cast<vna::GatingWindowShape>(settings.value(gatingShapeKey, 1).toInt()));
    setIsDutLowpass(settings.value(gatingLowpassKey, false).toBool());
    setReflectionType(static_cast<vna::ReflectionType>(settings.value(gatingReflectionKey, 1).toInt()));
    setUnit(static_cast<vna::ValueDimension>(settings.value(gatingUnitKey, 0).toInt()));
    setCableCorrectionEnabled(settings.value(gatingCableKey, false).toBool());
    setCableVelocityFactor(settings.value(gatingVelocityKey, 1.0).toDouble());
    setDCEnabled(settings.value(gatingDcEnabledKey, true).toBool());
    setDCManualValue(settings.value(gateDcManualKey, 1.0).toDouble());
    // The range last, in the unit and over the alias-free range just recalled (start and stop
    // are saved in the saved unit); held until the recall has ended, since the sweep seen now,
    // and those met until the recalled one arrives, may be others.
    const double savedStart = settings.value(gatingStartKey, -1e-08).toDouble();
    const double savedStop = settings.value(gatingStopKey, 1e-08).toDouble();
    // Begins a new record, so sweeps met during an earlier recall do not widen this one.
    m_widestWhileRecalled = 0.0;
    // An infinite or NaN edge is not held. Finite ones are held in ascending order, whichever way
    // round they were saved.
    if (std::isfinite(savedStart) && std::isfinite(savedStop))
        m_recalledRange.hold(std::min(savedStart, savedStop), std::max(savedStart, savedStop));
    else
        m_recalledRange.release();
    if (!applyRecalledRange()) {
        setStart(savedStart);
        setStop(savedStop);
    }
}

} // namespace dud::core

#include <dud/core/stages/moc_gatingstage.cpp>
