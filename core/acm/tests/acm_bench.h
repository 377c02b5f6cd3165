// The program's channel on the selected simulated analyzer, swept on the grid of the modules'
// factory characterization, how far its corrected data lie from the bench's device under test, and
// the quick calibration with a module over the application's module list.
#pragma once

#include "acm_fixture.h"

#include <dud/core/acm/basicacmcalibration.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/traceviews/tracecontroller.h>

#include <calibration_fixture.h>

#include <cmath>
#include <complex>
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

    // Cables a module of the model to the analyzer's ports by the mapping.
    void open(const QString& model, std::vector<int> mapping)
    {
        module = std::make_unique<ModuleHolder>(manager, model);
        module->attach(manager, std::move(mapping));
    }

    // Selects the four-port analyzer instead; its channel becomes the checked one.
    void selectFourPortAnalyzer()
    {
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == "hb3725")
                selector.requestSelectVna(info);
        }
        EXPECT_TRUE(waitFinished(selector.selectionFuture(), 20000));
        EXPECT_TRUE(waitFor([&] {
            return selector.selectedVna() && selector.selectedVna()->modelName() == "hb3725" &&
                   selector.selectedVna()->connectionState() == devices::VnaBase::Connected;
        }));
        checkedChannel = controller.activeChannel();
        EXPECT_TRUE(waitFinished(controller.applyTriggerModeToAllChannels(Triggerable::Mode::Hold)));
        EXPECT_TRUE(
            test::setLinearSweep(*checkedChannel->ratioMeasurement(), gridPoints, gridStart, gridStop));
    }

    // The channel's corrected data of the pairs against the bench's device under test (no module
    // may be cabled any more).
    Deviation correctedDeviation(const std::vector<vna::ScanPorts>& pairs,
                                 const std::vector<double>& frequencies)
    {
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

    // The same after the module opened here is unplugged.
    Deviation deviationFromDut(const std::vector<vna::ScanPorts>& pairs,
                               const std::vector<double>& frequencies)
    {
        module->attach(manager, {});
        return correctedDeviation(pairs, frequencies);
    }

    static std::vector<vna::ScanPorts> allPairs() { return {{0, 0}, {1, 0}, {0, 1}, {1, 1}}; }

    static constexpr int gridPoints = 201;
    static constexpr double gridStart = 100e3;
    static constexpr double gridStop = 1e9;

    std::unique_ptr<ModuleHolder> module;
};

using Config = BasicAcmCalibrationConfig;
using Single = BasicAcmSingleStepCalibrationProcess;

// The application's module list over the bench's modules, both connected, and the quick
// calibration with a module over it and the selected analyzer.
class QuickCalibrationBench : public AcmBench
{
protected:
    QuickCalibrationBench()
    {
        externals.setConnectDevicesOnAdded(false);
        externals.initialize();
        for (int row = 0; row < acms.size(); ++row)
            acms[row]->connectToDevice();
        EXPECT_TRUE(waitFor([&] { return list().rowCount() == 2 && twoPort() && fourPort(); }));
        calibration.setVnaDeviceView(selector.selectedVna());
    }

    ~QuickCalibrationBench() override
    {
        for (int row = 0; row < acms.size(); ++row)
            attach(acms[row], {});
    }

    Config& settings() { return *calibration.configuration(); }
    AcmDeviceList& list() { return *settings().acmDevicesModel(); }
    AcmDeviceView* connectedModule(const QString& model) const
    {
        for (int row = 0; row < acms.size(); ++row) {
            if (acms[row]->modelName() == model && acms[row]->portCount() > 0 &&
                acms[row]->connectionState() == IAcmDevice::ConnectionState::Connected)
                return acms[row];
        }
        return nullptr;
    }
    AcmDeviceView* twoPort() const { return connectedModule("acm4815"); }
    AcmDeviceView* fourPort() const { return connectedModule("acm7362"); }

    // Cables module port i to analyzer port mapping[i]; an empty mapping unplugs the cables.
    void attach(AcmDeviceView* view, std::vector<int> mapping)
    {
        auto& accessories = manager.simBench().accessories();
        const auto sim = accessories.module(view->modelName().toStdString(), view->serialNumber());
        ASSERT_NE(sim, nullptr);
        if (mapping.empty())
            accessories.detachModule(sim->model(), sim->serial());
        else
            ASSERT_TRUE(accessories.attachModule(sim->model(), sim->serial(), std::move(mapping)));
    }

    // Unplugs the module's cables and takes it off the bench; its view goes with it.
    bool removeModule(AcmDeviceView* view)
    {
        const devices::IDeviceInfo* info = nullptr;
        for (const devices::IDeviceInfo* candidate : *manager.foundAcmDevices()) {
            if (candidate->modelName() == view->modelName() &&
                candidate->serialNumber().toInt() == view->serialNumber())
                info = candidate;
        }
        if (!info)
            return false;
        attach(view, {});
        return manager.removeDemoInfo(info);
    }

    std::vector<Config::PortRelation> applied() const
    {
        return calibration.configuration()->applied().portRelations;
    }

    // Presses Measure and waits for the run to end; the state it ended in.
    Single::State measure()
    {
        Single* process = calibration.process();
        if (!process)
            return Single::Idle;
        process->triggerMeasurement();
        EXPECT_TRUE(waitFor(
            [&] {
                return process->state() == Single::ReadyToApply ||
                       (process->state() == Single::ReadyToMeasure && !process->errorMessage().isEmpty());
            },
            60000));
        return process->state();
    }

    ExternalDevicesController externals{&manager};
    AcmCollection acms{&externals};
    BasicAcmCalibration calibration{&acms, &trigger, &controller, &connectors, &impedance};
};

} // namespace acm_test
