// The whole road on the simulated bus: an emulated analyzer in its before-firmware identity, the device
// manager, the analyzer object with a standard measurement, and observers that record what they hear.
#pragma once

#include <functional>

#include "devicemanager_fixture.h"

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/sim/sweepsimulator.h>

#include <sdk/devicespec.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/ivnadevice.h>
#include <sdk/itraces.h>
#include <sdk/ivnameasure.h>
#include <sdk/stimulus.h>
#include <sdk/vnausb.h>

#include <future>
#include <memory>
#include <optional>

namespace sdk::testing {

namespace sim = dud::devices::sim;

// Records the analyzer's states, errors, temperatures and RF-output changes.
class VnaRecorder : public IVna::IObserver
{
public:
    void stateChanged(IVna::State state) override
    {
        std::lock_guard lock(m_mutex);
        m_states.push_back(state);
    }
    void errorOccurred(std::error_code error) override
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(error);
    }
    void temperatureChanged(float value) override
    {
        std::lock_guard lock(m_mutex);
        m_temperatures.push_back(value);
    }
    void rfOutChanged(bool on) override
    {
        std::lock_guard lock(m_mutex);
        m_rfOut.push_back(on);
    }
    std::vector<IVna::State> states() const
    {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    std::vector<std::error_code> errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    std::vector<float> temperatures() const
    {
        std::lock_guard lock(m_mutex);
        return m_temperatures;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_states.clear();
        m_errors.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<IVna::State> m_states;
    std::vector<std::error_code> m_errors;
    std::vector<float> m_temperatures;
    std::vector<bool> m_rfOut;
};

// Counts what a measurement tells its observers.
class MeasureRecorder : public IStandardVnaMeasure::Observer
{
public:
    void resultChanged(const IStandardVnaMeasureResult*) override { ++results; }
    void dataUpdated(const ProgressMap&) override { ++updates; }
    void stimulusChanged() override { ++stimuli; }
    void measuresChanged() override { ++measureChanges; }
    std::atomic<int> results{0};
    std::atomic<int> updates{0};
    std::atomic<int> stimuli{0};
    std::atomic<int> measureChanges{0};
};

// The completion of one sweep.
struct SweepEnd
{
    std::shared_ptr<std::promise<std::error_code>> promise =
        std::make_shared<std::promise<std::error_code>>();
    std::shared_future<std::error_code> future = promise->get_future().share();
    std::function<void(std::error_code)> callback()
    {
        auto p = promise;
        return [p](std::error_code e) { p->set_value(e); };
    }
    bool ended(std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        return future.wait_for(limit) == std::future_status::ready;
    }
    std::error_code code() const { return future.get(); }
};

// A standard measurement with a linear stimulus over [start, stop] at an IF bandwidth of 1 kHz (at `power`
// where one is given, else at the stimulus's own) and the readings `measures`; null where the factory made
// none.
inline IStandardVnaMeasure* makeLinearMeasure(IVna& vna, int points, double start, double stop,
                                              std::optional<double> power, const PortsMeasMap& measures)
{
    auto* made = dynamic_cast<IStandardVnaMeasure*>(vna.measureFactory()->create("VNA.StandardMeasure"));
    if (!made)
        return nullptr;
    LinearStimulus::Params params;
    params.points = points;
    params.start = start;
    params.stop = stop;
    if (power)
        params.power = *power;
    params.ifbw = 1000;
    made->setStimulus(std::make_unique<LinearStimulus>(params));
    made->setMeasures(measures);
    made->measures();
    return made;
}

// The same with the readings of ports 1 and 2 while the source drives port 1 (S11 and S21).
inline IStandardVnaMeasure* makePort1SourceMeasure(IVna& vna, int points, double start, double stop,
                                                   double power = -10)
{
    PortsMeasMap measures;
    measures[ScanPorts(0, 0)] = MeasSourceFrequency;
    measures[ScanPorts(1, 0)] = MeasSourceFrequency;
    return makeLinearMeasure(vna, points, start, stop, power, measures);
}

// The same with the reflection at port 1 alone (S11).
inline IStandardVnaMeasure* makePort1ReflectionMeasure(IVna& vna, int points, double start, double stop,
                                                       std::optional<double> power = std::nullopt)
{
    PortsMeasMap measures;
    measures[ScanPorts(0, 0)] = MeasSourceFrequency;
    return makeLinearMeasure(vna, points, start, stop, power, measures);
}

// Connects the attached analyzer with its binding's notes kept off the test's output; whether it is connected.
inline bool connectQuietly(IVna& vna)
{
    ::testing::internal::CaptureStderr();
    vna.connect();
    const bool connected = eventually([&] { return vna.state() == IVna::State::Connected; });
    ::testing::internal::GetCapturedStderr();
    return connected;
}

// Runs one sweep of `measure` to its end with the analyzer's messages kept off the test's output; the error
// the sweep ended with, or timed_out. The analyzer is back out of Measuring when it returns.
inline std::error_code sweepQuietly(IVna& vna, IStandardVnaMeasure* measure)
{
    SweepEnd end;
    ::testing::internal::CaptureStderr();
    vna.startMeasure(measure, end.callback());
    const bool ended = end.ended();
    ::testing::internal::GetCapturedStderr();
    if (!ended)
        return std::make_error_code(std::errc::timed_out);
    eventually([&] { return vna.state() != IVna::State::Measuring; });
    return end.code();
}

// Switches the power module's factory corrections off: the reference gains and test factors are 1 and the
// stored readings those of the instrument, turned by the reference phase.
inline void rawReadings(IVna& vna)
{
    auto control = std::dynamic_pointer_cast<IFactoryCorrectionControl>(vna.control(kFactoryCorrectionControlKey));
    ASSERT_TRUE(control);
    control->setCorrectionEnabled(CorrectionFlag::PowerModule, false);
    ASSERT_FALSE(any(control->activeCorrections() & CorrectionFlag::PowerModule));
}

// The device manager and an analyzer object of it that `recorder` observes; at the end the analyzer object
// goes first, then the manager.
class ObservedVnaTest : public ManagerTest
{
protected:
    void TearDown() override
    {
        if (vna)
            vna->removeObserver(&recorder);
        vna.reset();
        manager.reset();
        ManagerTest::TearDown();
    }

    // Starts the manager and makes its analyzer object for `id`, observed by `recorder`; plugs `instrument`
    // in once the object listens, so that the observer hears every state, and waits until it is attached.
    void startAndPlug(const DeviceId& id, const std::shared_ptr<SimUsbFunction>& instrument)
    {
        manager = startManager();
        vna = manager->createVna(id);
        ASSERT_TRUE(vna);
        vna->addObserver(&recorder);
        bus.plug(instrument);
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    }

    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<IVna> vna;
    VnaRecorder recorder;
};

// An emulated instrument whose point records decode as `Instrument::Point`, plugged in as it is, with the
// analyzer object over the manager and a measurement of it.
template <class Instrument> class PointRecordRoad : public ObservedVnaTest
{
protected:
    void TearDown() override
    {
        measure = nullptr;
        ObservedVnaTest::TearDown();
    }
    std::error_code sweep(IStandardVnaMeasure* m) { return sweepQuietly(*vna, m); }
    // The point records since `from`, decoded.
    std::vector<typename Instrument::Point> points(std::size_t from) const
    {
        std::vector<typename Instrument::Point> out;
        const auto log = instrument->log(SimUsbLogEntry::Kind::Record);
        for (std::size_t i = from; i < log.size(); ++i)
            if ((log[i].data[0] | log[i].data[1] << 8) < 0xFF00)
                out.push_back(Instrument::decodePoint(log[i].data));
        return out;
    }

    std::shared_ptr<Instrument> instrument;
    IStandardVnaMeasure* measure = nullptr;
};

class VnaRoadTest : public ObservedVnaTest
{
protected:
    void TearDown() override
    {
        measure = nullptr;
        ObservedVnaTest::TearDown();
    }

    // The bench of the instrument: noise off unless asked for.
    static std::shared_ptr<const sim::SignalModel> bench(int ports, bool noise = false)
    {
        sim::SimulationSettings settings;
        settings.noiseEnabled = noise;
        return std::make_shared<const sim::SignalModel>(ports, settings);
    }

    // Writes into the instrument's memory before it is plugged in (the instrument after its firmware keeps it).
    std::function<void(SimAnalyzer&)> prepareImage;

    // Starts the manager, makes the analyzer object and plugs the instrument in (loader identity); waits
    // until the analyzer has attached the instrument that came back after its firmware. Revision 0 takes the
    // model's latest hardware revision.
    void start(const char* model, bool noise = false, int revision = 0)
    {
        modelName = model;
        loader = SimAnalyzer::create(model, 4242, SimAnalyzer::Personality::Loader, revision);
        ports = static_cast<int>(loader->spec().portCount);
        loader->setSignalModel(bench(ports, noise));
        if (prepareImage)
            prepareImage(*loader);
        ASSERT_NO_FATAL_FAILURE(startAndPlug(DeviceId{Model(model), 0, 0}, loader));
        instrument = loader->successor();
        ASSERT_TRUE(instrument);
    }
    void connect()
    {
        vna->connect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
        // Connected writes the RF-output setting first.
        ASSERT_TRUE(eventually([&] {
            const auto all = records();
            return !all.empty() && (controlCode(all.back()) & 0xFF) == 0xF2 &&
                   all.back()[ports == 2 ? 2 : 4] == 1;
        }));
    }
    // A standard measurement with a linear stimulus over [start, stop] and the S-parameters of every
    // source port.
    IStandardVnaMeasure* makeMeasure(int points = 51, double start = 100e6, double stop = 6e9,
                                     double ifbw = 1000)
    {
        auto* made = dynamic_cast<IStandardVnaMeasure*>(vna->measureFactory()->create("VNA.StandardMeasure"));
        if (!made)
            return nullptr;
        LinearStimulus::Params params;
        params.points = points;
        params.start = start;
        params.stop = stop;
        params.power = -10;
        params.ifbw = ifbw;
        made->setStimulus(std::make_unique<LinearStimulus>(params));
        PortsMeasMap measures;
        for (int s = 0; s < ports; ++s)
            for (int r = 0; r < ports; ++r)
                measures[ScanPorts(std::uint8_t(r), std::uint8_t(s))] = MeasSourceFrequency;
        made->setMeasures(measures);
        made->measures(); // waits until the posted change has been applied
        return made;
    }
    std::error_code sweep(IStandardVnaMeasure* m)
    {
        SweepEnd end;
        vna->startMeasure(m, end.callback());
        if (!end.ended())
            return std::make_error_code(std::errc::timed_out);
        // The callback comes from the sweep's end; the machine then goes back to Connected.
        eventually([&] { return vna->state() != IVna::State::Measuring; });
        return end.code();
    }
    // The records that reached the instrument since `from`.
    std::vector<std::vector<std::uint8_t>> records(std::size_t from = 0) const
    {
        std::vector<std::vector<std::uint8_t>> out;
        const auto log = instrument->log(SimUsbLogEntry::Kind::Record);
        for (std::size_t i = from; i < log.size(); ++i)
            out.push_back(log[i].data);
        return out;
    }
    std::size_t recordCount() const { return instrument->log(SimUsbLogEntry::Kind::Record).size(); }
    bool isPointRecord(const std::vector<std::uint8_t>& r) const
    {
        if (ports == 2)
            return (r[0] | r[1] << 8) < 0xFF00;
        return (r[3] != 0xFF || r[2] != 0xFF || r[1] != 0xFF);
    }
    std::uint32_t controlCode(const std::vector<std::uint8_t>& r) const
    {
        return ports == 2 ? std::uint32_t(r[0] | r[1] << 8)
                          : std::uint32_t(r[0] | r[1] << 8 | r[2] << 16 | std::uint32_t(r[3]) << 24);
    }

    // The raw ratios of the same bench (test of r over reference of s) at every point, as the instrument measures
    // it: through its own error boxes, the bench's with short cables.
    std::vector<std::complex<double>> directRatios(const IStimulus& stimulus, int r, int s) const
    {
        const auto model = instrument->signalModel();
        std::vector<std::complex<double>> out;
        std::vector<sim::ErrorBox> boxes;
        sim::SMatrix network;
        sim::SignalModel::Waves waves;
        std::vector<std::complex<double>> scratch;
        const auto ur = static_cast<std::size_t>(r);
        const auto us = static_cast<std::size_t>(s);
        for (int j = 0; j < stimulus.pointCount(); ++j) {
            const double f = stimulus.frequency(j);
            model->errorBoxes(f, boxes, sim::Cables::Short);
            model->connectedNetwork(f, network);
            model->solve(s, boxes, network, waves, scratch);
            out.push_back(boxes[ur].testGain * waves.b0[ur] / (boxes[us].referenceGain * waves.a0[us]));
        }
        return out;
    }

    std::string modelName;
    int ports = 0;
    std::shared_ptr<SimAnalyzer> loader;
    std::shared_ptr<SimAnalyzer> instrument;
    IStandardVnaMeasure* measure = nullptr;
};

} // namespace sdk::testing
