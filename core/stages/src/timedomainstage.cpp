/*
 * Turns a linear frequency sweep into a response over time or distance with a windowed chirp-z
 * transform, and keeps the settings that steer it. chainImpl() copies its input while the mode is
 * off; otherwise it hands a snapshot of the settings to the processor, which computes a bandpass,
 * lowpass impulse or lowpass step response. Setters store a value and emit a signal, and the
 * connections made in the constructor derive the rest, such as beta from the shape and the output
 * abscissa from the range. m_updating holds back abscissa rebuilds while several range values
 * change together. The request methods run the setters through runOnStageThread().
 */
#include <dud/core/stages/timedomainstage.h>

#include <dud/core/channels/channelstage.h>
#include <dud/core/channels/stagerequest.h>
#include <dud/core/stages/timerange.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/formats/delayphase.h>
#include <netcalc/math/chirpz.h>
#include <netcalc/network/iabscissa.h>

#include <QDebug>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

namespace dud::core {

namespace {

using Complex = std::complex<double>;
constexpr double pi = std::numbers::pi;
// Upper limit for each beta that is set or recalled, equal to the beta of the Maximum shape.
constexpr double maxBeta = 13.0;
constexpr double maxManualDC = 1e8;
// lowpassStep() uses this beta to look for the start of the response, so that the search does not
// depend on the window the user picked.
constexpr double analysisBeta = 6.0;

double shapeBeta(trace::TimeDomainWindowShape shape, double userBeta)
{
    switch (shape) {
    case trace::TimeDomainWindowShape::Minimum:
        return 0.0;
    case trace::TimeDomainWindowShape::Normal:
        return 6.0;
    case trace::TimeDomainWindowShape::Maximum:
        return 13.0;
    case trace::TimeDomainWindowShape::UserDefined:
        return userBeta;
    }
    return 0.0;
}

alglib::complex_1d_array complexArray(qsizetype length)
{
    alglib::complex_1d_array array;
    array.setlength(static_cast<alglib::ae_int_t>(length));
    return array;
}

void setComplex(alglib::complex_1d_array& array, qsizetype index, Complex value)
{
    array[static_cast<alglib::ae_int_t>(index)] = alglib::complex(value.real(), value.imag());
}

// The first sample after the quietest stretch of `length` samples of the period whose second
// difference stands out: where the response begins. None when the period has no quiet stretch
// or nothing stands out after it.
std::optional<int> stepEvent(const QList<Complex>& analysis, int length)
{
    const int n = int(analysis.size());
    if (length < 1 || n < 1)
        return std::nullopt;
    const std::span<const Complex> raw(analysis.constData(), analysis.size());
    const auto sd = [&](int k) { return std::abs(secondDifference(raw, k)); };
    double sum = 0;
    // The first stretch is the last `length` samples of the period, so the loop below can slide it
    // across the period's start.
    for (int k = n - length; k < n; ++k)
        sum += sd(k);
    double smallest = sum;
    // Stays 0 when the initial stretch, which ends at n - 1, remains the quietest: 0 is then the
    // sample that follows it.
    int quietEnd = 0;
    for (int i = 0; i < n; ++i) {
        // The stretch now ends at i. With n = 100 and length = 20, step i = 0 drops sample 80 and
        // adds sample 0. The extra + n is needed because % gives a negative remainder for a
        // negative index.
        sum = sum - sd(((i - length) % n + n) % n) + sd(i);
        if (sum < smallest) {
            smallest = sum;
            quietEnd = i;
        }
    }
    // The mean change in the quiet stretch, widened by a factor that grows for short stretches:
    // for length 20 the factor is 50 / 20 + 6 = 8.5.
    const double threshold = (50.0 / length + 6.0) * smallest / length;
    // Written as a negation so that a NaN threshold also ends the search.
    if (!(threshold < 0.003))
        return std::nullopt;
    // Twice the threshold, held between 0.0003 and 0.003: 0.001 gives 0.002, 0.002 gives 0.003 and
    // 0.0001 gives 0.0003.
    const double eventThreshold = std::max(std::min(2 * threshold, 0.003), 0.0003);
    // The search starts at the end of the quiet stretch and goes once around the period, so an
    // event before that index in the array is still found.
    for (int j = 0; j < n; ++j) {
        const int index = (quietEnd + j) % n;
        if (sd(index) > eventThreshold)
            return index;
    }
    return std::nullopt;
}

// Keys in the order they are saved.
const QString timeDomainEnabledKey = QStringLiteral("time_domain_mode_enabled");
const QString timeDomainUnitKey = QStringLiteral("unit");
const QString timeDomainReflectionKey = QStringLiteral("reflection_type");
const QString startKey = QStringLiteral("start");
const QString stopKey = QStringLiteral("stop");
const QString typeKey = QStringLiteral("type");
const QString shapeKey = QStringLiteral("shape");
const QString widthKey = QStringLiteral("impulse_width");
const QString betaKey = QStringLiteral("kaiser_beta");
const QString userBetaKey = QStringLiteral("user_defined_kaiser_beta");
const QString cableEnabledKey = QStringLiteral("cable_correction_enabled");
const QString velocityKey = QStringLiteral("cable_velocity_factor");
const QString lossKey = QStringLiteral("cable_loss");
const QString frequencyKey = QStringLiteral("cable_frequency");
const QString dcEnabledKey = QStringLiteral("DC_enabled");
const QString dcManualKey = QStringLiteral("DC_manual_value");

} // namespace

// ---- processor ----

void TimeDomainProcessor::updateWindow(std::size_t length, double beta)
{
    // The window is kept until its length or beta changes. A lowpass step with a user beta other
    // than analysisBeta asks for two windows in each run, so it recomputes both every time.
    if (m_window.values.size() == length && m_window.beta == beta)
        return;
    m_window.update(length, beta);
    ++m_windowComputations;
}

void TimeDomainProcessor::run()
{
    timerange::transformWholeSweep(
        m_input, m_output, [this](const TraceStageData& input, QList<Complex>& output) {
            // An ALGLIB error is logged and ends this transform without leaving run(); the output
            // keeps whatever had been written by then.
            try {
                process(input, output);
            } catch (const alglib::ap_error& error) {
                qWarning() << "Time Domain Processor: " << QString::fromStdString(error.msg);
            }
        });
}

TimeDomainProcessor::Parameters TimeDomainProcessor::transformParameters(const TraceStageData& input) const
{
    Parameters p;
    p.t1 = vna::unitToTime(m_settings.start, m_settings.unit, m_settings.cableVelocityFactor);
    p.t2 = vna::unitToTime(m_settings.stop, m_settings.unit, m_settings.cableVelocityFactor);
    // The transform works in round-trip time. A one-way range covers half the path, so its limits
    // are doubled: 5 ns one way becomes 10 ns.
    if (m_settings.reflectionType == vna::ReflectionType::OneWay) {
        p.t1 *= 2;
        p.t2 *= 2;
    }
    p.n = static_cast<int>(input.data.size());
    // Needs at least two points, which updateAvailability() demands of the abscissa. A sweep of
    // 201 points over 2 GHz gives a df of 10 MHz.
    p.df = input.abscissa->width() / (p.n - 1);
    // DCEnabled selects the value extrapolated from the sweep; switched off, the manual value is
    // used instead of none.
    p.dc = m_settings.DCEnabled ? timedomainutils::extrapolatedDC(input.data, *input.abscissa)
                                : m_settings.DCManualValue;
    const double dt = (p.t2 - p.t1) / (p.n - 1);
    // Both factors have magnitude 1, so the transform stays on the unit circle: a carries the
    // phase of t1 and w the phase of one output step. For df = 10 MHz and dt = 0.1 ns the angle of
    // w is -2 * pi * 0.001, about -0.00628 rad.
    p.w = std::polar(1.0, -2 * pi * p.df * dt);
    p.a = std::polar(1.0, 2 * pi * p.df * p.t1);
    return p;
}

void TimeDomainProcessor::process(const TraceStageData& input, QList<Complex>& output)
{
    const Parameters p = transformParameters(input);
    switch (m_settings.type) {
    case trace::TimeDomainWindowType::Bandpass:
        bandpass(input, p, output);
        if (m_settings.cableCorrectionEnabled)
            cableCorrection(input, p, output);
        break;
    case trace::TimeDomainWindowType::LowpassStep:
        // p is passed by value here because lowpassStep() may change the sign or the size of its
        // DC value.
        lowpassStep(input, p, output);
        break;
    case trace::TimeDomainWindowType::LowpassImpulse:
        lowpassImpulse(input, p, output);
        if (m_settings.cableCorrectionEnabled)
            cableCorrection(input, p, output);
        break;
    }
}

// The buffer keeps the values of its last use, so a caller has to write all `length` entries
// before the transform.
alglib::complex_1d_array& TimeDomainProcessor::inputBuffer(int length)
{
    if (m_inputBuffer.length() != length)
        m_inputBuffer.setlength(length);
    return m_inputBuffer;
}

void TimeDomainProcessor::bandpass(const TraceStageData& input, const Parameters& p, QList<Complex>& output)
{
    updateWindow(static_cast<std::size_t>(p.n), m_settings.kaiserBeta);
    alglib::complex_1d_array& in = inputBuffer(p.n);
    // Dividing by the window's sum keeps the level of the response independent of the point count
    // and of beta.
    for (int i = 0; i < p.n; ++i)
        setComplex(in, i, input.data[i] * m_window.values[static_cast<std::size_t>(i)] / m_window.sum);
    // The first sample's frequency is passed as a multiple of df, so that the phase counts from
    // zero frequency: a sweep from 1 GHz in steps of 10 MHz starts at 100.
    m_plan.transform(in, output, input.abscissa->at(0) / p.df, p.a, p.w);
}

void TimeDomainProcessor::lowpassImpulse(const TraceStageData& input, const Parameters& p,
                                         QList<Complex>& output)
{
    // The window spans negative frequencies, DC and positive frequencies, and the data use only
    // its upper half. For n = 201 it has 403 values with DC at index 201, and the data take 202 to
    // 402.
    updateWindow(static_cast<std::size_t>(2 * p.n + 1), m_settings.kaiserBeta);
    alglib::complex_1d_array& in = inputBuffer(p.n);
    for (int i = 0; i < p.n; ++i)
        setComplex(in, i, input.data[i] * m_window.values[static_cast<std::size_t>(p.n + 1 + i)]);
    // The samples count as harmonics 1 to n of df, hence the start at 1.0.
    m_plan.transform(in, output, 1.0, p.a, p.w);
    // The real part stands for the positive and the negative frequencies together, so it is
    // divided by half the sum, while DC occurs once and is divided by the whole sum.
    for (Complex& value : output)
        value = Complex(value.real() / (0.5 * m_window.sum) + p.dc / m_window.sum, 0.0);
}

void TimeDomainProcessor::cableCorrection(const TraceStageData& input, const Parameters& p,
                                          QList<Complex>& output) const
{
    // The loss at each sweep frequency is scaled from the reference frequency with the power 0.6
    // and then averaged, so one mean loss per length serves all output points.
    double loss = 0;
    for (int i = 0; i < p.n; ++i)
        loss += m_settings.cableLoss * std::pow(input.abscissa->at(i) / m_settings.cableFrequency, 0.6);
    loss /= p.n;
    for (int k = 0; k < output.size(); ++k) {
        const double time = p.t1 + k * (p.t2 - p.t1) / (p.n - 1);
        // Undoes the loss in decibels over the distance travelled by this time. At a mean loss of
        // 0.1 dB per metre, a velocity factor of 1 and 100 ns, that is about 3 dB, a factor of
        // 1.41. Times before zero are scaled down instead.
        output[k] *= std::pow(10.0, time * vna::speedOfLight * m_settings.cableVelocityFactor * loss / 20);
    }
}

// The step is the running integral of the impulse over one period; its level is taken from the
// quietest stretch of the period before the largest change, where the response has not begun.
void TimeDomainProcessor::lowpassStep(const TraceStageData& input, Parameters p, QList<Complex>& output)
{
    const int n = p.n;
    const double period = 1 / p.df;
    // The n samples include both ends of the period, so sample n - 1 falls at the same phase as
    // sample 0.
    const double dt0 = period / (n - 1);
    // Returns an array of its own instead of the shared input buffer, because the analysis input
    // may be needed again for the final transform. Dividing by the harmonic number i + 1 performs
    // the integration over time.
    const auto stepInput = [&](double beta) {
        updateWindow(static_cast<std::size_t>(2 * n + 1), beta);
        auto in = complexArray(n);
        for (int i = 0; i < n; ++i)
            setComplex(in, i,
                       input.data[i] * m_window.values[static_cast<std::size_t>(n + 1 + i)] / double(i + 1));
        return in;
    };

    // 1. The step over one whole period.
    const auto analysisInput = stepInput(analysisBeta);
    QList<Complex> analysis = utils::sizedList<Complex>(n);
    // The start angle of -pi is the time -period / 2, and the angle step matches dt0, so the n
    // outputs cover exactly one period around zero.
    m_analysisPlan.transform(analysisInput, analysis, 1.0, std::polar(1.0, -pi),
                             std::polar(1.0, -2 * pi / (n - 1)));
    std::vector<double> s(static_cast<std::size_t>(n));
    // Integration divides harmonic h by 2 * pi * h and turns its cosine into a sine. stepInput()
    // has already divided by h and the negative frequencies double the sum, which leaves the
    // imaginary part over pi.
    for (int k = 0; k < n; ++k)
        s[static_cast<std::size_t>(k)] = analysis[k].imag() / pi;
    const auto tau = [&](int k) { return k * dt0 - period / 2; };

    // 2. The sign of the DC value that fits the ramp, and the largest change.
    const double r = p.dc * p.df * dt0;
    // The start value of -1 lets the first difference count as the largest even when it is zero.
    double plus = 0, minus = 0, largest = -1;
    int kmax = 0;
    for (int k = 0; k < n; ++k) {
        // Sample n - 1 repeats sample 0, so the one before sample 0 is n - 2.
        const int previous = k == 0 ? n - 2 : k - 1;
        const double d = s[static_cast<std::size_t>(k)] - s[static_cast<std::size_t>(previous)];
        plus += std::abs(d + r);
        minus += std::abs(d - r);
        if (std::abs(d) > largest) {
            largest = std::abs(d);
            kmax = k;
        }
    }
    // The sign that leaves the smaller total change is the one whose ramp flattens the step. A
    // manual DC value keeps the sign the user gave it.
    if (m_settings.DCEnabled && plus > minus)
        p.dc = -p.dc;
    // Captures p by reference, so calls made after the DC value is fitted below use the new value.
    const auto u = [&](int k) { return tau(k) * p.dc * p.df + s[static_cast<std::size_t>(k)]; };

    // 3.-5. The quietest stretch of a fifth of the period, and the first event after it.
    const int m = std::min(n / 4, int(std::lround(input.abscissa->width() * 1e-8)));
    // Is 0 for fewer than five points, where stepEvent() finds nothing. The averaging below runs
    // only for n > 25, so it does not divide by zero.
    const int l = n / 5;
    const std::optional<int> event = stepEvent(analysis, l);

    // 6. The baseline the step starts from, at e (the end of the quiet stretch); wrap tells that
    // the baseline lies in the period before the change.
    const bool shortSweep = n <= 25;
    int e = 0;
    bool wrap = false;
    if (event) {
        // Steps back from the event to stay clear of its rising edge. With n = 201, an event at 10
        // and m = 20, e becomes -10 and then 191, which is past the event, so wrap is set.
        e = *event - m;
        if (e < 0)
            e += n;
        wrap = shortSweep ? (*event <= kmax) != (e <= kmax) : e > *event;
    } else {
        // Without an event the baseline ends a good part of a period before the largest change.
        // For n = 201 and l = 40 that is kmax - 80, so kmax = 30 gives -50, which wraps to 151.
        e = shortSweep ? int(std::trunc(kmax - 0.45 * n)) : (l / 2 - n / 2) + kmax;
        if (e < 0) {
            e += n;
            wrap = true;
        }
    }
    double offset = 0;
    if (shortSweep) {
        // A short sweep has too few samples to average, so the single value at e is the baseline.
        offset = u(e) - (wrap ? p.dc : 0.0);
    } else {
        int b = e - l;
        if (b < 0)
            b += n;
        // On a harmonic grid the DC value is the one whose ramp levels the quiet stretch.
        const double f0 = input.abscissa->at(0);
        if (m_settings.DCEnabled && std::abs(f0 - p.df) / p.df < 0.1) {
            std::vector<double> times(static_cast<std::size_t>(l));
            std::vector<double> values(static_cast<std::size_t>(l));
            for (int j = 0; j < l; ++j) {
                const int index = b + j > n - 1 ? b + j - n + 1 : b + j;
                times[static_cast<std::size_t>(j)] = j * dt0;
                values[static_cast<std::size_t>(j)] = s[static_cast<std::size_t>(index)];
            }
            const double slope = linearRegression(times, values)[0];
            // The ramp adds dc * df per second, so this value cancels the fitted slope. u() picks
            // it up in the averaging that follows, and so does the final ramp.
            p.dc = std::clamp(-slope / p.df, -1.0, 1.0);
        }
        // Averages u over the l samples before e. With n = 201, l = 40 and e = 20, b is 181:
        // samples 181 to 200 are lowered by one DC step and samples 0 to 19 are taken as they are,
        // which joins both ends of the period.
        for (int j = 0; j < l; ++j) {
            int index = b + j;
            const bool pastEnd = index > n - 1;
            if (pastEnd)
                index -= n;
            double value = u(index);
            // Samples of the period's end stand one DC step above its beginning.
            if ((b < e && wrap) || (b >= e && !pastEnd))
                value -= p.dc;
            offset += value;
        }
        offset /= l;
    }

    // 7.-8. The user's time range.
    const bool sameBeta = std::abs(analysisBeta - m_settings.kaiserBeta) * 1e12 <=
                          std::min(std::abs(m_settings.kaiserBeta), analysisBeta);
    // When both betas agree to about 1e-12, the analysis input is reused and neither the window
    // nor the input is computed again.
    const auto finalInput = sameBeta ? analysisInput : stepInput(m_settings.kaiserBeta);
    m_plan.transform(finalInput, output, 1.0, p.a, p.w);
    const double dt = (p.t2 - p.t1) / (n - 1);
    // The ramp is evaluated at the user's times with the DC value found above. The imaginary part
    // is read before the assignment replaces the sample by a real one.
    for (int k = 0; k < n; ++k)
        output[k] = Complex((p.t1 + k * dt) * p.dc * p.df + output[k].imag() / pi - offset, 0.0);
}

// ---- stage ----

TraceDataTimeDomainTransformationStage::TraceDataTimeDomainTransformationStage()
{
    connect(this, &ImmutableInputStage::inputDataChanged, this,
            &TraceDataTimeDomainTransformationStage::onInputDataChanged);
    connect(this, &ImmutableInputStage::outputDataChanged, this,
            [this] { m_processor.setOutputData(output); });
    // The connection above reacts only to later changes, so the present output is handed over once
    // here.
    m_processor.setOutputData(output);
    // Selecting the user-defined shape brings back the beta last stored for it; the other shapes
    // bring their fixed one.
    connect(this, &TraceDataTimeDomainTransformationStage::shapeChanged, this,
            [this] { setKaiserBeta(shapeBeta(shape(), userDefinedKaiserBeta())); });
    // The relation between beta and impulse width depends on the window type, so the width is
    // derived anew from the current beta.
    connect(this, &TraceDataTimeDomainTransformationStage::typeChanged, this,
            [this] { setImpulseWidth(timedomainutils::betaToTime(kaiserBeta(), m_inputWidth, type())); });
    // With the mode off the output shows the input's abscissa, which does not depend on the range.
    const auto rebuildWhenOn = [this] {
        if (timeDomainModeEnabled())
            updateAbscissa();
    };
    connect(this, &TraceDataTimeDomainTransformationStage::startChanged, this, rebuildWhenOn);
    connect(this, &TraceDataTimeDomainTransformationStage::stopChanged, this, rebuildWhenOn);
    connect(this, &TraceDataTimeDomainTransformationStage::unitChanged, this, rebuildWhenOn);
    connect(this, &TraceDataTimeDomainTransformationStage::timeDomainModeEnabledChanged, this,
            &TraceDataTimeDomainTransformationStage::updateAbscissa);
    // The largest allowed range depends on the reflection type, so the range is clamped before the
    // abscissa is built from it. reclampRange() holds back the rebuilds its own changes would
    // cause.
    connect(this, &TraceDataTimeDomainTransformationStage::reflectionTypeChanged, this, [this] {
        reclampRange();
        updateAbscissa();
    });
}

TraceDataTimeDomainTransformationStage::~TraceDataTimeDomainTransformationStage() = default;

// The range may reach from minus this value to plus this value, in the current unit.
double TraceDataTimeDomainTransformationStage::transformMax() const
{
    return timerange::inputMax(input, unit(), reflectionType(), cableCorrectionEnabled(),
                               cableVelocityFactor());
}

void TraceDataTimeDomainTransformationStage::onInputDataChanged()
{
    const auto in = input.lock();
    if (!in)
        return;
    {
        std::lock_guard lock(in->mutex);
        updateAvailability(in->abscissa.get());
        // Kept because the conversions between beta and impulse width need it later without access
        // to the input; 0 stands for no abscissa.
        m_inputWidth = in->abscissa ? in->abscissa->width() : 0.0;
    }
    m_processor.setInputData(in);
    setImpulseWidth(timedomainutils::betaToTime(kaiserBeta(), m_inputWidth, type()));
    // A new input shows its whole alias-free range, unless a recalled range waits for its sweep.
    if (applyRecalledRange())
        return;
    const double m = transformMax();
    setStart(-m);
    setStop(m);
}

// The transform needs evenly spaced frequencies and at least two of them. The mode is switched off
// before the availability changes, so a listener to that signal finds it off already. A usable
// sweep that returns does not switch the mode on again.
void TraceDataTimeDomainTransformationStage::updateAvailability(vna::IAbscissa* abscissa)
{
    const bool available = abscissa && abscissa->size() >= 2 &&
                           abscissa->distributionType() == vna::DistributionType::Linear &&
                           abscissa->unitType() == units::UnitType::Hertz;
    if (!available)
        setTimeDomainModeEnabled(false);
    setAvailable(available);
}

void TraceDataTimeDomainTransformationStage::setAvailable(bool available)
{
    if (storeSetting(m_available, available))
        emit isStageAvailableChanged();
}

std::shared_ptr<vna::IAbscissa> TraceDataTimeDomainTransformationStage::makeAbscissa() const
{
    const auto in = input.lock();
    if (!in)
        return nullptr;
    std::lock_guard lock(in->mutex);
    // With the mode off the input's own abscissa is shared, not copied.
    if (!timeDomainModeEnabled() || !in->abscissa)
        return in->abscissa;
    const int n = in->abscissa->size();
    std::vector<double> points(static_cast<std::size_t>(std::max(n, 0)));
    // A single point sits at start, as n - 1 would divide by zero. A range of -10 to 10 ns over
    // 201 points gives steps of 0.1 ns.
    for (int i = 0; i < n; ++i)
        points[static_cast<std::size_t>(i)] = n == 1 ? start() : start() + i * span() / (n - 1);
    double m = transformMax();
    if (reflectionType() == vna::ReflectionType::OneWay)
        m *= 2;
    return std::make_shared<Abscissa>(
        std::move(points), utils::Range<double>{-m, m}, vna::DistributionType::Linear,
        unit() == vna::ValueDimension::Time ? units::UnitType::Second : units::UnitType::Meter);
}

void TraceDataTimeDomainTransformationStage::updateAbscissa()
{
    if (m_updating || !output)
        return;
    // Built before the output is locked, so this method does not hold the input's and the output's
    // mutex together.
    const auto abscissa = makeAbscissa();
    {
        std::lock_guard lock(output->mutex);
        output->abscissa = abscissa;
    }
    // Calls the base class directly: this class's own handleEvent() would take the event for a
    // change of the input and build the abscissa again.
    pipe::Element::handleEvent(std::make_shared<AbscissaChangedEvent>(abscissa));
}

void TraceDataTimeDomainTransformationStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    // Only abscissa events are replaced. The event sent on at the end carries this stage's
    // abscissa in place of the input's.
    if (!dynamic_cast<const AbscissaChangedEvent*>(event.get())) {
        pipe::Element::handleEvent(event);
        return;
    }
    const auto in = input.lock();
    if (!in || !output) {
        pipe::Element::handleEvent(event);
        return;
    }
    {
        std::lock_guard inLock(in->mutex);
        updateAvailability(in->abscissa.get());
        m_inputWidth = in->abscissa ? in->abscissa->width() : 0.0;
    }
    // The range first, so that the output abscissa is built over the range the stage shows.
    m_updating = true;
    reclampRange();
    m_updating = false;
    const auto abscissa = makeAbscissa();
    {
        // scoped_lock takes both mutexes without risk of deadlock between them, so abscissa and
        // size change together for anyone who locks the output.
        std::scoped_lock lock(in->mutex, output->mutex);
        output->abscissa = abscissa;
        output->takeSizeOf(*in);
    }
    pipe::Element::handleEvent(std::make_shared<AbscissaChangedEvent>(abscissa));
}

void TraceDataTimeDomainTransformationStage::chainImpl(utils::Segment& segment)
{
    const auto in = input.lock();
    if (!in || !output)
        return;
    if (!isStageAvailable() || !timeDomainModeEnabled()) {
        copyInputSegment(segment);
        return;
    }
    // Each output point sums over all frequencies, so a part of a sweep cannot be transformed by
    // itself.
    const std::optional<int> points = timerange::wholeSweepPoints(*in, *output, segment);
    if (!points)
        return;
    m_processor.setSettings(settings());
    m_processor.run();
    // Even a change of a few input points alters the whole output, so the segment passed on covers
    // all points.
    segment = utils::Segment(0, *points);
}

TimeDomainSettings TraceDataTimeDomainTransformationStage::settings() const
{
    TimeDomainSettings s;
    s.unit = unit();
    s.reflectionType = reflectionType();
    s.start = start();
    s.stop = stop();
    s.type = type();
    s.kaiserBeta = kaiserBeta();
    s.cableCorrectionEnabled = cableCorrectionEnabled();
    s.cableVelocityFactor = cableVelocityFactor();
    s.cableLoss = cableLoss();
    s.cableFrequency = cableFrequency();
    s.DCEnabled = DCEnabled();
    s.DCManualValue = DCManualValue();
    return s;
}

// ---- setters ----

void TraceDataTimeDomainTransformationStage::setTimeDomainModeEnabled(bool enabled)
{
    // Switching on is refused while the input cannot be transformed; switching off is accepted at
    // any time.
    if (enabled && !isStageAvailable())
        return;
    if (storeSetting(m_enabled, enabled))
        emit timeDomainModeEnabledChanged();
}

void TraceDataTimeDomainTransformationStage::setUnit(vna::ValueDimension newUnit)
{
    if (newUnit != vna::ValueDimension::Time && newUnit != vna::ValueDimension::Distance)
        return;
    const vna::ValueDimension old = unit();
    if (old == newUnit)
        return;
    const double factor = cableVelocityFactor();
    // The range goes through time, so it covers the same stretch in the new unit. A recalled range
    // that still waits is converted as well, since its numbers are in the old unit.
    const double t1 = vna::unitToTime(start(), old, factor);
    const double t2 = vna::unitToTime(stop(), old, factor);
    m_recalledRange.convert(
        [&](double value) { return vna::timeToUnit(vna::unitToTime(value, old, factor), newUnit, factor); });
    // Has to come before the edges are set, because setStart() and setStop() clamp to a limit
    // expressed in unit().
    m_unit = newUnit;
    m_updating = true;
    setStart(vna::timeToUnit(t1, newUnit, factor));
    setStop(vna::timeToUnit(t2, newUnit, factor));
    // Cleared before the signal, whose handler then rebuilds the abscissa once for both edges.
    m_updating = false;
    emit unitChanged();
}

void TraceDataTimeDomainTransformationStage::setReflectionType(vna::ReflectionType type)
{
    if (type != vna::ReflectionType::RoundTrip && type != vna::ReflectionType::OneWay)
        return;
    if (storeSetting(m_reflection, type))
        emit reflectionTypeChanged();
}

void TraceDataTimeDomainTransformationStage::reclampRange()
{
    // The earlier value is put back at the end, because handleEvent() calls this with the flag
    // already set and clears it itself.
    const bool updating = m_updating;
    m_updating = true;
    if (!applyRecalledRange()) {
        // Setting an edge to its own value sends it through setEdge() again with the present
        // limit.
        setStart(start());
        setStop(stop());
    }
    m_updating = updating;
}

// When this returns true, the callers leave the range as it is instead of setting their own.
bool TraceDataTimeDomainTransformationStage::applyRecalledRange()
{
    return m_recalledRange.applyTo([this](double first, double last) {
        setStart(first);
        setStop(last);
    });
}

void TraceDataTimeDomainTransformationStage::setStart(double value)
{
    timerange::setEdge(*this, timerange::Edge::Start, value, m_start, m_stop,
                       [this] { return transformMax(); });
}

void TraceDataTimeDomainTransformationStage::setStop(double value)
{
    timerange::setEdge(*this, timerange::Edge::Stop, value, m_start, m_stop,
                       [this] { return transformMax(); });
}

void TraceDataTimeDomainTransformationStage::setCenter(double c)
{
    if (std::isnan(c))
        return;
    const double m = transformMax();
    c = std::clamp(c, -m, m);
    if (c == center())
        return;
    // The centre wins and the span shrinks to fit. With m = 10 and a range of -10 to 10, a centre
    // of 4 allows min(12, 20, 28) = 12 and gives -2 to 10.
    const double s = std::min(2 * (m - c), std::min(span(), 2 * (c + m)));
    m_start = c - s / 2;
    m_stop = c + s / 2;
    emit centerChanged();
    emit startChanged();
    emit stopChanged();
}

void TraceDataTimeDomainTransformationStage::setSpan(double s)
{
    if (std::isnan(s))
        return;
    const double m = transformMax();
    s = std::clamp(s, 0.0, 2 * m);
    if (s == span())
        return;
    const double h = s / 2;
    // Here the span wins and the centre moves. With m = 10, a centre of 8 and a new span of 6, the
    // centre becomes 7 and the range 4 to 10. As s is at most 2 * m, the lower bound of the clamp
    // does not exceed the upper one.
    const double c = std::clamp(center(), h - m, m - h);
    m_start = c - h;
    m_stop = c + h;
    emit spanChanged();
    emit startChanged();
    emit stopChanged();
}

void TraceDataTimeDomainTransformationStage::setType(trace::TimeDomainWindowType value)
{
    // recall() casts a stored integer to this type, so values outside the enumeration can arrive
    // and are ignored.
    if (static_cast<int>(value) < 0 || static_cast<int>(value) > 2)
        return;
    if (storeSetting(m_type, value))
        emit typeChanged();
}

void TraceDataTimeDomainTransformationStage::setShape(trace::TimeDomainWindowShape value)
{
    if (static_cast<int>(value) < 0 || static_cast<int>(value) > 3)
        return;
    if (storeSetting(m_shape, value))
        emit shapeChanged();
}

void TraceDataTimeDomainTransformationStage::setKaiserBeta(double beta)
{
    if (std::isnan(beta))
        return;
    beta = std::clamp(beta, 0.0, maxBeta);
    if (beta == kaiserBeta())
        return;
    m_beta = beta;
    m_impulseWidth = timedomainutils::betaToTime(beta, m_inputWidth, type());
    // Only the user-defined shape updates the remembered value, so trying another shape does not
    // lose it.
    if (shape() == trace::TimeDomainWindowShape::UserDefined)
        m_userBeta = beta;
    emit kaiserBetaChanged();
    emit impulseWidthChanged();
}

void TraceDataTimeDomainTransformationStage::setImpulseWidth(double width)
{
    if (std::isnan(width) || width == impulseWidth())
        return;
    // The width is turned into a beta, limited, and turned back, so the stored width is one that
    // the window can reach and may differ from the requested one.
    const double beta = std::clamp(timedomainutils::timeToBeta(width, m_inputWidth, type()), 0.0, maxBeta);
    m_beta = beta;
    if (shape() == trace::TimeDomainWindowShape::UserDefined)
        m_userBeta = beta;
    m_impulseWidth = timedomainutils::betaToTime(beta, m_inputWidth, type());
    emit kaiserBetaChanged();
    emit impulseWidthChanged();
}

void TraceDataTimeDomainTransformationStage::setCableCorrectionEnabled(bool enabled)
{
    if (storeSetting(m_cableEnabled, enabled))
        emit cableCorrectionEnabledChanged();
}

void TraceDataTimeDomainTransformationStage::setCableVelocityFactor(double factor)
{
    if (!std::isnan(factor) && factor > 0 && storeSetting(m_velocityFactor, factor))
        emit cableVelocityFactorChanged();
}

void TraceDataTimeDomainTransformationStage::setCableLoss(double loss)
{
    if (!std::isnan(loss) && storeSetting(m_cableLoss, loss))
        emit cableLossChanged();
}

void TraceDataTimeDomainTransformationStage::setCableFrequency(double frequency)
{
    // cableCorrection() divides by this frequency, so zero and negative values are refused.
    if (!std::isnan(frequency) && frequency > 0 && storeSetting(m_cableFrequency, frequency))
        emit cableFrequencyChanged();
}

void TraceDataTimeDomainTransformationStage::setDCEnabled(bool enabled)
{
    if (storeSetting(m_dcEnabled, enabled))
        emit DCEnabledChanged();
}

void TraceDataTimeDomainTransformationStage::setDCManualValue(double value)
{
    if (!std::isnan(value) && storeSetting(m_dcManual, std::clamp(value, -maxManualDC, maxManualDC)))
        emit DCManualValueChanged();
}

// ---- requests ----

#define DUD_TIME_DOMAIN_REQUEST(name, setter, Type)                                                          \
    QFuture<void> TraceDataTimeDomainTransformationStage::name(Type value)                                   \
    {                                                                                                        \
        return runOnStageThread(this, [this, value] { setter(value); });                                     \
    }

// The value is captured by copy, so it stays valid however late the setter runs.
DUD_TIME_DOMAIN_REQUEST(requestSetTimeDomainModeEnabled, setTimeDomainModeEnabled, bool)
DUD_TIME_DOMAIN_REQUEST(requestSetUnit, setUnit, vna::ValueDimension)
DUD_TIME_DOMAIN_REQUEST(requestSetReflectionType, setReflectionType, vna::ReflectionType)
DUD_TIME_DOMAIN_REQUEST(requestSetType, setType, trace::TimeDomainWindowType)
DUD_TIME_DOMAIN_REQUEST(requestSetShape, setShape, trace::TimeDomainWindowShape)
DUD_TIME_DOMAIN_REQUEST(requestSetImpulseWidth, setImpulseWidth, double)
DUD_TIME_DOMAIN_REQUEST(requestSetKaiserBeta, setKaiserBeta, double)
DUD_TIME_DOMAIN_REQUEST(requestSetCableCorrectionEnabled, setCableCorrectionEnabled, bool)
DUD_TIME_DOMAIN_REQUEST(requestSetCableVelocityFactor, setCableVelocityFactor, double)
DUD_TIME_DOMAIN_REQUEST(requestSetCableLoss, setCableLoss, double)
DUD_TIME_DOMAIN_REQUEST(requestSetCableFrequency, setCableFrequency, double)
DUD_TIME_DOMAIN_REQUEST(requestSetDCEnabled, setDCEnabled, bool)
DUD_TIME_DOMAIN_REQUEST(requestSetDCManualValue, setDCManualValue, double)

#undef DUD_TIME_DOMAIN_REQUEST

// A range set anew replaces a recalled one still waiting for its sweep.
#define DUD_TIME_DOMAIN_RANGE_REQUEST(name, setter)                                                          \
    QFuture<void> TraceDataTimeDomainTransformationStage::name(double value)                                 \
    {                                                                                                        \
        return runOnStageThread(this, [this, value] {                                                        \
            m_recalledRange.release();                                                                       \
            setter(value);                                                                                   \
        });                                                                                                  \
    }

DUD_TIME_DOMAIN_RANGE_REQUEST(requestSetStart, setStart)
DUD_TIME_DOMAIN_RANGE_REQUEST(requestSetStop, setStop)
DUD_TIME_DOMAIN_RANGE_REQUEST(requestSetCenter, setCenter)
DUD_TIME_DOMAIN_RANGE_REQUEST(requestSetSpan, setSpan)

#undef DUD_TIME_DOMAIN_RANGE_REQUEST

QFuture<void> TraceDataTimeDomainTransformationStage::requestReleaseRecalledRange()
{
    // Only drops the waiting range; start and stop keep their present values.
    return runOnStageThread(this, [this] { m_recalledRange.release(); });
}

// ---- settings ----

void TraceDataTimeDomainTransformationStage::copyTraceStageSettings(const TraceStage& other)
{
    const auto* stage = dynamic_cast<const TraceDataTimeDomainTransformationStage*>(&other);
    if (!stage)
        return;
    // Has no effect when the other stage has the mode on and this stage's own input is not usable.
    setTimeDomainModeEnabled(stage->timeDomainModeEnabled());
    // Unit and reflection type come before the range, because the copied edges are numbers in that
    // unit and are clamped to a limit that depends on both.
    setUnit(stage->unit());
    setReflectionType(stage->reflectionType());
    // Otherwise a range recalled earlier could later replace the copied one.
    m_recalledRange.release();
    setStart(stage->start());
    setStop(stage->stop());
    setType(stage->type());
    // Changing the shape sets its own beta, so width and beta follow it; beta comes last and
    // decides the final pair.
    setShape(stage->shape());
    setImpulseWidth(stage->impulseWidth());
    setKaiserBeta(stage->kaiserBeta());
    setCableCorrectionEnabled(stage->cableCorrectionEnabled());
    setCableVelocityFactor(stage->cableVelocityFactor());
    setCableLoss(stage->cableLoss());
    setCableFrequency(stage->cableFrequency());
    setDCEnabled(stage->DCEnabled());
    setDCManualValue(stage->DCManualValue());
}

void TraceDataTimeDomainTransformationStage::save(QSettings& settings) const
{
    settings.setValue(timeDomainEnabledKey, timeDomainModeEnabled());
    settings.setValue(timeDomainUnitKey, static_cast<int>(unit()));
    settings.setValue(timeDomainReflectionKey, static_cast<int>(reflectionType()));
    settings.setValue(startKey, start());
    settings.setValue(stopKey, stop());
    settings.setValue(typeKey, static_cast<int>(type()));
    settings.setValue(shapeKey, static_cast<int>(shape()));
    settings.setValue(widthKey, impulseWidth());
    settings.setValue(betaKey, kaiserBeta());
    // Saved apart from the current beta, since the two differ while one of the fixed shapes is
    // selected.
    settings.setValue(userBetaKey, userDefinedKaiserBeta());
    settings.setValue(cableEnabledKey, cableCorrectionEnabled());
    settings.setValue(velocityKey, cableVelocityFactor());
    settings.setValue(lossKey, cableLoss());
    settings.setValue(frequencyKey, cableFrequency());
    settings.setValue(dcEnabledKey, DCEnabled());
    settings.setValue(dcManualKey, DCManualValue());
}

void TraceDataTimeDomainTransformationStage::recall(QSettings& settings)
{
    // Type and shape come first, because changing them derives a new width or beta that would
    // overwrite values recalled earlier.
    setType(static_cast<trace::TimeDomainWindowType>(settings.value(typeKey, 0).toInt()));
    setShape(static_cast<trace::TimeDomainWindowShape>(settings.value(shapeKey, 2).toInt()));
    setImpulseWidth(settings.value(widthKey, 0.0).toDouble());
    setKaiserBeta(settings.value(betaKey, 6.0).toDouble());
    // Written directly, as setKaiserBeta() stores a user beta only while the user-defined shape is
    // selected.
    m_userBeta = std::clamp(settings.value(userBetaKey, 6.0).toDouble(), 0.0, maxBeta);
    setCableCorrectionEnabled(settings.value(cableEnabledKey, false).toBool());
    setCableVelocityFactor(settings.value(velocityKey, 1.0).toDouble());
    setCableLoss(settings.value(lossKey, 0.0).toDouble());
    setCableFrequency(settings.value(frequencyKey, 1e9).toDouble());
    setDCEnabled(settings.value(dcEnabledKey, true).toBool());
    setDCManualValue(settings.value(dcManualKey, 1.0).toDouble());
    m_updating = true;
    // Set before the range is read, because the saved edges are numbers in the saved unit.
    setUnit(static_cast<vna::ValueDimension>(settings.value(timeDomainUnitKey, 0).toInt()));
    setReflectionType(static_cast<vna::ReflectionType>(settings.value(timeDomainReflectionKey, 1).toInt()));
    // The saved range is held until the recall has ended: the sweep seen now, and those met until
    // the recalled one arrives, may be others.
    const double savedStart = settings.value(startKey, -1e-08).toDouble();
    const double savedStop = settings.value(stopKey, 1e-08).toDouble();
    // hold() is given the smaller edge first, whatever the order in the settings; a NaN or
    // infinite edge drops the recalled range.
    if (std::isfinite(savedStart) && std::isfinite(savedStop))
        m_recalledRange.hold(std::min(savedStart, savedStop), std::max(savedStart, savedStop));
    else
        m_recalledRange.release();
    if (!applyRecalledRange()) {
        setStart(savedStart);
        setStop(savedStop);
    }
    // Must be cleared before the mode is recalled, since updateAbscissa() returns at once while it
    // is set. The mode comes last so that the abscissa is built from the recalled settings.
    m_updating = false;
    setTimeDomainModeEnabled(settings.value(timeDomainEnabledKey, false).toBool());
}

} // namespace dud::core

#include <dud/core/stages/moc_timedomainstage.cpp>
