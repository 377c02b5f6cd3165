// Stages that are switched off hand their input on unchanged: whole sweeps and parts of sweeps,
// and a later stage that works in place on the passed values never changes the values before it.
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/stages/traceholdstage.h>

#include <gtest/gtest.h>

#include "stage_support.h"

#include <functional>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::testing;

struct SwitchedOffCase
{
    const char* name;
    std::function<std::shared_ptr<ImmutableInputStage>()> make;
};

std::shared_ptr<ImmutableInputStage> formatIn(trace::DataFormat format)
{
    auto stage = std::make_shared<TraceDataFormatStage>(std::make_unique<RelativeMeasurementFormat>());
    stage->requestSetFormat(format);
    return stage;
}

const SwitchedOffCase switchedOffCases[] = {
    {"gating off", [] { return std::make_shared<TraceDataGatingStage>(); }},
    {"time domain off", [] { return std::make_shared<TraceDataTimeDomainTransformationStage>(); }},
    {"smoothing off", [] { return std::make_shared<TraceDataSmoothingStage>(); }},
    {"format undefined", [] { return formatIn(trace::DataFormat::Undefined); }},
    {"format Smith", [] { return formatIn(trace::DataFormat::SmithLog); }},
    {"format polar", [] { return formatIn(trace::DataFormat::PolarReIm); }},
};

QList<Complex> rampOf(int n, double scale)
{
    QList<Complex> values;
    for (int i = 0; i < n; ++i)
        values.append(Complex(scale * (i + 1), -scale * i));
    return values;
}

QList<Complex> dataOf(const std::weak_ptr<TraceStageData>& buffer)
{
    const auto data = buffer.lock();
    std::lock_guard lock(data->mutex);
    return data->data;
}

TEST(SwitchedOffStage, HandsTheSameValuesOn)
{
    constexpr int n = 8;
    for (const SwitchedOffCase& c : switchedOffCases) {
        SCOPED_TRACE(c.name);
        ListSource source(rampOf(n, 1.0), abscissaOf(n));
        const auto stage = c.make();
        auto offset = std::make_shared<TraceDataPhaseOffsetStage>();
        auto hold = std::make_shared<TraceHoldStage>();
        StageChain chain(source, {stage, offset, hold});

        // A whole sweep passes unchanged.
        chain.runAll();
        EXPECT_EQ(dataOf(stage->stageData()), source.values);
        EXPECT_EQ(chain.output(), source.values);

        // A part of the next sweep replaces only its own points.
        const QList<Complex> first = source.values;
        source.values = rampOf(n, 10.0);
        chain.run(utils::Segment(2, 3));
        QList<Complex> expected = first;
        for (int i = 2; i < 5; ++i)
            expected[i] = source.values[i];
        EXPECT_EQ(dataOf(stage->stageData()), expected);
        EXPECT_EQ(chain.output(), expected);

        // The same part again, the rest of the sweep, and a whole sweep after it.
        chain.run(utils::Segment(2, 3));
        EXPECT_EQ(dataOf(stage->stageData()), expected);
        chain.run(utils::Segment(0, 2));
        chain.run(utils::Segment(5, 3));
        EXPECT_EQ(chain.output(), source.values);
        source.values = rampOf(n, 3.0);
        chain.runAll();
        EXPECT_EQ(chain.output(), source.values);
        EXPECT_EQ(dataOf(chain.collector->stageData()), source.values);

        // A later stage that turns the passed values in place leaves the values before it alone.
        offset->requestSetPhaseOffset(180);
        chain.runAll();
        EXPECT_EQ(dataOf(chain.collector->stageData()), source.values) << "the collector's values";
        const QList<Complex> turned = chain.output();
        ASSERT_EQ(turned.size(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(turned[i].real(), -source.values[i].real(), 1e-9);
            EXPECT_NEAR(turned[i].imag(), -source.values[i].imag(), 1e-9);
        }
        // A part of a sweep after that still turns only that part, from the new input.
        source.values = rampOf(n, 5.0);
        chain.run(utils::Segment(0, 1));
        const QList<Complex> partly = chain.output();
        EXPECT_NEAR(partly[0].real(), -source.values[0].real(), 1e-9);
        EXPECT_NEAR(partly[1].real(), turned[1].real(), 1e-9) << "the points outside the part keep their values";
        EXPECT_EQ(dataOf(chain.collector->stageData())[0], source.values[0]);
        EXPECT_EQ(dataOf(chain.collector->stageData())[1], rampOf(n, 3.0)[1]);

        // Trace hold, in place on the same values, holds the maximum without touching its input.
        offset->requestSetPhaseOffset(0);
        hold->requestSetMode(trace::TraceHoldMode::Max);
        source.values = rampOf(n, 2.0);
        chain.runAll();
        source.values = rampOf(n, 1.0);
        chain.runAll();
        EXPECT_EQ(dataOf(chain.collector->stageData()), rampOf(n, 1.0)) << "the input of the held trace";
        QList<Complex> held;
        for (const Complex& z : rampOf(n, 2.0))
            held.append(Complex(z.real(), 0.0));
        EXPECT_EQ(chain.output(), held);
    }
}

} // namespace
