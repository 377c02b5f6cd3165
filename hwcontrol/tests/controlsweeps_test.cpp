// The Olp power and synthesis controls and the receiver-attenuator measurement control in running sweeps: the
// device manager binds a simulated olp7364 or kesh8725 through the analyzer object, a control changes a
// setting, and the next sweep of the standard measurement carries it in the request records the instrument
// receives. The expected bytes are those of the point record, Olp block and setup block tables.
#include "vnaroad_fixture.h"

#include <dud/devices/simusb/simfyanalyzer.h>

#include <sdk/attenuatorscontrol.h>
#include <sdk/errorcategories.h>
#include <sdk/ivnameasure.h>
#include <sdk/olppowercontrol.h>
#include <sdk/olpsynthesiscontrol.h>
#include <sdk/stimulus.h>

#include <map>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::SimFyAnalyzer;

namespace {

// What one sweep sent: the point records by point index (the last one of each index) and the mode bytes of
// the setup blocks (F0 FF, mode byte at 2), in order.
struct SentSweep
{
    std::error_code result;
    std::map<std::uint32_t, std::vector<std::uint8_t>> points;
    std::vector<int> modeBytes;
};

class ControlSweeps : public ManagerTest
{
protected:
    void TearDown() override
    {
        vna.reset();
        manager.reset();
        ManagerTest::TearDown();
    }
    // The instrument plugged in and connected through the analyzer object.
    void start(const char* model, int revision = 1)
    {
        instrument = SimFyAnalyzer::create(model, 4242, revision);
        manager = startManager();
        vna = manager->createVna(DeviceId{Model(model), 0, static_cast<std::uint8_t>(revision)});
        ASSERT_TRUE(vna);
        bus.plug(instrument);
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
        vna->connect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    }
    // A standard measurement of the reflection at port 1 over the frequencies.
    IStandardVnaMeasure* makeMeasure(std::vector<double> frequencies)
    {
        auto* made = dynamic_cast<IStandardVnaMeasure*>(vna->measureFactory()->create("VNA.StandardMeasure"));
        if (!made)
            return nullptr;
        made->setStimulus(std::make_unique<ArbitraryStimulus>(std::move(frequencies), -10.0, 1000.0, Seconds(0.0)));
        PortsMeasMap measures;
        measures[ScanPorts(0, 0)] = MeasSourceFrequency;
        made->setMeasures(measures);
        made->measures(); // waits until the posted change has been applied
        return made;
    }
    SentSweep sweep(IStandardVnaMeasure* measure)
    {
        SentSweep sent;
        const std::size_t from = instrument->log(SimUsbLogEntry::Kind::Record).size();
        SweepEnd end;
        vna->startMeasure(measure, end.callback());
        if (!end.ended()) {
            sent.result = std::make_error_code(std::errc::timed_out);
            return sent;
        }
        sent.result = end.code();
        eventually([&] { return vna->state() != IVna::State::Measuring; });
        const auto log = instrument->log(SimUsbLogEntry::Kind::Record);
        for (std::size_t i = from; i < log.size(); ++i) {
            const auto& r = log[i].data;
            const int head = r[0] | r[1] << 8;
            if (head < 0xFF00)
                sent.points[std::uint32_t(r[0]) | std::uint32_t(r[30] | r[31] << 8) << 8] = r;
            else if (head == 0xFFF0)
                sent.modeBytes.push_back(r[2]);
        }
        return sent;
    }
    template <typename Control> std::shared_ptr<Control> control(Key key)
    {
        return std::dynamic_pointer_cast<Control>(vna->control(key));
    }

    std::shared_ptr<SimFyAnalyzer> instrument;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<IVna> vna;
};

// Olp point record: LO block at 2 and RF block at 14, 12 bytes each; block byte 5 holds the frequency range in
// bits 0-1 and the discrete-attenuator flag in bit 2; the step attenuation is the byte at 28.
constexpr std::size_t kOlpLoBlockByte5 = 2 + 5;
constexpr std::size_t kOlpRfBlockByte5 = 14 + 5;
constexpr std::size_t kOlpStepAttenuation = 28;

TEST_F(ControlSweeps, OlpDiscreteAttenuatorAndStepReachThePointRecords)
{
    start("olp7364");
    auto power = control<service::IOlpPowerControl>(service::kOlpPowerControlKey);
    ASSERT_TRUE(power);
    auto* measure = makeMeasure({10e6, 500e6, 1.2e9});
    ASSERT_TRUE(measure);
    // Manual power codes, so that only the attenuators follow the cases.
    power->setSyntPowerMode(1);
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int step;
        bool discrete;
    };
    const Case cases[] = {
        {"apart, discrete attenuator in, step 40",
         [&] {
             power->setAttenuationMode(0);
             power->setStepAttenuatorMode(fy::StepAttenuatorMode::Manual1);
             power->setAttenuationStep(40);
             power->enableDiscreteAttenuator(true);
         },
         40, true},
        {"apart, discrete attenuator out", [&] { power->enableDiscreteAttenuator(false); }, 40, false},
        {"apart, step 127 with the discrete attenuator",
         [&] {
             power->setAttenuationStep(127);
             power->enableDiscreteAttenuator(true);
         },
         127, true},
        {"common 100: discrete in, step 20",
         [&] {
             power->setAttenuationMode(1);
             power->setCommonAttenuationMode(fy::CommonAttenuationMode::Manual);
             power->setCommonAttenuationStep(100);
         },
         20, true},
        {"common 80: discrete out, step 80", [&] { power->setCommonAttenuationStep(80); }, 80, false},
        {"common 81: discrete in, step 1", [&] { power->setCommonAttenuationStep(81); }, 1, true},
        {"common 207: discrete in, step 127", [&] { power->setCommonAttenuationStep(207); }, 127, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.act();
        const SentSweep sent = sweep(measure);
        ASSERT_FALSE(sent.result) << sent.result.message();
        ASSERT_EQ(sent.points.size(), 3u);
        for (const auto& [index, r] : sent.points) {
            SCOPED_TRACE(index);
            EXPECT_EQ(r[kOlpStepAttenuation], k.step);
            EXPECT_EQ((r[kOlpLoBlockByte5] >> 2) & 1, k.discrete ? 1 : 0);
            EXPECT_EQ((r[kOlpRfBlockByte5] >> 2) & 1, k.discrete ? 1 : 0);
        }
    }
    power->reset();
}

TEST_F(ControlSweeps, OlpFilterBandsReachThePointRecords)
{
    start("olp7364");
    auto synthesis = control<service::IOlpSynthesisControl>(service::kOlpSynthesisControlKey);
    ASSERT_TRUE(synthesis);
    const std::vector<double> frequencies{12.5e6, 12.6e6, 850e6, 1e9, 1.0001e9, 1.5e9};
    auto* measure = makeMeasure(frequencies);
    ASSERT_TRUE(measure);
    // The RF filter band of each point: 0 up to 12.5 MHz, 1 up to the filter-1 frequency, 2 up to 3.2 GHz; the
    // bounds belong to the lower band.
    const struct
    {
        double filter1;
        std::vector<int> bands;
    } cases[] = {
        {850e6, {0, 1, 1, 2, 2, 2}}, // the reset value
        {1e9, {0, 1, 1, 1, 2, 2}},
        {12.6e6, {0, 1, 2, 2, 2, 2}},
        {1.5e9, {0, 1, 1, 1, 1, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.filter1);
        synthesis->setFilter1Frequency(k.filter1);
        EXPECT_EQ(synthesis->filter1Frequency(), k.filter1);
        const SentSweep sent = sweep(measure);
        ASSERT_FALSE(sent.result) << sent.result.message();
        ASSERT_EQ(sent.points.size(), frequencies.size());
        std::vector<int> bands;
        for (const auto& [index, r] : sent.points)
            bands.push_back(r[kOlpRfBlockByte5] & 0x03);
        EXPECT_EQ(bands, k.bands);
    }
    synthesis->reset();
}

// A change while a sweep runs: the control raises the settings-changed notification, the analyzer stops the
// sweep (it ends as cancelled), and the sweep that follows carries the new setting. The sweep is paced on port
// 1, so it waits after its first point until the change arrives.
TEST_F(ControlSweeps, AChangeDuringASweepEndsItAndTheNextSweepCarriesIt)
{
    start("olp7364");
    auto synthesis = control<service::IOlpSynthesisControl>(service::kOlpSynthesisControlKey);
    auto power = control<service::IOlpPowerControl>(service::kOlpPowerControlKey);
    ASSERT_TRUE(synthesis);
    ASSERT_TRUE(power);
    auto* measure = makeMeasure({12.5e6, 1e9, 1.2e9});
    ASSERT_TRUE(measure);
    ASSERT_FALSE(sweep(measure).result);
    power->setSyntPowerMode(1);
    power->setAttenuationMode(1);
    power->setCommonAttenuationMode(fy::CommonAttenuationMode::Manual);
    ASSERT_FALSE(sweep(measure).result);

    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<bool(const SentSweep&)> carried;
    };
    auto* attenuators = dynamic_cast<IAttenuatorsControl*>(measure->measurementControl(kAttenuatorsControlKey));
    ASSERT_TRUE(attenuators);
    // The record of 1 GHz (point 1), and the setup block's mode byte.
    const Case cases[] = {
        {"filter 1 at 1 GHz", [&] { synthesis->setFilter1Frequency(1e9); },
         [](const SentSweep& s) { return (s.points.at(1)[kOlpRfBlockByte5] & 0x03) == 1; }},
        {"common attenuation 100", [&] { power->setCommonAttenuationStep(100); },
         [](const SentSweep& s) {
             const auto& r = s.points.at(1);
             return r[kOlpStepAttenuation] == 20 && (r[kOlpRfBlockByte5] & 0x04) != 0;
         }},
        {"receiver attenuation 6 dB", [&] { attenuators->setAttenuation(1, 0, 6); },
         [](const SentSweep& s) { return !s.modeBytes.empty() && s.modeBytes.back() == 0x1D; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        measure->setPacedPorts({0});
        const std::size_t from = instrument->log(SimUsbLogEntry::Kind::Record).size();
        setTimeScale(1.0); // the paced sweep waits up to 30 s for its release
        SweepEnd end;
        vna->startMeasure(measure, end.callback());
        // The first point went out: the sweep waits.
        ASSERT_TRUE(eventually([&] {
            const auto log = instrument->log(SimUsbLogEntry::Kind::Record);
            for (std::size_t i = from; i < log.size(); ++i)
                if ((log[i].data[0] | log[i].data[1] << 8) < 0xFF00)
                    return true;
            return false;
        }));
        k.act();
        ASSERT_TRUE(end.ended(std::chrono::seconds(10)));
        EXPECT_EQ(end.code(), std::error_code(1, get_vna_category()));
        setTimeScale(0.01);
        eventually([&] { return vna->state() != IVna::State::Measuring; });

        measure->setPacedPorts({});
        const SentSweep sent = sweep(measure);
        ASSERT_FALSE(sent.result) << sent.result.message();
        ASSERT_EQ(sent.points.count(1), 1u);
        EXPECT_TRUE(k.carried(sent));
    }
    synthesis->reset();
    power->reset();
}

// The setup block's mode byte: GOK c0 | c1 << 2 | c2 << 3 | c3 << 4 (0x2D with c1 = c2 = 1, as the connected
// kesh8725 runs); Olp ampTPort2 | ampTPort1 << 2 | ampRPort1 << 3 | mode value << 4 (0x2D by default). The
// attenuator code is the top nibble: 0 dB 0, 6 dB 1, 12 dB 2, 18 dB 3.
TEST_F(ControlSweeps, ReceiverAttenuationReachesTheSetupBlock)
{
    const struct
    {
        const char* model;
        int lowNibble;
    } models[] = {{"kesh8725", 0xD}, {"olp7364", 0xD}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.model);
        start(m.model);
        auto* measure = makeMeasure({100e6, 400e6, 1e9});
        ASSERT_TRUE(measure);
        auto* attenuators = dynamic_cast<IAttenuatorsControl*>(measure->measurementControl(kAttenuatorsControlKey));
        ASSERT_TRUE(attenuators);
        // The measurement keeps its control: asked again, the same one.
        EXPECT_EQ(measure->measurementControl(kAttenuatorsControlKey), attenuators);
        EXPECT_EQ(attenuators->attenuation(1, 0), 12.0);

        SentSweep sent = sweep(measure);
        ASSERT_FALSE(sent.result) << sent.result.message();
        ASSERT_FALSE(sent.modeBytes.empty());
        EXPECT_EQ(sent.modeBytes.back(), 0x20 | m.lowNibble);
        EXPECT_EQ(instrument->modeByte(), 0x20 | m.lowNibble);

        const struct
        {
            double db;
            int code;
        } steps[] = {{6, 1}, {18, 3}, {0, 0}, {12, 2}};
        for (const auto& s : steps) {
            SCOPED_TRACE(s.db);
            attenuators->setAttenuation(1, 0, s.db);
            sent = sweep(measure);
            ASSERT_FALSE(sent.result) << sent.result.message();
            EXPECT_EQ(sent.points.size(), 3u);
            ASSERT_FALSE(sent.modeBytes.empty());
            EXPECT_EQ(sent.modeBytes.back(), s.code << 4 | m.lowNibble);
            EXPECT_EQ(instrument->modeByte(), s.code << 4 | m.lowNibble);
        }
        // A value outside the list and another receiver change nothing on the wire.
        attenuators->setAttenuation(1, 0, 10);
        attenuators->setAttenuation(2, 0, 18);
        sent = sweep(measure);
        ASSERT_FALSE(sent.result) << sent.result.message();
        EXPECT_EQ(instrument->modeByte(), 0x20 | m.lowNibble);

        vna.reset();
        manager.reset();
        bus.unplug(instrument);
        bus.sync();
    }
}

} // namespace
