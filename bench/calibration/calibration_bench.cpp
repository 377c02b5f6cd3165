// Solving and applying a full two-port calibration over 10,001 points, with closed-form
// standard definitions and with data-based ones (measured standards from files, on a grid of
// their own, as kits of real users have).
//   calibration_bench [benchmark options]     runs the benchmarks
//   calibration_bench --dump <file.json>      writes the measured data for the peer script
//   DUD_BENCH_COLD_HEAP=1 calibration_bench   runs with glibc's default heap trimming

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <malloc.h>

#include <nlohmann/json.hpp>

#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/corrections/fulltwoportcorrection.h>
#include <netcalc/standards/databased.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using calibration::ClassType;

constexpr int pointCount = 10001;

// The measured standards and DUT of one full two-port calibration.
struct Data
{
    // The sweep from 10 MHz to 9 GHz lies inside the range of the data-based grid (1 MHz to 10
    // GHz), so the measured standards are interpolated and never extrapolated.
    SyntheticAnalyzer analyzer{linearFrequencies(10e6, 9e9, pointCount)};
    Kit kit;
    // The second index follows the order of the standards arrays in the constructor and in fill();
    // changing one without the others would pair a reading with the wrong definition.
    ComplexList reflects[2][3]; // port, (short, open, load)
    ThruGrids thru;
    ListProvider dut{2, pointCount};

    // Runs the simulated measurement of each standard on both ports, then of the thru and the DUT,
    // all with 50 ohm definitions. Nothing changes the data afterwards, so all benchmarks and the
    // dump work on the same readings.
    Data()
    {
        const vna::cstd::IOnePortDefinition* standards[3] = {&kit.shortStandard, &kit.openStandard,
                                                             &kit.loadStandard};
        for (int p = 0; p < 2; ++p)
            for (int s = 0; s < 3; ++s) {
                reflects[p][s].resize(pointCount);
                for (int i = 0; i < pointCount; ++i)
                    reflects[p][s][i] = analyzer.measureReflection(
                        p, i, standards[s]->reflection(analyzer.frequency(i), 50.0));
            }
        // The callback gives the ideal thru at point i, converted from scattering parameters to
        // the matrix form that the analyzer model takes.
        thru = measureThru(analyzer, 0, 1, [&](int i) {
            return fromScattering(kit.thruStandard.scattering(analyzer.frequency(i), 50.0));
        });
        const int ports[2] = {0, 1};
        for (int i = 0; i < pointCount; ++i) {
            Matrix t, r;
            analyzer.measure(ports, test::dut(2, analyzer.frequency(i)), i, t, r);
            // Row a is the receiving port and column b the driving one: dut(1, 0), written out as
            // s21, is t(1, 0) / r(0, 0). Only the diagonal of r enters, so each reading is
            // relative to its own source's reference.
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b)
                    dut.list(a, b)[i] = t(a, b) / r(b, b);
        }
    }

    // The kit's standards as data files give them: 4,001 points over 0 to 10 GHz, values
    // between them interpolated.
    struct DataKit
    {
        // The kit owns its definitions, and fill() hands the pool plain pointers to them, so a
        // DataKit has to stay alive as long as a pool filled from it is in use.
        std::unique_ptr<vna::cstd::OnePortDatabased> reflects[3];
        std::unique_ptr<vna::cstd::TwoPortDatabased> thru;
    };

    DataKit dataKit() const
    {
        constexpr int gridPoints = 4001;
        std::vector<double> grid(gridPoints);
        // The step is 10 GHz / 4000 = 2.5 MHz. The product is formed in double, since 10e9 comes
        // first, so large k cannot overflow an int.
        for (int k = 0; k < gridPoints; ++k)
            grid[std::size_t(k)] = 10e9 * k / (gridPoints - 1);
        // Moving the first point to 1 MHz keeps the grid ascending, as the next point is at 2.5
        // MHz, and still leaves it below the sweep's start.
        grid[0] = 1e6; // the offsets' loss terms are not defined at 0 Hz
        const vna::cstd::IOnePortDefinition* standards[3] = {&kit.shortStandard, &kit.openStandard,
                                                             &kit.loadStandard};
        DataKit result;
        for (int s = 0; s < 3; ++s) {
            std::vector<Complex> values;
            for (const double f : grid)
                values.push_back(standards[s]->reflection(f, 50.0));
            result.reflects[s] = std::make_unique<vna::cstd::OnePortDatabased>(grid, values);
        }
        // The four lists go in the order s11, s21, s12, s22, one value per grid point.
        std::vector<std::vector<Complex>> thruValues(4);
        for (const double f : grid) {
            const auto t = kit.thruStandard.scattering(f, 50.0);
            thruValues[0].push_back(t.s11);
            thruValues[1].push_back(t.s21);
            thruValues[2].push_back(t.s12);
            thruValues[3].push_back(t.s22);
        }
        result.thru = std::make_unique<vna::cstd::TwoPortDatabased>(grid, thruValues);
        return result;
    }

    // Fills a pool with the measured readings. Without fromData the closed-form standards define
    // them, otherwise the data-based ones do; the readings are the same in both cases, so the two
    // solve benchmarks differ only in the definitions.
    void fill(calibration::CalibrationDataPool& pool, const DataKit* fromData = nullptr) const
    {
        pool.setFrequencies(std::make_shared<Frequencies>(analyzer.frequencies()));
        // The same 50 ohm with which the ideal reflections and the thru were computed.
        pool.setImpedanceProvider(std::make_unique<FixedImpedance>(50.0));
        const ClassType types[3] = {ClassType::Short, ClassType::Open, ClassType::Load};
        const vna::cstd::IOnePortDefinition* standards[3] = {&kit.shortStandard, &kit.openStandard,
                                                             &kit.loadStandard};
        // Both ports use the same three definitions but their own readings. Each list is copied,
        // because the shared data must remain intact for the next pool.
        for (int p = 0; p < 2; ++p)
            for (int s = 0; s < 3; ++s)
                pool.setOnePortStandard(p, types[s], fromData ? fromData->reflects[s].get() : standards[s],
                                        utils::Segment(0, pointCount), ComplexList(reflects[p][s]));
        // A local copy to move from, as this method is const and the readings are used again.
        calibration::ReadingGrid s = thru.s;
        // The cast gives both branches of the conditional a common pointer type; the two
        // definitions are of different classes.
        const vna::cstd::ITwoPortDefinition* thruDefinition =
            fromData ? static_cast<const vna::cstd::ITwoPortDefinition*>(fromData->thru.get())
                     : &kit.thruStandard;
        pool.setTwoPortStandard(0, 1, thruDefinition, utils::Segment(0, pointCount), std::move(s));
    }
};

// Built on the first call and kept until exit. The library may call a benchmark function several
// times to find its iteration count, and this way the simulation is paid for once, outside the
// timed loops.
const Data& data()
{
    static const Data instance;
    return instance;
}

// The pool is filled before the loop, so an iteration times the solution and the release of its
// terms, which go out of scope at the end of each pass.
void SolveFullTwoPort(benchmark::State& state)
{
    calibration::CalibrationDataPool pool;
    data().fill(pool);
    for (auto _ : state) {
        auto terms = calibration::calculateFullTwoPort(0, 1, pool);
        if (!terms)
            state.SkipWithError("solve failed");
        benchmark::DoNotOptimize(terms);
    }
    // An item is one frequency point, so the reported rate is in points per second: 100 iterations
    // count as 1,000,100 items.
    state.SetItemsProcessed(state.iterations() * pointCount);
}
BENCHMARK(SolveFullTwoPort)->Unit(benchmark::kMillisecond);

void SolveFullTwoPortDataBased(benchmark::State& state)
{
    // Declared before the pool, so it is destroyed after it. Building the interpolated standards
    // is not timed.
    const Data::DataKit kit = data().dataKit();
    calibration::CalibrationDataPool pool;
    data().fill(pool, &kit);
    for (auto _ : state) {
        auto terms = calibration::calculateFullTwoPort(0, 1, pool);
        if (!terms)
            state.SkipWithError("solve failed");
        benchmark::DoNotOptimize(terms);
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}
BENCHMARK(SolveFullTwoPortDataBased)->Unit(benchmark::kMillisecond);

// Solves once and times only the correction. The input is const and the output is a list provider
// of its own, so each iteration corrects the same raw values.
void ApplyFullTwoPort(benchmark::State& state)
{
    calibration::CalibrationDataPool pool;
    data().fill(pool);
    const auto terms = calibration::calculateFullTwoPort(0, 1, pool);
    // An empty result must leave here, before it is dereferenced below.
    if (!terms) {
        state.SkipWithError("solve failed");
        return;
    }
    vna::FullTwoPortCorrection correction;
    // The correction gets a pointer to the value inside the optional, which therefore has to
    // outlive the loop.
    correction.setTerms(&*terms);
    ListProvider output(2, pointCount);
    // The number of points corrected from the start of the sweep. The output has room for all
    // points whatever the argument, so the argument may not exceed pointCount.
    const int count = int(state.range(0));
    for (auto _ : state) {
        correction.apply(0, 1, data().dut, utils::Segment(0, count), &output);
        // Makes the compiler treat the output as read, so that it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// All points, and a segment of 1,000 points whose data stay in the cache.
BENCHMARK(ApplyFullTwoPort)->Arg(pointCount)->Arg(1000)->Unit(benchmark::kMicrosecond);

// JSON has no complex type, so a list becomes two arrays of equal length, paired by index.
nlohmann::json encode(const ComplexList& values)
{
    nlohmann::json re = nlohmann::json::array(), im = nlohmann::json::array();
    for (const Complex& v : values) {
        re.push_back(v.real());
        im.push_back(v.imag());
    }
    return {{"re", re}, {"im", im}};
}

// Measured and ideal values exactly as the solver sees them.
void dump(const char* path)
{
    const Data& d = data();
    nlohmann::json out;
    out["frequencies"] = d.analyzer.frequencies();
    const char* names[3] = {"short", "open", "load"};
    const vna::cstd::IOnePortDefinition* standards[3] = {&d.kit.shortStandard, &d.kit.openStandard,
                                                         &d.kit.loadStandard};
    for (int s = 0; s < 3; ++s) {
        ComplexList ideal(pointCount);
        for (int i = 0; i < pointCount; ++i)
            ideal[i] = standards[s]->reflection(d.analyzer.frequency(i), 50.0);
        out[std::string(names[s]) + "_ideal"] = encode(ideal);
        // Ports are counted from 1 in the keys: the short gives "short_ideal", "short1" and
        // "short2".
        for (int p = 0; p < 2; ++p)
            out[std::string(names[s]) + std::to_string(p + 1)] = encode(d.reflects[p][s]);
    }
    ComplexList thruIdeal[4];
    for (auto& list : thruIdeal)
        list.resize(pointCount);
    for (int i = 0; i < pointCount; ++i) {
        const auto s = d.kit.thruStandard.scattering(d.analyzer.frequency(i), 50.0);
        thruIdeal[0][i] = s.s11;
        thruIdeal[1][i] = s.s21;
        thruIdeal[2][i] = s.s12;
        thruIdeal[3][i] = s.s22;
    }
    out["thru_ideal"] = {{"s11", encode(thruIdeal[0])},
                         {"s21", encode(thruIdeal[1])},
                         {"s12", encode(thruIdeal[2])},
                         {"s22", encode(thruIdeal[3])}};
    out["thru"] = {{"s11", encode(d.thru.s(0, 0))},
                   {"s21", encode(d.thru.s(1, 0))},
                   {"s12", encode(d.thru.s(0, 1))},
                   {"s22", encode(d.thru.s(1, 1))}};
    // The lists are only read here. The object behind this reference is const, so writing through
    // it would be undefined behaviour.
    auto& dut = const_cast<ListProvider&>(d.dut);
    out["dut"] = {{"s11", encode(dut.list(0, 0))},
                  {"s21", encode(dut.list(1, 0))},
                  {"s12", encode(dut.list(0, 1))},
                  {"s22", encode(dut.list(1, 1))}};
    std::ofstream(path) << out.dump();
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before the library sees the arguments. With the file name left out, argc is 2, and
    // the option ends up among the unrecognized arguments below, which returns 1.
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) {
        dump(argv[2]);
        return 0;
    }
    // A running application's heap keeps freed memory mapped; glibc's defaults would hand the
    // 1.9 MB of term lists back to the kernel after every solve and fault it in again, which on
    // a virtual machine costs more than the solve. DUD_BENCH_COLD_HEAP=1 keeps the defaults.
    if (!std::getenv("DUD_BENCH_COLD_HEAP")) {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
