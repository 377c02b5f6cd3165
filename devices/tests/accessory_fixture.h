// A bench with one simulated analyzer for the accessory tests: sweeps (whole or step by step) and
// raw ratios without the receivers' gains.
#pragma once

#include <dud/devices/acmdevicewrapper.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/powersensorwrapper.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/objkit/qtpromisepolicy.h>
#include <dud/utils/activities.h>

#include <sdk/stimulus.h>

#include <gtest/gtest.h>

#include "test_helpers.h"

#include <functional>
#include <map>
#include <memory>

namespace dud::devices::test {

using Activity = utils::StdThreadActivity<objkit::QtPromisePolicy>;
using SensorWrapper = PowerSensorWrapper<Activity>;
using ModuleWrapper = AcmDeviceWrapper<Activity>;

// Blocks the calling thread until the future is finished. A copyable result is copied out, a
// move-only one such as a std::unique_ptr is taken out of the future, and for void both branches
// drop away, so the call only waits.
template <class T> T wait(QFuture<T> future)
{
    future.waitForFinished();
    if constexpr (std::is_copy_constructible_v<T>) {
        return future.result();
    } else if constexpr (!std::is_void_v<T>) {
        return future.takeResult();
    }
}

class AccessoryBench : public ::testing::Test
{
protected:
    sim::SimBench& bench() { return manager.simBench(); }
    sim::SimAccessories& accessories() { return bench().accessories(); }

    // A failed ASSERT leaves just this function and not the test that called it, so the test body
    // goes on after a failed open.
    void open(const QString& model = QStringLiteral("hb6382"))
    {
        bench().setSpeedFactor(0.0);
        bench().setNoiseEnabled(false);
        // The loop does not stop at a match: of two analyzers with the same model name, the later
        // one would end up in vna.
        for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == model) {
                vna = manager.createVna(*info);
            }
        }
        ASSERT_NE(vna, nullptr);
        vna->connectDevice();
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Connected; }));
        plan = vna->measurePlanFactory()->create();
        // The scanner gets a bare pointer while the fixture keeps ownership, so the plan has to
        // stay in place as long as sweeps run.
        vna->scanner()->setMeasurePlan(plan.get());
    }

    int ports() const { return vna->constraints().portsCount(); }

    void setFrequencies(std::vector<double> frequencies, double power = 0.0)
    {
        plan->setStimulus(std::make_unique<sdk::ArbitraryStimulus>(std::move(frequencies), power, 10000.0,
                                                                   sdk::Seconds(0.0)));
    }

    // One sweep from every listed source port; the responses by source port.
    std::map<int, DeviceResponse> sweep(std::set<int> sources)
    {
        plan->setSourcePorts(sources);
        // The plan is shared with stepSweep, which leaves its source port listed as step-by-step;
        // without the reset this sweep would wait at a point for a proceed call.
        plan->setStepByStepPorts({});
        // The recorder exists before the start, so the first chunk cannot slip past it.
        ScanRecorder recorder(*vna->scanner());
        vna->scanner()->start();
        EXPECT_TRUE(waitFor([&] { return recorder.done(); }, 20000));
        std::map<int, DeviceResponse> result;
        for (const auto& chunk : recorder.chunks) {
            assign(result[chunk.activePort], chunk.begin, chunk.response);
        }
        return result;
    }

    // A step-by-step sweep from one port: atPoint(point) runs while the source holds each point.
    void stepSweep(int source, const std::function<void(int)>& atPoint)
    {
        plan->setSourcePorts({source});
        plan->setStepByStepPorts({source});
        ScanRecorder recorder(*vna->scanner());
        vna->scanner()->start();
        const int points = plan->stimulus()->pointCount();
        for (int k = 0; k < points; ++k) {
            // Chunk k has arrived while the source still holds its point, so whatever atPoint
            // changes shows in chunk k + 1 at the earliest.
            ASSERT_TRUE(waitFor([&] { return static_cast<int>(recorder.chunks.size()) > k; }));
            atPoint(recorder.chunks[static_cast<std::size_t>(k)].begin);
            vna->scanner()->proceedToNextPoint();
        }
        ASSERT_TRUE(waitFor([&] { return recorder.done(); }));
        EXPECT_EQ(recorder.finished, 1);
    }

    // b0[receiver] / a0[source] at a point, without the receivers' gains.
    std::complex<double> raw(const std::map<int, DeviceResponse>& sweeps, int receiver, int source, int point,
                             double f) const
    {
        // The caller passes f separately and must keep it equal to the frequency of the point, as
        // the gains are looked up by it. A source that was not swept makes at() throw
        // std::out_of_range.
        const sim::SignalModel model = manager.simBench().signalModel(ports());
        const DeviceResponse& r = sweeps.at(source);
        const auto i = static_cast<qsizetype>(point);
        return (r.T(receiver)[i] / model.errorBox(receiver, f).testGain) /
               (r.R(source)[i] / model.errorBox(source, f).referenceGain);
    }

    const IDeviceInfo* findInfo(DeviceList* list, const QString& model) const
    {
        for (const IDeviceInfo* info : *list) {
            if (info->modelName() == model) {
                return info;
            }
        }
        return nullptr;
    }

    std::unique_ptr<SensorWrapper> makeSensor(int index = 0)
    {
        auto sensor = manager.createPowerSensor(*manager.foundPowerSensors()->infoAt(index));
        EXPECT_NE(sensor, nullptr);
        return std::make_unique<SensorWrapper>(std::move(sensor));
    }

    std::unique_ptr<ModuleWrapper> makeModule(const QString& model)
    {
        const IDeviceInfo* info = findInfo(manager.foundAcmDevices(), model);
        EXPECT_NE(info, nullptr);
        auto device = manager.createAcm(*info);
        EXPECT_NE(device, nullptr);
        return std::make_unique<ModuleWrapper>(std::move(device));
    }

    // Members are destroyed in reverse order, so the manager outlives the analyzer it created.
    DeviceManager manager;
    std::unique_ptr<VnaBase> vna;
    std::unique_ptr<IMeasurePlan> plan;
};

inline std::vector<double> linear(double start, double stop, int count)
{
    std::vector<double> f(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A single point gives start and avoids a division by zero. Otherwise both ends are
        // included: 1e9 to 6e9 in 11 points has steps of 5e8, so f[1] is 1.5e9.
        f[static_cast<std::size_t>(i)] = count == 1 ? start : start + (stop - start) * i / (count - 1);
    }
    return f;
}

inline double dbm(double watts)
{
    // The 30 turns decibels over a watt into decibels over a milliwatt: 0.001 W gives -30 + 30 = 0
    // dBm. Zero watts gives minus infinity.
    return 10.0 * std::log10(watts) + 30.0;
}

} // namespace dud::devices::test
