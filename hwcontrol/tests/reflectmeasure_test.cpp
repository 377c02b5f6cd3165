// The zek29 and zek625 measure end to end on the simulated bus: the device manager recognises the emulated
// instrument, binding loads the factory region it ships with, and a sweep through the standard measurement
// gives the readings of the one-port behind the instrument's error box; corrected with the factory terms the
// measurement hands out, they give back what is connected at the port. A requested power reaches the
// reference receiver as the instrument's power data say, and a damaged factory region is reported at bind
// and keeps the tables loaded before.
#include "familyroad_fixture.h"
#include "simfamily_fixture.h"

#include <dud/devices/simusb/reflectfactoryimage.h>

#include <sdk/factorycorrectioncontrol.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnameasure.h>
#include <sdk/reflectpowermodule.h>
#include <sdk/stimulus.h>

#include <algorithm>
#include <cmath>

using namespace sdk;
using namespace sdk::testing;

namespace {

using Kind = dud::devices::sim::PortTermination::Kind;

dud::devices::sim::PortTermination terminationOf(dud::devices::sim::PortTermination::Kind kind)
{
    dud::devices::sim::PortTermination termination;
    termination.kind = kind;
    return termination;
}

class ReflectMeasureRoad : public FamilyRoad
{
protected:
    // Connects the instrument and makes the standard measurement of its port.
    void connectMeasure(const char* model, int revision)
    {
        start(model, revision, 0x6501);
        vna->connect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
        ASSERT_TRUE(makePortMeasure());
    }
    // Makes the standard measurement of the instrument's port; false when the factory made none.
    bool makePortMeasure()
    {
        measure = dynamic_cast<IStandardVnaMeasure*>(vna->measureFactory()->create("VNA.StandardMeasure"));
        if (!measure)
            return false;
        PortsMeasMap measures;
        measures[ScanPorts(0, 0)] = MeasSourceFrequency;
        measure->setMeasures(measures);
        measure->measures();
        return true;
    }
    // One sweep; false when it failed.
    bool sweep(int points, double start, double stop, double power)
    {
        LinearStimulus::Params params;
        params.points = points;
        params.start = start;
        params.stop = stop;
        params.ifbw = 1000;
        params.power = power;
        measure->setStimulus(std::make_unique<LinearStimulus>(params));
        SweepEnd end;
        vna->startMeasure(measure, end.callback());
        if (!end.ended())
            return false;
        EXPECT_FALSE(end.code()) << end.code().message();
        return !end.code() && measure->result() && measure->result()->pointCount() == points;
    }
    void setPowerModuleCorrection(bool on)
    {
        auto control =
            std::dynamic_pointer_cast<IFactoryCorrectionControl>(vna->control(kFactoryCorrectionControlKey));
        ASSERT_TRUE(control);
        control->setCorrectionEnabled(CorrectionFlag::PowerModule, on);
        ASSERT_TRUE(eventually(
            [&] { return !any(control->activeCorrections() & CorrectionFlag::PowerModule) == !on; }));
    }
    void disconnect()
    {
        vna->disconnect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
        vna->removeObserver(&recorder);
        vna.reset();
        manager.reset();
        bus.unplug(instrument);
        measure = nullptr;
    }
    static double frequencyOf(int i, int points, double start, double stop)
    {
        return start + (stop - start) * i / (points - 1);
    }
    // The frequencies of a linear sweep, for the instrument to sweep at.
    static std::vector<double> frequenciesOf(int points, double start, double stop)
    {
        std::vector<double> frequencies;
        for (int i = 0; i < points; ++i)
            frequencies.push_back(frequencyOf(i, points, start, stop));
        return frequencies;
    }

    IStandardVnaMeasure* measure = nullptr;
};

struct MeasuredModel
{
    const char* model;
    int revision;
    double power;
    double stop;
};

constexpr MeasuredModel kMeasuredModels[] = {{"zek29", 1, -2, 6e9},
                                             {"zek29", 2, 0, 6e9},
                                             {"zek29", 3, 0, 6e9},
                                             {"zek625", 2, 0, 18e9},
                                             {"zek625", 3, -5, 18e9}};

// A factory-corrected 201-point sweep returns the one-port at the port within 1e-3 (the factory table samples
// the error box every 25 MHz, or 50 MHz on the zek625, and is interpolated between); the raw readings are the
// error box's.
TEST_F(ReflectMeasureRoad, FactoryCorrectedSweepReturnsTheDeviceUnderTest)
{
    const struct
    {
        Kind kind;
        const char* name;
    } terminations[] = {
        {Kind::Dut, "device"}, {Kind::Open, "open"}, {Kind::Short, "short"}, {Kind::Load, "load"}};
    for (const auto& m : kMeasuredModels) {
        SCOPED_TRACE(::testing::Message() << m.model << " " << m.revision);
        connectMeasure(m.model, m.revision);
        // The shipped factory region loads without a complaint.
        EXPECT_FALSE(reported({1, get_vna_memory_category()}));
        EXPECT_FALSE(reported({2, get_vna_category()}));
        const int points = 201;
        const double start = 10e6;
        // With the power-module correction on, the terms handed out are normalised to the test factor
        // (reference scale over Er): Er 1, Ed / Er, Es.
        ASSERT_TRUE(sweep(points, start, m.stop, m.power));
        {
            const auto normalised = measure->factoryCorrections();
            ASSERT_EQ(normalised.size(), 1u);
            for (int i = 0; i < points; i += 20) {
                const auto box = instrument->bench().errorBox(frequencyOf(i, points, start, m.stop));
                const auto at = static_cast<std::size_t>(i);
                EXPECT_NEAR(std::abs(normalised[0].terms.er(0)[at] - 1.0), 0, 1e-12) << i;
                EXPECT_NEAR(
                    std::abs(normalised[0].terms.ed(0)[at] - box.directivity / box.reflectionTracking), 0,
                    1e-3)
                    << i;
                EXPECT_NEAR(std::abs(normalised[0].terms.es(0)[at] - box.sourceMatch), 0, 1e-3) << i;
            }
        }
        // Off, they are the factory one-port terms themselves.
        setPowerModuleCorrection(false);
        for (const auto& t : terminations) {
            SCOPED_TRACE(t.name);
            instrument->bench().setTermination(terminationOf(t.kind));
            ASSERT_TRUE(sweep(points, start, m.stop, m.power));
            const auto corrections = measure->factoryCorrections();
            ASSERT_EQ(corrections.size(), 1u);
            const auto& terms = corrections[0].terms;
            ASSERT_EQ(terms.length(), points);
            ASSERT_EQ(corrections[0].ports, std::vector<std::int32_t>{0});
            const auto* result = measure->result();
            double worst = 0;
            for (int i = 0; i < points; ++i) {
                const double f = frequencyOf(i, points, start, m.stop);
                const auto at = static_cast<std::size_t>(i);
                const std::complex<double> raw = result->sParameter(0, 0, i);
                // The raw ratio is the error box's at the point's frequency.
                const auto box = instrument->bench().errorBox(f);
                const std::complex<double> gamma = instrument->bench().deviceUnderTest(f);
                const std::complex<double> expectedRaw =
                    box.directivity + box.reflectionTracking * gamma / (1.0 - box.sourceMatch * gamma);
                EXPECT_NEAR(std::abs(raw - expectedRaw), 0, 1e-5) << i;
                // Corrected with the factory terms.
                const std::complex<double> ed = terms.ed(0)[at];
                const std::complex<double> er = terms.er(0)[at];
                const std::complex<double> es = terms.es(0)[at];
                const std::complex<double> corrected = (raw - ed) / (er + es * (raw - ed));
                worst = std::max(worst, std::abs(corrected - gamma));
            }
            EXPECT_LT(worst, 1e-3);
        }
        // The last point was measured at the sweep's stop frequency.
        ASSERT_TRUE(instrument->lastStimulus());
        EXPECT_NEAR(instrument->lastStimulus()->frequency, m.stop, 100.0);
        disconnect();
    }
}

// The reference receiver gets the requested power: its reading over the reference gain is the source level,
// within the resolution of the instrument's power data (0.25 dB attenuator steps on the zek29 revision 3,
// 1 dB steps on revision 2, a DAC code on the zek625; the revision 1 has its two levels).
TEST_F(ReflectMeasureRoad, RequestedPowerReachesTheReferenceReceiver)
{
    const struct
    {
        const char* model;
        int revision;
        std::vector<double> powers;
        double resolution;
    } cases[] = {{"zek29", 1, {-35, -2}, 1e-5}, // float readings
                 {"zek29", 2, {0, -7, -23, -37}, 0.5},
                 {"zek29", 3, {0, -0.3, -10, -25.1, -40}, 0.125},
                 {"zek625", 2, {5, 0, -7.5, -20}, 0.02}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision);
        connectMeasure(c.model, c.revision);
        rawReadings(*vna); // the instrument's own reference level, without the factory's reference gain
        const int points = 11;
        const double start = 100e6;
        const double stop = 3e9;
        for (double power : c.powers) {
            SCOPED_TRACE(power);
            ASSERT_TRUE(sweep(points, start, stop, power));
            for (int i : {0, 5, 10}) {
                const double f = frequencyOf(i, points, start, stop);
                const std::complex<double> reference = measure->result()->referenceReading(0, 0, i);
                const double level =
                    20.0 * std::log10(std::abs(reference) / std::abs(instrument->bench().referenceGain(f)));
                EXPECT_NEAR(level, power, c.resolution) << i;
            }
            EXPECT_NEAR(instrument->lastStimulus()->level, power, c.resolution);
        }
        disconnect();
    }
}

// The readings the error box gives for a short are shown as the test and reference readings of the result.
TEST_F(ReflectMeasureRoad, ResultShowsTheErrorBoxReadings)
{
    connectMeasure("zek29", 3);
    rawReadings(*vna); // the error box's readings, without the factory's reference gain and test factor
    instrument->bench().setTermination(terminationOf(Kind::Short));
    const int points = 21;
    ASSERT_TRUE(sweep(points, 1e6, 6e9, -10));
    for (int i = 0; i < points; ++i) {
        const double f = frequencyOf(i, points, 1e6, 6e9);
        const auto expected = instrument->bench().readings(f, -10);
        const auto* result = measure->result();
        // Stored readings are turned by the factory's reference phase: levels and their ratio are the box's.
        const std::complex<double> reference = result->referenceReading(0, 0, i);
        const std::complex<double> test = result->testReading(0, 0, i);
        EXPECT_NEAR(std::abs(reference), std::abs(expected.reference), 1e-6) << i;
        EXPECT_NEAR(std::abs(test), std::abs(expected.reflection), 1e-6) << i;
        EXPECT_NEAR(std::abs(test / reference - expected.reflection / expected.reference), 0, 1e-6) << i;
    }
    disconnect();
}

// The zek703 and the WD73 models carry their frequencies in synthesizer settings the emulated instrument
// turns back into the point's frequency. Their shipped regions load at bind (the zek703 calibrates its VCO
// bands too), and the corrected sweep returns the one-port at the port at the sweep's frequencies; on the
// zek703 the two power levels reach the reference receiver.
TEST_F(ReflectMeasureRoad, ModelsSweptAtTheirSynthesizersFrequenciesReturnTheDeviceUnderTest)
{
    const struct
    {
        const char* model;
        int revision;
        double start, stop;
        std::vector<double> powers;
    } cases[] = {{"zek703", 1, 100e6, 14e9, {3, -20}},
                 {"zuvi486d", 2, 100e6, 14e9, {3}},
                 {"zuvi73", 1, 1e6, 1e9, {0}},
                 {"zuvi2", 1, 1e6, 500e6, {0}}};
    const int points = 201;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision);
        start(c.model, c.revision, 0x6502);
        instrument->setTemperature(25.0f);
        const std::vector<double> frequencies = frequenciesOf(points, c.start, c.stop);
        vna->connect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
        EXPECT_FALSE(reported({1, get_vna_memory_category()}));
        ASSERT_TRUE(makePortMeasure());
        setPowerModuleCorrection(false);
        for (double power : c.powers) {
            SCOPED_TRACE(power);
            ASSERT_TRUE(sweep(points, c.start, c.stop, power));
            // The instrument measured its last point where the sweep ends.
            ASSERT_TRUE(instrument->lastStimulus().has_value());
            EXPECT_NEAR(instrument->lastStimulus()->frequency, c.stop, 100);
            const auto corrections = measure->factoryCorrections();
            ASSERT_EQ(corrections.size(), 1u);
            const auto& terms = corrections[0].terms;
            double worst = 0;
            for (int i = 0; i < points; ++i) {
                const double f = frequencies[static_cast<std::size_t>(i)];
                const auto at = static_cast<std::size_t>(i);
                const std::complex<double> raw = measure->result()->sParameter(0, 0, i);
                const std::complex<double> ed = terms.ed(0)[at];
                const std::complex<double> corrected =
                    (raw - ed) / (terms.er(0)[at] + terms.es(0)[at] * (raw - ed));
                worst = std::max(worst, std::abs(corrected - instrument->bench().deviceUnderTest(f)));
                const std::complex<double> reference = measure->result()->referenceReading(0, 0, i);
                EXPECT_NEAR(
                    20.0 * std::log10(std::abs(reference) / std::abs(instrument->bench().referenceGain(f))),
                    power, 1e-4)
                    << i;
            }
            EXPECT_LT(worst, 1e-3);
        }
        disconnect();
    }
}

// The zuvi371 with its factory correction files in the file target: binding reads them (and calibrates the
// VCOs), and a 201-point sweep, measured at the frequencies its point records set and corrected with the system terms the power module
// answers, returns the one-port at the port.
TEST_F(ReflectMeasureRoad, Vu371CorrectedWithItsTermsFilesReturnsTheDeviceUnderTest)
{
    start("zuvi371", 1, 0x6503);
    instrument->setTemperature(30.0f);
    instrument->shipFactoryFiles();
    const int points = 201;
    const double low = 10e6, high = 30e9;
    const std::vector<double> frequencies = frequenciesOf(points, low, high);
    ::testing::internal::CaptureStderr();
    vna->connect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    const std::string bindLog = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reported({1, get_vna_memory_category()})) << bindLog;
    ASSERT_TRUE(makePortMeasure());
    setPowerModuleCorrection(false);
    for (Kind kind : {Kind::Dut, Kind::Short, Kind::Load}) {
        SCOPED_TRACE(static_cast<int>(kind));
        instrument->bench().setTermination(terminationOf(kind));
        ASSERT_TRUE(sweep(points, low, high, 0));
        ASSERT_TRUE(instrument->lastStimulus().has_value());
        EXPECT_NEAR(instrument->lastStimulus()->frequency, high, 1);
        const auto corrections = measure->factoryCorrections();
        ASSERT_EQ(corrections.size(), 1u);
        const auto& terms = corrections[0].terms;
        double worst = 0;
        for (int i = 0; i < points; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const std::complex<double> raw = measure->result()->sParameter(0, 0, i);
            const std::complex<double> ed = terms.ed(0)[at];
            const std::complex<double> corrected =
                (raw - ed) / (terms.er(0)[at] + terms.es(0)[at] * (raw - ed));
            worst =
                std::max(worst, std::abs(corrected - instrument->bench().deviceUnderTest(frequencies[at])));
        }
        EXPECT_LT(worst, 1e-3);
    }
    // The requested power reaches the reference receiver through the power table and the word pairs.
    for (double power : {-30.0, -12.5, 5.0}) {
        SCOPED_TRACE(power);
        ASSERT_TRUE(sweep(points, low, high, power));
        for (int i : {0, 100, 200}) {
            const double f = frequencies[static_cast<std::size_t>(i)];
            const std::complex<double> reference = measure->result()->referenceReading(0, 0, i);
            EXPECT_NEAR(20.0 *
                            std::log10(std::abs(reference) / std::abs(instrument->bench().referenceGain(f))),
                        power, 0.05)
                << i;
        }
    }
    disconnect();
}

class ReflectShippedRegion : public SimFamilyTest
{
};

// The shipped region loads at bind into the power module; damaged (one byte of its factory block, then the
// region's CRC) it makes the next bind report the memory error and the loaded table stays in use.
TEST_F(ReflectShippedRegion, ADamagedRegionIsReportedAndKeepsTheLoadedTables)
{
    const std::pair<const char*, int> models[] = {{"zek29", 1},    {"zek29", 2},  {"zek29", 3},
                                                  {"zek625", 2},   {"zek625", 3}, {"zek703", 2},
                                                  {"zuvi486d", 1}, {"zuvi73", 1}, {"zuvi2", 1}};
    for (const auto& [model, revision] : models) {
        SCOPED_TRACE(::testing::Message() << model << " " << revision);
        restart();
        attach(model, revision);
        // The zek703's VCO block is not part of the region: its own error may come, the power module's not.
        ::testing::internal::CaptureStderr();
        auto errors = bind();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::ranges::count(errors, memoryError(1)), 0);
        auto* module = dynamic_cast<ReflectPowerModule*>(device->powerModule());
        ASSERT_TRUE(module);
        const auto loaded = module->factoryCal();
        const auto& image = *analyzer->defaultFactoryImage();
        ASSERT_EQ(loaded.sxFreqs.size(), image.factory.records.size());
        std::complex<double> er, ed, es;
        // Off the table's grid, inside the model's range.
        const double f = analyzer->spec().minFrequency +
                         0.3712 * (analyzer->spec().maxFrequency - analyzer->spec().minFrequency);
        module->portTerms(0, f, er, ed, es);
        const auto box = analyzer->bench().errorBox(f);
        // Between two records of the table: within its interpolation.
        EXPECT_NEAR(std::abs(er - box.reflectionTracking), 0, 5e-4);
        EXPECT_NEAR(std::abs(ed - box.directivity), 0, 5e-4);
        EXPECT_NEAR(std::abs(es - box.sourceMatch), 0, 5e-4);

        // A byte of the factory block's eighth record, and the last byte of the region's CRC (the auxiliary
        // record follows it on the zek29 revisions 2 and 3 and the zek625).
        const auto bytes = image.bytes();
        const bool auxiliary =
            image.auxiliary && (image.layout == dud::devices::simusb::ReflectFactoryImage::Layout::H29 ||
                                image.layout == dud::devices::simusb::ReflectFactoryImage::Layout::H625);
        const std::uint32_t base = image.regionAddress();
        const auto crcAt = static_cast<std::uint32_t>(base + bytes.size() - 1 - (auxiliary ? 41 : 0));
        for (std::uint32_t at : {base + 61 + 82 + 136 * 7 + 9, crcAt}) {
            SCOPED_TRACE(at);
            std::uint8_t byte[1] = {};
            analyzer->memory().read(at, byte);
            byte[0] ^= 0x21;
            analyzer->memory().write(at, byte);
            ::testing::internal::CaptureStderr();
            errors = bind();
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(std::ranges::count(errors, memoryError(1)), 1);
            EXPECT_EQ(module->factoryCal(), loaded);
            byte[0] ^= 0x21;
            analyzer->memory().write(at, byte);
        }
        ::testing::internal::CaptureStderr();
        errors = bind();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::ranges::count(errors, memoryError(1)), 0);
    }
}

} // namespace
