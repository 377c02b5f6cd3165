// Analyzers on the bench's simulated USB bus, listed and driven through the instrument SDK: the
// rows, the analyzer object's states, sweeps that give the direct demo analyzer's readings on the
// same bench, and an unplug in the middle of a sweep.
#include <dud/devices/devicemanager.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/factorypowerimage.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simlegacyanalyzer.h>
#include <dud/devices/simusb/simvi4817.h>
#include <dud/devices/simusb/simvu371files.h>
#include <dud/devices/sweepmisfit.h>
#include <dud/devices/vnadevicelist.h>

#include <sdk/devicespecregistry.h>
#include <sdk/models.h>
#include <sdk/stimulus.h>
#include <sdk/timescale.h>

#include <libusb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <usb_bus.h>

#include "test_helpers.h"

#include <message_log.h>
#include <model_records.h>
#include <without_device_object.h>

#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

namespace {

using namespace dud::devices;
using dud::devices::simusb::FaultRule;
using dud::devices::test::ScanRecorder;
using dud::devices::test::waitFor;

constexpr unsigned usbSerial = 1234;

class UsbAnalyzer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The SDK's fixed waits (the binder's 6.2 s connect) at a hundredth.
        sdk::setTimeScale(0.01);
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
    }
    void TearDown() override
    {
        vna.reset();
        plan.reset();
        sdk::setTimeScale(1.0);
    }

    const IDeviceInfo* usbInfo(const QString& model) const
    {
        for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->interfaceType() == InterfaceType::Usb && info->modelName() == model)
                return info;
        }
        return nullptr;
    }
    const IDeviceInfo* demoInfo(const QString& model) const
    {
        for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->interfaceType() == InterfaceType::Demo && info->modelName() == model)
                return info;
        }
        return nullptr;
    }

    // Plugs the instrument in and opens its analyzer object once the SDK has listed it.
    void openUsb(const QString& model, bool damagedMemory = false)
    {
        instrument = manager.plugSimulatedUsbAnalyzer(model, usbSerial, damagedMemory);
        ASSERT_TRUE(instrument);
        ASSERT_TRUE(waitFor([&] { return usbInfo(model) != nullptr; }, 10000));
        vna = manager.createVna(*usbInfo(model));
        ASSERT_TRUE(vna);
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Available; }, 10000));
    }
    // Plugs an instrument of the serial in, hands it to `prepare` before the SDK reads it, and opens and connects
    // it; null when any of it failed.
    std::unique_ptr<VnaBase> plugAndConnect(const QString& model, unsigned serial,
                                            std::shared_ptr<simusb::SimUsbFunction>& function,
                                            const std::function<void(simusb::SimUsbFunction&)>& prepare = {})
    {
        function = manager.plugSimulatedUsbAnalyzer(model, serial);
        if (!function)
            return nullptr;
        if (prepare)
            prepare(*function);
        const QString pretty = prettySerialNumber(serial);
        const IDeviceInfo* info = nullptr;
        waitFor(
            [&] {
                for (const IDeviceInfo* i : *manager.foundVnaDevices())
                    if (i->interfaceType() == InterfaceType::Usb && i->serialNumber() == pretty)
                        info = i;
                return info != nullptr;
            },
            10000);
        if (!info)
            return nullptr;
        auto analyzer = manager.createVna(*info);
        if (!analyzer || !waitFor([&] { return analyzer->connectionState() == VnaBase::Available; }, 10000) ||
            !connect(*analyzer))
            return nullptr;
        return analyzer;
    }
    // A plan of one source port over [start, stop] at a power.
    static std::unique_ptr<IMeasurePlan> planOver(VnaBase& analyzer, double start, double stop, int points,
                                                  double power)
    {
        auto made = analyzer.measurePlanFactory()->create();
        sdk::LinearStimulus::Params params;
        params.points = points;
        params.start = start;
        params.stop = stop;
        params.power = power;
        params.ifbw = analyzer.constraints().defaultIfbw();
        made->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
        made->setSourcePorts({0});
        return made;
    }
    // The settings of a plan's linear stimulus (one of makePlan's).
    static sdk::LinearStimulus::Params paramsOf(const IMeasurePlan& made)
    {
        const auto& linear = dynamic_cast<const sdk::LinearStimulus&>(*made.stimulus());
        sdk::LinearStimulus::Params params;
        params.points = linear.points();
        params.start = linear.startFrequency();
        params.stop = linear.stopFrequency();
        params.power = linear.power();
        params.ifbw = linear.ifbw();
        return params;
    }
    static bool connect(VnaBase& analyzer)
    {
        analyzer.connectDevice();
        return waitFor([&] { return analyzer.connectionState() == VnaBase::Connected; }, 20000);
    }
    static std::unique_ptr<IMeasurePlan> makePlan(VnaBase& analyzer, int points, double ifbw = 1000)
    {
        auto made = analyzer.measurePlanFactory()->create();
        // 100 MHz to 6 GHz at -10 dBm, within the model's limits.
        const DeviceConstraints limits = analyzer.constraints();
        sdk::LinearStimulus::Params params;
        params.points = points;
        params.start = std::max(100e6, limits.frequencyRange().min);
        params.stop = std::min(6e9, limits.frequencyRange().max);
        params.power = limits.isPowerPredefined() ? limits.defaultPower()
                                                  : std::clamp(-10.0, limits.powerRange().min, limits.powerRange().max);
        params.ifbw = limits.ifbwValues().contains(ifbw) ? ifbw : limits.defaultIfbw();
        made->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
        std::set<int> sources;
        for (int p = 0; p < analyzer.constraints().portsCount(); ++p)
            sources.insert(p);
        made->setSourcePorts(sources);
        return made;
    }
    // One sweep; the chunks of every source port put together (empty when it did not finish).
    static std::map<int, DeviceResponse> sweep(VnaBase& analyzer, IMeasurePlan& plan)
    {
        ScanRecorder recorder(*analyzer.scanner());
        analyzer.scanner()->setMeasurePlan(&plan);
        analyzer.scanner()->start();
        if (!waitFor([&] { return recorder.done(); }, 20000) || recorder.finished != 1)
            return {};
        std::map<int, DeviceResponse> rows;
        int lastPort = -1;
        for (const auto& chunk : recorder.chunks) {
            // Source ports ascending, each port's points in order.
            EXPECT_GE(chunk.activePort, lastPort);
            lastPort = chunk.activePort;
            EXPECT_EQ(chunk.begin, rows[chunk.activePort].pointsCount());
            assign(rows[chunk.activePort], chunk.begin, chunk.response);
        }
        return rows;
    }

    DeviceManager manager;
    std::shared_ptr<simusb::SimUsbFunction> instrument;
    std::unique_ptr<VnaBase> vna;
    std::unique_ptr<IMeasurePlan> plan;
};

class UsbModels : public UsbAnalyzer, public ::testing::WithParamInterface<const char*>
{
};

class UsbReflectometers : public UsbAnalyzer, public ::testing::WithParamInterface<const char*>
{
};

// The reflection of a source port corrected with the one-port terms of the factory correction that holds
// them; none when no correction does.
std::optional<std::vector<std::complex<double>>> reflectionCorrected(const IMeasurePlan& plan, int port,
                                                                      const std::vector<std::complex<double>>& raw)
{
    for (const FactoryCorrectionTerms& correction : plan.factoryCorrections()) {
        const auto& t = correction.terms;
        if (!t.hasEdTerm(port) || !t.hasErTerm(port) || !t.hasEsTerm(port) || t.length() != int(raw.size()))
            continue;
        std::vector<std::complex<double>> out;
        for (int i = 0; i < int(raw.size()); ++i) {
            const std::complex<double> m = raw[std::size_t(i)] - t.ed(port)[i];
            out.push_back(m / (t.er(port)[i] + t.es(port)[i] * m));
        }
        return out;
    }
    return std::nullopt;
}

// Listed as a USB row, connected through the SDK, swept over every source port as the demo analyzer of the
// model is: each source port's reflection, corrected with the factory terms the plan hands on (those of the
// instrument's own error boxes), reads what the demo analyzer's reads corrected with its own (noise off; the
// demo's factory residue apart) wherever the bench's device lets little through to the other ports (a one-port
// correction cannot take out the other ports' load match).
TEST_P(UsbModels, SweepGivesTheDirectDemoAnalyzersRatios)
{
    const QString model = GetParam();
    openUsb(model);
    EXPECT_EQ(vna->interfaceType(), InterfaceType::Usb);
    EXPECT_EQ(vna->modelName(), model);
    EXPECT_EQ(vna->serialNumber(), prettySerialNumber(usbSerial));
    QSignalSpy available(vna.get(), &VnaBase::controlsAvailable);
    QSignalSpy errors(vna.get(), &VnaBase::deviceErrorOccurred);
    ASSERT_TRUE(connect(*vna));
    EXPECT_TRUE(waitFor([&] { return available.count() == 1; }));
    const int ports = vna->constraints().portsCount();
    EXPECT_EQ(ports, static_cast<const DemoVnaDeviceInfo*>(demoInfo(model))->constraints().portsCount());

    constexpr int points = 51;
    plan = makePlan(*vna, points);
    const auto usb = sweep(*vna, *plan);
    ASSERT_FALSE(usb.empty());
    // Analyzers with fewer sources than ports (the one-path models) measure from the sources they have,
    // as the demo analyzer of the model does.
    std::set<int> sources;
    for (const auto& [source, response] : usb)
        sources.insert(source);

    auto demo = manager.createVna(*demoInfo(model));
    ASSERT_TRUE(connect(*demo));
    auto demoPlan = makePlan(*demo, points);
    const auto direct = sweep(*demo, *demoPlan);
    std::set<int> demoSources;
    for (const auto& [source, response] : direct)
        demoSources.insert(source);
    ASSERT_EQ(demoSources, sources);

    const sim::SignalModel bench = manager.simBench().signalModel(ports);
    double worst = 0.0;
    int compared = 0;
    for (const int s : sources) {
        ASSERT_EQ(usb.at(s).pointsCount(), points);
        ASSERT_EQ(usb.at(s).receiverCount(), ports);
        std::vector<std::complex<double>> viaSdk, expected;
        for (int i = 0; i < points; ++i) {
            for (int r = 0; r < ports; ++r) {
                const auto ratio = usb.at(s).T(r)[i] / usb.at(s).R(s)[i];
                ASSERT_TRUE(std::isfinite(std::abs(ratio))) << s << r << i;
            }
            viaSdk.push_back(usb.at(s).T(s)[i] / usb.at(s).R(s)[i]);
            expected.push_back(direct.at(s).T(s)[i] / direct.at(s).R(s)[i]);
        }
        const auto corrected = reflectionCorrected(*plan, s, viaSdk);
        const auto demoCorrected = reflectionCorrected(*demoPlan, s, expected);
        ASSERT_TRUE(corrected && demoCorrected) << "no factory terms of port " << s;
        for (int i = 0; i < points; ++i) {
            const sim::SMatrix network = bench.connectedNetwork(plan->stimulus()->frequency(i));
            double through = 0.0;
            for (int r = 0; r < ports; ++r)
                through = r == s ? through : std::max(through, std::abs(network(r, s)));
            if (through > 0.1)
                continue;
            ++compared;
            worst = std::max(worst, std::abs((*corrected)[std::size_t(i)] - (*demoCorrected)[std::size_t(i)]));
        }
    }
    EXPECT_GT(compared, points / 3);
    EXPECT_LT(worst, 1e-2);
    // A Ravuvi analyzer's power module turns the plan's port power into the level step and DAC code that the
    // factory power tables of its memory give for it.
    if (const auto* ravuvi = dynamic_cast<const simusb::SimAnalyzer*>(instrument.get())) {
        const auto level = ravuvi->received().sourceLevel;
        ASSERT_TRUE(level.has_value());
        EXPECT_NEAR(*level, plan->stimulus()->power(0, 0), 0.01);
    }
    // The factory image in the instrument's memory was read without an error.
    EXPECT_EQ(errors.count(), 0) << (errors.isEmpty() ? std::string() : errors.first().at(0).toString().toStdString());

    // A second sweep with nothing changed gives the same readings.
    const auto again = sweep(*vna, *plan);
    ASSERT_EQ(again.size(), usb.size());
    EXPECT_EQ(again.at(0).T(ports - 1)[points / 2], usb.at(0).T(ports - 1)[points / 2]);
}

// One model of each family group the bus emulates with two ports or more.
INSTANTIATE_TEST_SUITE_P(Models, UsbModels,
                         ::testing::Values("hb6382", "hb3725", "hb9146", "hb9382", "lof3146_16", "lof3808", "gok3168",
                                           "olp7364", "jom7364", "kesh7364", "tav8623", "qa2857", "vi4817"));

// The reflectometers on the bench's bus connect and sweep their one port, reading the bench's device under
// test through their error box (a reading that follows the bench: a short reads otherwise than the DUT) that
// the factory corrections they hand on remove.
TEST_P(UsbReflectometers, ConnectAndSweepTheirPort)
{
    const QString model = GetParam();
    openUsb(model);
    ASSERT_TRUE(connect(*vna));
    ASSERT_EQ(vna->constraints().portsCount(), 1);
    constexpr int points = 21;
    plan = makePlan(*vna, points);
    const auto ratios = [&] {
        std::vector<std::complex<double>> out;
        const auto rows = sweep(*vna, *plan);
        if (rows.size() != 1 || rows.at(0).pointsCount() != points)
            return out;
        for (int i = 0; i < points; ++i)
            out.emplace_back(rows.at(0).T(0)[i] / rows.at(0).R(0)[i]);
        return out;
    };
    QSignalSpy errors(vna.get(), &VnaBase::deviceErrorOccurred);
    const auto dut = ratios();
    ASSERT_EQ(dut.size(), std::size_t(points));
    // The instrument measured at the frequencies its point records set: the last one is the plan's stop.
    const auto* reflectometer = dynamic_cast<const simusb::SimFamilyAnalyzer*>(instrument.get());
    ASSERT_TRUE(reflectometer);
    ASSERT_TRUE(reflectometer->lastStimulus().has_value());
    EXPECT_NEAR(reflectometer->lastStimulus()->frequency, plan->stimulus()->frequency(points - 1), 100);
    EXPECT_EQ(errors.count(), 0) << (errors.isEmpty() ? std::string() : errors.first().at(0).toString().toStdString());
    // Corrected with the factory corrections the plan hands on (the one-port terms of the factory table in
    // the instrument's memory), the readings are the bench's device under test.
    const auto corrections = plan->factoryCorrections();
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_EQ(corrections[0].type, dud::vna::CorrectorType::FullOnePort);
    EXPECT_EQ(corrections[0].ports, std::vector<int>{0});
    const auto& terms = corrections[0].terms;
    ASSERT_EQ(terms.length(), points);
    const sim::SignalModel bench = manager.simBench().signalModel(1);
    double off = 0.0;
    for (int i = 0; i < points; ++i) {
        const std::complex<double> m = dut[std::size_t(i)] - terms.ed(0)[i];
        const std::complex<double> corrected = m / (terms.er(0)[i] + terms.es(0)[i] * m);
        off = std::max(off, std::abs(corrected - bench.connectedNetwork(plan->stimulus()->frequency(i))(0, 0)));
    }
    // What remains is the factory table's interpolation between its grid frequencies (up to 4e-5).
    EXPECT_LT(off, 1e-4);
    manager.simBench().connectShort(0);
    const auto shorted = ratios();
    ASSERT_EQ(shorted.size(), std::size_t(points));
    double apart = 0.0;
    for (int i = 0; i < points; ++i) {
        ASSERT_TRUE(std::isfinite(std::abs(dut[std::size_t(i)])) && std::isfinite(std::abs(shorted[std::size_t(i)])));
        apart = std::max(apart, std::abs(dut[std::size_t(i)] - shorted[std::size_t(i)]));
    }
    EXPECT_GT(apart, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Models, UsbReflectometers,
                         ::testing::Values("zek29", "zek625", "zek703", "zuvi486d", "zuvi2", "zuvi73", "zuvi371"));

// Whether a zek29 (revision 3) or zek625 measures a frequency below 46.875 MHz on its second IF: within 28 kHz
// of a harmonic 2 to 70 of its first IF, or of a half harmonic 2.5 to 6.5, 12.5, 28.5 or 36.5, outside the three
// ranges that keep the first IF.
bool reflectometerSecondIf(double hz)
{
    const double x = hz / 1e6;
    constexpr double kIf = 0.342979635584;
    if (x >= 46.875 || (x > 1.083111 && x < 1.139111) || (x > 2.138222 && x < 2.306222) ||
        std::abs(x - (2.222222 - 2 * kIf)) < 0.084)
        return false;
    for (int i = 2; i <= 70; ++i)
        if (std::abs(x - i * kIf) < 0.028)
            return true;
    for (int i : {2, 3, 4, 5, 6, 12, 28, 36})
        if (std::abs(x - (i + 0.5) * kIf) < 0.028)
            return true;
    return false;
}

// The factory factors of one band of an instrument's points: an instrument whose factory tables hold a factor
// for the test receivers at the points of one IF measures, through the standard measurement, the readings of
// its twin with neutral tables (the same bench, no noise) moved by that factor at exactly the points it
// measured with that IF, unchanged at the others, and says that the correction is loaded.
struct BandFactorCase
{
    const char* model;
    double start;
    double stop;
    int points;
    std::complex<double> factor;
    // Gives the instrument its non-neutral tables before it connects.
    std::function<void(simusb::SimUsbFunction&)> tables;
    // Whether the instrument measured point i (at frequency f) with the IF whose factors the tables change.
    std::function<bool(const simusb::SimUsbFunction&, int i, double f)> inBand;
};

TEST_F(UsbAnalyzer, FactoryBandFactorsMoveTheReadingsOfTheirBandOnly)
{
    // A reflectometer's auxiliary record with the test receiver factor 0.5 - 0.25i.
    const auto auxiliaryFactor = [](simusb::SimUsbFunction& f) {
        auto& reflectometer = dynamic_cast<simusb::SimFamilyAnalyzer&>(f);
        simusb::ReflectFactoryImage image = *reflectometer.defaultFactoryImage();
        image.auxiliary = std::array<double, 4>{0.5, -0.25, 1.0, 0.0};
        image.writeTo(reflectometer.memory());
    };
    const BandFactorCase cases[] = {
        // The IF-switch file's test receivers read 0.5 on every IF but IF index 1 (13.2 MHz), where they read 1:
        // a coefficient of 2 on the 12.9, 18.6 and 18.5 MHz IFs (codes 0, 2, 3: bands 1, 2, 3), which the points
        // measured on them take; those on 13.2 MHz (band 0) keep their readings.
        {"vi4817", 1e6, 20e6, 51, 2.0,
         [](simusb::SimUsbFunction& f) {
             auto& vi = dynamic_cast<simusb::SimVi4817&>(f);
             for (auto& [file, data] :
                  simusb::vi4817FactoryFiles(vi.spec().minFrequency, vi.spec().maxFrequency, 201, 0.5))
                 if (file == "ifsw_port_1.bin")
                     vi.fileTarget().putFile(file, std::move(data));
         },
         [](const simusb::SimUsbFunction& f, int i, double) {
             return dynamic_cast<const simusb::SimVi4817&>(f).received().ifCodes.at(std::uint32_t(i)) != 1;
         }},
        // The IF-switch tables' frequency response is 2 + 1i on both test receivers (selectors 0 and 2); the
        // points on the 1.29 MHz IF (index 0) take it.
        {"olp7364", 1.31e6, 8.81e6, 51, {2.0, 1.0},
         [](simusb::SimUsbFunction& f) {
             auto& fy = dynamic_cast<simusb::SimFyAnalyzer&>(f);
             fy.writeFactoryImage(*fy.imageSerial(), fy.defaultPowerTable(), fy.shippedFactoryTerms(),
                                  {{{2.0, 1.0}, 1.0, {2.0, 1.0}}});
         },
         [](const simusb::SimUsbFunction& f, int i, double) {
             return dynamic_cast<const simusb::SimFyAnalyzer&>(f).pointIfIndex(std::uint32_t(i)) == 0;
         }},
        // The IF-switch section holds 1.5 + 0.5i for every test receiver in the row of IF byte 1 (the 1.14 MHz IF
        // at the first sample rate); the points measured with that IF take it.
        {"lof3146_4", 100e6, 6e9, 51, {1.5, 0.5},
         [](simusb::SimUsbFunction& f) {
             auto& legacy = dynamic_cast<simusb::SimLegacyAnalyzer&>(f);
             const int n = static_cast<int>(legacy.spec().portCount);
             simusb::FactoryPowerImage image;
             image.portCount = n;
             image.ifSwitch = simusb::FactoryPowerImage::IfSwitch{};
             image.ifSwitch->coefficients.assign(std::size_t(12 * n), 1.0);
             // Block (status byte) 0 and 1, row 0 (IF byte 1), the test receivers' columns 2j.
             for (int block = 0; block < 2; ++block)
                 for (int j = 0; j < n; ++j)
                     image.ifSwitch->coefficients[std::size_t(block * 6 * n + 2 * j)] = {1.5, 0.5};
             image.writeIfSwitchTo(legacy.memory());
         },
         [](const simusb::SimUsbFunction& f, int i, double) {
             std::optional<std::uint8_t> ifByte;
             for (const auto& p : dynamic_cast<const simusb::SimLegacyAnalyzer&>(f).decodedPoints())
                 if (!p.vcoMode && p.point == std::uint32_t(i))
                     ifByte = p.ifByte;
             return ifByte == 1;
         }},
        // The auxiliary record's test receiver factor is 0.5 - 0.25i; the points on the second IF take it.
        {"zek29", 1.9e6, 2.2e6, 16, {0.5, -0.25},
         auxiliaryFactor,
         [](const simusb::SimUsbFunction&, int, double f) { return reflectometerSecondIf(f); }},
        {"zek625", 1.9e6, 2.2e6, 16, {0.5, -0.25},
         auxiliaryFactor,
         [](const simusb::SimUsbFunction&, int, double f) { return reflectometerSecondIf(f); }},
    };
    unsigned serial = 5000;
    for (const BandFactorCase& c : cases) {
        SCOPED_TRACE(c.model);
        const QString model = QString::fromLatin1(c.model);
        std::shared_ptr<simusb::SimUsbFunction> neutralFunction;
        std::shared_ptr<simusb::SimUsbFunction> changedFunction;
        auto neutral = plugAndConnect(model, serial++, neutralFunction);
        auto changed = plugAndConnect(model, serial++, changedFunction, c.tables);
        ASSERT_TRUE(neutral && changed);
        // The power-table correction is loaded: its band factors are applied.
        const auto loaded = changed->loadedFactoryCorrections();
        EXPECT_NE(std::ranges::find(loaded, FactoryCorrection::PowerTable), loaded.end());

        const auto planOf = [&](VnaBase& analyzer) {
            const DeviceConstraints limits = analyzer.constraints();
            return planOver(analyzer, std::max(c.start, limits.frequencyRange().min),
                            std::min(c.stop, limits.frequencyRange().max), c.points,
                            limits.isPowerPredefined()
                                ? limits.defaultPower()
                                : std::clamp(-10.0, limits.powerRange().min, limits.powerRange().max));
        };
        auto neutralPlan = planOf(*neutral);
        auto changedPlan = planOf(*changed);
        const auto before = sweep(*neutral, *neutralPlan);
        const auto after = sweep(*changed, *changedPlan);
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(after.size(), 1u);
        const DeviceResponse& a = before.at(0);
        const DeviceResponse& b = after.at(0);
        ASSERT_EQ(a.pointsCount(), c.points);
        ASSERT_EQ(b.pointsCount(), c.points);
        int inBand = 0;
        for (int i = 0; i < c.points; ++i) {
            const double f = changedPlan->stimulus()->frequency(i);
            const bool band = c.inBand(*changedFunction, i, f);
            inBand += band ? 1 : 0;
            const std::complex<double> expected = band ? c.factor : 1.0;
            for (int r = 0; r < b.receiverCount(); ++r) {
                const std::complex<double> moved = (b.T(r)[i] / b.R(0)[i]) / (a.T(r)[i] / a.R(0)[i]);
                EXPECT_LT(std::abs(moved - expected), 1e-4) << "point " << i << " at " << f << " Hz, receiver " << r
                                                           << ": " << moved.real() << " " << moved.imag();
            }
        }
        // Both kinds of points were measured.
        EXPECT_GT(inBand, 0);
        EXPECT_LT(inBand, c.points);
        neutral.reset();
        changed.reset();
        manager.unplugSimulatedUsbAnalyzer(neutralFunction);
        manager.unplugSimulatedUsbAnalyzer(changedFunction);
    }
}

// An emulated analyzer puts out, over the whole power range its model sets (each of its levels where it has
// fixed ones) and at frequencies from its lowest up to its highest, the level its point records ask for
// through the factory power data it ships: the bench's power sensor at port 1 reads the set power, less what
// the bench's cable and match take on the way (the sensor's reading of a unit source there), within the
// resolution of the model's power data and the sensor's accuracy, and rising with the set power. One model of
// every family group.
TEST_F(UsbAnalyzer, EmulatedSourcesPutOutTheSetPowerOverTheWholeRange)
{
    struct Source
    {
        const char* name;
        double resolution; // dB, the most a set power can miss its level
        // The Ravuvi source misses its tables by the bench's source error, as the demo analyzers' does (what
        // a power calibration corrects).
        bool benchSourceError = false;
        // Below this frequency (the vi4817's DDS-generated points) the resolution is `lowResolution`.
        double lowBelow = 0.0;
        double lowResolution = 0.0;
    };
    // The vi4817's DAC word is a whole number that its table's spline truncates: one step of it at the bottom
    // of the range is about 0.1 dB; below 200 MHz its DDS makes the signal, whose word (at most 16383) is
    // about 19 at -100 dBm and truncated too: 0.7 dB there. The FY-type models' attenuator takes 0.5 dB a
    // level, floored; the zek29's 0.25 dB a code.
    const Source sources[] = {{"hb6382", 0.02, true}, {"hb3725", 0.02, true},
                              {"hb9146", 0.02, true}, {"hb9382", 0.02},
                              {"tyc5471", 0.02},      {"lof3146_4", 0.02},
                              {"lof3806", 0.02},      {"vi4817", 0.15, false, 200e6, 0.7},
                              {"qa2857", 0.05},       {"zek29", 0.13},
                              {"zek625", 0.02},       {"zek703", 0.02},
                              {"zuvi486d", 0.02},     {"zuvi2", 0.02},
                              {"zuvi73", 0.02},       {"zuvi371", 0.05},
                              {"tav8623", 0.5},       {"gok3168", 0.5},
                              {"kesh7364", 0.5},      {"jom4817", 0.5},
                              {"olp7364", 0.5}};
    // The bench as it ships, its first sensor terminating port 1 without a pad.
    sim::SimBench& bench = manager.simBench();
    bench.setNoiseEnabled(true);
    const QString sensor = sim::SimAccessories::sensorSerial(0);
    ASSERT_TRUE(bench.accessories().attachSensor(sensor, 0, 0.0));
    unsigned serial = 6000;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        std::shared_ptr<simusb::SimUsbFunction> function;
        auto analyzer = plugAndConnect(QString::fromLatin1(source.name), serial++, function);
        ASSERT_TRUE(analyzer);
        const DeviceConstraints limits = analyzer->constraints();
        const int ports = limits.portsCount();
        std::vector<double> powers;
        if (limits.isPowerPredefined()) {
            powers.assign(limits.powerValues().begin(), limits.powerValues().end());
        } else {
            // About a dozen powers from the lowest to the highest, most of them between whole decibels.
            const double low = limits.powerRange().min;
            const double high = limits.powerRange().max;
            for (double p = low; p < high; p += (high - low) / 11.3)
                powers.push_back(p);
            powers.push_back(high);
        }
        std::ranges::sort(powers);
        // The lowest frequency, the DDS and low-frequency paths' region, the middle of most ranges, the
        // highest.
        const double lowest = limits.frequencyRange().min;
        const double highest = limits.frequencyRange().max;
        std::vector<double> frequencies{lowest};
        for (const double f : {100e6, 1e9})
            if (f > lowest && f < highest)
                frequencies.push_back(f);
        frequencies.push_back(highest);
        for (const double f : frequencies) {
            std::optional<double> previous;
            for (const double set : powers) {
                SCOPED_TRACE(::testing::Message() << "set " << set << " dBm at " << f << " Hz");
                auto powerPlan = planOver(*analyzer, f, f, 2, set);
                ASSERT_EQ(sweep(*analyzer, *powerPlan).size(), 1u);
                const auto held = bench.heldPoint();
                ASSERT_TRUE(held.has_value());
                EXPECT_NEAR(held->frequency, f, 1e-4 * f);
                // What a unit source delivers to the sensor through the bench's port 1 at the held frequency
                // (with the bench's source error where the family's source has it).
                const sim::SignalModel model = bench.signalModel(ports);
                const auto unit = model.solve(0, held->frequency).a1[0];
                const double path = std::norm(unit) *
                                    (1.0 - std::pow(sim::SimAccessories::kSensorReflection, 2)) *
                                    (source.benchSourceError
                                         ? std::pow(10.0, model.sourcePowerError(0, held->frequency) / 10.0)
                                         : 1.0);
                const double read =
                    10.0 *
                        std::log10(bench.accessories().sensorReading(sensor, held->frequency, true) / path) +
                    30.0;
                const double resolution =
                    held->frequency < source.lowBelow ? source.lowResolution : source.resolution;
                EXPECT_NEAR(read, set, resolution + sim::SimAccessories::kSensorAccuracyDb);
                if (previous) {
                    EXPECT_GT(read, *previous);
                }
                previous = read;
            }
        }
        analyzer.reset();
        manager.unplugSimulatedUsbAnalyzer(function);
    }
}

// Every model the bench emulates, connected through the instrument SDK, has the limits of its model record (the
// frequency range, the power range and the fixed levels as the model table gives them), and its emulated
// instrument reaches them: at its record's lowest and highest frequency, at its lowest and highest power (each
// level where it has fixed ones), the instrument's source sits at that frequency and the bench's power sensor at
// port 1 reads that power, within the resolution of the model's power data and the sensor's accuracy.
TEST_F(UsbAnalyzer, EveryEmulatedModelReachesTheLimitsOfItsModelRecord)
{
    // How far a set power may miss its level, by family (as the test above tells why), and whether the source
    // misses its tables by the bench's source error.
    struct Resolution
    {
        double db;
        bool benchSourceError = false;
        double lowBelow = 0.0;
        double lowDb = 0.0;
    };
    const auto resolutionOf = [](const std::string& model) -> Resolution {
        const bool pelvar = model == "hb9382" || model == "hb7293";
        if (model.starts_with("hb") && !pelvar)
            return {0.02, true};
        if (model == "vi4817")
            return {0.15, false, 200e6, 0.7};
        if (model == "qa2857" || model == "zuvi371")
            return {0.05};
        if (model == "zek29")
            return {0.13};
        for (const char* fy : {"tav", "gok", "kesh", "jom", "olp"})
            if (model.starts_with(fy))
                return {0.5};
        return {0.02};
    };
    // Every model the bench can emulate has its record in the list.
    std::set<std::string> listed;
    for (const dud::test::ModelRecordLimits& record : dud::test::emulatedModelRecords())
        listed.insert(record.model);
    EXPECT_EQ(listed, std::set<std::string>(simusb::emulatedAnalyzerModels().begin(),
                                            simusb::emulatedAnalyzerModels().end()));
    sim::SimBench& bench = manager.simBench();
    bench.setNoiseEnabled(true);
    const QString sensor = sim::SimAccessories::sensorSerial(0);
    ASSERT_TRUE(bench.accessories().attachSensor(sensor, 0, 0.0));
    unsigned serial = 7000;
    for (const dud::test::ModelRecordLimits& record : dud::test::emulatedModelRecords()) {
        SCOPED_TRACE(record.model);
        std::shared_ptr<simusb::SimUsbFunction> function;
        auto analyzer = plugAndConnect(QString::fromLatin1(record.model), serial++, function);
        ASSERT_TRUE(analyzer);
        const DeviceConstraints limits = analyzer->constraints();
        EXPECT_EQ(limits.frequencyRange().min, record.minFrequency);
        EXPECT_EQ(limits.frequencyRange().max, record.maxFrequency);
        EXPECT_EQ(limits.powerRange().min, record.minPower);
        EXPECT_EQ(limits.powerRange().max, record.maxPower);
        EXPECT_EQ(std::vector<double>(limits.powerValues().begin(), limits.powerValues().end()), record.levels);
        const std::vector<double> powers =
            record.levels.empty() ? std::vector<double>{record.minPower, record.maxPower} : record.levels;
        const Resolution resolution = resolutionOf(record.model);
        for (const double f : {record.minFrequency, record.maxFrequency}) {
            for (const double set : powers) {
                SCOPED_TRACE(::testing::Message() << "set " << set << " dBm at " << f << " Hz");
                auto powerPlan = planOver(*analyzer, f, f, 2, set);
                ASSERT_EQ(sweep(*analyzer, *powerPlan).size(), 1u);
                const auto held = bench.heldPoint();
                ASSERT_TRUE(held.has_value());
                EXPECT_NEAR(held->frequency, f, 1e-4 * f);
                const sim::SignalModel model = bench.signalModel(limits.portsCount());
                const auto unit = model.solve(0, held->frequency).a1[0];
                const double path = std::norm(unit) * (1.0 - std::pow(sim::SimAccessories::kSensorReflection, 2)) *
                                    (resolution.benchSourceError
                                         ? std::pow(10.0, model.sourcePowerError(0, held->frequency) / 10.0)
                                         : 1.0);
                const double read =
                    10.0 * std::log10(bench.accessories().sensorReading(sensor, held->frequency, true) / path) + 30.0;
                const double allowed = held->frequency < resolution.lowBelow ? resolution.lowDb : resolution.db;
                EXPECT_NEAR(read, set, allowed + sim::SimAccessories::kSensorAccuracyDb);
            }
        }
        analyzer.reset();
        manager.unplugSimulatedUsbAnalyzer(function);
    }
}

class UsbDamagedMemory : public UsbAnalyzer, public ::testing::WithParamInterface<const char*>
{
};

// An analyzer whose factory calibration is damaged (the bench's "memory": "damaged") connects without it and
// says that its calibration data could not be read; an intact one of the same model says nothing.
TEST_P(UsbDamagedMemory, ConnectTellsThatTheCalibrationDataCannotBeRead)
{
    const QString model = GetParam();
    openUsb(model, true);
    QSignalSpy errors(vna.get(), &VnaBase::deviceErrorOccurred);
    ASSERT_TRUE(connect(*vna));
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }, 5000));
    const QString message = errors.first().at(0).toString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("USB analyzer %1 %2: ").arg(model, prettySerialNumber(usbSerial))))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("Error reading calibration data"))) << message.toStdString();
    EXPECT_TRUE(vna->loadedFactoryCorrections().size() < vna->supportedFactoryCorrections().size());
}

INSTANTIATE_TEST_SUITE_P(Families, UsbDamagedMemory,
                         ::testing::Values("hb6382", "hb3725", "hb9382", "lof3146_4", "lof3806", "zek29", "zek625",
                                           "zek703", "zuvi486d", "zuvi2", "zuvi73", "zuvi371", "qa2857", "gok3168",
                                           "tav8623", "vi4817"));

class UsbCancel : public UsbAnalyzer, public ::testing::WithParamInterface<const char*>
{
};

// A sweep cancelled mid-way ends before its end, with the SDK's waits at their real length: the instrument
// has been sent only a part of the sweep's point records when the cancel completes (a cancel that waited for
// the instrument to work through the whole sweep would see it all sent), and the scan ends canceled, never
// finished. The instrument takes an eighth of the sweep's requests, then holds the rest back until the SDK
// resets its stream (the out vendor request 0x06), as a cancel does once it has stopped the sweep: the cancel
// comes mid-way on every run, however the machine schedules the test against the SDK.
TEST_P(UsbCancel, CancelEndsTheSweepBeforeItsEnd)
{
    const QString model = GetParam();
    openUsb(model);
    ASSERT_TRUE(connect(*vna));
    sdk::setTimeScale(1.0);
    // Long enough that the part taken and the input the instrument holds are a small part of it (a one-port
    // analyzer sends more records a point).
    const int points = vna->constraints().portsCount() > 1 ? 4001 : 16001;
    plan = makePlan(*vna, points);
    const int sources = static_cast<int>(plan->sourcePorts().size());
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->setMeasurePlan(plan.get());
    const std::size_t before = instrument->receivedStream().size();
    constexpr std::uint8_t kResetStream = 0x06;
    instrument->holdInputAfter(static_cast<std::size_t>(points * sources / 8) * 32, kResetStream);
    instrument->sync();
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return instrument->inputHeld() || recorder.done(); }, 20000));
    ASSERT_FALSE(recorder.done());
    auto cancelled = vna->scanner()->cancel();
    ASSERT_TRUE(waitFor([&] { return cancelled.isFinished() && recorder.done(); }, 20000));
    EXPECT_FALSE(instrument->inputHeld());
    const std::size_t records = (instrument->receivedStream().size() - before) / 32;
    EXPECT_EQ(recorder.canceled, 1);
    EXPECT_EQ(recorder.finished, 0);
    // Not all of it: the part taken, the input held and the cancel's own requests.
    EXPECT_LT(records, static_cast<std::size_t>(points * sources));
    // Connected again, ready for the next sweep.
    EXPECT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Connected && !vna->scanner()->isScanning(); }));
}

INSTANTIATE_TEST_SUITE_P(Models, UsbCancel,
                         ::testing::Values("hb6382", "hb3725", "lof3146_16", "lof3816", "hb9382", "gok3168", "tav8623",
                                           "qa2857", "vi4817", "zek625", "zek703", "zuvi73", "zuvi371"));

struct ClosedModel
{
    const char* model;
    // The mode record with value 0 (the source's RF output off), as its first bytes: 16-bit heads "F2 FF v",
    // 32-bit heads "F2 FF FF FF v", the VU371's "F2 00 FF FF" with its value byte at 4.
    std::vector<std::uint8_t> modeOff;
};

void PrintTo(const ClosedModel& closed, std::ostream* out)
{
    *out << closed.model;
}

class UsbClose : public UsbAnalyzer, public ::testing::WithParamInterface<ClosedModel>
{
};

// The connected analyzer closed as the program closes it, when it ends or the analyzer is closed: its SDK
// analyzer ends on a pool thread (the program's end waits for it), and then the last request record the
// instrument got is the mode record with the source's RF output off.
TEST_P(UsbClose, ClosingTheConnectedAnalyzerSwitchesItsSourceOff)
{
    vna = plugAndConnect(QString::fromLatin1(GetParam().model), usbSerial, instrument);
    ASSERT_TRUE(vna);
    instrument->clearLog();
    vna.reset();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the SDK analyzer never ended";
    const auto records = instrument->log(simusb::SimUsbLogEntry::Kind::Record);
    ASSERT_FALSE(records.empty()) << "nothing reached the instrument at the close";
    const auto& last = records.back().data;
    const auto& head = GetParam().modeOff;
    ASSERT_GE(last.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), last.begin()))
        << "the last record is not the mode record with the output off";
}

INSTANTIATE_TEST_SUITE_P(Models, UsbClose,
                         ::testing::Values(ClosedModel{"hb6382", {0xF2, 0xFF, 0x00}},
                                           ClosedModel{"hb3725", {0xF2, 0xFF, 0xFF, 0xFF, 0x00}},
                                           ClosedModel{"qa2857", {0xF2, 0xFF, 0x00}},
                                           ClosedModel{"zuvi371", {0xF2, 0x00, 0xFF, 0xFF, 0x00}}),
                         [](const auto& info) { return std::string(info.param.model); });

// An instrument that takes no requests (every request record goes unanswered): the connect ends after a
// bounded wait with an error told, not in Connecting for ever.
TEST_F(UsbAnalyzer, InstrumentTakingNoRequestsEndsTheConnectWithAnError)
{
    openUsb("hb6382");
    instrument->faults().add(
        {.target = FaultRule::Target::RequestRecord, .when = FaultRule::When::Every, .action = FaultRule::Action::Drop});
    QSignalSpy errors(vna.get(), &VnaBase::deviceErrorOccurred);
    vna->connectDevice();
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Connecting; }, 10000));
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() != VnaBase::Connecting; }, 30000));
    EXPECT_NE(vna->connectionState(), VnaBase::Connected);
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }, 5000));
    EXPECT_TRUE(errors.first().at(0).toString().startsWith(QStringLiteral("USB analyzer hb6382 %1: ")
                                                                 .arg(prettySerialNumber(usbSerial))))
        << errors.first().at(0).toString().toStdString();
}

// An instrument that stops taking writes while connected: the switch of its RF output meets a write that
// times out, which ends the connection, and the reset of its control on the way out times out the same way.
// The user is told the fault once (what the first write met), not again by the reset that meets it too, nor
// as a loss of its own; the loss reason names it. The next connection that meets the same fault is told it
// again.
TEST_F(UsbAnalyzer, AnRfOutputWriteThatTimesOutIsToldOnce)
{
    openUsb("hb6382");
    QSignalSpy errors(vna.get(), &VnaBase::deviceErrorOccurred);
    const auto toldTexts = [&] {
        QStringList texts;
        for (const QList<QVariant>& told : errors)
            texts.append(told.at(0).toString());
        return texts.join(QStringLiteral(" | ")).toStdString();
    };
    const QString timedOut = QStringLiteral("USB analyzer hb6382 %1: The transfer timed out. (io 2)")
                                 .arg(prettySerialNumber(usbSerial));
    bool on = true;
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        ASSERT_TRUE(connect(*vna));
        instrument->faults().add(
            {.target = FaultRule::Target::BulkOut, .when = FaultRule::When::Every, .action = FaultRule::Action::TimeOut});
        on = !on;
        QFuture<void> switched = vna->requestSetRfOut(on);
        ASSERT_TRUE(waitFor([&] { return switched.isFinished(); }, 20000));
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Available; }, 20000));
        // What the machine told on its way out (its reset's write included) came before it left: it has
        // arrived.
        QCoreApplication::processEvents();
        EXPECT_EQ(errors.count(), connection) << toldTexts();
        EXPECT_EQ(errors.last().at(0).toString(), timedOut) << toldTexts();
        EXPECT_EQ(vna->property("lossReason").toString(), timedOut);
        instrument->faults().clear();
    }
}

// An unplug in the middle of a sweep cancels the scan and leaves the object Unavailable, its row
// gone; plugged in again, the same object becomes Available, connects and sweeps.
TEST_F(UsbAnalyzer, UnplugMidSweepCancelsAndReplugSweepsAgain)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 201);
    instrument->faults().add({.target = FaultRule::Target::DataRecord,
                              .when = FaultRule::When::Nth,
                              .n = 60,
                              .action = FaultRule::Action::Unplug});
    {
        ScanRecorder recorder(*vna->scanner());
        vna->scanner()->setMeasurePlan(plan.get());
        vna->scanner()->start();
        ASSERT_TRUE(waitFor([&] { return recorder.done(); }, 20000));
        EXPECT_EQ(recorder.canceled, 1);
        EXPECT_EQ(recorder.finished, 0);
    }
    EXPECT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Unavailable; }, 10000));
    EXPECT_TRUE(waitFor([&] { return usbInfo("hb6382") == nullptr; }, 10000));
    EXPECT_FALSE(vna->scanner()->isScanning());
    // Not connected: a scan ends at once.
    {
        ScanRecorder recorder(*vna->scanner());
        vna->scanner()->start();
        EXPECT_EQ(recorder.canceled, 1);
    }

    instrument = manager.plugSimulatedUsbAnalyzer("hb6382", usbSerial);
    ASSERT_TRUE(waitFor([&] { return usbInfo("hb6382") != nullptr; }, 10000));
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Available; }, 10000));
    ASSERT_TRUE(connect(*vna));
    EXPECT_EQ(static_cast<int>(sweep(*vna, *plan).size()), 2);
}

// Cancel while the SDK sweeps: the scan ends canceled once and the future finishes; the next sweep
// runs whole.
TEST_F(UsbAnalyzer, CancelEndsTheScanOnceAndTheNextSweepRuns)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 20001, 100000);
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->setMeasurePlan(plan.get());
    vna->scanner()->start();
    QFuture<void> canceled = vna->scanner()->cancel();
    ASSERT_TRUE(waitFor([&] { return recorder.done() && canceled.isFinished(); }, 20000));
    EXPECT_EQ(recorder.canceled, 1);
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_TRUE(vna->scanner()->cancel().isFinished()) << "nothing to cancel";
    EXPECT_EQ(vna->connectionState(), VnaBase::Connected);

    plan = makePlan(*vna, 21);
    EXPECT_EQ(static_cast<int>(sweep(*vna, *plan).size()), 2);
}

// A sweep the model cannot run (a point delay of the model's limit) is refused at once, and refusals one
// after another are told once; the longest delay the analyzer's limits offer is swept; a refusal after
// that sweep is told again.
TEST_F(UsbAnalyzer, SweepBeyondTheModelIsRefusedAndToldOnceUntilASweepRuns)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    const double longest = vna->constraints().delayRange().max;
    const auto planWithDelay = [&](double delay) {
        const DeviceConstraints limits = vna->constraints();
        auto made = vna->measurePlanFactory()->create();
        sdk::LinearStimulus::Params params;
        params.points = 3;
        params.start = std::max(100e6, limits.frequencyRange().min);
        params.stop = std::min(6e9, limits.frequencyRange().max);
        params.power = limits.defaultPower();
        params.ifbw = limits.defaultIfbw();
        params.delay = sdk::Seconds(delay);
        made->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
        made->setSourcePorts({0});
        return made;
    };
    const dud::test::MessageLog log;
    const QString told = QStringLiteral("does not fit the model");
    ScanRecorder recorder(*vna->scanner());
    plan = planWithDelay(longest + vna->constraints().delayResolution());
    vna->scanner()->setMeasurePlan(plan.get());
    for (int refusal = 1; refusal <= 3; ++refusal) {
        vna->scanner()->start();
        EXPECT_EQ(recorder.canceled, refusal);
        EXPECT_FALSE(vna->scanner()->isScanning());
        // Each refusal is told to the channel, before its canceled(), naming the delay.
        ASSERT_EQ(static_cast<int>(recorder.refusals.size()), refusal);
        EXPECT_EQ(recorder.cancelsBeforeRefusal.back(), refusal - 1);
        EXPECT_TRUE(recorder.refusals.back().startsWith(QStringLiteral("the point delay ")))
            << recorder.refusals.back().toStdString();
        EXPECT_TRUE(recorder.refusals.back().contains(
            QStringLiteral("is longer than the longest the analyzer takes, %1 s").arg(longest, 0, 'g', 12)))
            << recorder.refusals.back().toStdString();
    }
    EXPECT_EQ(log.count(QtWarningMsg, told), 1);

    plan = planWithDelay(longest);
    EXPECT_EQ(static_cast<int>(sweep(*vna, *plan).size()), 1);
    EXPECT_EQ(recorder.refusals.size(), 3u);

    plan = planWithDelay(longest + vna->constraints().delayResolution());
    vna->scanner()->setMeasurePlan(plan.get());
    vna->scanner()->start();
    EXPECT_EQ(recorder.canceled, 4);
    EXPECT_EQ(log.count(QtWarningMsg, told), 2);
}

// A stimulus within the program's limits that the analyzer's own check refuses: its check runs on the analyzer's
// thread, where this stimulus does not pass (it passes on the thread that made it, where the program checks it
// before the sweep starts).
class RefusedByTheAnalyzer : public sdk::LinearStimulus
{
public:
    RefusedByTheAnalyzer(Params params, std::thread::id program) : LinearStimulus(std::move(params)), m_program(program)
    {}
    bool valid(const sdk::VnaProperties& properties) const override
    {
        return std::this_thread::get_id() == m_program && LinearStimulus::valid(properties);
    }
    std::unique_ptr<sdk::IStimulus> clone() const override { return std::make_unique<RefusedByTheAnalyzer>(*this); }

private:
    std::thread::id m_program;
};

// A sweep the program's check passes and the analyzer refuses once it started (the SDK ends it with its code for
// a stimulus the analyzer does not take) is told to the channel as refused, before its canceled(), not as a device
// error; refusals one after another are told once; the connection stands, a sweep that fits runs, and a refusal
// after it is told again.
TEST_F(UsbAnalyzer, SweepTheAnalyzerRefusesOnceStartedIsToldAsRefused)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 5);
    const sdk::LinearStimulus::Params params = paramsOf(*plan);
    const auto refused = [&] {
        return std::unique_ptr<sdk::IStimulus>(std::make_unique<RefusedByTheAnalyzer>(params, std::this_thread::get_id()));
    };
    ASSERT_TRUE(sweepMisfit(*refused(), vna->constraints()).isEmpty()) << "within the program's limits";
    QSignalSpy errors(vna.get(), &VnaBase::deviceErrorOccurred);
    const dud::test::MessageLog log;
    const QString told = QStringLiteral("the analyzer cannot run the sweep");
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->setMeasurePlan(plan.get());
    plan->setStimulus(refused());
    for (int refusal = 1; refusal <= 3; ++refusal) {
        vna->scanner()->start();
        ASSERT_TRUE(waitFor([&] { return recorder.canceled == refusal; }, 20000));
        EXPECT_FALSE(vna->scanner()->isScanning());
        ASSERT_EQ(static_cast<int>(recorder.refusals.size()), refusal);
        EXPECT_EQ(recorder.cancelsBeforeRefusal.back(), refusal - 1);
        EXPECT_TRUE(recorder.refusals.back().startsWith(QStringLiteral("its settings do not pass the analyzer's own check")))
            << recorder.refusals.back().toStdString();
        EXPECT_TRUE(recorder.chunks.empty());
    }
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_EQ(log.count(QtWarningMsg, told), 1);
    EXPECT_EQ(vna->connectionState(), VnaBase::Connected);

    plan->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }, 20000));
    EXPECT_EQ(recorder.canceled, 3);
    EXPECT_FALSE(recorder.chunks.empty());

    plan->setStimulus(refused());
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.canceled == 4; }, 20000));
    EXPECT_EQ(recorder.refusals.size(), 4u);
    EXPECT_EQ(log.count(QtWarningMsg, told), 2);
    // Refusals are the channel's to tell: none reached the analyzer's errors.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(vna->connectionState(), VnaBase::Connected);
}

// A stimulus within the program's limits and the analyzer's own check whose point `bad` asks for a frequency
// that no synthesizer setting gives (not a number): the analyzer can plan no sweep of it.
class UnplannableStimulus : public sdk::LinearStimulus
{
public:
    UnplannableStimulus(Params params, int bad) : LinearStimulus(std::move(params)), m_bad(bad) {}
    double frequency(int index) const override
    {
        return index == m_bad ? std::numeric_limits<double>::quiet_NaN() : LinearStimulus::frequency(index);
    }
    std::unique_ptr<sdk::IStimulus> clone() const override
    {
        return std::make_unique<UnplannableStimulus>(*this);
    }
    bool equals(const sdk::IStimulus& other) const override
    {
        const auto* same = dynamic_cast<const UnplannableStimulus*>(&other);
        return same && same->m_bad == m_bad && LinearStimulus::equals(other);
    }

private:
    int m_bad;
};

// A sweep the analyzer can build no plan for is refused, told to the channel with what could not be planned,
// not as a lost connection: the analyzer stays connected, reports no error, and a sweep that fits runs next.
TEST_F(UsbAnalyzer, SweepTheAnalyzerCannotPlanIsToldAsRefusedAndTheConnectionStands)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 5);
    const sdk::LinearStimulus::Params params = paramsOf(*plan);
    const UnplannableStimulus unplannable(params, 2);
    ASSERT_TRUE(sweepMisfit(unplannable, vna->constraints()).isEmpty()) << "within the program's limits";
    QSignalSpy errors(vna.get(), &VnaBase::deviceErrorOccurred);
    QSignalSpy states(vna.get(), &VnaBase::connectionStateChanged);
    const dud::test::MessageLog log;
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->setMeasurePlan(plan.get());
    plan->setStimulus(unplannable.clone());
    for (int refusal = 1; refusal <= 2; ++refusal) {
        vna->scanner()->start();
        ASSERT_TRUE(waitFor([&] { return recorder.canceled == refusal; }, 20000));
        ASSERT_EQ(static_cast<int>(recorder.refusals.size()), refusal);
        const QString& told = recorder.refusals.back();
        EXPECT_TRUE(told.startsWith(QStringLiteral("its settings do not pass the analyzer's own check")))
            << told.toStdString();
        EXPECT_TRUE(
            told.contains(QStringLiteral("the synthesizer has no settings for the frequencies of port 1")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("not finite"))) << told.toStdString();
        EXPECT_TRUE(recorder.chunks.empty());
        EXPECT_EQ(vna->connectionState(), VnaBase::Connected);
    }
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("the analyzer cannot run the sweep")), 1);

    plan->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
    vna->scanner()->start();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }, 20000));
    EXPECT_FALSE(recorder.chunks.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(states.count(), 0) << "the connection stood throughout";
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("the connection is lost")), 0);
    EXPECT_EQ(vna->connectionState(), VnaBase::Connected);
}

// A sweep started as soon as the last one has ended, when the analyzer may not yet be back in
// Connected, waits for the analyzer's change of state with the event loop running and then runs
// whole; one canceled right after such a start ends canceled once.
TEST_F(UsbAnalyzer, SweepsStartedAtTheEndOfTheLastRunBackToBack)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 51);
    // The run to cancel is long, so that the cancel cannot come after its end.
    const auto longPlan = makePlan(*vna, 20001, 100000);
    IScanner* scanner = vna->scanner();
    scanner->setMeasurePlan(plan.get());
    struct Case
    {
        const char* name;
        bool cancelLast;
    };
    for (const Case& c : {Case{"all run", false}, Case{"last canceled", true}}) {
        SCOPED_TRACE(c.name);
        constexpr int runs = 6;
        int started = 1;
        int finished = 0;
        int canceled = 0;
        QFuture<void> cancelFuture;
        QObject context;
        QObject::connect(scanner, &IScanner::canceled, &context, [&] { ++canceled; });
        QObject::connect(scanner, &IScanner::finished, &context, [&] {
            ++finished;
            if (started == runs)
                return;
            ++started;
            const bool cancelThis = c.cancelLast && started == runs;
            if (cancelThis)
                scanner->setMeasurePlan(longPlan.get());
            scanner->start();
            if (cancelThis)
                cancelFuture = scanner->cancel();
        });
        scanner->start();
        ASSERT_TRUE(waitFor([&] { return finished + canceled == runs; }, 20000));
        EXPECT_EQ(canceled, c.cancelLast ? 1 : 0);
        EXPECT_EQ(finished, c.cancelLast ? runs - 1 : runs);
        if (c.cancelLast) {
            EXPECT_TRUE(waitFor([&] { return cancelFuture.isFinished(); }, 10000));
        }
        EXPECT_FALSE(scanner->isScanning());
        scanner->setMeasurePlan(plan.get());
    }
    EXPECT_EQ(static_cast<int>(sweep(*vna, *plan).size()), 2);
}

// A channel starts its sweeps on a thread of its own, while the analyzer object hears of the analyzer's
// changes of state on its thread (here the test's): each sweep started there as soon as the last one has
// ended, when the analyzer may not yet have left Measuring, runs, however the two threads interleave
// (a start that waited for a report handled meanwhile on the other thread never ran, and its channel
// waited for ever).
TEST_F(UsbAnalyzer, SweepsStartedOnAChannelsThreadBackToBackAllRun)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 3);
    IScanner* scanner = vna->scanner();
    scanner->setMeasurePlan(plan.get());
    QThread channelThread;
    channelThread.start();
    QObject channel;
    channel.moveToThread(&channelThread);
    constexpr int runs = 400;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> canceled{0};
    const auto startNext = [&] {
        if (started.load() == runs)
            return;
        ++started;
        scanner->start();
    };
    QObject::connect(scanner, &IScanner::canceled, &channel, [&] { ++canceled; });
    QObject::connect(scanner, &IScanner::finished, &channel, [&] {
        ++finished;
        startNext();
    });
    QMetaObject::invokeMethod(&channel, startNext, Qt::QueuedConnection);
    const bool ended = waitFor([&] { return finished.load() + canceled.load() == runs; }, 60000);
    channelThread.quit();
    channelThread.wait();
    ASSERT_TRUE(ended) << finished.load() << " of " << started.load() << " sweeps started ended";
    EXPECT_EQ(canceled.load(), 0);
    EXPECT_FALSE(scanner->isScanning());
    EXPECT_EQ(vna->connectionState(), VnaBase::Connected);
    EXPECT_EQ(static_cast<int>(sweep(*vna, *plan).size()), 2);
}

// A bench file lists simulated USB analyzers of every family the bus emulates; each refused entry (an
// unknown or not emulated model, a bad or taken serial, an unknown key, not an object) is said naming the
// entry and left out, and the good entries stay.
TEST(UsbBench, UsbListOfTheBenchFile)
{
    struct Case
    {
        const char* json;
        std::vector<const char*> errors; // parts of the texts said, in order
        std::size_t count;
    };
    const Case cases[] = {
        {R"({"usb": [{"model": "hb6382", "serial": 1234}, {"model": "hb3725", "serial": 7}]})", {}, 2},
        {R"({"usb": []})", {}, 0},
        {R"({"usb": [{"model": "hb9146", "serial": 3}, {"model": "lof3146_16", "serial": 4},
                     {"model": "hb9382", "serial": 5}, {"model": "zek29", "serial": 6},
                     {"model": "qa2857", "serial": 8}, {"model": "vi4817", "serial": 9},
                     {"model": "tav8623", "serial": 10}, {"model": "kesh7364", "serial": 11}]})",
         {},
         8},
        {R"({"usb": [{"model": "hb6382", "serial": 3}, {"model": "nope", "serial": 1}]})",
         {"\"usb\" entry 2: unknown analyzer model \"nope\""},
         1},
        {R"({"usb": [{"model": "zuvi371", "serial": 77}, {"model": "zek703", "serial": 3},
                     {"model": "zuvi486d", "serial": 4}, {"model": "zuvi2", "serial": 5},
                     {"model": "zuvi73", "serial": 6}, {"model": "zek625", "serial": 7}]})",
         {},
         6},
        {R"({"usb": [{"model": "hb6382", "serial": 0}, {"model": "hb6382", "serial": 1.5},
                     {"model": "hb6382"}, {"model": "hb6382", "serial": "12"}]})",
         {"\"usb\" entry 1: the serial of \"hb6382\" must be", "\"usb\" entry 2: the serial of \"hb6382\"",
          "\"usb\" entry 3: the serial of \"hb6382\"", "\"usb\" entry 4: the serial of \"hb6382\""},
         0},
        {R"({"usb": [{"model": "hb6382", "serial": 3}, {"model": "hb3725", "serial": 3}]})",
         {"\"usb\" entry 2: the serial 3 of \"hb3725\" is taken by \"hb6382\""},
         1},
        {R"({"usb": [{"model": "hb6382", "serial": 3, "colour": "red"}, 5, {"serial": 4}]})",
         {"\"usb\" entry 1: unknown key \"colour\" of analyzer \"hb6382\"", "\"usb\" entry 2: an analyzer must be",
          "\"usb\" entry 3: \"model\" must name"},
         0},
        {R"({"usb": {"model": "hb6382", "serial": 1}})", {"\"usb\" must be a list"}, 0},
        // An analyzer that hangs after so many points, or from the start.
        {R"({"usb": [{"model": "hb6382", "serial": 3, "silent_after_points": 0},
                     {"model": "zuvi371", "serial": 4, "silent_after_points": 1000}]})",
         {},
         2},
        {R"({"usb": [{"model": "hb6382", "serial": 3, "silent_after_points": -1},
                     {"model": "hb6382", "serial": 4, "silent_after_points": 2.5},
                     {"model": "hb6382", "serial": 5, "silent_after_points": "10"}]})",
         {"\"usb\" entry 1: \"silent_after_points\" of \"hb6382\" must be an integer",
          "\"usb\" entry 2: \"silent_after_points\" of \"hb6382\"", "\"usb\" entry 3: \"silent_after_points\""},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        sim::SimBench bench;
        const QStringList said = bench.loadConfiguration(c.json).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(said.size(), static_cast<qsizetype>(c.errors.size())) << said.join('\n').toStdString();
        for (std::size_t k = 0; k < c.errors.size(); ++k)
            EXPECT_TRUE(said[qsizetype(k)].startsWith(QLatin1String(c.errors[k]))) << said[qsizetype(k)].toStdString();
        EXPECT_EQ(bench.usbAnalyzers().size(), c.count);
        EXPECT_TRUE(bench.usbListed());
    }
    sim::SimBench bench;
    ASSERT_EQ(bench.loadConfiguration(R"({"usb": [{"model": "hb6382", "serial": 3, "silent_after_points": 7},
                                                   {"model": "hb6382", "serial": 4}]})"),
              QString());
    ASSERT_EQ(bench.usbAnalyzers().size(), 2u);
    EXPECT_EQ(bench.usbAnalyzers()[0].silentAfterPoints, std::optional<int>(7));
    EXPECT_EQ(bench.usbAnalyzers()[1].silentAfterPoints, std::nullopt);
}

// The "usb" list holds a bounded count of entries: a list just within it is read whole; in a longer
// one (a thousand analyzers would take gigabytes) the entries beyond are left out and said in one line
// naming the first of them, and the rest of the bench is read.
TEST(UsbBench, UsbListHoldsABoundedCountOfEntries)
{
    const auto benchOf = [](int count) {
        QByteArray json = R"({"encoder_rate": 25, "usb": [)";
        for (int i = 0; i < count; ++i)
            json += (i ? ", " : "") + QStringLiteral(R"({"model": "hb6382", "serial": %1})").arg(i + 1).toUtf8();
        return json + "]}";
    };
    const int bound = sim::SimBench::maxUsbEntries;
    struct Case
    {
        int entries;
        QString said;
    };
    const Case cases[] = {
        {bound, {}},
        {bound + 1, QStringLiteral("\"usb\" entry %1 (\"hb6382\") and the 0 after it: the \"usb\" list holds at most %2 "
                                   "analyzers and accessories")
                        .arg(bound + 1)
                        .arg(bound)},
        {5000, QStringLiteral("\"usb\" entry %1 (\"hb6382\") and the %2 after it: the \"usb\" list holds at most %3 "
                              "analyzers and accessories")
                   .arg(bound + 1)
                   .arg(5000 - bound - 1)
                   .arg(bound)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        sim::SimBench bench;
        EXPECT_EQ(bench.loadConfiguration(benchOf(c.entries)), c.said);
        EXPECT_EQ(bench.usbAnalyzers().size(), static_cast<std::size_t>(bound));
        EXPECT_EQ(bench.encoderRate(), 25.0);
    }
}

// The bus refuses what it cannot emulate, naming the models it can; the rest of the bench file is read. Every
// model the bus emulates is an analyzer model of the SDK.
TEST(UsbBench, ModelsTheBusDoesNotEmulateAreRefusedWithTheEmulatedOnes)
{
    std::set<std::string> notEmulated;
    for (const sdk::DeviceSpec* spec : sdk::deviceSpecRegistry().records()) {
        const std::string model = spec->model;
        if (!simusb::isEmulatedAnalyzerModel(model))
            notEmulated.insert(model);
    }
    for (const std::string& model : simusb::emulatedAnalyzerModels())
        EXPECT_TRUE(sdk::deviceSpecRegistry().findLatestByModel(sdk::Model(model.c_str()))) << model;
    for (const std::string& model : notEmulated) {
        SCOPED_TRACE(model);
        sim::SimBench bench;
        const QString error = bench.loadConfiguration(
            QStringLiteral(R"({"usb": [{"model": "%1", "serial": 77}], "speed": 0.5, "ports": {"1": "short"}})")
                .arg(QString::fromStdString(model))
                .toUtf8());
        EXPECT_TRUE(error.startsWith(QStringLiteral("\"usb\" entry 1: the simulated USB bus cannot emulate \"%1\"")
                                         .arg(QString::fromStdString(model))))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("hb6382, hb3725"))) << error.toStdString();
        EXPECT_TRUE(bench.usbAnalyzers().empty());
        EXPECT_EQ(bench.speedFactor(), 0.5);
        EXPECT_EQ(bench.settings().terminations.count(1), 1u);
    }
    // The analyzer models the bus plugs into its manager: only emulated ones.
    dud::test::MessageLog log;
    DeviceManager manager;
    for (const char* model : {"zz0000", "acm7362"}) {
        SCOPED_TRACE(model);
        EXPECT_FALSE(manager.plugSimulatedUsbAnalyzer(QString::fromLatin1(model), 77));
        EXPECT_EQ(log.count(QtWarningMsg,
                            QStringLiteral("%1 cannot be emulated; the bus emulates hb6382, hb3725").arg(model)),
                  1);
    }
    EXPECT_TRUE(manager.plugSimulatedUsbAnalyzer(QStringLiteral("zuvi371"), 77));
}

// An analyzer whose family the SDK cannot drive (two FY-type models with their device objects taken out of
// the factory) gets no analyzer object: the layer says why, once, and throws nothing.
TEST(UsbAnalyzerModels, UnsupportedModelGivesNoObjectAndSaysSo)
{
    const dud::test::WithoutFyDeviceObject olp("olp7364");
    const dud::test::WithoutFyDeviceObject gok("gok3168");
    dud::test::MessageLog log;
    DeviceManager manager;
    QSignalSpy failed(&manager, &DeviceManager::vnaCreationFailed);
    for (const char* model : {"olp7364", "gok3168"}) {
        SCOPED_TRACE(model);
        failed.clear();
        const UsbVnaDeviceInfo info(QString::fromLatin1(model), 77);
        std::unique_ptr<VnaBase> vna;
        EXPECT_NO_THROW(vna = manager.createVna(info));
        EXPECT_FALSE(vna);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), QString::fromLatin1(model));
        EXPECT_EQ(failed.at(0).at(2).toString(), QStringLiteral("Unsupported device model"));
    }
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("Unsupported device model")), 2);
}

// Analyzers whose family the SDK cannot drive (device objects taken out of the factory) are listed as
// unsupported, detected or favourite alike; the demo analyzers of those models simulate them and stay
// supported.
TEST(UsbAnalyzerModels, UnsupportedModelsAreListedAsUnsupported)
{
    const dud::test::WithoutFyDeviceObject olp("olp7364");
    const dud::test::WithoutFyDeviceObject gok("gok3168");
    DeviceManager manager;
    VnaDeviceList list(&manager);
    ASSERT_TRUE(manager.addDemoInfo(std::make_unique<UsbVnaDeviceInfo>(QStringLiteral("gok3168"), 77)));
    ASSERT_TRUE(manager.addDemoInfo(std::make_unique<UsbVnaDeviceInfo>(QStringLiteral("hb6382"), 1234)));
    const UsbVnaDeviceInfo favourite(QStringLiteral("olp7364"), 5);
    list.addToFavorite(&favourite);

    struct Case
    {
        const char* model;
        InterfaceType interface;
        bool supported;
    };
    const Case cases[] = {
        {"gok3168", InterfaceType::Usb, false},  {"olp7364", InterfaceType::Usb, false},
        {"hb6382", InterfaceType::Usb, true},   {"gok3168", InterfaceType::Demo, true},
        {"olp7364", InterfaceType::Demo, true}, {"hb6382", InterfaceType::Demo, true},
    };
    EXPECT_EQ(list.roleNames().value(VnaDeviceList::SupportedRole), "supported");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.interface == InterfaceType::Usb ? " on USB" : " demo"));
        int found = 0;
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex index = list.index(row);
            if (list.data(index, VnaDeviceList::ModelNameRole).toString() != QLatin1String(c.model) ||
                list.data(index, VnaDeviceList::InterfaceRole).toInt() != static_cast<int>(c.interface))
                continue;
            ++found;
            EXPECT_EQ(list.data(index, VnaDeviceList::SupportedRole).toBool(), c.supported);
        }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(DeviceManager::isSupportedVnaModel(QString::fromLatin1(c.model)), std::string(c.model) == "hb6382");
    }
}


// Without a simulated bus the layer watches the machine's own USB bus through the SDK over libusb:
// a USB analyzer gets an object that waits for its instrument; a machine without a USB bus is said
// once in the log, and the demo analyzers work as before.
TEST(HostUsb, WithoutABenchTheMachinesBusIsWatched)
{
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("DUD_SIM_CONFIG"));
    sdk::setTimeScale(0.01);
    dud::test::MessageLog log;
    {
        DeviceManager manager;
        EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no USB bus")), dud::test::machineShowsAUsbBus() ? 0 : 1);
        if (!dud::test::machineShowsAUsbBus()) {
            EXPECT_EQ(manager.foundVnaDevices()->size(), static_cast<int>(sdk::models::analyzerModels().size()));
        }

        // The instrument is not there: the object exists, unavailable, and a connect waits for it.
        const UsbVnaDeviceInfo info(QStringLiteral("hb6382"), 1234);
        std::unique_ptr<VnaBase> usb = manager.createVna(info);
        ASSERT_TRUE(usb) << "USB analyzers are reached on the machine's bus";
        EXPECT_EQ(usb->interfaceType(), InterfaceType::Usb);
        EXPECT_EQ(usb->modelName(), QStringLiteral("hb6382"));
        EXPECT_EQ(usb->connectionState(), VnaBase::Unavailable);
        usb->connectDevice();
        EXPECT_FALSE(waitFor([&] { return usb->connectionState() != VnaBase::Unavailable; }, 300));

        // The demo analyzer beside it connects.
        std::unique_ptr<VnaBase> demo = manager.createVna(*manager.anyDemoInfo());
        ASSERT_TRUE(demo);
        demo->connectDevice();
        EXPECT_TRUE(waitFor([&] { return demo->connectionState() == VnaBase::Connected; }, 10000));
        demo.reset();
        usb.reset();
    }
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no USB bus")), dud::test::machineShowsAUsbBus() ? 0 : 1)
        << "said once";
    sdk::setTimeScale(1.0);
}

} // namespace
