// A channel's parts on the simulated two-port analyzer: the ratio measurement swept over a
// linear grid and the trace controller with its traces, as the file managers take them.
#pragma once

#include <dud/core/channels/abscissasearch.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/files/channelfileparts.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <sdk/stimulus.h>

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <channel_support.h>
#include <pipeline_support.h>

namespace dud::test {

// Builds a channel in a fixed order: open() connects the analyzer and creates the measurement and
// the trace controller, sweep() sets the grid, and the caller adds traces before runOnce() fills
// them. The measurement and the controller are null until open() succeeds, so its result must be
// checked first.
class SimulatedChannel
{
public:
    // The "hb6382" for two ports, otherwise a simulated analyzer of that many ports; false when
    // it cannot be connected.
    bool open(int ports = 2)
    {
        core::registerMeasurementFormats();
        core::registerTraceCreators();
        manager.simBench().setSpeedFactor(0.0);
        // Without noise the measured values carry no random part that could disturb comparisons.
        manager.simBench().setNoiseEnabled(false);
        if (ports == 2) {
            for (const devices::IDeviceInfo* found : *manager.foundVnaDevices()) {
                // The list is typed by the base interface, so entries that are not demo analyzers
                // are passed over by the cast.
                const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(found);
                if (demo && demo->modelName() == "hb6382") {
                    vna = manager.createVna(*demo);
                    break;
                }
            }
        } else {
            devices::DeviceConstraints constraints;
            constraints.setPortsCount(ports);
            vna = manager.createVna(devices::DemoVnaDeviceInfo("hb6382", "files", constraints, false, false));
        }
        // Null when no two-port "hb6382" was among the devices found.
        if (!vna)
            return false;
        vna->connectDevice();
        // connectDevice() does not report the result itself; the state is polled before the
        // measurement takes the plan factory and constraints from the analyzer.
        if (!waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }))
            return false;
        measurement = std::make_unique<core::RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                               QThread::currentThread(), nullptr);
        traces = std::make_unique<core::TraceController>(
            measurement.get(), QList<core::TraceType>{core::constants::scatteringTrace()},
            QThread::currentThread(), nullptr, &undo);
        return true;
    }

    bool sweep(int points, double start = 1e6, double stop = 6e9)
    {
        // The expected grid is kept so that runOnce() knows how many points to wait for and tests
        // can compare frequencies.
        frequencies = linearPoints(points, start, stop);
        return setLinearSweep(*measurement, points, start, stop);
    }

    // One sweep, then until every trace shows a full set of points.
    bool runOnce()
    {
        // Created before the start so that the end of the sweep cannot slip by.
        QSignalSpy finished(measurement.get(), &core::Measurement::finished);
        measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
        if (!waitFor([&] { return finished.count() > 0; }, 20000))
            return false;
        // The end of the sweep does not mean the traces have processed it, hence the second wait.
        // With no traces it passes at once.
        return waitFor([&] {
            for (core::TraceView* view : *traces->traces()) {
                if (view->output()->data().size() != static_cast<qsizetype>(frequencies.size()))
                    return false;
            }
            return true;
        });
    }

    QList<std::complex<double>> measured(int testPort, int activePort) const
    {
        // The guard is held while the list is copied out, so the result can be used after it is
        // released.
        const auto guard =
            measurement->data(core::MeasureParameter(core::constants::scattering(), {testPort, activePort}));
        return *guard;
    }

    // The parts carry plain pointers and must not outlive this object.
    core::ChannelFileParts parts() const { return {measurement.get(), traces.get(), {}}; }

    // Member order matters for teardown: the traces go first, then the undo manager and the
    // measurement they use, then the analyzer, and the device manager last.
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<core::RatioMeasurement> measurement;
    objkit::UndoManager undo;
    std::unique_ptr<core::TraceController> traces;
    std::vector<double> frequencies;
};

} // namespace dud::test
