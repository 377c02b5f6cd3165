// Planning and encoding a 10,001-point two-port sweep of the hb6382: the engine's sweep planner (the synthesis
// of the ports' frequency list, shared by both ports of a sweep without frequency offsets, and the power codes
// of every point and port), and the point-setup and point records of both paths as the engine emits them (a
// setup record only where it changed). Prints points per second of each stage and the allocations per point
// of the builders (goal: 0), and the time per point of planning and encoding together (goal: below 1 us on
// one core), first in this fresh process and then as the best of repeated runs. The power module holds a factory calibration (30 level steps 1 dB apart,
// two calibrated DAC steps over plan 1), so every point runs the step search and the DAC solution.
#include <sdk/calibrationplans.h>
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/powermodule.h>
#include <sdk/ravuvirequestbuilder.h>
#include <sdk/stimulus.h>
#include <sdk/sweepplan.h>
#include <sdk/synthesizer6382.h>
#include <sdk/vnaproperties.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "../../tests/support/ravuvi_power_calibration.h"
#include "../support/countingnew.h"

namespace {

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

int main()
{
    using namespace sdk;
    const DeviceSpec* spec = deviceSpecRegistry().findByModelAndRevision(Model("hb6382"), 2);
    if (!spec)
        return 1;
    constexpr int kPoints = 10001;
    constexpr int kPorts = 2;
    const Synthesizer6382 synthesizer(spec);
    PowerModule<2> powerModule(spec);
    powerModule.setConfiguration(
        dud::test::ravuviTwoPortCalibration(powerModule.configuration(), *spec, 9, 1.0, 0.41));
    J6382RequestBuilder<S2RavuviRequest> builder(&powerModule, &synthesizer, spec->delayResolution);

    LinearStimulus::Params params;
    params.points = kPoints;
    params.start = 100e3;
    params.stop = spec->maxFrequency;
    params.power = -10.3;
    params.ifbw = 1000;
    const LinearStimulus stimulus(params);
    VnaProperties properties;
    properties.minPower = -30;
    properties.maxPower = 10;
    const Fom fom(kPorts, spec->minFrequency, spec->maxFrequency);

    // The stages apart (best of five runs): one synthesis of the list, the power codes of every point and port.
    constexpr int kRuns = 5;
    std::vector<double> list(kPoints);
    for (int i = 0; i < kPoints; ++i)
        list[static_cast<std::size_t>(i)] = stimulus.frequency(i);
    double synthesis = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto dividers = synthesizer.synthesize(list, false);
        synthesis = std::min(synthesis, seconds(start));
    }
    double codes = 1e9;
    const std::uint64_t codeAllocationsBefore = benchsupport::allocationCount();
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPoints; ++i)
            for (int p = 0; p < kPorts; ++p)
                powerModule.sourceCodes(p, list[static_cast<std::size_t>(i)], -10.3);
        codes = std::min(codes, seconds(start));
    }
    const std::uint64_t codeAllocations = benchsupport::allocationCount() - codeAllocationsBefore;

    // The planner as the engine calls it: first call in this process, then the best of five.
    auto planStart = std::chrono::steady_clock::now();
    SweepPlan plan = buildSweepPlan(kPorts, stimulus, fom, &synthesizer, &powerModule, properties, {});
    const double firstPlanning = seconds(planStart);
    double planning = firstPlanning;
    SweepPlan again; // rebuilt in place, as the engine keeps its plan
    for (int run = 0; run < kRuns; ++run) {
        planStart = std::chrono::steady_clock::now();
        buildSweepPlan(again, kPorts, stimulus, fom, &synthesizer, &powerModule, properties, {});
        planning = std::min(planning, seconds(planStart));
    }
    if (plan.pointCount() != kPoints || !plan.portDividers[0])
        return 1;

    // Both paths (s, s, s), the emission rule of the engine, the bytes copied into a buffer made beforehand.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kPoints) * kPorts * 64 + 32);
    std::size_t used = 0;
    std::size_t setups = 0;
    builder.configurationRequest({0, 0, 0, 0, &plan}, std::nullopt); // tables made once on first use
    const std::uint64_t allocationsBefore = benchsupport::allocationCount();
    double firstEncode = 0;
    double encode = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        std::array<std::uint8_t, 32> lastSetup{};
        std::optional<PointDescriptor> previous;
        used = 0;
        setups = 0;
        const auto encodeStart = std::chrono::steady_clock::now();
        for (int s = 0; s < kPorts; ++s) {
            for (int i = 0; i < kPoints; ++i) {
                const PointDescriptor point{i, s, s, s, &plan};
                const RequestSpan setup = builder.configurationRequest(point, previous);
                if (!std::equal(setup.begin(), setup.end(), lastSetup.begin())) {
                    std::copy(setup.begin(), setup.end(), lastSetup.begin());
                    std::copy(setup.begin(), setup.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
                    used += setup.size();
                    ++setups;
                }
                const RequestSpan record = builder.pointRequest(point);
                std::copy(record.begin(), record.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
                used += record.size();
                previous = point;
            }
        }
        const double took = seconds(encodeStart);
        if (run == 0)
            firstEncode = took;
        encode = std::min(encode, took);
    }
    const std::uint64_t allocations = benchsupport::allocationCount() - allocationsBefore;

    const double points = double(kPoints);
    const double encoded = points * kPorts;
    std::printf("synthesis (one list):         %12.0f points/s\n", points / synthesis);
    std::printf("power codes (2 ports):        %12.0f points/s\n", encoded / codes);
    std::printf("sweep planner (2 ports):      %12.0f sweep points/s (first call %.0f)\n", points / planning,
                points / firstPlanning);
    std::printf("setup and point records:      %12.0f points/s (%zu setup records, %zu bytes)\n", encoded / encode,
                setups, used);
    std::printf("builder allocations per point: %.3f (goal 0)\n", double(allocations) / (encoded * kRuns));
    std::printf("power-code allocations per point: %.3f\n", double(codeAllocations) / (encoded * kRuns));
    std::printf("planning and encoding:        %12.3f us per sweep point, both paths (goal below 1 us)\n",
                (planning + encode) / points * 1e6);
    std::printf("planning and encoding, first: %12.3f us per sweep point, both paths\n",
                (firstPlanning + firstEncode) / points * 1e6);
    return allocations == 0 ? 0 : 1;
}
