// The bench of the module runs: the selected two-port analyzer's channel with a module cabled to
// its ports, and how far the channel's corrected data lie from the bench's device under test.
#pragma once

#include "acm_fixture.h"

#include <calibration_fixture.h>

#include <numbers>

namespace acm_test {

// Distance of a corrected value from the truth: the magnitude in dB and the phase in degrees
// (read only where the truth is large enough for them to mean something), and the vector distance.
struct Deviation
{
    double vector = 0.0;
    double db = 0.0;
    double degrees = 0.0;

    void add(std::complex<double> measured, std::complex<double> truth)
    {
        vector = std::max(vector, std::abs(measured - truth));
        if (std::abs(truth) > 0.3) {
            db = std::max(db, std::abs(20.0 * std::log10(std::abs(measured) / std::abs(truth))));
            degrees = std::max(degrees, std::abs(std::arg(measured / truth)) * 180.0 / std::numbers::pi);
        }
    }
};

// The program's channel on the selected hb6382 with a module cabled to its ports, and the
// channel's corrected data against the bench's device under test.
class AcmBench : public calibration_test::SelectedAnalyzerBench
{
protected:
    AcmBench()
    {
        bench().setSpeedFactor(0.0);
        EXPECT_TRUE(
            test::setLinearSweep(*checkedChannel->ratioMeasurement(), gridPoints, gridStart, gridStop));
    }

    ~AcmBench() override
    {
        if (module)
            module->attach(manager, {});
    }

    void open(const QString& model, std::vector<int> mapping)
    {
        module = std::make_unique<ModuleHolder>(manager, model);
        module->attach(manager, std::move(mapping));
    }

    // The channel's corrected data of the pairs against the bench's device under test, after the
    // module is unplugged.
    Deviation deviationFromDut(const std::vector<vna::ScanPorts>& pairs,
                               const std::vector<double>& frequencies)
    {
        module->attach(manager, {});
        bench().connectDutEverywhere();
        TraceController* traces = checkedChannel->traceController();
        traces->removeAllTraces();
        std::vector<TraceConfiguration> configurations;
        for (const auto& pair : pairs)
            configurations.push_back({constants::scatteringTrace(), pair});
        traces->addTraces(configurations);
        Deviation deviation;
        if (!sweepOnce()) {
            deviation.vector = 1e9;
            return deviation;
        }
        const auto model = bench().signalModel(selector.selectedVna()->constraints().portsCount());
        for (const auto& pair : pairs) {
            const auto data =
                checkedChannel->measurement()->data(MeasureParameter(constants::scattering(), pair));
            if (data->size() != static_cast<qsizetype>(frequencies.size())) {
                deviation.vector = 1e9;
                return deviation;
            }
            for (std::size_t i = 0; i < frequencies.size(); ++i) {
                const auto dut = model.connectedNetwork(frequencies[i]);
                deviation.add((*data)[static_cast<qsizetype>(i)], dut(pair.testPort, pair.activePort));
            }
        }
        return deviation;
    }

    static std::vector<vna::ScanPorts> allPairs() { return {{0, 0}, {1, 0}, {0, 1}, {1, 1}}; }

    static constexpr int gridPoints = 201;
    static constexpr double gridStart = 100e3;
    static constexpr double gridStop = 1e9;

    std::unique_ptr<ModuleHolder> module;
};

} // namespace acm_test
