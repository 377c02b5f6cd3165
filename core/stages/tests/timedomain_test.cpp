// The time-domain transform stage: settings and their ranges, availability, and the responses of
// a delay line.
#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stimulus/abscissa.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "stage_support.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::testing;
using W = trace::TimeDomainWindowType;

// A line of `delay` seconds with a reflection coefficient `gain`, on the harmonic grid
// f_n = (n + 1)·df.
QList<Complex> delayLine(const vna::IAbscissa& axis, double delay, double gain = 1.0)
{
    QList<Complex> values;
    for (int i = 0; i < axis.size(); ++i)
        values.append(gain * std::polar(1.0, -2 * pi * axis.at(i) * delay));
    return values;
}

int peakIndex(const QList<Complex>& values)
{
    int best = 0;
    for (int i = 1; i < values.size(); ++i)
        if (std::abs(values[i]) > std::abs(values[best]))
            best = i;
    return best;
}

// The lowpass step as the transform's description computes it, with direct sums in place of the
// chirp-Z transform: the analysis over one period, the sign of the DC value, the quiet stretch and
// the event after it, the baseline of short (N ≤ 25) and long sweeps with the DC value
// re-estimated on a harmonic grid, and the user's time range.
struct StepModel
{
    QList<double> values;
    bool event = false;
};

StepModel modelledStep(const QList<Complex>& data, const vna::IAbscissa& axis, double t1, double t2, double beta,
                       bool dcEnabled, double dcManual)
{
    const int n = int(data.size());
    const double df = axis.width() / (n - 1);
    const double period = 1 / df;
    const double dt0 = period / (n - 1);
    double dc = dcEnabled ? timedomainutils::extrapolatedDC(std::span(data.constData(), data.size()), axis) : dcManual;
    const auto windowed = [&](double b) {
        KaiserWindow window;
        window.update(std::size_t(2 * n + 1), b);
        std::vector<Complex> in(std::size_t(n), 0.0);
        for (int i = 0; i < n; ++i)
            in[std::size_t(i)] = data[i] * window.values[std::size_t(n + 1 + i)] / double(i + 1);
        return in;
    };
    // Σ_n in_n · exp(j·2π·(n + 1)·df·t) at the times t_k.
    const auto transform = [&](const std::vector<Complex>& in, const std::function<double(int)>& time) {
        std::vector<Complex> out(std::size_t(n), 0.0);
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i)
                out[std::size_t(k)] += in[std::size_t(i)] * std::polar(1.0, 2 * pi * (i + 1) * df * time(k));
        return out;
    };
    const auto analysisInput = windowed(6.0);
    const std::vector<Complex> x = transform(analysisInput, [&](int k) { return k * dt0 - period / 2; });
    std::vector<double> s(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        s[std::size_t(k)] = x[std::size_t(k)].imag() / pi;

    const double r = dc * df * dt0;
    double plus = 0, minus = 0, largest = -1;
    int kmax = 0;
    for (int k = 0; k < n; ++k) {
        const double d = s[std::size_t(k)] - s[std::size_t(k == 0 ? n - 2 : k - 1)];
        plus += std::abs(d + r);
        minus += std::abs(d - r);
        if (std::abs(d) > largest) {
            largest = std::abs(d);
            kmax = k;
        }
    }
    if (dcEnabled && plus > minus)
        dc = -dc;

    const int m = std::min(n / 4, int(std::lround(axis.width() * 1e-8)));
    const int l = n / 5;
    const auto sd = [&](int k) {
        const double before = x[std::size_t(k == 0 ? n - 2 : k - 1)].imag();
        const double after = x[std::size_t(k == n - 1 ? 1 : k + 1)].imag();
        return std::abs(before - 2 * x[std::size_t(k)].imag() + after);
    };
    double sum = 0;
    for (int k = n - l; k < n; ++k)
        sum += sd(k);
    double smin = sum;
    int iMin = 0;
    for (int i = 0; i < n; ++i) {
        sum = sum - sd(((i - l) % n + n) % n) + sd(i);
        if (sum < smin) {
            smin = sum;
            iMin = i;
        }
    }
    int iF = -1;
    const double thr = (50.0 / l + 6.0) * smin / l;
    if (thr < 0.003) {
        const double thr2 = std::max(std::min(2 * thr, 0.003), 0.0003);
        for (int j = 0; j < n && iF < 0; ++j)
            if (sd((iMin + j) % n) > thr2)
                iF = (iMin + j) % n;
    }

    StepModel model;
    model.event = iF >= 0;
    const auto u = [&](int k) { return (k * dt0 - period / 2) * dc * df + s[std::size_t(k)]; };
    double offset = 0;
    int e = 0;
    bool wrap = false;
    if (n <= 25) {
        if (iF >= 0) {
            e = iF - m < 0 ? iF - m + n : iF - m;
            wrap = (iF <= kmax) != (e <= kmax);
        } else {
            e = int(std::trunc(kmax - 0.45 * n));
            wrap = e < 0;
            if (e < 0)
                e += n;
        }
        offset = u(e) - (wrap ? dc : 0.0);
    } else {
        if (iF >= 0) {
            e = iF - m < 0 ? iF - m + n : iF - m;
            wrap = e > iF;
        } else {
            e = (l / 2 - n / 2) + kmax;
            wrap = e < 0;
            if (e < 0)
                e += n;
        }
        const int b = e - l < 0 ? e - l + n : e - l;
        if (dcEnabled && std::abs(axis.at(0) - df) / df < 0.1) {
            // The DC value whose ramp DC·df·t cancels the trend of s over the quiet stretch.
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (int j = 0; j < l; ++j) {
                const double t = j * dt0;
                const double y = s[std::size_t(b + j > n - 1 ? b + j - n + 1 : b + j)];
                sx += t;
                sy += y;
                sxx += t * t;
                sxy += t * y;
            }
            const double slope = (sxy - sx * sy / l) / (sxx - sx * sx / l);
            dc = std::clamp(-slope / df, -1.0, 1.0);
        }
        for (int j = 0; j < l; ++j) {
            const bool pastEnd = b + j > n - 1;
            double value = u(pastEnd ? b + j - n : b + j);
            if ((b < e && wrap) || (b >= e && !pastEnd))
                value -= dc;
            offset += value;
        }
        offset /= l;
    }

    const double dt = (t2 - t1) / (n - 1);
    const std::vector<Complex> finalInput = beta == 6.0 ? analysisInput : windowed(beta);
    const std::vector<Complex> y = transform(finalInput, [&](int k) { return t1 + k * dt; });
    for (int k = 0; k < n; ++k)
        model.values << (t1 + k * dt) * dc * df + y[std::size_t(k)].imag() / pi - offset;
    return model;
}

struct TimeDomainChain
{
    explicit TimeDomainChain(int points, double delay, double gain = 1.0)
        : source({}, abscissaOf(points, 10e6, points * 10e6))
    {
        source.values = delayLine(*source.axis, delay, gain);
        chain = std::make_unique<StageChain>(source, std::vector<std::shared_ptr<TraceStage>>{stage});
    }
    std::shared_ptr<vna::IAbscissa> outputAxis() const
    {
        const auto data = stage->stageData().lock();
        std::lock_guard lock(data->mutex);
        return data->abscissa;
    }
    ListSource source;
    std::shared_ptr<TraceDataTimeDomainTransformationStage> stage =
        std::make_shared<TraceDataTimeDomainTransformationStage>();
    std::unique_ptr<StageChain> chain;
};

TEST(TimeDomain, RangeFollowsTheSweep)
{
    const ListSource source(QList<Complex>(201, Complex(1, 0)), abscissaOf(201, 10e6, 2e9));
    auto stage = std::make_shared<TraceDataTimeDomainTransformationStage>();
    StageChain chain(source, {stage});
    const double m = 201 / 1.99e9 / 2;
    EXPECT_NEAR(stage->transformMax(), m, 1e-20);
    EXPECT_NEAR(stage->start(), -m, 1e-20);
    EXPECT_NEAR(stage->stop(), m, 1e-20);
    EXPECT_NEAR(stage->impulseWidth(), timedomainutils::betaToTime(6, 1.99e9, W::Bandpass), 1e-20);

    stage->requestSetStart(1);
    EXPECT_NEAR(stage->start(), m, 1e-20);
    EXPECT_NEAR(stage->stop(), m, 1e-20) << "the stop moves along";
    stage->requestSetStop(-m / 2);
    EXPECT_NEAR(stage->start(), -m / 2, 1e-20) << "the start moves along";
    stage->requestSetStop(0);
    stage->requestSetStart(-10e-9);
    stage->requestSetCenter(m); // the span is kept while it fits
    EXPECT_NEAR(stage->span(), 0.0, 1e-20) << "at the edge no span fits";
    stage->requestSetSpan(20e-9);
    stage->requestSetCenter(0);
    stage->requestSetCenter(m - 20e-9);
    EXPECT_NEAR(stage->span(), 20e-9, 1e-18);
    EXPECT_NEAR(stage->center(), m - 20e-9, 1e-18);

    // Time to distance with velocity factor 0.7: start and stop follow, the abscissa is built once.
    stage->requestSetCableCorrectionEnabled(true);
    stage->requestSetCableVelocityFactor(0.7);
    stage->requestSetTimeDomainModeEnabled(true);
    const double startTime = stage->start();
    QSignalSpy events(stage.get(), &pipe::Element::eventHandled);
    stage->requestSetUnit(vna::ValueDimension::Distance);
    EXPECT_NEAR(stage->start(), startTime * 299792458 * 0.7, 1e-9);
    EXPECT_EQ(events.count(), 1);

    stage->requestSetShape(trace::TimeDomainWindowShape::Maximum);
    EXPECT_EQ(stage->kaiserBeta(), 13);
    EXPECT_NEAR(stage->impulseWidth(), 2.771617485e-09 * 9.997e8 / 1.99e9, 1e-20);
    stage->requestSetShape(trace::TimeDomainWindowShape::UserDefined);
    stage->requestSetKaiserBeta(3.5);
    stage->requestSetShape(trace::TimeDomainWindowShape::Normal);
    stage->requestSetShape(trace::TimeDomainWindowShape::UserDefined);
    EXPECT_EQ(stage->kaiserBeta(), 3.5) << "the user's beta comes back";
    stage->requestSetKaiserBeta(20);
    EXPECT_EQ(stage->kaiserBeta(), 13);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    stage->save(settings);
    const ListSource other(QList<Complex>(201, Complex(1, 0)), abscissaOf(201, 10e6, 2e9));
    auto recalled = std::make_shared<TraceDataTimeDomainTransformationStage>();
    StageChain otherChain(other, {recalled});
    recalled->recall(settings);
    EXPECT_TRUE(recalled->timeDomainModeEnabled());
    EXPECT_EQ(recalled->unit(), vna::ValueDimension::Distance);
    EXPECT_NEAR(recalled->start(), stage->start(), 1e-9);
    EXPECT_EQ(recalled->kaiserBeta(), 13);
    EXPECT_EQ(recalled->userDefinedKaiserBeta(), 13);
}

TEST(TimeDomain, AvailableOnlyForLinearFrequencySweeps)
{
    std::vector<double> logPoints;
    for (int i = 0; i < 11; ++i)
        logPoints.push_back(1e6 * std::pow(10.0, i * 0.3));
    const struct
    {
        std::shared_ptr<vna::IAbscissa> axis;
        bool available;
    } cases[] = {
        {abscissaOf(11), true},
        {std::make_shared<Abscissa>(logPoints, utils::Range<double>{1e6, 1e9},
                                    vna::DistributionType::Logarithmic, units::UnitType::Hertz),
         false},
        {std::make_shared<Abscissa>(std::vector<double>{-10, -5, 0}, utils::Range<double>{-10, 0},
                                    vna::DistributionType::Linear, units::UnitType::DecibelMilliwatt),
         false},
    };
    for (const auto& c : cases) {
        const ListSource source(QList<Complex>(c.axis->size(), Complex(1, 0)), c.axis);
        auto stage = std::make_shared<TraceDataTimeDomainTransformationStage>();
        StageChain chain(source, {stage});
        EXPECT_EQ(stage->isStageAvailable(), c.available);
        stage->requestSetTimeDomainModeEnabled(true);
        EXPECT_EQ(stage->timeDomainModeEnabled(), c.available);
    }

    // A sweep turning logarithmic switches the transform off.
    const ListSource source(QList<Complex>(11, Complex(1, 0)), abscissaOf(11));
    auto stage = std::make_shared<TraceDataTimeDomainTransformationStage>();
    StageChain chain(source, {stage});
    stage->requestSetTimeDomainModeEnabled(true);
    ASSERT_TRUE(stage->timeDomainModeEnabled());
    chain.pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(cases[1].axis));
    EXPECT_FALSE(stage->timeDomainModeEnabled());
    EXPECT_FALSE(stage->isStageAvailable());
}

TEST(TimeDomain, DelayLineImpulseSitsAtItsDelay)
{
    const double delay = 5e-9;
    for (const W type : {W::Bandpass, W::LowpassImpulse}) {
        SCOPED_TRACE(static_cast<int>(type));
        TimeDomainChain td(201, delay);
        td.stage->requestSetReflectionType(vna::ReflectionType::RoundTrip);
        td.stage->requestSetType(type);
        td.stage->requestSetStart(0);
        td.stage->requestSetStop(10e-9);
        td.stage->requestSetTimeDomainModeEnabled(true);
        QSignalSpy ready(td.stage.get(), &TraceStage::dataReady);
        td.chain->run(utils::Segment(0, 100));
        EXPECT_EQ(ready.count(), 0) << "nothing before the sweep's last point";
        td.chain->runAll();
        ASSERT_EQ(ready.count(), 1);
        const auto axis = td.outputAxis();
        ASSERT_EQ(axis->unitType(), units::UnitType::Second);
        const QList<Complex> response = td.chain->output();
        const int peak = peakIndex(response);
        EXPECT_NEAR(axis->at(peak), delay, 0.06e-9);
        if (type == W::LowpassImpulse) {
            EXPECT_EQ(response[peak].imag(), 0.0);
            EXPECT_NEAR(response[peak].real(), 1.0, 0.05) << "a lossless line";
        } else {
            EXPECT_NEAR(std::abs(response[peak]), 1.0, 0.05);
        }
    }
}

TEST(TimeDomain, DelayLineStepRisesAtItsDelay)
{
    const double delay = 5e-9;
    for (const double beta : {6.0, 8.0}) {
        SCOPED_TRACE(beta);
        TimeDomainChain td(201, delay, 0.8);
        td.stage->requestSetReflectionType(vna::ReflectionType::RoundTrip);
        td.stage->requestSetType(W::LowpassStep);
        td.stage->requestSetKaiserBeta(beta);
        td.stage->requestSetStart(0);
        td.stage->requestSetStop(10e-9);
        td.stage->requestSetTimeDomainModeEnabled(true);
        const int computations = td.stage->processor().windowComputations();
        td.chain->runAll();
        EXPECT_EQ(td.stage->processor().windowComputations() - computations, beta == 6.0 ? 1 : 2);
        const QList<Complex> step = td.chain->output();
        const auto axis = td.outputAxis();
        for (int i = 0; i < step.size(); ++i) {
            if (axis->at(i) < delay - 1.5e-9) {
                EXPECT_NEAR(step[i].real(), 0.0, 0.05) << axis->at(i);
            } else if (axis->at(i) > delay + 1.5e-9) {
                EXPECT_NEAR(step[i].real(), 0.8, 0.05) << axis->at(i);
            }
        }
    }
}

TEST(TimeDomain, OneWayDistanceShowsHalfThePath)
{
    // A reflection 1 m away: 2 m of round trip at the speed of light.
    const double delay = 2.0 / 299792458.0;
    TimeDomainChain td(401, delay);
    td.stage->requestSetUnit(vna::ValueDimension::Distance);
    td.stage->requestSetStart(0);
    td.stage->requestSetStop(2);
    td.stage->requestSetTimeDomainModeEnabled(true);
    td.chain->runAll();
    const auto axis = td.outputAxis();
    EXPECT_EQ(axis->unitType(), units::UnitType::Meter);
    EXPECT_NEAR(axis->at(peakIndex(td.chain->output())), 1.0, 0.01);
}

// The step's baseline on short and long sweeps, with and without an event after the quiet
// stretch (a clean line, and one with a ripple all over the period), DC extrapolated or given:
// the stage's step is the documented one.
TEST(TimeDomain, StepBaselineFollowsTheQuietStretchAndTheEvent)
{
    struct Case
    {
        const char* what;
        int points;
        double ripple;
        bool dcEnabled;
        double beta;
        bool event;
    };
    const Case cases[] = {
        {"short, event", 21, 0.0, true, 6.0, true},
        {"short, no event", 21, 0.2, true, 6.0, false},
        {"short, manual DC, beta 8", 25, 0.0, false, 8.0, true},
        {"long, event, DC re-estimated", 201, 0.0, true, 6.0, true},
        {"long, no event, DC re-estimated", 201, 0.2, true, 8.0, false},
        {"long, manual DC", 101, 0.0, false, 6.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double delay = 25e-9; // a quarter of the period (1 / 10 MHz)
        TimeDomainChain td(c.points, delay, 0.8);
        for (int i = 0; i < c.points; ++i) // a ripple over the frequencies: echoes all over the period
            td.source.values[i] += c.ripple * std::polar(1.0, 0.7 * i * i);
        td.stage->requestSetReflectionType(vna::ReflectionType::RoundTrip);
        td.stage->requestSetType(W::LowpassStep);
        td.stage->requestSetDCEnabled(c.dcEnabled);
        td.stage->requestSetKaiserBeta(c.beta);
        const double t1 = -delay / 3;
        const double t2 = 1.5 * delay;
        td.stage->requestSetStart(t1);
        td.stage->requestSetStop(t2);
        td.stage->requestSetTimeDomainModeEnabled(true);
        ASSERT_NEAR(td.stage->start(), t1, 1e-20);
        ASSERT_NEAR(td.stage->stop(), t2, 1e-20);
        td.chain->runAll();
        const StepModel model = modelledStep(td.source.values, *td.source.axis, t1, t2, c.beta, c.dcEnabled,
                                             td.stage->DCManualValue());
        EXPECT_EQ(model.event, c.event) << "the case takes its branch";
        const QList<Complex> step = td.chain->output();
        ASSERT_EQ(step.size(), model.values.size());
        for (int k = 0; k < step.size(); ++k) {
            EXPECT_NEAR(step[k].real(), model.values[k], 1e-9) << k;
            EXPECT_EQ(step[k].imag(), 0.0);
        }
    }
}

} // namespace
