// The FY-type analyzers end to end on the simulated bus: the device object the factory builds binds the
// emulated instrument (stream flushed, attached, flash image loaded, both VCO passes, tables applied, stream
// started), a sweep runs through its builder and parser, a new flash image is written and loaded again, and
// unbinding detaches it.
#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/fy/fyflashimage.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/fy/fyserialreader.h>
#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/olpsynthesizer.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/reflectreplyparsers.h>
#include <sdk/replyparser.h>
#include <sdk/streamer.h>
#include <sdk/streamexchange.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/sweepplan.h>
#include <sdk/timescale.h>
#include <sdk/utils/crc.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbdevicefy.h>

#include <gtest/gtest.h>

#include "asio_worker.h"
#include "simusb_teardown.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace sdk;
using dud::devices::simusb::FaultRule;
using dud::devices::simusb::SimFyAnalyzer;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimUsbService;

namespace {

// Forwards to the instrument's I/O and notes the order of what the device does: "write <code>",
// "control <request> <index>".
class FyNotingIo : public IVnaIO
{
public:
    explicit FyNotingIo(IVnaIO* io) : m_io(io) {}
    asio::awaitable<std::error_code> resetStream(std::uint16_t tag) override
    {
        notes.push_back("reset");
        co_return co_await m_io->resetStream(tag);
    }
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t> data) override
    {
        char code[24] = "write";
        if (data.size() >= 2)
            std::snprintf(code, sizeof code, "write 0x%02X%02X", data[1], data[0]);
        notes.push_back(code);
        co_return co_await m_io->write(data);
    }
    asio::awaitable<TransferResult> read(std::span<std::uint8_t> buffer) override
    {
        co_return co_await m_io->read(buffer);
    }
    asio::awaitable<std::error_code> controlRequest(const ControlRequest& request) override
    {
        char code[32];
        std::snprintf(code, sizeof code, "control 0x%02X %d", request.request, request.index);
        if (request.request != 0x03 && request.request != 0x05)
            notes.push_back(code);
        co_return co_await m_io->controlRequest(request);
    }
    asio::awaitable<std::error_code> open() override { co_return co_await m_io->open(); }
    asio::awaitable<void> close() override { co_await m_io->close(); }
    void setEventHandler(std::function<void(Event)> handler) override { m_io->setEventHandler(std::move(handler)); }

    std::ptrdiff_t position(const std::string& note) const
    {
        const auto found = std::ranges::find(notes, note);
        return found == notes.end() ? -1 : found - notes.begin();
    }

    std::vector<std::string> notes;

private:
    IVnaIO* m_io;
};

// The readings of a sweep by point: the first three complex values the parser hands out.
// The GOK parser hands out four values, the FY parser eight.
struct SweepCollector : IStreamReplyParser::Observer
{
    explicit SweepCollector(std::size_t count) : values(count) {}
    std::size_t values;
    std::map<std::pair<std::uint32_t, int>, std::array<std::complex<float>, 8>> readings;
    void onPointData(std::uint8_t receiver, std::uint8_t, std::uint32_t point, const std::uint8_t* samples,
                     const std::uint16_t*, std::uint32_t, std::uint32_t) override
    {
        std::array<std::complex<float>, 8> values{};
        std::memcpy(values.data(), samples, this->values * sizeof(std::complex<float>));
        readings[{point, receiver}] = values;
    }
};

class FyRoad : public ::testing::Test
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    void TearDown() override { detach(); }

    void detach()
    {
        if (!service)
            return;
        sdk::testing::releaseOnTheirThreads(analyzerThread, serviceThread, service, [this] {
            binder.reset();
            device.reset();
            noting.reset();
            io.reset();
        });
        for (const auto& function : bus.functions())
            bus.unplug(function);
        bus.sync();
        setTimeScale(1.0);
    }

    void attach(const char* model, int revision, std::uint32_t serial = 4242)
    {
        analyzer = SimFyAnalyzer::create(model, serial, revision);
        plug();
    }
    // The same instrument again, with a new device object and I/O (as after reconnecting).
    void plug()
    {
        bus.plug(analyzer);
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        usbDevice = serviceThread.call([this] { return service->getDevices().front(); });
        analyzerThread.call([this] {
            io = vnaDeviceFactory().createIo(usbDevice, &analyzer->spec(), analyzerThread.context.get_executor());
            noting = std::make_unique<FyNotingIo>(io.get());
            device = vnaDeviceFactory().createDevice(&analyzer->spec(), analyzerThread.context.get_executor());
            device->setIo(noting.get());
            return 0;
        });
    }
    void replug()
    {
        auto keep = analyzer;
        detach();
        setTimeScale(0.01);
        analyzer = keep;
        plug();
    }
    std::vector<std::error_code> bind()
    {
        analyzerThread.call([this] {
            binder = device->createBinder(noting.get());
            return 0;
        });
        return analyzerThread.run(binder->bind());
    }
    std::error_code unbind()
    {
        return analyzerThread.run(binder->resetControl());
    }
    std::expected<int, std::error_code> serialNumber()
    {
        auto reader = vnaDeviceFactory().createSerialReader(io.get(), &analyzer->spec());
        return analyzerThread.run(reader->readSerialNumber());
    }
    FyPowerModule& powerModule() { return dynamic_cast<FyPowerModule&>(*device->powerModule()); }

    // A sweep of the frequencies through the device's synthesizer, power module, builder and parser, from
    // source port 0 at 0 dBm.
    std::error_code sweep(const std::vector<double>& frequencies, SweepCollector& collector, int sourcePort = 0)
    {
        return analyzerThread.run([this, &frequencies, &collector, sourcePort]() -> asio::awaitable<std::error_code> {
            const int ports = static_cast<int>(analyzer->spec().portCount);
            SweepPlan plan;
            plan.portCount = ports;
            plan.frequency = frequencies;
            plan.delay.assign(frequencies.size(), 1e-5);
            plan.ifbw.assign(frequencies.size(), 1000);
            for (double f : frequencies)
                for (int p = 0; p < ports; ++p) {
                    plan.portFrequency.push_back(f);
                    plan.portPower.push_back(0.0);
                    plan.powerCodes.push_back(device->powerModule()->sourceCodes(p, f, 0.0));
                }
            std::shared_ptr<const IDividers> dividers = device->synthesizer()->synthesize(frequencies, false);
            plan.portDividers.assign(static_cast<std::size_t>(ports), dividers);
            IStreamRequestBuilder* builder = device->requestBuilder();
            std::vector<std::uint8_t> requests;
            for (int i = 0; i < plan.pointCount(); ++i) {
                const PointDescriptor point{i, sourcePort, 0, 0, &plan};
                if (i == 0) {
                    const RequestSpan setup = builder->configurationRequest(point, std::nullopt);
                    requests.insert(requests.end(), setup.begin(), setup.end());
                }
                const RequestSpan record = builder->pointRequest(point);
                requests.insert(requests.end(), record.begin(), record.end());
            }
            const RequestSpan stop = builder->stopRequest();
            requests.insert(requests.end(), stop.begin(), stop.end());
            Streamer streamer(device->createReplyParser(), &collector);
            streamer.prepare(noting.get());
            streamer.setRequests(requests);
            co_return co_await runStreamExchange(&streamer, requests.size());
        }());
    }

    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker analyzerThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimFyAnalyzer> analyzer;
    std::shared_ptr<usb::UsbDevice> usbDevice;
    std::unique_ptr<IVnaIO> io;
    std::unique_ptr<FyNotingIo> noting;
    std::unique_ptr<IVnaDevice> device;
    std::unique_ptr<IDeviceBinder> binder;
};

struct FyModelCase
{
    const char* model;
    int revision;
    bool ifSwitch;
    int bands;
};
const FyModelCase kFyRoadModels[] = {{"tav8623", 1, false, 7},
                                     {"gok3168", 1, false, 7},
                                     {"kesh7364", 2, true, 7},
                                     {"olp7364", 1, true, 6},
                                     {"jom7364", 1, false, 7}};

TEST_F(FyRoad, EachModelBindsThroughItsDeviceObject)
{
    for (const FyModelCase& c : kFyRoadModels) {
        SCOPED_TRACE(c.model);
        attach(c.model, c.revision, 31337);
        EXPECT_EQ(analyzer->ifSwitch(), c.ifSwitch);
        const auto errors = bind();
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().message());
        // Flushed (marker echo), attached with index 2, calibrated (RF pass then LO pass, each closed), mode 0
        // and start last.
        const auto marker = noting->position("write 0xFFFB");
        const auto attachAt = noting->position("control 0x12 2");
        const auto mode = noting->position("write 0xFFF2");
        const auto start = noting->position("write 0xFFFE");
        EXPECT_GE(marker, 0);
        EXPECT_GT(attachAt, marker);
        EXPECT_GT(mode, attachAt);
        EXPECT_GT(start, mode);
        EXPECT_EQ(analyzer->attachState(), 2);
        EXPECT_TRUE(analyzer->started());
        EXPECT_EQ(analyzer->mode(), 0);
        EXPECT_EQ(analyzer->calibrationModes(), (std::vector<int>{0x100, 0x000, 0x101, 0x001}));
        EXPECT_FALSE(analyzer->vcoMode());
        EXPECT_GT(analyzer->vcoPoints(), 2 * c.bands * 400);

        // The image: the factory table, the power table and (IF switch) the IF-switch tables.
        FyPowerModule& module = powerModule();
        EXPECT_EQ(module.powerTable().entries().size(), analyzer->defaultPowerTable().size());
        EXPECT_NEAR(module.referenceScale(0, 1e9), std::pow(10.0, 6.0 / 20), 1e-6);
        std::complex<double> er, ed, es;
        // A record every 1 MHz (2 MHz on the TAV) holds the terms of the instrument's own error boxes.
        module.portTerms(0, 1000e6, er, ed, es);
        const dud::devices::sim::TwelveTerms own =
            dud::devices::sim::SignalModel(static_cast<int>(analyzer->spec().portCount)).receiverTerms(0, 0, 1000e6);
        EXPECT_NEAR(std::abs(er - own.reflectionTracking), 0, 1e-9);
        EXPECT_NEAR(std::abs(ed - own.directivity), 0, 1e-9);
        EXPECT_NEAR(std::abs(es - own.sourceMatch), 0, 1e-9);
        EXPECT_EQ(module.ifswTables().frequencyPlan().size(), c.ifSwitch ? 2u : 0u);

        // The synthesizer holds the calibrated tables: windows moved from their defaults.
        const VcoTablesDocument& tables = c.bands == 6 ? dynamic_cast<OlpSynthesizer&>(*device->synthesizer()).vcoTables()
                                                       : dynamic_cast<FySynthesizer&>(*device->synthesizer()).vcoTables();
        EXPECT_EQ(tables.bandCount, c.bands);
        const VcoTable& first = tables.rf[0];
        EXPECT_NE(first.BoundsMax, first.FreqMax - 300e6);
        detach();
        setTimeScale(0.01);
    }
}

TEST_F(FyRoad, SerialNumberFromTheImageHeader)
{
    attach("gok3168", 1, 12345);
    const auto serial = serialNumber();
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, 12345);
    // Erased flash: no serial number.
    analyzer->memory().erase(0, 4096);
    EXPECT_EQ(serialNumber(), std::unexpected(makeGeneralErrorCode(5)));
}

// The encoder register over the control request, and the board temperature in the reply stream.
TEST_F(FyRoad, EncoderRegisterAndBoardTemperature)
{
    attach("tav8623", 1);
    analyzer->setEncoderCounter(0x1234);
    const auto counter = analyzerThread.run(fy::encoderRegisterRequest(noting.get(), 3, 0));
    ASSERT_TRUE(counter);
    EXPECT_EQ(*counter, 0x1234);
    EXPECT_EQ(analyzerThread.run(fy::encoderRegisterRequest(noting.get(), 1, 0x0200)), 0);
    EXPECT_EQ(*analyzerThread.run(fy::encoderRegisterRequest(noting.get(), 3, 0)), 0x0200);

    ASSERT_TRUE(bind().empty());
    analyzer->setTemperature(25.5f);
    struct TemperatureCollector : IStreamReplyParser::Observer
    {
        std::vector<float> readings;
        void onTemperatures(const TemperatureReadings& r) override
        {
            if (const auto found = r.find(boardTemperatureKey()); found != r.end())
                readings.push_back(found->second);
        }
    } collector;
    std::vector<std::uint8_t> buffer(0x4000);
    const auto read = analyzerThread.run(noting->read(buffer));
    ASSERT_FALSE(read.error) << read.error.message();
    ASSERT_GE(read.transferred, 64u);
    auto parser = device->createReplyParser();
    parser->setObserver(&collector);
    parser->parse(std::span<std::uint8_t>(buffer.data(), read.transferred));
    ASSERT_FALSE(collector.readings.empty());
    EXPECT_FLOAT_EQ(collector.readings.front(), 25.5f);
}

// A new two-block image written with the flash writer is what the next binding loads.
TEST_F(FyRoad, WrittenImageIsLoadedAtTheNextBinding)
{
    attach("gok3168", 1, 777);
    ASSERT_TRUE(bind().empty());
    // One power entry per 500 MHz at +3 dBm, reference 0 dB; no factory records.
    std::vector<std::uint8_t> table;
    for (int k = 1; k <= 4; ++k) {
        const double mhz = 500.0 * k;
        const float power = 3.0f, ref = 0.0f, step = 0.5f;
        const std::uint8_t code = 12;
        std::uint8_t entry[31] = {};
        std::memcpy(entry, &mhz, 8);
        std::memcpy(entry + 8, &power, 4);
        std::memcpy(entry + 12, &ref, 4);
        entry[16] = code;
        entry[17] = code;
        std::memcpy(entry + 18, &ref, 4);
        entry[22] = code;
        std::memcpy(entry + 23, &ref, 4);
        std::memcpy(entry + 27, &step, 4);
        table.insert(table.end(), entry, entry + 31);
    }
    std::array<std::uint8_t, fy::kTwoBlockHeaderSize> header{};
    const auto information = fy::makeInformationBlock({}, 9001, fy::kNoDate, 0.0f);
    std::copy(information.begin(), information.end(), header.begin());
    const std::vector<std::uint8_t> image = fy::packTwoBlockImage(header, {}, table);
    int started = 0;
    int finished = 0;
    const std::error_code written = analyzerThread.run(
        writeToFyFlash(noting.get(), image, 0, {.started = [&] { ++started; }, .progress = {}, .finished = [&] { ++finished; }}));
    ASSERT_FALSE(written) << written.message();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(analyzer->imageSerial(), 9001u);

    replug();
    ASSERT_TRUE(bind().empty());
    EXPECT_EQ(powerModule().powerTable().entries().size(), 4u);
    EXPECT_NEAR(powerModule().referenceScale(0, 1e9), std::pow(10.0, 3.0 / 20), 1e-6); // 1 / 10^((0 - 3) / 20)
    const auto serial = serialNumber();
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, 9001);
}

TEST_F(FyRoad, UnbindSendsModeZeroThenDetaches)
{
    attach("kesh8725", 1);
    ASSERT_TRUE(bind().empty());
    noting->notes.clear();
    EXPECT_FALSE(unbind());
    EXPECT_EQ(noting->notes, (std::vector<std::string>{"write 0xFFF2", "control 0x12 1"}));
    EXPECT_EQ(analyzer->attachState(), 1);
}

// A band that never tunes: binding fails with "general" error 6 and the instrument leaves VCO mode.
TEST_F(FyRoad, BandThatNeverTunesFailsTheBinding)
{
    for (const FyModelCase& c : {kFyRoadModels[1], kFyRoadModels[3]}) {
        SCOPED_TRACE(c.model);
        attach(c.model, c.revision);
        analyzer->setDeadBand(3);
        EXPECT_EQ(bind(), std::vector<std::error_code>{makeGeneralErrorCode(6)});
        EXPECT_FALSE(analyzer->vcoMode());
        const auto modes = analyzer->calibrationModes();
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes.back() >> 8, 0);
        EXPECT_FALSE(analyzer->started());
        detach();
        setTimeScale(0.01);
    }
}

// A VCO status record that never comes: the band's sweep fails with "general" error 6 and binding stops
// there, the instrument out of VCO mode and its stream not started; a refused attach-state request stops
// binding before the image is read.
TEST_F(FyRoad, BindingStopsAtAMissingVcoStatusOrARefusedAttachState)
{
    attach("gok3168", 1);
    analyzer->faults().add(
        {.target = FaultRule::Target::DataRecord, .when = FaultRule::When::Nth, .n = 10, .action = FaultRule::Action::Drop});
    EXPECT_EQ(bind(), std::vector<std::error_code>{makeGeneralErrorCode(6)});
    EXPECT_FALSE(analyzer->vcoMode());
    EXPECT_EQ(analyzer->calibrationModes(), (std::vector<int>{0x100, 0x000}));
    EXPECT_FALSE(analyzer->started());
    detach();
    setTimeScale(0.01);

    attach("gok3168", 1);
    analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x12, .action = FaultRule::Action::Stall});
    const auto errors = bind();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front());
    EXPECT_EQ(noting->position("write 0xFFFE"), -1);
    EXPECT_TRUE(analyzer->calibrationModes().empty());
    EXPECT_EQ(analyzer->attachState(), 0);
}

// A 201-point sweep after binding: every point answered at the planned frequency, the readings those of the
// simulation's device under test through its error boxes.
TEST_F(FyRoad, SweepReturnsTheDeviceUnderTestAtThePlannedFrequencies)
{
    for (const FyModelCase& c : kFyRoadModels) {
        SCOPED_TRACE(c.model);
        attach(c.model, c.revision);
        ASSERT_TRUE(bind().empty());
        const double start = c.bands == 6 ? 1e6 : 100e6;
        const double stop = c.bands == 6 ? 1.5e9 : 5e9;
        std::vector<double> frequencies;
        for (int i = 0; i < 201; ++i)
            frequencies.push_back(start + (stop - start) * i / 200);
        const bool four = analyzer->fourPort();
        SweepCollector collector(four ? 8 : 4);
        const std::error_code error = sweep(frequencies, collector);
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(collector.readings.size(), four ? 402u : 201u);
        EXPECT_EQ(analyzer->dataRecords(), 201);
        // The last point arrived at its planned frequency.
        EXPECT_NEAR(analyzer->lastFrequencies().first, stop, 1.0);
        EXPECT_NEAR(analyzer->lastFrequencies().second - analyzer->lastFrequencies().first, 1.14e6, 0.2e6);
        // 0 dBm asked: the power codes of the served table (0 dBm with level 2) give 0 dBm back.
        if (c.bands == 7) {
            EXPECT_NEAR(analyzer->lastLevel(), 0.0, 1e-6);
        }

        // The reflection at port 0 and the transmission to port 1, as the simulation gives them through the
        // instrument's error boxes (which its factory table describes).
        dud::devices::sim::SignalModel model(static_cast<int>(analyzer->spec().portCount));
        for (int i : {0, 100, 200}) {
            const double f = frequencies[static_cast<std::size_t>(i)];
            const auto waves = model.solve(0, f);
            const auto b0 = model.errorBox(0, f);
            const auto b1 = model.errorBox(1, f);
            const std::complex<double> s11 = b0.testGain * waves.b0[0] / (b0.referenceGain * waves.a0[0]);
            const std::complex<double> s21 = b1.testGain * waves.b0[1] / (b0.referenceGain * waves.a0[0]);
            const auto& r = collector.readings.at({static_cast<std::uint32_t>(i), 0});
            // GOK: z1 (port 0), z3 (reference), z2 (port 1); FY: receiver 0 at 0, reference at 1, ports 2, 3 at
            // 4 and 6, and receiver 1 (port 1) at 2 of its own record.
            const std::complex<double> reference = r[1];
            const std::complex<double> port0 = r[0];
            const std::complex<double> port1 =
                four ? std::complex<double>(collector.readings.at({static_cast<std::uint32_t>(i), 1})[2]) : r[2];
            SCOPED_TRACE(f);
            EXPECT_NEAR(std::abs(port0 / reference - s11), 0, 1e-4 * std::max(1.0, std::abs(s11)));
            EXPECT_NEAR(std::abs(port1 / reference - s21), 0, 1e-4 * std::max(1.0, std::abs(s21)));
            if (four) {
                // The transmissions to ports 2 and 3.
                for (int port : {2, 3}) {
                    const auto box = model.errorBox(port, f);
                    const std::complex<double> expected =
                        box.testGain * waves.b0[static_cast<std::size_t>(port)] / (b0.referenceGain * waves.a0[0]);
                    const std::complex<double> reading = r[static_cast<std::size_t>(2 * port)];
                    EXPECT_NEAR(std::abs(reading / reference - expected), 0, 1e-4 * std::max(1.0, std::abs(expected)))
                        << port;
                }
            }
        }
        detach();
        setTimeScale(0.01);
    }
}

} // namespace
