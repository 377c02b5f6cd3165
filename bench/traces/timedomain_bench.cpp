// Time domain plus gating on a 10,001-point trace: one completed sweep through the gating stage
// and the time-domain transform stage, as a fraction of a 33 ms display frame.
#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stages/tracesourcestages.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/pipe/pipeline.h>
#include <netcalc/math/chirpz.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdio>
#include <numbers>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
// The sweep length, used both for the synthetic source and for the single segment passed down the
// chain, so each timed pass covers the whole trace.
constexpr int points = 10001;
constexpr double frameSeconds = 0.033;

// Synthetic sweep of two ideal echoes: amplitude 0.5 delayed by 20 ns and amplitude 0.3 delayed by
// 60 ns. The gate set up below ends at 40 ns, between the two, so gating has one echo to keep and
// one to suppress.
class Reflections : public IDataSource<>
{
public:
    Reflections()
    {
        std::vector<double> frequencies;
        // Counting from i + 1 makes every frequency a whole multiple of the 1 MHz step, from 1 MHz
        // to 10.001 GHz with no zero-frequency point. Low-pass time-domain transforms
        // conventionally expect such a harmonic grid.
        for (int i = 0; i < points; ++i) {
            const double f = 1e6 * (i + 1);
            frequencies.push_back(f);
            values.append(0.5 * std::polar(1.0, -2 * std::numbers::pi * f * 20e-9) +
                          0.3 * std::polar(1.0, -2 * std::numbers::pi * f * 60e-9));
        }
        axis = std::make_shared<Abscissa>(frequencies, utils::Range<double>{1e6, 1e6 * points},
                                          vna::DistributionType::Linear, units::UnitType::Hertz);
    }
    units::UnitType unitType() const override { return units::UnitType::Plain; }
    std::shared_ptr<vna::IAbscissa> abscissa() const override { return axis; }
    DataGuard data() const override { return DataGuard(values, mutex); }
    void lockData() const override { mutex.lock(); }
    void unlockData() const override { mutex.unlock(); }

    QList<Complex> values;
    std::shared_ptr<vna::IAbscissa> axis;
    // Mutable because the const interface methods lock it, and recursive so that a thread already
    // holding it through lockData() can lock it again.
    mutable std::recursive_mutex mutex;
};

void BM_TimeDomainAndGating(benchmark::State& state)
{
    const auto type = static_cast<trace::TimeDomainWindowType>(state.range(0));
    // Declared before the pipeline and the stages, so it is destroyed after them; the collector is
    // given only its address.
    const Reflections source;
    pipe::Pipeline pipeline;
    auto collector = std::make_shared<TraceSourceDataStage>();
    auto gating =
        std::make_shared<TraceDataGatingStage>(vna::ValueDimension::Time, vna::ReflectionType::RoundTrip);
    auto timeDomain = std::make_shared<TraceDataTimeDomainTransformationStage>();
    // The stages are linked twice in the same order: here for control flow, and through
    // setInputData() below for the data each one reads from its predecessor. Both orders must be
    // changed together.
    chainStages(pipeline, {collector, gating, timeDomain});
    collector->requestSetSourceData(&source);
    gating->setInputData(collector->stageData());
    timeDomain->setInputData(gating->stageData());
    pipeline.requestSetState(pipe::State::Running);
    // Announces the source's axis to the pipeline before the gate and transform are configured and
    // before the first sweep is sent.
    pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(source.abscissa()));
    gating->requestSetStart(0);
    gating->requestSetStop(40e-9);
    // Derived from the transform type so that gate and transform agree: band-pass gives false,
    // both low-pass types give true.
    gating->requestSetIsDutLowpass(type != trace::TimeDomainWindowType::Bandpass);
    gating->requestSetGatingModeEnabled(true);
    timeDomain->requestSetReflectionType(vna::ReflectionType::RoundTrip);
    timeDomain->requestSetType(type);
    timeDomain->requestSetStart(0);
    // The 0 to 100 ns span covers both echoes, including the one outside the gate.
    timeDomain->requestSetStop(100e-9);
    timeDomain->requestSetTimeDomainModeEnabled(true);
    // All configuration is done before the loop, so the timing covers only the passage of a
    // complete sweep and the access to its result.
    for (auto _ : state) {
        collector->chain(utils::Segment(0, points));
        benchmark::DoNotOptimize(timeDomain->stageData().lock()->data.constData());
    }
    // The two flags together yield time / (iterations * 0.033 s). A sweep taking 3.3 ms is thus
    // reported as 0.1, a tenth of a display frame.
    state.counters["frame_fraction"] = benchmark::Counter(
        frameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The transform's chirp-Z step on one sweep: built afresh for every sweep (arg 0) or with the
// filter and work buffer kept from the sweep before (arg 1), as the time-domain stage does.
void BM_ChirpZPerSweep(benchmark::State& state)
{
    const bool kept = state.range(0) != 0;
    alglib::complex_1d_array input;
    input.setlength(points);
    for (int i = 0; i < points; ++i)
        input[i] = alglib::complex(std::cos(0.01 * i), std::sin(0.013 * i));
    QList<Complex> output(points);
    const Complex a = std::polar(1.0, 0.2);
    // The angle of w is one 10,001st of a full turn, so as many steps as there are points go round
    // the unit circle once.
    const Complex w = std::polar(1.0, -2 * std::numbers::pi / points);
    // Lives outside the loop so that whatever it keeps survives from one iteration to the next;
    // sizes, a and w stay the same, as they do between sweeps with unchanged settings.
    vna::ChirpZPlan plan;
    for (auto _ : state) {
        if (kept)
            plan.transform(input, output, 1.0, a, w);
        else
            vna::chirpZTransform(input, output, 1.0, a, w);
        benchmark::DoNotOptimize(output.constData());
    }
    state.counters["frame_fraction"] = benchmark::Counter(
        frameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ChirpZPerSweep)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Benchmark arguments are integers, so the enum values are cast here and cast back from
// state.range(0).
BENCHMARK(BM_TimeDomainAndGating)
    ->ArgName("type")
    ->Arg(static_cast<int>(trace::TimeDomainWindowType::Bandpass))
    ->Arg(static_cast<int>(trace::TimeDomainWindowType::LowpassImpulse))
    ->Arg(static_cast<int>(trace::TimeDomainWindowType::LowpassStep))
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return dud::bench::runBenchmarks(
        argc, argv,
        "Gating and time domain, one 10,001-point sweep; frame_fraction = time per sweep / 33 ms; "
        "types: 0 band-pass, 2 low-pass impulse, 1 low-pass step; ChirpZPerSweep: the transform step "
        "built afresh (kept 0) or from the filter kept since the last sweep (kept 1)");
}
