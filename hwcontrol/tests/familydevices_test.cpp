// The ZE3146, Pelvar and Vi4817 device objects through the device factory, the Ravuvi and ZE3146 I/O
// attachment, and the Vi4817 binder against the emulated "vi4817".
#include "modelrecords.h"
#include "simanalyzer_fixture.h"
#include "simfamily_fixture.h"

#include <sdk/connectors.h>
#include <sdk/devicespecregistry.h>
#include <sdk/familypowermodules.h>
#include <sdk/familyreplyparsers.h>
#include <sdk/familyrequestbuilders.h>
#include <sdk/familysynthesizers.h>
#include <sdk/hdrthresholdprovider.h>
#include <sdk/ravuviconnectors.h>
#include <sdk/servicecontrols.h>
#include <sdk/temperature.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vi4817connectors.h>
#include <sdk/vi4817device.h>
#include <sdk/vnausbdevicepelvar.h>
#include <sdk/vnausbdeviceravuvi.h>
#include <sdk/vnausbdeviceze3146.h>
#include <sdk/ze3146connectors.h>

#include <asio/system_executor.hpp>

#include <cstring>

using namespace sdk;
using namespace sdk::testing;

namespace {

std::unique_ptr<IVnaDevice> make(const DeviceSpec& spec)
{
    return vnaDeviceFactory().createDevice(&spec, asio::system_executor());
}

template <int N> void expectZe3146Modules(IVnaDevice& device)
{
    EXPECT_TRUE(dynamic_cast<ZE3146PowerModule<N>*>(device.powerModule())) << N;
    EXPECT_TRUE(dynamic_cast<ZE3146RequestBuilder<N>*>(device.requestBuilder())) << N;
    EXPECT_TRUE(dynamic_cast<Synthesizer3146*>(device.synthesizer())) << N;
    EXPECT_TRUE(dynamic_cast<ZE3146Connectors*>(device.connectors())) << N;
    EXPECT_TRUE(dynamic_cast<HdrThresholdProviderZE3146*>(device.hdrThresholdProvider())) << N;
    EXPECT_TRUE(dynamic_cast<UXReplyStreamParser*>(device.createReplyParser().get())) << N;
}

TEST(Ze3146Device, ModulesForEveryPortCountAndNoneForAnother)
{
    auto d4 = make(latestModelRecord("lof3146_4"));
    expectZe3146Modules<4>(*d4);
    expectZe3146Modules<6>(*make(latestModelRecord("lof3806")));
    expectZe3146Modules<8>(*make(latestModelRecord("lof3146_8")));
    expectZe3146Modules<10>(*make(latestModelRecord("lof3146_10")));
    expectZe3146Modules<12>(*make(latestModelRecord("lof3812")));
    expectZe3146Modules<14>(*make(latestModelRecord("lof3146_14")));
    expectZe3146Modules<16>(*make(latestModelRecord("lof3816")));

    DeviceSpec five = latestModelRecord("lof3146_4");
    five.portCount = 5;
    auto empty = make(five);
    EXPECT_EQ(empty->powerModule(), nullptr);
    EXPECT_EQ(empty->synthesizer(), nullptr);
    EXPECT_EQ(empty->requestBuilder(), nullptr);
    EXPECT_EQ(empty->connectors(), nullptr);
    EXPECT_EQ(empty->hdrThresholdProvider(), nullptr);
    // The empty slots are never reached: the operations that use them answer without them.
    empty->setIo(nullptr);
    EXPECT_EQ(empty->requestControl(kExternalTriggerControlKey, nullptr), nullptr);
    empty->updateAvailableCorrections();
    EXPECT_EQ(ze3146::familyModels().size(), 14u);
    // The power-table correction needs the band codes of the synthesizer's point settings: without a
    // synthesizer it is never available.
    EXPECT_EQ(dynamic_cast<VnaUsbDevice&>(*empty).withoutUnusableBandFactors(CorrectionFlag::PowerTable),
              CorrectionFlag::None);
    EXPECT_EQ(dynamic_cast<VnaUsbDevice&>(*d4).withoutUnusableBandFactors(CorrectionFlag::PowerTable),
              CorrectionFlag::PowerTable);
}

TEST(Ze3146Device, PowerModuleDefaultsByRevisionAndFixedThresholds)
{
    DeviceSpec first = latestModelRecord("lof3146_4");
    first.hardwareRevision = 1;
    auto r1 = make(first);
    auto* pm1 = dynamic_cast<ZE3146PowerModule<4>*>(r1->powerModule());
    ASSERT_TRUE(pm1);
    EXPECT_EQ(pm1->algorithmVersion(), 16);
    EXPECT_EQ(pm1->dacRef(), 6554);
    auto r2 = make(latestModelRecord("lof3146_4"));
    auto* pm2 = dynamic_cast<ZE3146PowerModule<4>*>(r2->powerModule());
    ASSERT_TRUE(pm2);
    EXPECT_EQ(pm2->algorithmVersion(), 3);
    EXPECT_EQ(pm2->dacRef(), 1024);

    const HdrThresholds t = r2->hdrThresholdProvider()->thresholds();
    EXPECT_EQ(t.t0, 9.999999974752427e-07);
    EXPECT_EQ(t.t1, 9.999999747378752e-05);
    EXPECT_EQ(t.t2, 9.999999974752427e-07);
    EXPECT_EQ(t.t3, 9.999999747378752e-05);
}

TEST(Ze3146Device, BoardTemperaturesAndSharedControls)
{
    auto device = make(latestModelRecord("lof3146_8"));
    auto temperature = std::dynamic_pointer_cast<TemperatureControl>(
        device->requestControl(kTemperatureControlKey, nullptr));
    ASSERT_TRUE(temperature);
    TemperatureReadings readings;
    for (int i = 0; i < 5; ++i)
        readings[kUxBoardSensorKeys[i]] = 30.0f + static_cast<float>(i);
    temperature->update(readings);
    EXPECT_EQ(temperature->temperature(), 30.0f); // the synthesis board
    const auto& named = temperature->temperatures();
    EXPECT_EQ(named.at("Synthesis Board"), 30.0f);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(named.at("Receiver Board " + std::to_string(i)), 30.0f + static_cast<float>(i));

    // The first request's I/O stays with the control; setIo hands a later one to the controls that exist.
    auto* io1 = reinterpret_cast<IVnaIO*>(0x1000);
    auto* io2 = reinterpret_cast<IVnaIO*>(0x2000);
    auto terms = std::dynamic_pointer_cast<service::R2I4SystemTermsControl>(
        device->requestControl(service::kSystemTermsControlKey, io1));
    ASSERT_TRUE(terms);
    EXPECT_EQ(device->requestControl(service::kSystemTermsControlKey, io2), terms);
    EXPECT_EQ(terms->io(), io1);
    EXPECT_EQ(terms->code(), VnaUsbDeviceZe3146::kTermsLayout);
    device->setIo(io2);
    EXPECT_EQ(terms->io(), io2);

    // After markAllChanged: the trigger-output and the reference-input records, 64 bytes.
    device->connectors()->markAllChanged();
    const auto pending = device->connectors()->pendingRequests();
    ASSERT_EQ(pending.size(), 64u);
    EXPECT_EQ(std::to_integer<int>(pending[0]), 0xF6);
    EXPECT_EQ(std::to_integer<int>(pending[32]), 0xF5);
    // setIo does not mark the connector records changed.
    device->setIo(nullptr);
    EXPECT_TRUE(device->connectors()->pendingRequests().empty());
}

TEST(RavuviDevice, SetIoReachesOnlyTheControlsThatExist)
{
    auto device = make(latestModelRecord("hb6382"));
    auto* io1 = reinterpret_cast<IVnaIO*>(0x1000);
    device->setIo(io1); // no memory-operations or system-terms control yet: only attached
    auto memory = std::dynamic_pointer_cast<service::R2I4MemoryOperationsControlImpl>(
        device->requestControl(service::kMemoryOperationsControlKey, io1));
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->io(), io1);
    device->setIo(nullptr);
    EXPECT_EQ(memory->io(), nullptr);
}

TEST(PelvarDevice, ModulesByModel)
{
    {
        auto device = make(latestModelRecord("tyc5471"));
        EXPECT_TRUE(dynamic_cast<P5471Synthesizer*>(device->synthesizer()));
        EXPECT_TRUE(dynamic_cast<P5471RequestBuilder*>(device->requestBuilder()));
        auto* connectors = dynamic_cast<PelvarConnectors*>(device->connectors());
        ASSERT_TRUE(connectors);
        EXPECT_EQ(connectors->connectors().size(), 3u);
        EXPECT_EQ(connectors->connectors()[0]->functions().size(), 2u); // reference input and output
        EXPECT_TRUE(dynamic_cast<PowerModule<2>*>(device->powerModule()));
        auto* hdr = dynamic_cast<HdrThresholdProvider*>(device->hdrThresholdProvider());
        ASSERT_TRUE(hdr);
        EXPECT_EQ(hdr->firstThreshold(), HdrThresholdProvider::linear(-25.0));
        EXPECT_EQ(hdr->secondThreshold(), HdrThresholdProvider::linear(-21.0));
        // No system-terms control in this family; the temperatures are "RF" and "LO".
        EXPECT_EQ(device->requestControl(service::kSystemTermsControlKey, nullptr), nullptr);
        auto temperature = std::dynamic_pointer_cast<TemperatureControl>(
            device->requestControl(kTemperatureControlKey, nullptr));
        ASSERT_TRUE(temperature);
        temperature->update({{kTemperatureSensorRf, 30.0f}, {kTemperatureSensorLo, 40.0f}});
        EXPECT_EQ(temperature->temperatures().count("RF"), 1u);
        EXPECT_EQ(temperature->temperature(), 35.0f);
    }
    auto hb9382 = make(latestModelRecord("hb9382"));
    EXPECT_TRUE(dynamic_cast<Synthesizer93822*>(hb9382->synthesizer()));
    EXPECT_TRUE(dynamic_cast<OB93822RequestBuilder*>(hb9382->requestBuilder()));
    for (const char* model : {"tyc7293", "hb7293"}) {
        auto device = make(latestModelRecord(model));
        EXPECT_TRUE(dynamic_cast<U7293Synthesizer*>(device->synthesizer())) << model;
        EXPECT_TRUE(dynamic_cast<U7293RequestBuilder*>(device->requestBuilder())) << model;
        EXPECT_TRUE(dynamic_cast<PelvarConnectors*>(device->connectors())) << model;
        EXPECT_TRUE(device->hdrThresholdProvider()) << model;
    }
    // A Pelvar model outside the table gets no modules.
    DeviceSpec other = latestModelRecord("tyc5471");
    other.model = Model("hb6382");
    VnaUsbDevicePelvar bare(&other, asio::system_executor());
    EXPECT_EQ(bare.synthesizer(), nullptr);
    EXPECT_EQ(bare.connectors(), nullptr);
    EXPECT_EQ(bare.hdrThresholdProvider(), nullptr);
}

TEST(FamilyBuilders, StartAndTwoByteControlRecords)
{
    const auto head = [](RequestSpan span, std::size_t n) {
        return std::vector<std::uint8_t>(span.begin(), span.begin() + n);
    };
    ZE3146RequestBuilder<8> s4(nullptr, nullptr, nullptr);
    EXPECT_EQ(head(s4.calibrationModeRequest(1, 2), 6),
              (std::vector<std::uint8_t>{0xEE, 0xFF, 0xFF, 0xFF, 1, 2}));
    EXPECT_EQ(s4.calibrationModeRequest(1, 2).size(), 32u);
    EXPECT_EQ(head(s4.startRequest(), 4), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    P5471RequestBuilder s2(nullptr, nullptr, nullptr);
    EXPECT_EQ(head(s2.calibrationModeRequest(1, 2), 5), (std::vector<std::uint8_t>{0xEE, 0xFF, 1, 2, 0}));
    EXPECT_EQ(head(s2.startRequest(), 3), (std::vector<std::uint8_t>{0xFE, 0xFF, 0}));
    // The reflectometer builders have the start record but no two-byte control record.
    Wd73RequestBuilder reflect(nullptr, nullptr);
    EXPECT_EQ(head(reflect.startRequest(), 2), (std::vector<std::uint8_t>{0xFE, 0xFF}));
    EXPECT_TRUE(reflect.calibrationModeRequest(1, 2).empty());
}

class Ze3146Binding : public SimAnalyzerTest
{
};

TEST_F(Ze3146Binding, CommonBinderWritesTheFamilysRecordsToTheEmulatedInstrument)
{
    attach(SimAnalyzer::create("lof3146_8", 38), std::nullopt, std::nullopt);
    const auto errors = analyzerThread.run([this]() -> asio::awaitable<std::vector<std::error_code>> {
        auto device =
            vnaDeviceFactory().createDevice(&analyzer->spec(), analyzerThread.context.get_executor());
        device->setIo(io.get());
        auto binder = device->createBinder(io.get());
        co_return co_await binder->bind();
    }());
    // This emulated instrument has no VCO model: its answers to the VCO sweeps give no core a valid start,
    // so the VCO calibration fails the binding with the calibrator's error.
    EXPECT_EQ(errors, std::vector<std::error_code>{makeVcoCalibrationError()});
    const auto log = analyzer->log(SimUsbLogEntry::Kind::Record);
    ASSERT_GE(log.size(), 4u);
    const auto code = [](const SimUsbLogEntry& e) {
        return std::uint32_t(e.data[0] | e.data[1] << 8 | e.data[2] << 16 | std::uint32_t(e.data[3]) << 24);
    };
    EXPECT_EQ(code(log[0]), 0xFFFFFFFBu); // the cleaner's marker, echoed in the family's record size
    EXPECT_EQ(code(log[1]), 0xFFFFFFF6u);
    EXPECT_EQ(code(log[2]), 0xFFFFFFF5u);
    EXPECT_EQ(code(log[3]), 0xFFFFFFF2u);
    EXPECT_EQ(analyzer->ignoredRecords(), 0u);
}

// A Vi4817 whose power module is of another kind.
class OtherPowerModuleVi4817 : public Vi4817VnaUsbDevice
{
public:
    using Vi4817VnaUsbDevice::Vi4817VnaUsbDevice;
    void replacePowerModule() { m_powerModule = std::make_unique<Wd73PowerModule>(); }
};

class Vi4817Binding : public SimFamilyTest
{
};

TEST_F(Vi4817Binding, RecognisedByIdentityAndBound)
{
    attach("vi4817", 0, 48170);
    const auto serial = analyzerThread.run([this]() -> asio::awaitable<SerialNumberResult> {
        auto reader = vnaDeviceFactory().createSerialReader(io.get(), &analyzer->spec());
        co_return co_await reader->readSerialNumber();
    }());
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, 48170u);

    ::testing::internal::CaptureStderr();
    const auto errors = bind();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The connector records of outputs 0 and 1 and the reference input; then the power files are reported
    // unread and the VCO calibration sweeps (calibration mode on, the setup record, 2600 points, stop): this
    // emulation answers no VCO status record, so the calibration fails the binding with "vna" error 5.
    const auto sent = records();
    ASSERT_EQ(sent.size(), 6u + 2600u + 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(sent.begin(), sent.begin() + 6),
              (std::vector<std::uint32_t>{0xFFFB, 0xFFF7, 0xFFF7, 0xFFF5, 0xFFEE, 0xFFFC}));
    EXPECT_EQ(sent[6], 0u);
    EXPECT_EQ(sent[6 + 2599], 2599u);
    EXPECT_EQ(sent.back(), 0xFFFFu);
    const auto log = analyzer->log(SimUsbLogEntry::Kind::Record);
    EXPECT_EQ(log[1].data[2], 0);
    EXPECT_EQ(log[2].data[2], 1);
    EXPECT_NE(err.find("Failed to read power module config: "), std::string::npos);
    EXPECT_EQ(errors, std::vector<std::error_code>{std::error_code(5, get_vna_category())});
}

TEST_F(Vi4817Binding, AnotherPowerModuleIsNotSupportedAfterTheConnectorRecords)
{
    attach("vi4817", 0);
    const auto errors = analyzerThread.run([this]() -> asio::awaitable<std::vector<std::error_code>> {
        OtherPowerModuleVi4817 other(&analyzer->spec(), analyzerThread.context.get_executor());
        other.replacePowerModule();
        auto otherBinder = other.createBinder(noting.get());
        co_return co_await otherBinder->bind();
    }());
    EXPECT_EQ(errors, std::vector<std::error_code>{std::make_error_code(std::errc::not_supported)});
    EXPECT_EQ(records(), (std::vector<std::uint32_t>{0xFFFB, 0xFFF7, 0xFFF7, 0xFFF5}));
}

TEST(Vi4817Device, ResetWritesNothingAndTemperaturesByControlRequest)
{
    auto device = make(latestModelRecord("vi4817"));
    EXPECT_TRUE(dynamic_cast<Vi4817Connectors*>(device->connectors()));
    auto binder = device->createBinder(nullptr);
    auto future = asio::co_spawn(asio::system_executor(), binder->resetControl(), asio::use_future);
    EXPECT_FALSE(future.get());
    auto sources = device->createTemperatureSources(nullptr);
    EXPECT_FALSE(sources.reader);
    ASSERT_TRUE(sources.requester);
    EXPECT_EQ(sources.requester->interval(), std::chrono::milliseconds(1000));
    auto temperature = std::dynamic_pointer_cast<TemperatureControl>(
        device->requestControl(kTemperatureControlKey, nullptr));
    ASSERT_TRUE(temperature);
    temperature->update({{1, 30.0f}, {2, 40.0f}});
    EXPECT_EQ(temperature->temperature(), 40.0f);
    // The power module hears of a change of the DDS switch frequency.
    auto* synthesizer = dynamic_cast<Vi4817Synthesizer*>(device->synthesizer());
    auto* powerModule = dynamic_cast<Vi4817PowerModule*>(device->powerModule());
    ASSERT_TRUE(synthesizer && powerModule);
    EXPECT_EQ(synthesizer->ddsDetector().switchFrequency(), 200e6);
    EXPECT_FALSE(powerModule->hasChanged());
    synthesizer->ddsDetector().setFrequency(150e6);
    EXPECT_TRUE(powerModule->hasChanged());
}

} // namespace
