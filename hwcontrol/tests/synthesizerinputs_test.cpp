// What the synthesizer of every family makes of the frequencies of a list, on the analyzer of the family
// emulated on the simulated bus: bound as the program binds it, so that each synthesizer holds the VCO tables
// and settings that its instrument's memory gave it.
#include "modelrecords.h"
#include "siminstrument_fixture.h"

#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/abstractsynthesizer.h>
#include <sdk/errorcategories.h>
#include <sdk/idevicebinder.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/timescale.h>
#include <sdk/vnadevicefactory.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sdk;
using namespace sdk::testing;

namespace {

constexpr double kNoReach = std::numeric_limits<double>::quiet_NaN();

// A family's synthesizer, the model whose analyzer carries it, a frequency it makes settings for, and one
// below and one above what its synthesizer reaches, where that reach is known (kNoReach: the synthesizer's
// own search tells which points it cannot make, and its family's rule fills them).
struct Family
{
    const char* synthesizer;
    const char* model;
    double good;
    double below = kNoReach;
    double above = kNoReach;
};

void PrintTo(const Family& family, std::ostream* out)
{
    *out << family.synthesizer << " (" << family.model << ")";
}

class EverySynthesizer
    : public sdk::testing::SimInstrumentTest<dud::devices::simusb::SimUsbFunction, ::testing::TestWithParam<Family>>
{
protected:
    void bindInstrument(const char* model)
    {
        spec = &latestModelRecord(model);
        attach(dud::devices::simusb::createEmulatedAnalyzer(model, 4242), spec);
        ::testing::internal::CaptureStderr();
        bindErrors = bind();
        ::testing::internal::GetCapturedStderr();
    }
    struct Answer
    {
        std::vector<std::vector<std::uint8_t>> settings;
        std::string refusal;
        bool invalidArgument = false;
    };
    // What the bound device's synthesizer makes of a list, on the analyzer's thread: the bytes of every
    // point's setting, or the text of its refusal.
    Answer answer(const std::vector<double>& frequencies)
    {
        return analyzerThread.call([&] {
            Answer a;
            try {
                const auto settings = device->synthesizer()->synthesize(frequencies, false);
                if (!settings)
                    a.refusal = "no settings and no refusal";
                else
                    for (int i = 0; i < settings->size(); ++i) {
                        const auto bytes = settings->at(i);
                        a.settings.emplace_back(bytes.begin(), bytes.end());
                    }
            } catch (const std::invalid_argument& error) {
                a.refusal = error.what();
                a.invalidArgument = true;
            } catch (const std::exception& error) {
                a.refusal = error.what();
            }
            return a;
        });
    }

    const DeviceSpec* spec = nullptr;
    std::vector<std::error_code> bindErrors;
};

// Every family's synthesizer makes one setting per point of a list of good frequencies, and refuses a list
// holding a frequency that is not a number, 0 Hz or below, or (where its reach is known) below or above what
// it reaches, alone or amid good ones, with std::invalid_argument whose text names what is wrong; the refusal
// changes nothing, so that the good list then makes the same settings as before.
TEST_P(EverySynthesizer, RefusesWhatItCannotMakeAndMakesWhatItCan)
{
    const Family& family = GetParam();
    bindInstrument(family.model);
    // A module whose memory read failed is reported, and the binding goes on; nothing else may fail it.
    for (const std::error_code& error : bindErrors)
        EXPECT_EQ(error.category(), get_vna_memory_category()) << error.message();
    ASSERT_NE(device->synthesizer(), nullptr);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> sweep{family.good, family.good * 1.001, family.good * 1.002};
    const Answer before = answer(sweep);
    ASSERT_EQ(before.refusal, "");
    ASSERT_EQ(before.settings.size(), sweep.size());
    const Answer single = answer({family.good});
    ASSERT_EQ(single.refusal, "");
    EXPECT_EQ(single.settings.size(), 1u);

    struct Case
    {
        const char* name;
        double frequency;
        const char* told;
    };
    const Case cases[] = {
        {"NaN", nan, "not finite"},
        {"+inf", inf, "not finite"},
        {"-inf", -inf, "not finite"},
        {"0 Hz", 0.0, "is not above 0 Hz"},
        {"below 0 Hz", -1e6, "is not above 0 Hz"},
        {"below its range", family.below, "outside the synthesizer's range"},
        {"above its range", family.above, "outside the synthesizer's range"},
    };
    for (const Case& c : cases) {
        if (std::isnan(c.frequency) && c.told != std::string("not finite"))
            continue; // no known reach on this side
        SCOPED_TRACE(c.name);
        for (const std::vector<double>& list :
             {std::vector<double>{c.frequency},
              std::vector<double>{family.good, c.frequency, family.good * 1.002}}) {
            SCOPED_TRACE(list.size());
            const Answer refused = answer(list);
            EXPECT_TRUE(refused.settings.empty());
            EXPECT_TRUE(refused.invalidArgument) << refused.refusal;
            EXPECT_NE(refused.refusal.find(c.told), std::string::npos) << refused.refusal;
        }
    }
    const Answer after = answer(sweep);
    EXPECT_EQ(after.refusal, "");
    EXPECT_EQ(after.settings, before.settings);
}

INSTANTIATE_TEST_SUITE_P(
    Families, EverySynthesizer,
    ::testing::Values(
        Family{"6382", "hb6382", 1e9}, Family{"9146", "hb9146", 1e9}, Family{"93822", "hb9382", 1e9},
        Family{"P5471", "tyc5471", 1e9}, Family{"U7293", "tyc7293", 1e9}, Family{"3146", "lof3146_8", 1e9},
        Family{"H29", "zek29", 1e9}, Family{"H703", "zek703", 1e9}, Family{"H625", "zek625", 1e9},
        Family{"Wd73", "zuvi73", 500e6}, Family{"VU371", "zuvi371", 1e9},
        // The Vi4817 output is its VCO's (up to 7.125 GHz) through a divider, or a DDS multiple.
        Family{"Vi4817", "vi4817", 1e9, kNoReach, 8e9}, Family{"QA2857", "qa2857", 1e9},
        // The FY VCO comes down to 18.49 MHz through its largest divider and up to twice its top band
        // (7.45 GHz) through the doubler; the Olp VCO's low divider pair reaches 97.6 kHz, its top
        // band 6.7 GHz.
        Family{"FY", "gok3168", 1e9, 10e6, 20e9}, Family{"Olp", "olp7364", 1e9, 50e3, 10e9}),
    [](const auto& info) { return std::string(info.param.model); });

} // namespace
