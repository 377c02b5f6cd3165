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
#include <numbers>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::testing;
using W = trace::TimeDomainWindowType;
constexpr double pi = std::numbers::pi;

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

} // namespace
