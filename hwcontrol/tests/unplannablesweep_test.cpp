// A sweep through a frequency that is not a number, on the emulated analyzer of every synthesizer family: the
// analyzer's check takes the stimulus, its synthesizer has no settings for the point, and the sweep is
// refused with the reason of the port it could not plan; nothing reaches the instrument and the connection
// stands.
#include "modelrecords.h"
#include "vnaroad_fixture.h"

#include <dud/devices/simusb/emulatedmodels.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::createEmulatedAnalyzer;
using dud::devices::simusb::SimUsbFunction;

namespace {

// A linear stimulus whose point `bad` asks for a frequency that is not a number.
class NotANumberAt : public LinearStimulus
{
public:
    NotANumberAt(Params params, int bad) : LinearStimulus(std::move(params)), m_bad(bad) {}
    double frequency(int index) const override
    {
        return index == m_bad ? std::numeric_limits<double>::quiet_NaN() : LinearStimulus::frequency(index);
    }
    std::unique_ptr<IStimulus> clone() const override { return std::make_unique<NotANumberAt>(*this); }
    bool equals(const IStimulus& other) const override
    {
        const auto* same = dynamic_cast<const NotANumberAt*>(&other);
        return same && same->m_bad == m_bad && LinearStimulus::equals(other);
    }

private:
    int m_bad;
};

class EveryFamilySweep : public ObservedVnaTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // The records written to the instrument, but for the temperature queries the VU371 family sends
    // on its own time ("D1 00 FF FF"), which belong to no sweep.
    std::size_t records() const
    {
        static const std::vector<std::uint8_t> temperatureQuery{0xD1, 0x00, 0xFF, 0xFF};
        std::size_t n = 0;
        for (const auto& e : instrument->log()) {
            const bool temperature = e.data.size() >= temperatureQuery.size() &&
                                     std::equal(temperatureQuery.begin(), temperatureQuery.end(), e.data.begin());
            n += e.kind == SimUsbLogEntry::Kind::Record && !temperature;
        }
        return n;
    }

    std::shared_ptr<SimUsbFunction> instrument;
};

TEST_P(EveryFamilySweep, APointThatIsNotANumberIsRefusedWithItsPortsReasonAndTheConnectionStands)
{
    const char* model = GetParam();
    const DeviceSpec& spec = latestModelRecord(model);
    instrument = createEmulatedAnalyzer(model, 4242);
    ASSERT_NO_FATAL_FAILURE(startAndPlug(DeviceId{Model(model), 0, 0}, instrument));
    ASSERT_TRUE(connectQuietly(*vna));

    const double start = spec.minFrequency + (spec.maxFrequency - spec.minFrequency) * 0.1;
    const double stop = spec.minFrequency + (spec.maxFrequency - spec.minFrequency) * 0.5;
    IStandardVnaMeasure* measure = makePort1SourceMeasure(*vna, 11, start, stop, spec.defaultPower);
    ASSERT_TRUE(measure);
    const auto fits = measure->stimulus();
    // A first sweep measures (and takes what the connection had still to write, as the connectors' state).
    ASSERT_EQ(sweepQuietly(*vna, measure), std::error_code());
    LinearStimulus::Params params;
    params.points = 11;
    params.start = start;
    params.stop = stop;
    params.power = spec.defaultPower;
    params.ifbw = spec.defaultIfbw > 0 ? spec.defaultIfbw : 1000;
    measure->setStimulus(std::make_unique<NotANumberAt>(params, 4));
    ASSERT_NE(dynamic_cast<NotANumberAt*>(measure->stimulus().get()), nullptr)
        << "the analyzer's check takes it";
    recorder.clear();
    const std::size_t before = records();
    EXPECT_EQ(sweepQuietly(*vna, measure), std::make_error_code(std::errc::invalid_argument));
    const std::string reason = measure->refusalReason();
    EXPECT_NE(reason.find("the synthesizer has no settings for the frequencies of port 1"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("not finite"), std::string::npos) << reason;
    EXPECT_EQ(records(), before) << "nothing of the sweep reached the instrument";
    EXPECT_EQ(vna->state(), IVna::State::Connected);
    for (const std::error_code& error : recorder.errors())
        EXPECT_EQ(error, std::make_error_code(std::errc::invalid_argument)) << error.message();

    // The stimulus that fits sweeps the instrument again.
    measure->setStimulus(fits->clone());
    EXPECT_EQ(sweepQuietly(*vna, measure), std::error_code());
    EXPECT_TRUE(measure->refusalReason().empty());
    EXPECT_GT(records(), before);
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamilySweep,
                         ::testing::Values("hb6382", "hb9382", "lof3146_8", "zek29", "zek703", "zek625",
                                           "zuvi73", "zuvi371", "vi4817", "qa2857", "gok3168", "tav8623",
                                           "olp7364"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
