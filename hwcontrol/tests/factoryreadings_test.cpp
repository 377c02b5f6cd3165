// The readings of a sweep as the factory calibrated them: the emulated "hb6382" carries ADC linearization
// tables that are not neutral, and the stored readings move exactly as the linearization's gain tables and
// the point processing say. The expected values are worked out here from the tables written into the
// instrument and from the readings of the same sweep without the correction.
#include "asio_worker.h"
#include "vnaroad_fixture.h"

#include <sdk/devicespecregistry.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/ipowermodule.h>
#include <sdk/ivnadevice.h>
#include <sdk/standardvnameasure.h>
#include <sdk/vnadevicefactory.h>

#include <nlohmann/json.hpp>

#include <dud/devices/simusb/adclinearizationimage.h>

#include <cmath>
#include <sstream>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::AdcGainPoint;
using dud::devices::simusb::AdcLinearizationImage;

namespace {

// The gain of a sample of magnitude m at frequency f: the table's points by falling level, the
// correction interpolated between the two points around m, faded in from F1 (1) to F2 (the full value).
float gainAt(float m, const std::vector<AdcGainPoint>& table, float f, float f1, float f2)
{
    const std::size_t n = table.size();
    if (n == 0 || m >= table.front().level)
        return 1.0f;
    float c = table.back().correction;
    if (m > table.back().level) {
        std::size_t lo = 0;
        std::size_t hi = n - 1;
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (table[mid].level <= m)
                hi = mid;
            else
                lo = mid;
        }
        c = table[lo].correction +
            (m - table[lo].level) / (table[hi].level - table[lo].level) * (table[hi].correction - table[lo].correction);
    }
    if (f >= f2 || std::isnan(f2))
        return c;
    if (f < f1)
        return 1.0f;
    return 1.0f + (f - f1) * (c - 1.0f) / (f2 - f1);
}

// Receiver r = 2·port + k, k = 0 the test and 1 the reference receiver of the port.
AdcLinearizationImage gainTables(int ports, float f1, float f2)
{
    AdcLinearizationImage image;
    for (int r = 0; r < 2 * ports; ++r) {
        const float low = 2.0f + 0.25f * static_cast<float>(r);
        const float high = 1.25f + 0.5f * static_cast<float>(r);
        image.tables.push_back(AdcLinearizationImage::Table{{{10.0f, high}, {1.0e-3f, 1.5f}, {1.0e-12f, low}}});
    }
    image.common = std::pair{f1, f2};
    return image;
}

struct Revision
{
    const char* name;
    int revision;
};

class FactoryReadings : public VnaRoadTest, public ::testing::WithParamInterface<Revision>
{
protected:
    std::shared_ptr<IFactoryCorrectionControl> corrections()
    {
        return std::dynamic_pointer_cast<IFactoryCorrectionControl>(vna->control(kFactoryCorrectionControlKey));
    }
    struct Readings
    {
        std::vector<std::complex<double>> reference; // [point][receiving port][source port]
        std::vector<std::complex<double>> test;
    };
    Readings readings() const
    {
        Readings out;
        const IStandardVnaMeasureResult* result = measure->result();
        EXPECT_TRUE(result);
        if (!result)
            return out;
        for (int i = 0; i < result->pointCount(); ++i)
            for (int j = 0; j < ports; ++j)
                for (int s = 0; s < ports; ++s) {
                    out.reference.push_back(result->referenceReading(j, s, i));
                    out.test.push_back(result->testReading(j, s, i));
                }
        return out;
    }
};

// Revision 2 processes its readings as corrected readings, revision 4 in raw phase: both linearize the
// samples first, and with factory gains of 1 both store the readings turned by the source's reference
// phase, which a real gain leaves as it is.
TEST_P(FactoryReadings, AdcLinearizationMovesEveryReadingByItsReceiversGain)
{
    const float f1 = 1e9f;
    const float f2 = 3e9f;
    const AdcLinearizationImage image = gainTables(2, f1, f2);
    prepareImage = [&](SimAnalyzer& a) {
        dud::devices::simusb::writeAdcLinearization(a.memory(), a.spec().memoryTop, image);
    };
    start("hb6382", false, GetParam().revision);
    connect();
    auto control = corrections();
    ASSERT_TRUE(control);
    // The analyzer reports the linearization active: it is then applied.
    ASSERT_TRUE(any(control->activeCorrections() & CorrectionFlag::AdcLinearization));
    measure = makeMeasure(41, 100e6, 6e9);
    ASSERT_TRUE(measure);
    ASSERT_EQ(sweep(measure), std::error_code());
    const Readings corrected = readings();

    control->setCorrectionEnabled(CorrectionFlag::AdcLinearization, false);
    ASSERT_FALSE(any(control->activeCorrections() & CorrectionFlag::AdcLinearization));
    ASSERT_EQ(sweep(measure), std::error_code());
    const Readings plain = readings();
    ASSERT_EQ(plain.reference.size(), corrected.reference.size());

    const auto stimulus = measure->stimulus();
    std::size_t k = 0;
    int moved = 0;
    for (int i = 0; i < stimulus->pointCount(); ++i) {
        const auto f = static_cast<float>(stimulus->frequency(i));
        for (int j = 0; j < ports; ++j) {
            for (int s = 0; s < ports; ++s, ++k) {
                SCOPED_TRACE(::testing::Message() << "point " << i << " port " << j << " source " << s);
                // Without the correction: the source's own reference reading is real and not negative.
                if (j == s) {
                    EXPECT_NEAR(plain.reference[k].imag(), 0.0, 1e-9 * std::abs(plain.reference[k]));
                    EXPECT_GE(plain.reference[k].real(), 0.0);
                }
                const auto& test = image.tables[static_cast<std::size_t>(2 * j)]->points;
                const auto& reference = image.tables[static_cast<std::size_t>(2 * j + 1)]->points;
                const double gTest = gainAt(static_cast<float>(std::abs(plain.test[k])), test, f, f1, f2);
                const double gReference = gainAt(static_cast<float>(std::abs(plain.reference[k])), reference, f, f1, f2);
                const std::complex<double> wantTest = plain.test[k] * gTest;
                const std::complex<double> wantReference = plain.reference[k] * gReference;
                EXPECT_LE(std::abs(corrected.test[k] - wantTest), 1e-5 * std::abs(wantTest));
                EXPECT_LE(std::abs(corrected.reference[k] - wantReference), 1e-5 * std::abs(wantReference));
                moved += gTest != 1.0 || gReference != 1.0;
            }
        }
    }
    // Below F1 the tables fade out; above it they move the readings.
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, static_cast<int>(k));
}

// The correction of one reading: the point's IF-switch factor when the point factor is on and the status
// byte's bit 0 is set; the power module's band factor (status block, band code - 1, receiver) when the
// receiver factors are on and the band code is 1, 2 or 3, for every receiver, the first one too.
TEST(ReadingCorrection, BandFactorsFollowTheBandCodeAndPointFactorsTheStatus)
{
    dud::test::Worker thread;
    const DeviceSpec* spec = deviceSpecRegistry().findByModelAndRevision(Model("lof3146_4"), 2);
    ASSERT_TRUE(spec);
    constexpr int N = 4;
    auto device = vnaDeviceFactory().createDevice(spec, thread.context.get_executor());
    IPowerModule* module = device->powerModule();
    ASSERT_TRUE(module);
    // The module's band factors, 2 status blocks of 3 bands of 2N receivers, through its document.
    std::vector<std::complex<double>> factors;
    for (int k = 0; k < 12 * N; ++k)
        factors.emplace_back(1.0 + 0.01 * k, -0.02 * k);
    {
        std::stringstream out;
        ASSERT_EQ(module->writeConfiguration(out), std::error_code());
        const std::string bytes = out.str();
        auto document = nlohmann::json::from_bson(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_EQ(document["ifswCoeff"].size(), factors.size());
        for (std::size_t k = 0; k < factors.size(); ++k)
            document["ifswCoeff"][k] = nlohmann::json::array({factors[k].real(), factors[k].imag()});
        const auto encoded = nlohmann::json::to_bson(document);
        std::stringstream in(std::string(encoded.begin(), encoded.end()));
        ASSERT_EQ(module->readConfiguration(in), std::error_code());
    }
    auto measure = thread.call([&] { return createStandardVnaMeasure(N, device.get(), nullptr, thread.context.get_executor()); });
    auto* standard = dynamic_cast<StandardVnaMeasure*>(measure.get());
    ASSERT_TRUE(standard);

    const std::complex<float> z(0.25f, -0.5f);
    const std::complex<double> wide(0.25, -0.5);
    const std::complex<double> pointFactor(0.5, 2.0);
    struct Mask
    {
        CorrectionFlag active;
        bool point;
        bool band;
    };
    FactoryCorrectionControlImpl* control = device->factoryCorrectionControl();
    ASSERT_TRUE(control);
    thread.call([&] {
        control->setAvailableMask(CorrectionFlag(0x000F));
        return 0;
    });
    for (const Mask& m : {Mask{CorrectionFlag::None, false, false},
                          Mask{CorrectionFlag::HighDynamicRange, true, false},
                          Mask{CorrectionFlag::PowerTable, false, true},
                          Mask{CorrectionFlag::HighDynamicRange | CorrectionFlag::PowerTable, true, true}}) {
        SCOPED_TRACE(int(m.active));
        control->setCorrectionEnabled(CorrectionFlag::HighDynamicRange, m.point);
        control->setCorrectionEnabled(CorrectionFlag::PowerTable, m.band);
        ASSERT_EQ(control->activeCorrections() & (CorrectionFlag::HighDynamicRange | CorrectionFlag::PowerTable),
                  m.active);
        thread.call([&] {
            standard->onChunkBegin({});
            return 0;
        });
        for (std::uint8_t status : {0, 1}) {
            for (std::uint32_t band = 0; band <= 4; ++band) {
                for (int receiver = 0; receiver < 2 * N; ++receiver) {
                    std::complex<double> want = wide;
                    if (m.point && (status & 1))
                        want *= pointFactor;
                    if (m.band && band >= 1 && band <= 3)
                        want *= factors[static_cast<std::size_t>(status * 6 * N + (band - 1) * 2 * N + receiver)];
                    const auto got =
                        thread.call([&] { return standard->correctReading(z, receiver, band, pointFactor, status); });
                    EXPECT_LE(std::abs(got - want), 1e-12)
                        << "status " << int(status) << " band " << band << " receiver " << receiver;
                }
            }
        }
    }
    thread.call([&] {
        measure.reset();
        device.reset();
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, FactoryReadings,
                         ::testing::Values(Revision{"CorrectedReadings", 2}, Revision{"RawPhase", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
