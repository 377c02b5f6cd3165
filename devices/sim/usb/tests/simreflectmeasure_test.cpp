// The emulated zek29 and zek625 measure: the stimulus of a point record (frequency from the unit-1 register
// words, reference from the selector record, level from the level byte or DAC code, RF output from the
// unit-1 register load), and the two readings of the one-port behind the instrument's error box. Records are
// typed from the reflectometer wire tables.
#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <dud/devices/simusb/simreflectbench.h>
#include <dud/devices/simusb/simreflectsource.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/devicespecregistry.h>
#include <sdk/utils/crc.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using dud::devices::simusb::ReflectFactoryImage;
using dud::devices::simusb::SimFamilyAnalyzer;
using dud::devices::simusb::SimReflectBench;
using dud::devices::simusb::SimReflectSource;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbService;
using sdk::usb::TransferStatus;
using Record = std::array<std::uint8_t, 32>;

dud::devices::sim::PortTermination terminationOf(dud::devices::sim::PortTermination::Kind kind)
{
    dud::devices::sim::PortTermination termination;
    termination.kind = kind;
    return termination;
}

const sdk::DeviceSpec& reflectSpec(const char* model, int revision)
{
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findByModelAndRevision(
        sdk::Model(model), static_cast<std::uint8_t>(revision));
    EXPECT_TRUE(spec) << model;
    return *spec;
}

// Point 7 of a sweep, unit 1 at N = 100, F = 0x100000, M = 0x1FFFFF, p = 2 (R1 bit 24 set: no divide-by-64);
// unit 2 zero; level bytes 26, 27 and flags byte 28 as given.
Record h29Point(std::uint8_t b26, std::uint8_t b27, std::uint8_t b28 = 0, std::uint8_t r1Top = 0x09)
{
    return {0x07, 0x00,                                      // point low
            0x64, 0x00, 0x20, 0x03,                          // R0: 0x03200064
            0x00, 0x00, 0x50, r1Top,                         // R1: F 0x100000, p 2 in bits 21-23
            0xFF, 0xFF, 0x5F, 0x10,                          // R2: M 0x1FFFFF, p 2
            0,    0,    0,    0,     0, 0, 0, 0, 0, 0, 0, 0, // unit 2
            b26,  b27,  b28,  0x00,                          // levels, flags
            0x00, 0x00};                                     // page
}

constexpr double kNominal = 40e6 * (100.0 + 1048576.0 / 2097151.0) / 4; // about 1005 MHz

TEST(SimReflectSource, FrequencyFromTheUnitOneWordsAndTheSelectedReference)
{
    struct Case
    {
        const char* model;
        int revision;
        std::vector<Record> before; // control records first
        Record point;
        double frequency;
    };
    const Record selector2 = {0xFA, 0xFF, 0x02};
    const Case cases[] = {
        {"zek29", 1, {}, h29Point(0x20, 0), kNominal},
        {"zek29", 2, {selector2}, h29Point(0x20, 0), kNominal}, // revisions 1 and 2: 40 MHz always
        {"zek29", 3, {}, h29Point(0, 0x00), kNominal},
        {"zek29", 3, {selector2}, h29Point(0, 0x00), kNominal / 40e6 * 40.029556325504e6},
        {"zek29", 3, {}, h29Point(0, 0x00, 0, 0x08), kNominal / 64},  // R1 bit 24 clear: divide by 64
        {"zek625", 2, {}, h29Point(0, 0, 0x04), 3 * kNominal},        // tripled
        {"zek625", 3, {}, h29Point(0, 0, 0x04, 0x08), kNominal / 64}, // divide-by-64 wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision);
        auto source = SimReflectSource::forModel(reflectSpec(c.model, c.revision));
        ASSERT_TRUE(source);
        for (const auto& r : c.before)
            EXPECT_TRUE(source->takeControl(r));
        const auto stimulus = source->pointStimulus(c.point);
        ASSERT_TRUE(stimulus);
        EXPECT_NEAR(stimulus->frequency, c.frequency, 1e-6);
        EXPECT_TRUE(stimulus->rfOn);
    }
    // A point without a modulus gives no frequency.
    auto source = SimReflectSource::forModel(reflectSpec("zek29", 3));
    EXPECT_FALSE(source->pointStimulus(Record{}).has_value());
}

// zek703 and zuvi486d full point records: the source VCO word (N at 6, F's high half at 12, low half at 14, on
// 112 MHz) and the LO's unit block at 20 (T0 0xFF83, T6 0x2068, reference divider 2 on 64 MHz). The same
// source words are 5 GHz behind a tripled LO (ratio 2) and 10 GHz behind the LO of 10 GHz (direct).
Record h703Point(std::uint16_t n, std::uint32_t f, std::array<std::uint8_t, 10> lo)
{
    Record r{};
    r[0] = 0x03; // point 3
    r[6] = static_cast<std::uint8_t>(n);
    r[7] = static_cast<std::uint8_t>(n >> 8);
    r[12] = static_cast<std::uint8_t>(f >> 16);
    r[13] = static_cast<std::uint8_t>(f >> 24);
    r[14] = static_cast<std::uint8_t>(f);
    r[15] = static_cast<std::uint8_t>(f >> 8);
    r[18] = 0x40 | 20;
    std::copy(lo.begin(), lo.end(), r.begin() + 20);
    return r;
}

TEST(SimReflectSource, H703FrequencyFromTheSourceWordAndTheLoUnit)
{
    const struct
    {
        Record point;
        double frequency;
    } cases[] = {
        // 5 GHz: LO at 5.0031875 GHz / 3 (N 26, p 1, multiplier 4), source VCO 10 GHz over 2.
        {h703Point(0x59, 0x492491B7, {0x83, 0xFF, 0x68, 0x20, 0x18, 0x0D, 0xEA, 0x0E, 0x00, 0xAA}), 5e9},
        // 10 GHz: LO at 10.0031875 GHz / 3 (p 0), the same source VCO direct.
        {h703Point(0x59, 0x492491B7, {0x83, 0xFF, 0x68, 0x20, 0x08, 0x0D, 0xCA, 0x0C, 0x00, 0xAA}), 10e9},
        // 1 GHz: LO at 1.0031875 GHz (N 31, p 2, not tripled), source VCO 8 GHz over 8.
        {h703Point(0x47, 0x6DB6DC92, {0x83, 0xFF, 0x68, 0x20, 0xA8, 0x0F, 0x80, 0x59, 0x00, 0x00}), 1e9},
    };
    for (const char* model : {"zek703", "zuvi486d"}) {
        auto h703 = SimReflectSource::forModel(reflectSpec(model, 1));
        ASSERT_TRUE(h703);
        for (const auto& c : cases) {
            const auto stimulus = h703->pointStimulus(c.point);
            ASSERT_TRUE(stimulus) << model << " " << c.frequency;
            EXPECT_NEAR(stimulus->frequency, c.frequency, 60) << model;
            EXPECT_NEAR(stimulus->level, 3.0, 1e-12);
        }
        // No LO unit (the short form of the VCO mode) or an LO that names no point of the source: nothing.
        Record shortForm = cases[0].point;
        std::fill(shortForm.begin() + 17, shortForm.begin() + 30, 0);
        EXPECT_FALSE(h703->pointFrequency(shortForm).has_value());
        Record mismatch = cases[2].point;
        mismatch[6] = 0x50;
        EXPECT_FALSE(h703->pointFrequency(mismatch).has_value());
    }
}

// zuvi2 and zuvi73: the point is the source (unit 1 at 2) less the first LO of the last unit-3 load (its unit
// block at 16), all on 38.4 MHz: 100 MHz on the zuvi73 with its first LO at 3366.4 MHz.
TEST(SimReflectSource, Wd73FrequencyIsTheSourceLessTheFirstLo)
{
    auto wd73 = SimReflectSource::forModel(reflectSpec("zuvi73", 1));
    ASSERT_TRUE(wd73);
    const Record point = {0x05, 0x00,                                                 // point 5
                          0x83, 0xFF, 0xA8, 0x90, 0x84, 0x16, 0xAA, 0x22, 0x00, 0xAA, // unit 1: N 45
                          0x83, 0xFF, 0xA8, 0x90, 0x84, 0x16, 0x7A, 0x23, 0x00, 0xAA, // unit 2: the LO
                          0,    0,    0,    0,    0,    0,    0,    0,    0x00, 0x00};
    // Before the first unit-3 load there is no first LO to take off.
    EXPECT_FALSE(wd73->pointFrequency(point).has_value());
    Record unit3 = {0xFA, 0xFF};
    const std::array<std::uint8_t, 10> firstLo = {0x83, 0xFF, 0xA8, 0x90, 0x84, 0x15, 0x55, 0xD5, 0x00, 0x55};
    std::copy(firstLo.begin(), firstLo.end(), unit3.begin() + 16);
    EXPECT_TRUE(wd73->takeControl(unit3));
    const auto stimulus = wd73->pointStimulus(point);
    ASSERT_TRUE(stimulus);
    EXPECT_NEAR(stimulus->frequency, 100e6, 10);
    // The 2 MHz shifted first LO (N 43 and the fraction of 3368.4 MHz) moves the point by as much.
    unit3[16 + 6] = 0x00;
    unit3[16 + 7] = 0xDC;
    unit3[16 + 9] = 0x00;
    wd73->takeControl(unit3);
    EXPECT_NEAR(*wd73->pointFrequency(point), 100e6 - (3368.4e6 - 3366.4e6), 1e3);
}

// zuvi371: block A at 15 (control byte, divider byte at 19, INT at 21, FRAC at 22-25) is the source.
Record vu371Point(std::uint8_t control, std::uint8_t divider, std::uint8_t integer, std::uint32_t fraction)
{
    Record r{};
    r[0] = 0x09; // point 9
    r[4] = 0x1B; // block B: the LO's, not read for the frequency
    r[10] = 120;
    r[15] = control;
    r[16] = 0x80;
    r[17] = 0x2C;
    r[18] = 0xFD; // the VCO code 300 with level code a
    r[19] = divider;
    r[20] = 4;
    r[21] = integer;
    std::memcpy(r.data() + 22, &fraction, 4);
    r[29] = 0x0F;
    return r;
}

TEST(SimReflectSource, Vu371FrequencyFromBlockA)
{
    auto vu371 =
        SimReflectSource::forModel(*sdk::deviceSpecRegistry().findLatestByModel(sdk::Model("zuvi371")));
    ASSERT_TRUE(vu371);
    const struct
    {
        Record point;
        double frequency;
    } cases[] = {
        {vu371Point(0x3D, 0x7F, 120, 0), 12e9},              // 100 MHz reference, undivided below 15 GHz
        {vu371Point(0x2D, 0x7F, 100, 0), 20e9},              // bit 4 clear: the VCO at half the point
        {vu371Point(0x1D, 0x6B, 97, 0x7FFFFFFF), 100e6},     // 9.6 GHz on 98.46 MHz over 96 (code 11)
        {vu371Point(0x3D, 0x60, 80, 0), 4e9},                // code 0: over 2
        {vu371Point(0x3D, 0x71, 75, 0), 7.5e9 / 768},        // code 17: over 768
    };
    for (const auto& c : cases) {
        const auto frequency = vu371->pointFrequency(c.point);
        ASSERT_TRUE(frequency) << c.frequency;
        EXPECT_NEAR(*frequency, c.frequency, 0.1) << c.frequency;
    }
    // The synthesizer off (bit 3 clear: the calibration routine's, or a record of zero bytes) or a divider
    // code of no divider: no frequency.
    EXPECT_FALSE(vu371->pointFrequency(vu371Point(0x35, 0x7F, 120, 0)).has_value());
    EXPECT_FALSE(vu371->pointFrequency(Record{}).has_value());
    EXPECT_FALSE(vu371->pointFrequency(vu371Point(0x3D, 0x72, 120, 0)).has_value());
}

// zuvi371: the two DAC words of the 24-bit field at 26 (A in bits 0-11, B in bits 12-23) give the union code
// through the table of word pairs, and the union code the level.
TEST(SimReflectSource, Vu371LevelFromTheTwoDacWords)
{
    auto vu371 =
        SimReflectSource::forModel(*sdk::deviceSpecRegistry().findLatestByModel(sdk::Model("zuvi371")));
    ASSERT_TRUE(vu371);
    const struct
    {
        std::uint8_t b26, b27, b28;
        double level;
    } cases[] = {
        {0x00, 0x80, 0xFD, -40.0},                   // A 0, B 4056: code 0
        {0xEC, 0x57, 0xDE, -40.0 + 80.0 / 17},       // A 2028, B 3557: pair 1
        {0xD8, 0x0F, 0x00, 40.0},                    // A 4056, B 0: code 4095
        {0x1E, 0xA9, 0xD9, -40.0 + 80.0 * 1.5 / 17}, // A 2334, B 3482: halfway between pairs 1 and 2
        {0x00, 0x00, 0x00, -120.0},                  // A 0, B 0: no pair
    };
    for (const auto& c : cases) {
        Record point{};
        point[26] = c.b26;
        point[27] = c.b27;
        point[28] = c.b28;
        EXPECT_NEAR(vu371->pointLevel(point), c.level, 1e-3)
            << int(c.b26) << " " << int(c.b27) << " " << int(c.b28);
    }
    // Its records carry no register loads or selectors of the reflectometers.
    EXPECT_FALSE(vu371->takeControl(Record{0xFD, 0xFF, 0x01, 0x00}));
}

// zek703: the level W in bits 0-5 of byte 18 (20: the normal +3 dBm, 5: the low -20 dBm); the register load's
// byte 18 is the RF output. WD73: byte 30 of the register load.
TEST(SimReflectSource, H703LevelAndTheOutputOfBothRegisterLoads)
{
    auto h703 = SimReflectSource::forModel(reflectSpec("zek703", 1));
    Record point{};
    for (const auto& [w, level] :
         {std::pair{0x40 | 20, 3.0}, std::pair{0xC0 | 5, -20.0}, std::pair{0x00 | 11, -10.8}}) {
        point[18] = static_cast<std::uint8_t>(w);
        EXPECT_NEAR(h703->pointLevel(point), level, 1e-12) << w;
    }
    Record load = {0xFD, 0xFF, 0x00, 0x0F};
    load[18] = 0;
    load[19] = 1;
    EXPECT_TRUE(h703->takeControl(load));
    EXPECT_FALSE(h703->rfOn());
    load[18] = 1;
    h703->takeControl(load);
    EXPECT_TRUE(h703->rfOn());
    // Its selector record is the VCO mode's, not a reference choice.
    EXPECT_FALSE(h703->takeControl(Record{0xFA, 0xFF, 0x01}));

    auto wd73 = SimReflectSource::forModel(reflectSpec("zuvi2", 1));
    Record wdLoad = {0xFD, 0xFF};
    wdLoad[31] = 1;
    wd73->takeControl(wdLoad);
    EXPECT_FALSE(wd73->rfOn());
    wdLoad[30] = 1;
    wd73->takeControl(wdLoad);
    EXPECT_TRUE(wd73->rfOn());
    EXPECT_EQ(wd73->pointLevel(point), 0);
}

TEST(SimReflectSource, LevelFromTheLevelBytesThroughThePowerData)
{
    struct Case
    {
        const char* model;
        int revision;
        std::uint8_t b26, b27;
        double level;
    };
    const Case cases[] = {
        {"zek29", 1, 0x20, 0, -2},                                    // no step in
        {"zek29", 1, 0x3F, 0, -35},                                   // all five steps, the 10 dB step out
        {"zek29", 1, 0x80 | 0x20, 0, -2},                             // bit 7 is the RF bit, not the level
        {"zek29", 2, 0x20, 0, 0},         {"zek29", 2, 0x00, 0, -10}, // the 10 dB step in
        {"zek29", 2, 0x25, 0, -5},                                    // steps 0 (1 dB) and 2 (4 dB)
        {"zek29", 3, 0x20, 0x00, 0},   // code 128: unattenuated (bit 7 of the code in byte 26 bit 5)
        {"zek29", 3, 0x00, 0x27, -10}, // code 39: 10 dB
        {"zek29", 3, 0x00, 0x00, -0.25},  {"zek29", 3, 0x00, 0x7F, -40.25}, // code 127: the most
        {"zek29", 3, 0x20, 0x01, -32},                                      // code 129: k = 127, 32 dB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.model << " " << c.revision << " " << int(c.b26) << " " << int(c.b27));
        auto source = SimReflectSource::forModel(reflectSpec(c.model, c.revision));
        ASSERT_TRUE(source);
        EXPECT_NEAR(source->pointStimulus(h29Point(c.b26, c.b27))->level, c.level, 1e-12);
    }
    // zek625: the DAC code at 26-27 (12 bits); +5 dBm at code 0, falling as (1 - c / 4200)^2 in mW.
    auto h625 = SimReflectSource::forModel(reflectSpec("zek625", 2));
    Record point = h29Point(0x00, 0x00);
    EXPECT_NEAR(h625->pointStimulus(point)->level, 5.0, 1e-12);
    point[26] = 0x68; // 0x0868 = 2152
    point[27] = 0xF8; // the top four bits are not the code's
    EXPECT_NEAR(h625->pointStimulus(point)->level, 5.0 + 20.0 * std::log10(1.0 - 2152.0 / 4200.0), 1e-9);
}

TEST(SimReflectSource, StoredPowerRecordsDescribeTheSameSource)
{
    // zek625: each entry's power is the level of its DAC code; entries fall 1 dB from +5 dBm.
    auto h625 = SimReflectSource::forModel(reflectSpec("zek625", 3));
    const auto items = h625->powerRecords(1e6, 18e9, 3);
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(items[2].size(), 476u);
    double mhz = 0;
    std::memcpy(&mhz, items[2].data(), 8);
    EXPECT_DOUBLE_EQ(mhz, 18000.0);
    for (std::size_t e = 0; e < 26; ++e) {
        double power = 0;
        double refLevel = 0;
        std::uint16_t dac = 0;
        std::memcpy(&power, items[1].data() + 8 + 8 * e, 8);
        std::memcpy(&refLevel, items[1].data() + 216 + 8 * e, 8);
        std::memcpy(&dac, items[1].data() + 424 + 2 * e, 2);
        EXPECT_NEAR(power, 5.0 - static_cast<double>(e), 0.01) << e;
        EXPECT_DOUBLE_EQ(power, h625->levelOf(dac)) << e;
        EXPECT_DOUBLE_EQ(refLevel, power - 3) << e;
    }
    // zek29 revision 3: attenuator[k] is the code of (k + 1) / 4 dB.
    auto h29 = SimReflectSource::forModel(reflectSpec("zek29", 3));
    const auto points = h29->powerRecords(1e6, 6e9, 2);
    ASSERT_EQ(points[0].size(), 184u);
    for (int k : {0, 39, 126, 127, 159}) {
        const std::uint8_t code = points[0][24 + static_cast<std::size_t>(k)];
        EXPECT_NE(code, 127);
        EXPECT_NE(code, 128);
        EXPECT_DOUBLE_EQ(h29->levelOf(code), -(k + 1) / 4.0) << k;
    }
    // zek29 revision 2: 72-byte points with the five steps and the 10 dB step; revision 1 stores none.
    const auto wd = SimReflectSource::forModel(reflectSpec("zek29", 2))->powerRecords(1e6, 6e9, 2);
    ASSERT_EQ(wd[0].size(), 72u);
    double tenDb = 0;
    std::memcpy(&tenDb, wd[0].data() + 64, 8);
    EXPECT_EQ(tenDb, 10.0);
    EXPECT_TRUE(SimReflectSource::forModel(reflectSpec("zek29", 1))->powerRecords(1e6, 6e9, 2).empty());
}

TEST(SimReflectBench, ReadingsAreTheTerminationSeenThroughTheErrorBox)
{
    SimReflectBench bench(1);
    const double f = 2.5e9;
    const SimReflectBench::Terms t = bench.errorBox(f);
    struct Case
    {
        dud::devices::sim::PortTermination::Kind kind;
        std::complex<double> gamma;
    };
    using Kind = dud::devices::sim::PortTermination::Kind;
    for (const Case& c : {Case{Kind::Open, 1.0}, Case{Kind::Short, -1.0}, Case{Kind::Load, 0.0}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        bench.setTermination(terminationOf(c.kind));
        EXPECT_EQ(bench.deviceUnderTest(f), c.gamma);
        const auto r = bench.readings(f, -20);
        EXPECT_NEAR(std::abs(r.reference), std::abs(bench.referenceGain(f)) * 0.1, 1e-12);
        const std::complex<double> ratio =
            t.directivity + t.reflectionTracking * c.gamma / (1.0 - t.sourceMatch * c.gamma);
        EXPECT_NEAR(std::abs(r.reflection / r.reference - ratio), 0, 1e-12);
    }
    // With the output off nothing arrives.
    const auto off = bench.readings(f, 0, false);
    EXPECT_EQ(off.reference, std::complex<double>());
    EXPECT_EQ(off.reflection, std::complex<double>());
    // The factory table samples the error box: Er, Ed, Es at 0, 2 and 4, the rest zero.
    const auto table = bench.factoryTable(1e9, 3e9, 3);
    ASSERT_EQ(table.records.size(), 3u);
    EXPECT_EQ(table.corrType0, 1);
    EXPECT_DOUBLE_EQ(table.records[1].frequencyMHz, 2000.0);
    const auto at2 = bench.errorBox(2e9);
    EXPECT_EQ(table.records[1].values[0], at2.reflectionTracking);
    EXPECT_EQ(table.records[1].values[2], at2.directivity);
    EXPECT_EQ(table.records[1].values[4], at2.sourceMatch);
    for (std::size_t v : {1u, 3u, 5u, 6u, 7u})
        EXPECT_EQ(table.records[1].values[v], std::complex<double>()) << v;
}

// An instrument plugged into its own bus, opened and claimed by a host thread; closed again at the end.
struct OpenedInstrument
{
    explicit OpenedInstrument(std::shared_ptr<dud::devices::simusb::SimUsbFunction> function)
    {
        bus.plug(std::move(function));
        bus.sync();
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        auto devices = serviceThread.call([&] { return service->getDevices(); });
        handle = userThread.run(devices.at(0)->open());
        userThread.run(handle->claimInterface(0));
    }
    ~OpenedInstrument()
    {
        handle->close();
        serviceThread.call([&] {
            service.reset();
            return 0;
        });
    }

    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker userThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<sdk::usb::UsbDeviceHandle> handle;
};

// The emulated instrument on the bus: a point record is answered with the readings of its stimulus, laid out
// as the reflectometer data record (index within the page at 0, page at 2, reflection at 4/8, reference at
// 12/16); the unit-1 register load switches the output.
TEST(SimReflectInstrument, PointRecordsAreAnsweredWithTheMeasurement)
{
    auto analyzer = SimFamilyAnalyzer::create("zek29", 5, 3);
    OpenedInstrument opened(analyzer);
    auto& userThread = opened.userThread;
    auto& handle = opened.handle;
    ASSERT_TRUE(analyzer->lastStimulus() == std::nullopt);
    // Writes the records, then reads one reply record.
    const auto exchange = [&](const std::vector<Record>& records) {
        std::vector<std::uint8_t> bytes;
        for (const auto& r : records)
            bytes.insert(bytes.end(), r.begin(), r.end());
        const auto written =
            userThread.run(handle->transfer(1, analyzer->identity().outEndpoint, bytes, 500, 0));
        EXPECT_EQ(written.status, TransferStatus::Completed);
        analyzer->sync();
        std::vector<std::uint8_t> reply(32, 0);
        const auto read = userThread.run(handle->transfer(0, analyzer->identity().inEndpoint, reply, 200, 0));
        reply.resize(read.status == TransferStatus::Completed ? read.transferred : 0);
        return reply;
    };
    Record point = h29Point(0x00, 0x27); // -10 dBm
    point[0] = 0x05;
    point[30] = 0x01; // point 16128 + 5
    const auto reply = exchange({point});
    ASSERT_GE(reply.size(), 32u);
    EXPECT_EQ(reply[0], 0x05);
    EXPECT_EQ(reply[1], 0x00);
    EXPECT_EQ(reply[2], 0x01);
    EXPECT_EQ(reply[3], 0x00);
    float floats[4];
    std::memcpy(floats, reply.data() + 4, sizeof floats);
    const auto expected = analyzer->bench().readings(kNominal, -10);
    EXPECT_EQ(floats[0], static_cast<float>(expected.reflection.real()));
    EXPECT_EQ(floats[1], static_cast<float>(expected.reflection.imag()));
    EXPECT_EQ(floats[2], static_cast<float>(expected.reference.real()));
    EXPECT_EQ(floats[3], static_cast<float>(expected.reference.imag()));
    ASSERT_TRUE(analyzer->lastStimulus());
    EXPECT_NEAR(analyzer->lastStimulus()->frequency, kNominal, 1e-6);
    EXPECT_EQ(analyzer->lastStimulus()->level, -10);

    // FD FF 01 00 with bit 25 of its first word set: the output is off, the readings zero; cleared: on again.
    const Record off = {0xFD, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02};
    const auto silent = exchange({off, point});
    ASSERT_GE(silent.size(), 32u);
    EXPECT_TRUE(std::all_of(silent.begin() + 4, silent.begin() + 20, [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(analyzer->lastStimulus()->rfOn);
    const Record on = {0xFD, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    const auto lit = exchange({on, point});
    std::memcpy(floats, lit.data() + 4, sizeof floats);
    EXPECT_EQ(floats[2], static_cast<float>(expected.reference.real()));

    // Fixed readings, where a test asks for them, replace the measurement.
    analyzer->setPointReadings({2.0f, 0.0f}, {0.5f, -0.5f});
    const auto fixed = exchange({point});
    std::memcpy(floats, fixed.data() + 4, sizeof floats);
    EXPECT_EQ(floats[0], 0.5f);
    EXPECT_EQ(floats[1], -0.5f);
    EXPECT_EQ(floats[2], 2.0f);
}

// The reflectometers of the bench report their board temperature in the reply stream unasked: a read that
// finds no reply waiting gets the temperature record, head 0xFFF4 with the degrees as an unsigned 8.8 word,
// high byte first, at 4-5 (zuvi2 and zuvi73 at 2-3); 25 degrees is 0x1900. After a request record the next
// idle read gets one again at once; a host that reads in a loop is not answered at every read.
TEST(SimReflectInstrument, BenchReflectometersReportTheirTemperatureUnasked)
{
    const Record h703 = {0xF4, 0xFF, 0x00, 0x00, 0x19, 0x00};
    const Record wd73 = {0xF4, 0xFF, 0x19, 0x00};
    const std::pair<const char*, Record> cases[] = {
        {"zek703", h703}, {"zuvi486d", h703}, {"zek29", h703}, {"zek625", h703}, {"zuvi73", wd73}, {"zuvi2", wd73}};
    const Record marker = {0xFB, 0xFF, 0x34, 0x12};
    const Record echo = {0xFB, 0xFF, 0x00, 0x00, 0x34, 0x12};
    const Record wd73Echo = {0xFB, 0xFF, 0x34, 0x12};
    for (const auto& [model, expected] : cases) {
        SCOPED_TRACE(model);
        const auto analyzer = dud::devices::simusb::createEmulatedAnalyzer(model, 9);
        OpenedInstrument opened(analyzer);
        auto& userThread = opened.userThread;
        auto& handle = opened.handle;
        const auto read = [&](unsigned timeoutMs) {
            std::vector<std::uint8_t> reply(64, 0);
            const auto result =
                userThread.run(handle->transfer(0, analyzer->identity().inEndpoint, reply, timeoutMs, 0));
            reply.resize(result.status == TransferStatus::Completed ? result.transferred : 0);
            return reply;
        };
        const auto asRecord = [](const std::vector<std::uint8_t>& bytes) {
            Record record{};
            std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
            return record;
        };

        const auto first = std::chrono::steady_clock::now();
        const auto report = read(2000);
        ASSERT_EQ(report.size(), 32u);
        EXPECT_EQ(asRecord(report), expected);
        // Within the report period an idle read gets nothing; only checked when the period has not passed.
        const auto quiet = read(20);
        if (std::chrono::steady_clock::now() - first < SimFamilyAnalyzer::kTemperatureReportPeriod) {
            EXPECT_TRUE(quiet.empty());
        }

        Record request = marker;
        const auto written =
            userThread.run(handle->transfer(1, analyzer->identity().outEndpoint, request, 500, 0));
        EXPECT_EQ(written.status, TransferStatus::Completed);
        analyzer->sync();
        const auto answered = read(2000);
        ASSERT_EQ(answered.size(), 32u); // the echo alone: the stream was not idle
        EXPECT_EQ(asRecord(answered), expected == wd73 ? wd73Echo : echo);
        const auto again = read(2000);
        ASSERT_EQ(again.size(), 32u);
        EXPECT_EQ(asRecord(again), expected);
    }
}

// The factory region a zek29 or zek625 ships with: the one-port table of its own error box over its range
// (H29 header at 9 with the factory block at 53, H625 at 61), written behind the serial record.
TEST(SimReflectInstrument, ShipsWithTheFactoryRegionOfItsErrorBox)
{
    struct Case
    {
        const char* model;
        int revision;
        std::uint32_t factoryAt;
    };
    for (const Case& c : {Case{"zek29", 1, 53}, Case{"zek29", 3, 53}, Case{"zek625", 2, 61},
                          Case{"zek703", 2, 0x103D}, Case{"zuvi2", 1, 0x1035}}) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision);
        auto analyzer = SimFamilyAnalyzer::create(c.model, 0x01020304, c.revision);
        const auto& image = analyzer->defaultFactoryImage();
        ASSERT_TRUE(image);
        std::array<std::uint8_t, 9 + 52> head{};
        analyzer->memory().read(image->regionAddress(), head);
        EXPECT_EQ(head[0], 'U');
        EXPECT_EQ(head[5], 0x04); // the serial record stays
        EXPECT_EQ(head[8], 0x01);
        std::uint32_t factoryAt = 0;
        std::memcpy(&factoryAt, head.data() + 9 + 28, 4);
        EXPECT_EQ(factoryAt, c.factoryAt);
        // The first record at the model's lowest frequency holds the error box there.
        const auto& spec = analyzer->spec();
        std::array<std::uint8_t, 136> record{};
        analyzer->memory().read(factoryAt + 82, record);
        double mhz = 0;
        double er[2] = {};
        double ed[2] = {};
        std::memcpy(&mhz, record.data(), 8);
        std::memcpy(er, record.data() + 8, 16);
        std::memcpy(ed, record.data() + 40, 16);
        EXPECT_DOUBLE_EQ(mhz, spec.minFrequency / 1e6);
        const auto box = analyzer->bench().errorBox(spec.minFrequency);
        EXPECT_EQ(std::complex<double>(er[0], er[1]), box.reflectionTracking);
        EXPECT_EQ(std::complex<double>(ed[0], ed[1]), box.directivity);
    }
    EXPECT_TRUE(SimFamilyAnalyzer::create("zek703", 1, 2)->defaultFactoryImage().has_value());
    EXPECT_TRUE(SimFamilyAnalyzer::create("zuvi73", 1, 1)->defaultFactoryImage().has_value());
    EXPECT_FALSE(SimFamilyAnalyzer::create("zuvi371", 1)->defaultFactoryImage().has_value());
}

// The zek703's VCO block: located by the header's last address and size plus 5, behind the region's CRC;
// header, band 1's first bytes and the CRC typed from the block layout.
TEST(SimReflectInstrument, Zek703ShipsItsVcoBlockBehindTheRegion)
{
    auto analyzer = SimFamilyAnalyzer::create("zek703", 0x01020304, 2);
    std::array<std::uint8_t, 52> head{};
    analyzer->memory().read(0x1009, head);
    std::uint32_t pointsAt = 0;
    std::uint32_t pointsSize = 0;
    std::memcpy(&pointsAt, head.data() + 44, 4);
    std::memcpy(&pointsSize, head.data() + 48, 4);
    const std::uint32_t a = pointsAt + pointsSize + 5;
    ASSERT_TRUE(analyzer->defaultFactoryImage());
    EXPECT_EQ(analyzer->defaultFactoryImage()->vcoBlockAddress(), a);

    // The region's CRC stays where it was, and still covers the region.
    std::vector<std::uint8_t> region(pointsAt + pointsSize + 4 - 0x1000);
    analyzer->memory().read(0x1000, region);
    std::uint32_t regionCrc = 0;
    std::memcpy(&regionCrc, region.data() + region.size() - 4, 4);
    EXPECT_EQ(regionCrc,
              sdk::utils::crc::calculateCrc32(region.data(), static_cast<std::uint32_t>(region.size() - 4)));

    std::vector<std::uint8_t> block(6 + 7 * 1332 + 4);
    analyzer->memory().read(a, block);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 6),
              (std::vector<std::uint8_t>{0xAA, 0x00, 0x72, 0x24, 0x00, 0x00})); // L = 9330
    const std::uint8_t* band1 = block.data() + 6;
    const std::vector<std::uint8_t> band1Head = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x84, 0xBC, 0x40, // freqMin 7300 MHz
        0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xC0, 0x40, // freqMax 8700 MHz
        0x00, 0x00, 0x00, 0x00, 0x00, 0x84, 0xBC, 0x40, // boundsMin 7300 MHz
        0x00, 0x00, 0x00, 0x00, 0x00, 0xB3, 0xC0, 0x40, // boundsMax 8550 MHz
        0x19, 0x01, 0x00, 0x00,                         // points 281
        0x01, 0x00, 0x00, 0x00,                         // vcoSel 1
        0xBF, 0xBE};                                    // capacitor codes 191, 190
    EXPECT_EQ(std::vector<std::uint8_t>(band1, band1 + band1Head.size()), band1Head);
    EXPECT_EQ(band1[362], 0x04); // DAC code 260
    EXPECT_EQ(band1[363], 0x01);
    EXPECT_EQ(band1[1006], 1);       // point 0 valid
    EXPECT_EQ(band1[1006 + 280], 1); // the last point used
    EXPECT_EQ(band1[1006 + 281], 0); // unused
    EXPECT_EQ(band1[40 + 281], 0);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        std::int32_t points = 0;
        std::int32_t selector = 0;
        std::memcpy(&points, block.data() + 6 + 1332 * k + 32, 4);
        std::memcpy(&selector, block.data() + 6 + 1332 * k + 36, 4);
        EXPECT_EQ(selector, k + 1);
        EXPECT_GE(points, 2);
        EXPECT_LE(points, 322);
    }
    std::uint32_t crc = 0;
    std::memcpy(&crc, block.data() + 9330, 4);
    EXPECT_EQ(crc, sdk::utils::crc::calculateCrc32(block.data(), 9330));

    // The zuvi486d shares the region layout but ships no VCO block.
    auto other = SimFamilyAnalyzer::create("zuvi486d", 0x01020304, 1);
    ASSERT_TRUE(other->defaultFactoryImage());
    EXPECT_TRUE(other->defaultFactoryImage()->vcoBlock().empty());
    std::array<std::uint8_t, 1> marker{};
    other->memory().read(other->defaultFactoryImage()->vcoBlockAddress(), marker);
    EXPECT_NE(marker[0], 0xAA);
}

// The zuvi371's factory correction files, typed from the file tables.
TEST(SimReflectInstrument, Vu371FactoryFilesLayout)
{
    auto analyzer = SimFamilyAnalyzer::create("zuvi371", 9);
    EXPECT_FALSE(analyzer->fileTarget().file("terms_fp.bin").has_value()); // none until shipped
    analyzer->shipFactoryFiles();
    const auto plan = analyzer->fileTarget().file("terms_fp.bin");
    const auto terms = analyzer->fileTarget().file("terms_port_1.bin");
    const auto receiver = analyzer->fileTarget().file("receiver_port_1.bin");
    ASSERT_TRUE(plan && terms && receiver);
    const std::vector<std::uint8_t> planHead = {'T', 'E', 'R', 'M', 'S', 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(plan->data.size(), 16u + 20);
    EXPECT_TRUE(std::equal(planHead.begin(), planHead.end(), plan->data.begin()));
    double start = 0;
    double stop = 0;
    std::int32_t points = 0;
    std::memcpy(&start, plan->data.data() + 16, 8);
    std::memcpy(&stop, plan->data.data() + 24, 8);
    std::memcpy(&points, plan->data.data() + 32, 4);
    EXPECT_EQ(start, 10e6);
    EXPECT_EQ(stop, 30e9);
    EXPECT_EQ(points, 601);

    // Tag, version 1, time 0, reading 0, kind 1, n = 601; then Ed, Er, Es.
    ASSERT_EQ(terms->data.size(), 32u + 48 * 601);
    const std::vector<std::uint8_t> termsHead = {'T', 'E', 'R', 'M', 'S', 0, 0,    0,    1, 0, 0,
                                                 0,   0,   0,   0,   0,   0, 0,    0,    0, 0, 0,
                                                 0,   0,   1,   0,   0,   0, 0x59, 0x02, 0, 0};
    EXPECT_TRUE(std::equal(termsHead.begin(), termsHead.end(), terms->data.begin()));
    const double f = (30e9 - 10e6) / 600 * 300 + 10e6;
    const auto box = analyzer->bench().errorBox(f);
    double er[2] = {};
    std::memcpy(er, terms->data.data() + 32 + 16 * 601 + 16 * 300, 16);
    EXPECT_EQ(std::complex<double>(er[0], er[1]), box.reflectionTracking);

    // "RECEIVER", version 1, time, temperature; the plan block (one segment); 601 floats of 1.
    ASSERT_EQ(receiver->data.size(), 24u + 24 + 4 * 601);
    EXPECT_EQ(std::string(receiver->data.begin(), receiver->data.begin() + 8), "RECEIVER");
    EXPECT_EQ(receiver->data[24], 1);
    float coefficient = 0;
    std::memcpy(&coefficient, receiver->data.data() + 48 + 4 * 600, 4);
    EXPECT_EQ(coefficient, 1.0f);

    // "POWERS", version 1, time, temperature; the plan block (one segment of two points); K = 18; the codes;
    // two rows of 18 levels.
    const auto powers = analyzer->fileTarget().file("power_port_1.bin");
    ASSERT_TRUE(powers);
    ASSERT_EQ(powers->data.size(), 24u + 24 + 4 + 2 * 18 + 4 * 2 * 18);
    const std::vector<std::uint8_t> powersHead = {'P', 'O', 'W', 'E', 'R', 'S', 0, 0, 1, 0, 0, 0};
    EXPECT_TRUE(std::equal(powersHead.begin(), powersHead.end(), powers->data.begin()));
    std::uint32_t count = 0;
    std::uint16_t code1 = 0;
    float level1 = 0;
    std::memcpy(&count, powers->data.data() + 48, 4);
    std::memcpy(&code1, powers->data.data() + 52 + 2, 2);
    std::memcpy(&level1, powers->data.data() + 52 + 36 + 4 * 18 + 4, 4); // row 1, code 1
    EXPECT_EQ(count, 18u);
    EXPECT_EQ(code1, 241);
    EXPECT_FLOAT_EQ(level1, static_cast<float>(-40.0 + 80.0 * 241 / 4095));
}

} // namespace
