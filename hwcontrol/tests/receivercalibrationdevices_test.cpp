// The receiver calibration end to end on the simulated Vi4817 and VU371: the device hands out the controller
// with its adaptor, preparing switches the factory receiver and power corrections off and releasing restores
// them, the power sensor's readings come from the simulated USB sensor through the SCPI power sensor, apply
// puts the factors into the power module and save writes the receiver file into the instrument's file memory,
// which the receiver-file reader reads back.
#include "simfamily_fixture.h"

#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simvi4817.h>

#include <sdk/calibrations/calibrationerrors.h>
#include <sdk/calibrations/receivercalibrationcontroller.h>
#include <sdk/calibrations/receivercalibrationdeviceadaptors.h>
#include <sdk/correctionrecords.h>
#include <sdk/devicespecregistry.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/familypowermodules.h>
#include <sdk/powersensors/visapowersensor.h>
#include <sdk/receivercorrections.h>
#include <sdk/replyparser.h>
#include <sdk/temperature.h>
#include <sdk/vi4817device.h>
#include <sdk/visa/discovery.h>
#include <sdk/vu371controls.h>

#include <chrono>
#include <cstring>
#include <future>

using namespace sdk;
using namespace sdk::testing;
using namespace sdk::service::calibrations;
using dud::devices::simusb::SimPowerSensor;
using dud::devices::simusb::SimVi4817;

namespace {

std::error_code calibrationError(int value)
{
    return make_error_code(static_cast<CalibrationError>(value));
}

template <typename Operation> Result answered(Operation operation)
{
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    operation([promise](Result r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        throw std::runtime_error("no answer");
    return future.get();
}

constexpr std::uint16_t kReceiver = 0x08;
constexpr std::uint16_t kPower = 0x10;

class ReceiverCalibrationOnAnalyzer : public SimFamilyTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        SimFamilyTest::SetUp();
        if (std::string(GetParam()) == "vi4817")
            attach(SimVi4817::create(48175));
        else
            attach(GetParam(), 1, 37105);
        ::testing::internal::CaptureStderr();
        bind();
        ::testing::internal::GetCapturedStderr();
        usbDevice_ = dynamic_cast<VnaUsbDevice*>(device.get());
        ASSERT_TRUE(usbDevice_);
        controller = controlOf<ICalibrationController>(service::kReceiverCalibrationKey, noting.get());
        ASSERT_TRUE(controller);
    }
    void TearDown() override
    {
        controller.reset();
        SimFamilyTest::TearDown();
    }

    FactoryCorrectionControlImpl* corrections() { return usbDevice_->factoryCorrectionControl(); }
    // The instrument holds the factory data of both corrections; `power` says whether the power correction
    // is on.
    void holdCorrections(bool power)
    {
        analyzerThread.call([&] {
            corrections()->setAvailableMask(CorrectionFlag(kReceiver | kPower));
            corrections()->setCorrectionEnabled(CorrectionFlag(kPower), power);
            return 0;
        });
    }
    std::uint16_t active()
    {
        return std::uint16_t(corrections()->activeCorrections()) & (kReceiver | kPower);
    }
    // The receiver correction the power module holds (each family keeps its own).
    const corrections::io::PortCorrectionTables* heldCorrection()
    {
        if (auto* vi4817 = dynamic_cast<Vi4817PowerModule*>(device->powerModule()))
            return vi4817->receiverCorrections();
        auto* vu371 = dynamic_cast<VU371ReflectPowerModule*>(device->powerModule());
        return vu371 && vu371->receiverCorrection() ? &*vu371->receiverCorrection() : nullptr;
    }
    dud::devices::simusb::SimFileTarget& fileTarget() { return analyzer->fileTarget(); }

    Result prepare()
    {
        return answered([&](Callback done) { controller->requestPrepareDevice(std::move(done)); });
    }
    Result release()
    {
        return answered([&](Callback done) { controller->requestReleaseDevice(std::move(done)); });
    }
    ICalibrationUnit* unit() { return controller->units().at(0); }

    VnaUsbDevice* usbDevice_ = nullptr;
    std::shared_ptr<ICalibrationController> controller;
};

INSTANTIATE_TEST_SUITE_P(Families, ReceiverCalibrationOnAnalyzer, ::testing::Values("vi4817", "zuvi371"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(ReceiverCalibrationOnAnalyzer, ControllerOfTheDevice)
{
    EXPECT_EQ(analyzerThread.call(
                  [this] { return device->requestControl(service::kReceiverCalibrationKey, nullptr); }),
              std::static_pointer_cast<IVnaControl>(controller));
    EXPECT_TRUE(controller->isAvailable());
    EXPECT_EQ(controller->configurationPolicy(), ConfigurationPolicy::ClientDefined);
    EXPECT_FALSE(controller->defaultFrequencyPlan());
    const auto units = controller->units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]->port(), std::optional<std::uint8_t>(0));
    EXPECT_EQ(units[0]->kind(), 0);
    // The module holds no receiver correction: nothing stored.
    EXPECT_EQ(units[0]->status(), UnitStatus::NotCalibrated);
    // Without a client plan a calibration cannot start.
    ASSERT_TRUE(prepare());
    EXPECT_EQ(controller->startUnitCalibration(units[0]).error(), calibrationError(5));
    ASSERT_TRUE(release());
}

TEST_P(ReceiverCalibrationOnAnalyzer, PrepareAndReleaseSwitchTheFactoryCorrections)
{
    struct Case
    {
        const char* name;
        bool powerOn;
        bool receiverOn;
        std::uint16_t afterRelease;
    };
    const Case cases[] = {
        {"power correction on", true, true, kReceiver | kPower},
        {"power correction off", false, true, kReceiver},
        {"both off: the receiver correction comes on", false, false, kReceiver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdCorrections(c.powerOn);
        analyzerThread.call([&] {
            corrections()->setCorrectionEnabled(CorrectionFlag(kReceiver), c.receiverOn);
            return 0;
        });
        ASSERT_TRUE(prepare());
        EXPECT_EQ(active(), 0);
        // A second prepare changes nothing; the one release restores what the first saved.
        analyzerThread.call([&] {
            corrections()->setCorrectionEnabled(CorrectionFlag(kPower), !c.powerOn);
            corrections()->setCorrectionEnabled(CorrectionFlag(kPower), false);
            return 0;
        });
        ASSERT_TRUE(prepare());
        ASSERT_TRUE(release());
        EXPECT_EQ(active(), c.afterRelease);
        // Released: another release changes nothing.
        analyzerThread.call([&] {
            corrections()->setCorrectionEnabled(CorrectionFlag(kReceiver), false);
            return 0;
        });
        ASSERT_TRUE(release());
        EXPECT_EQ(active(), c.afterRelease & ~kReceiver);
    }
}

TEST_P(ReceiverCalibrationOnAnalyzer, RunWithTheSimulatedSensorAppliesAndSaves)
{
    // The power sensor on the same bus, reached through Instrbus; its bench delivers a power that falls
    // with frequency.
    auto sensor = std::make_shared<SimPowerSensor>();
    sensor->engine().setNoise(false);
    sensor->engine().setPowerSource([](double hz) { return 1e-3 * (2.0 - hz / 2e9); });
    bus.plug(sensor);
    bus.sync();
    visa::setUsbServiceFactory([this](asio::io_context& context) -> std::unique_ptr<usb::UsbService> {
        return std::make_unique<SimUsbService>(context, bus);
    });
    powersensors::VisaPowerSensor powerSensor(
        {powersensors::SensorKind::RS_NRPxx, "NRP-SIM Power Sensor", sensor->serialNumber(), "SimBench"},
        sensor->resourceDescriptor());
    ASSERT_TRUE(powerSensor.open());
    ASSERT_TRUE(powerSensor.zero());

    holdCorrections(true);
    analyzerThread.call([this] {
        device->requestControl(kTemperatureControlKey, nullptr);
        usbDevice_->temperatureControl()->update(
            {{kTemperatureSensorRf, 38.25f}, {kTemperatureSensorLo, 38.25f}});
        return 0;
    });
    const FrequencyPlan plan{{{1e9, 2e9, 3}}};
    ASSERT_TRUE(controller->setFrequencyPlan(plan));
    ASSERT_TRUE(prepare());
    EXPECT_EQ(active(), 0);
    auto algorithm = controller->startUnitCalibration(unit());
    ASSERT_TRUE(algorithm);
    EXPECT_EQ((*algorithm)->requiredDevices(), std::vector<std::int32_t>{0});
    ICalibrationStep* step = (*algorithm)->steps().at(0);
    step->prepare([](Result r) { EXPECT_TRUE(r); });

    std::optional<MeasurementRequest> request;
    step->requestMeasurement([&](auto answer) {
        ASSERT_TRUE(answer);
        request = *answer;
    });
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->ifBandwidth);
    EXPECT_EQ(request->parameters, (std::vector<MeasuredParameter>{{0, 0, 0}, {3, 0, 0}}));
    ASSERT_TRUE(request->frequencyPlan);
    const auto frequencies = corrections::io::frequencyPoints(*request->frequencyPlan);
    ASSERT_EQ(frequencies, (std::vector<double>{1e9, 1.5e9, 2e9}));

    // The receiver readings of the port, and the sensor's power in watts at each frequency.
    const std::vector<std::complex<double>> receiver{{0.5, 0.0}, {0.0, 0.25}, {0.125, 0.0}};
    MeasuredData data;
    data[{0, 0, 0}] = receiver;
    for (const double f : frequencies) {
        const auto watts = powerSensor.measure(f);
        ASSERT_TRUE(watts) << f;
        data[{3, 0, 0}].push_back(*watts);
    }
    ASSERT_TRUE(step->processMeasurement(std::move(data)));
    ASSERT_TRUE((*algorithm)->isComplete());

    // Apply: the module holds a receiver correction of this port with a zero info.
    ASSERT_TRUE(
        answered([&](Callback done) { controller->requestApplyUnitCalibration(unit(), std::move(done)); }));
    const corrections::io::PortCorrectionTables* applied = heldCorrection();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->info(0).temperature, 0.0f);
    EXPECT_EQ(applied->info(0).time, 0);
    ASSERT_TRUE(applied->valueAt(0, 1.5e9));
    EXPECT_NEAR(*applied->valueAt(0, 1.5e9), std::sqrt(1000 * 1e-3 * 1.25) / 0.25, 1e-9);

    // Save: exactly the one receiver file of port 1 in the instrument, read back by the receiver-file
    // reader with the factors as floats, the date and the temperature.
    fileTarget().putFile("receiver_port_3.bin", {1, 2, 3});
    fileTarget().putFile("notes.txt", {4});
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    ASSERT_TRUE(
        answered([&](Callback done) { controller->requestSaveUnitCalibration(unit(), std::move(done)); }));
    std::vector<std::string> names;
    for (const auto& file : fileTarget().files())
        names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "receiver_port_1.bin"}));
    const auto file = fileTarget().file("receiver_port_1.bin");
    ASSERT_TRUE(file);
    const auto bytes = std::as_bytes(std::span(file->data));
    ASSERT_EQ(bytes.size(), 24u + 4u + 20u + 4u * 3u);
    const auto read = corrections::io::parseReceiverCorrection(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->axis.frequencies(), frequencies);
    EXPECT_EQ(read->temperature, 38.25f);
    EXPECT_GE(read->time, before);
    EXPECT_LE(read->time, before + 60);
    ASSERT_EQ(read->coefficients.size(), 3u);
    const double expected[] = {std::sqrt(1.5) / 0.5, std::sqrt(1.25) / 0.25, std::sqrt(1.0) / 0.125};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(read->coefficients[i]));
        EXPECT_EQ(read->coefficients[i], double(float(expected[i]))) << i;
    }
    // The unit took the saved calibration's info.
    EXPECT_EQ(unit()->status(), UnitStatus::Calibrated);
    EXPECT_EQ(unit()->calibrationInfo(), (CalibrationInfo{38.25f, read->time}));

    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    ASSERT_TRUE(release());
    EXPECT_EQ(active(), kReceiver | kPower);
    visa::resetUsbServiceFactory();
}

TEST_P(ReceiverCalibrationOnAnalyzer, ApplyThenStoredInfoIsZero)
{
    const FrequencyPlan plan{{{1e9, 2e9, 2}}};
    ASSERT_TRUE(controller->setFrequencyPlan(plan));
    ASSERT_TRUE(prepare());
    auto algorithm = controller->startUnitCalibration(unit());
    ASSERT_TRUE(algorithm);
    MeasuredData data;
    data[{0, 0, 0}] = {1.0, 0.5};
    data[{3, 0, 0}] = {0.001, 0.001};
    ASSERT_TRUE((*algorithm)->steps()[0]->processMeasurement(std::move(data)));
    ASSERT_TRUE(
        answered([&](Callback done) { controller->requestApplyUnitCalibration(unit(), std::move(done)); }));
    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    // With the applied correction in the module, the unit adopts its zero info.
    EXPECT_EQ(unit()->status(), UnitStatus::Calibrated);
    EXPECT_EQ(unit()->calibrationInfo(), (CalibrationInfo{0.0f, 0}));
    ASSERT_TRUE(release());
}

TEST(ReceiverCalibrationAdaptors, WithoutDeviceOrIo)
{
    dud::test::Worker worker;
    // The factory-correction control is gone: prepare and release answer 12.
    Vi4817ReceiverCalibrationDeviceAdaptor orphan(nullptr, std::weak_ptr<IFactoryCorrectionControl>{});
    EXPECT_EQ(worker.run(orphan.prepare()).error(), calibrationError(12));
    EXPECT_EQ(worker.run(orphan.release()).error(), calibrationError(12));
    EXPECT_EQ(orphan.temperature(), 0.0f);
    EXPECT_FALSE(orphan.storedCalibrationInfo(0));
    EXPECT_EQ(orphan.configurationPolicy(), ConfigurationPolicy::ClientDefined);
    EXPECT_FALSE(orphan.defaultFrequencyPlan());

    // A device without I/O cannot save; a result whose factors do not fit its table is not applied.
    const DeviceSpec* spec = deviceSpecRegistry().findLatestByModel(Model("vi4817"));
    ASSERT_TRUE(spec);
    auto device = vnaDeviceFactory().createDevice(spec, worker.context.get_executor());
    auto* vi4817 = dynamic_cast<Vi4817VnaUsbDevice*>(device.get());
    ASSERT_TRUE(vi4817);
    Vi4817ReceiverCalibrationDeviceAdaptor adaptor(vi4817, std::weak_ptr<IFactoryCorrectionControl>{});
    ReceiverCalibrationResult result{
        0, *corrections::io::copyFrequencyPlan({{{1e9, 2e9, 2}}}), {1.0, 2.0}, {}};
    EXPECT_EQ(worker.run(adaptor.save(result, nullptr)).error(), calibrationError(12));
    for (const std::vector<double>& factors : {std::vector<double>{}, std::vector<double>{1.0}}) {
        ReceiverCalibrationResult wrong = result;
        wrong.factors = factors;
        EXPECT_EQ(worker.call([&] { return adaptor.apply(wrong); }).error(), calibrationError(10));
    }
    EXPECT_TRUE(worker.call([&] { return adaptor.apply(result); }));
    EXPECT_EQ(adaptor.storedCalibrationInfo(0), (CalibrationInfo{0.0f, 0}));
    // A port without a record in the held correction: present and zero.
    EXPECT_EQ(adaptor.storedCalibrationInfo(1), (CalibrationInfo{0.0f, 0}));
    worker.call([&] {
        device.reset();
        return 0;
    });
}

TEST_P(ReceiverCalibrationOnAnalyzer, AFailedSaveIsReportedAndCanBeRepeated)
{
    const FrequencyPlan plan{{{1e9, 2e9, 2}}};
    ASSERT_TRUE(controller->setFrequencyPlan(plan));
    ASSERT_TRUE(prepare());
    auto algorithm = controller->startUnitCalibration(unit());
    ASSERT_TRUE(algorithm);
    MeasuredData data;
    data[{0, 0, 0}] = {1.0, 0.5};
    data[{3, 0, 0}] = {0.001, 0.001};
    ASSERT_TRUE((*algorithm)->steps()[0]->processMeasurement(std::move(data)));
    fileTarget().putFile("receiver_port_1.bin", {9, 9, 9});
    // The medium fails part-way through the new file: the old one is already gone, and the failure comes
    // back so that the save can be repeated.
    fileTarget().setWriteFailureAfter(10);
    const Result failed =
        answered([&](Callback done) { controller->requestSaveUnitCalibration(unit(), std::move(done)); });
    EXPECT_FALSE(failed);
    EXPECT_EQ(unit()->status(), UnitStatus::Calibrating);
    EXPECT_FALSE(fileTarget().file("receiver_port_1.bin"));
    ASSERT_TRUE(
        answered([&](Callback done) { controller->requestSaveUnitCalibration(unit(), std::move(done)); }));
    const auto file = fileTarget().file("receiver_port_1.bin");
    ASSERT_TRUE(file);
    const auto read = corrections::io::parseReceiverCorrection(std::as_bytes(std::span(file->data)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->coefficients, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(unit()->status(), UnitStatus::Calibrated);
    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    ASSERT_TRUE(release());
}

} // namespace
