// The CVA power calibration on the simulated VU371: the device hands out the controller with its adaptor;
// the default plan and preset; preparing puts the power control into direct level-code mode with the
// factory receiver correction on; every sweep sets the union DAC code; apply, save and release keep a new
// calibration only when it was both applied and saved; the saved "power_port_1.bin" reads back equal.
#include "simfamily_fixture.h"

#include <sdk/calibrations/calibrationerrors.h>
#include <sdk/calibrations/cvapowercalibrationalgorithm.h>
#include <sdk/calibrations/cvapowercalibrationcontroller.h>
#include <sdk/calibrations/vu371cvapowercalibrationdeviceadaptor.h>
#include <sdk/calibrations/vu371cvapowercalibrationpreset.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/familypowermodules.h>
#include <sdk/temperature.h>
#include <sdk/vu371controls.h>
#include <sdk/vu371device.h>
#include <sdk/vu371powercalibration.h>
#include <sdk/vu371powercontrol.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <future>

using namespace sdk;
using namespace sdk::testing;
using namespace sdk::service::calibrations;
using ControlMode = sdk::service::IWD371PowerControl::ControlMode;

namespace {

// Lets the tests name an expected CVA failure by its number; the cast has to go through
// CalibrationError so that the code lands in the category the controller and adaptor answer with,
// since error codes compare equal only when value and category both match.
std::error_code cvaError(int value)
{
    return make_error_code(static_cast<CalibrationError>(value));
}

// Turns a callback-style request into a blocking call: the operation receives a callback that
// fulfils a promise, and the caller waits on its future. Call it from the test thread; on the
// thread that has to deliver the answer, the wait would hold that answer back.
template <typename Operation> Result cvaAnswer(Operation operation)
{
    // Shared ownership lets the callback be copied, which a bare promise would forbid, and keeps
    // the promise alive if the answer arrives after the wait below has given up and thrown.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    operation([promise](Result r) { promise->set_value(std::move(r)); });
    // A request that never answers ends in an exception after 30 seconds, so the test fails
    // instead of hanging the whole run.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        throw std::runtime_error("no answer");
    return future.get();
}

// Single bits of the correction mask, so they can be combined: both together are 0x18.
constexpr std::uint16_t kReceiverFlag = 0x08;
constexpr std::uint16_t kPowerFlag = 0x10;

// Binds a simulated device, fetches its CVA controller and wraps the controller's requests as
// blocking calls. A test runs prepare(), calibrate(), then apply() and/or save(), cancels the
// unit's calibration and calls release(). Changes to device state go through analyzerThread.
class CvaOnVU371 : public SimFamilyTest
{
protected:
    void SetUp() override
    {
        SimFamilyTest::SetUp();
        attach("zuvi371", 1, 37108);
        ::testing::internal::CaptureStderr();
        bind();
        ::testing::internal::GetCapturedStderr();
        // Borrowed pointer into the object that device owns; it is usable only while the base
        // fixture keeps that device.
        vu371 = dynamic_cast<VU371VnaUsbDevice*>(device.get());
        ASSERT_TRUE(vu371);
        controller = controlOf<ICalibrationController>(service::kCvaPowerCalibrationKey, noting.get());
        ASSERT_TRUE(controller);
        // Both corrections are made available by default, because preparing fails without the
        // receiver correction. A test that needs another mask calls holdCorrections() again, which
        // replaces this one.
        holdCorrections(kReceiverFlag | kPowerFlag);
    }
    void TearDown() override
    {
        // This fixture's reference to the controller is dropped before the base class takes the
        // device down.
        controller.reset();
        SimFamilyTest::TearDown();
    }

    FactoryCorrectionControlImpl* corrections() { return vu371->factoryCorrectionControl(); }
    void holdCorrections(std::uint16_t mask)
    {
        // Capturing by reference is sound because call() hands back the lambda's result, so it has
        // finished before mask goes out of scope. The 0 is only a value to return.
        analyzerThread.call([&] {
            corrections()->setAvailableMask(CorrectionFlag(mask));
            return 0;
        });
    }
    // Switches a correction on or off, which is separate from holdCorrections() deciding whether
    // it is available at all.
    void setCorrection(std::uint16_t flag, bool on)
    {
        analyzerThread.call([&] {
            corrections()->setCorrectionEnabled(CorrectionFlag(flag), on);
            return 0;
        });
    }
    // Other correction bits are masked away, so tests can compare the result with exact values
    // such as 0 or kReceiverFlag.
    std::uint16_t active() { return std::uint16_t(corrections()->activeCorrections()) & (kReceiverFlag | kPowerFlag); }
    service::VU371PowerControlImpl* power() { return vu371->powerControl(); }
    // Returns the module's calibration by value, so a test can keep it and compare it after the
    // module has changed; it is empty when the module holds none.
    std::optional<VU371PowerCalibration> moduleCalibration()
    {
        return analyzerThread.call([this] { return vu371->vu371PowerModule()->powerCalibration(); });
    }
    Result prepare()
    {
        return cvaAnswer([&](Callback done) { controller->requestPrepareDevice(std::move(done)); });
    }
    Result release()
    {
        return cvaAnswer([&](Callback done) { controller->requestReleaseDevice(std::move(done)); });
    }
    Result apply()
    {
        return cvaAnswer([&](Callback done) { controller->requestApplyUnitCalibration(unit(), std::move(done)); });
    }
    Result save()
    {
        return cvaAnswer([&](Callback done) { controller->requestSaveUnitCalibration(unit(), std::move(done)); });
    }
    // The controller has a single unit here; at() throws if the list is empty rather than giving a
    // bad pointer.
    ICalibrationUnit* unit() { return controller->units().at(0); }

    // Starts the unit's calibration on the plan and measures every code: level(point, code) =
    // -10 - point / 100 - code / 1000 dB, above -30 dB on every plan used here, so that every sweep has its
    // margin at the widest IF bandwidth and each code is measured once.
    ICalibrationAlgorithm* calibrate(const FrequencyPlan& plan)
    {
        // EXPECT is used throughout this helper because ASSERT needs a function returning void;
        // failures that make going on impossible return or break explicitly. prepare() must have
        // succeeded first, or the start is refused.
        EXPECT_TRUE(controller->setFrequencyPlan(plan));
        auto algorithm = controller->startUnitCalibration(unit());
        EXPECT_TRUE(algorithm);
        if (!algorithm)
            return nullptr;
        ICalibrationStep* step = (*algorithm)->steps().at(0);
        step->prepare([](Result r) { EXPECT_TRUE(r); });
        const auto codes = vu371cva::presetCodes();
        std::size_t c = 0;
        // The bound on c protects codes[c] should the step go on asking for sweeps after the last
        // code.
        while (step->state() == StepState::Measuring && c < codes.size()) {
            std::optional<MeasurementRequest> request;
            // The request is read right after this call, so the step has to answer before
            // returning; with no answer the loop stops.
            step->requestMeasurement([&](auto answer) {
                EXPECT_TRUE(answer);
                if (answer)
                    request = *answer;
            });
            if (!request)
                break;
            // The code of this sweep is on the power control.
            EXPECT_EQ(power()->unionDac(), codes.at(c));
            // The number of values follows the plan in the request, so each sweep delivers exactly
            // one value per requested point.
            const std::size_t points = static_cast<std::size_t>(planPointCount(*request->frequencyPlan));
            MeasuredData data;
            // The level becomes a linear amplitude, hence the division by 20. Point 1 at code 50
            // gives -10 - 0.01 - 0.05 = -10.06 dB, about 0.314. The lowest level on the default
            // plan, point 391 at code 4095, is -18.005 dB.
            for (std::size_t p = 0; p < points; ++p)
                data[{0, 0, 0}].push_back(std::pow(10.0, (-10.0 - double(p) / 100 - double(codes[c]) / 1000) / 20));
            EXPECT_TRUE(step->processMeasurement(std::move(data)));
            ++c;
        }
        // Together these two checks show that one sweep per code was enough: a repeated code would
        // use up the loop with the step still unfinished.
        EXPECT_EQ(c, codes.size());
        EXPECT_TRUE((*algorithm)->isComplete());
        return *algorithm;
    }

    VU371VnaUsbDevice* vu371 = nullptr;
    std::shared_ptr<ICalibrationController> controller;
};

// One segment with both ends included: 1, 2 and 3 GHz. With the 165 preset codes it yields 3 × 165
// = 495 levels.
const FrequencyPlan kSmallPlan{{{1e9, 3e9, 3}}};

// The power file read back through the device's I/O, as a default-constructible outcome (the test worker's
// spawn needs one).
asio::awaitable<std::pair<std::error_code, std::optional<VU371PowerCalibration>>> readCvaPowers(IVnaIO* io)
{
    // The memory object lives in the coroutine's frame and so stays valid across the await; io
    // must outlive the whole read.
    VnaFileMemory memory(io);
    auto table = co_await vu371::readPowerCalibrationFile(&memory);
    // A failed read gives its error and no calibration, a good one a default error code and the
    // calibration, so callers test the optional.
    if (!table)
        co_return std::pair{table.error(), std::optional<VU371PowerCalibration>{}};
    co_return std::pair{std::error_code{}, std::optional<VU371PowerCalibration>{std::move(*table)}};
}

TEST_F(CvaOnVU371, PlanPresetAndUnits)
{
    EXPECT_TRUE(controller->isAvailable());
    EXPECT_EQ(controller->configurationPolicy(), ConfigurationPolicy::Configurable);
    const auto plan = controller->defaultFrequencyPlan();
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->segments.size(), 10u);
    EXPECT_EQ(planPointCount(*plan), 392u);
    EXPECT_TRUE(isWellFormed(*plan));
    EXPECT_EQ(plan->segments[0], (FrequencyPlan::Segment{10000000, 999999999, 101}));
    // Nine points over 8 Hz, a step of just 1 Hz: frequencies need whole-hertz precision near 2.5
    // GHz, which a float could not hold.
    EXPECT_EQ(plan->segments[2], (FrequencyPlan::Segment{2499999991, 2499999999, 9}));
    EXPECT_EQ(plan->segments[9], (FrequencyPlan::Segment{15000000000, 24000000000, 51}));

    const auto units = controller->units();
    ASSERT_EQ(units.size(), 1u);
    // The port counts from 0 here, while the saved file name "power_port_1.bin" counts from 1.
    EXPECT_EQ(units[0]->port(), std::optional<std::uint8_t>(0));
    EXPECT_EQ(units[0]->kind(), 0);
    EXPECT_EQ(units[0]->status(), UnitStatus::NotCalibrated);

    VU371CVAPowerCalibrationDeviceAdaptor adaptor(*vu371);
    const CVAPowerCalibrationPreset preset = adaptor.preset();
    // Steps of 25 give 164 codes, 0 to 163 × 25 = 4075. The next step, 4100, would pass the top
    // code, so 4095 closes the list as the 165th.
    ASSERT_EQ(preset.codes.size(), 165u);
    EXPECT_EQ(preset.codes[0], 0);
    EXPECT_EQ(preset.codes[1], 25);
    EXPECT_EQ(preset.codes[163], 4075);
    EXPECT_EQ(preset.codes[164], 4095);
    EXPECT_EQ(preset.minSignalToNoise, 70.0);
    EXPECT_EQ(preset.noiseFloorOffset, 140.0);
    EXPECT_EQ(preset.maxIfBandwidth, 10000.0);
    const auto& listed = vu371->deviceSpec()->ifbwValues;
    EXPECT_EQ(preset.ifBandwidths, std::vector<double>(listed.begin(), listed.end()));
    EXPECT_FALSE(preset.ifBandwidths.empty());
}

TEST_F(CvaOnVU371, PrepareNeedsAValidReceiverCorrection)
{
    // Replaces the fixture's mask and leaves the receiver correction unavailable, which is the one
    // condition under test.
    holdCorrections(kPowerFlag);
    analyzerThread.call([this] {
        // Table is neither of the modes that a successful prepare sets (Auto for power, Manual for
        // the DAC), so a partly executed prepare would show up below.
        power()->setPowerControlMode(ControlMode::Table);
        power()->setDacControlMode(ControlMode::Table);
        return 0;
    });
    EXPECT_EQ(prepare().error(), cvaError(14));
    EXPECT_EQ(power()->powerControlMode(), ControlMode::Table);
    EXPECT_EQ(power()->dacControlMode(), ControlMode::Table);
    // Not prepared: a calibration cannot start, and a release changes nothing.
    ASSERT_TRUE(controller->setFrequencyPlan(kSmallPlan));
    // The plan was accepted just above, so this refusal is not for want of a plan.
    EXPECT_EQ(controller->startUnitCalibration(unit()).error(), cvaError(13));
    EXPECT_TRUE(release());
    EXPECT_EQ(power()->powerControlMode(), ControlMode::Table);
}

TEST_F(CvaOnVU371, ApplyWithoutSaveRestoresTheBackupAndKeepsThePowerCorrectionOff)
{
    // Both corrections start off, so whatever is on later was switched on by the run itself.
    setCorrection(kPowerFlag, false);
    setCorrection(kReceiverFlag, false);
    ASSERT_TRUE(prepare());
    EXPECT_EQ(active() & kReceiverFlag, kReceiverFlag);
    EXPECT_EQ(power()->powerControlMode(), ControlMode::Auto);
    EXPECT_EQ(power()->dacControlMode(), ControlMode::Manual);
    ASSERT_TRUE(calibrate(kSmallPlan));
    // The module takes the new calibration at once, before any release: 165 codes and 495 levels.
    ASSERT_TRUE(apply());
    const auto applied = moduleCalibration();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->codes().size(), 165u);
    EXPECT_EQ(applied->levels().size(), 3u * 165u);
    // A second apply keeps the first one's backup (none).
    ASSERT_TRUE(apply());
    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    ASSERT_TRUE(release());
    EXPECT_FALSE(moduleCalibration());
    EXPECT_EQ(power()->powerControlMode(), ControlMode::Auto);
    EXPECT_EQ(power()->dacControlMode(), ControlMode::Auto);
    // The receiver correction was off before prepare, yet stays on after an applied run. When
    // nothing was applied, as in SaveAloneRestoresTheSettingsAndLeavesTheModule, release switches
    // it back off.
    EXPECT_EQ(active(), kReceiverFlag);
}

TEST_F(CvaOnVU371, ApplyWithoutSaveGivesTheModuleBackTheCalibrationItHeld)
{
    // Three frequencies times two codes need exactly six levels. With 2 codes against the preset's
    // 165, this calibration cannot be mistaken for the new one.
    const auto earlier = VU371PowerCalibration::make(VU371PowerHeader{25.0f, 1000}, *calibrationFrequencyTable(kSmallPlan),
                                                     {0, 4095}, std::vector<float>(6, -12.0f));
    ASSERT_TRUE(earlier);
    analyzerThread.call([&] {
        vu371->vu371PowerModule()->setPowerCalibration(earlier);
        return 0;
    });
    setCorrection(kPowerFlag, false);
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(calibrate(kSmallPlan));
    ASSERT_TRUE(apply());
    // Were the backup taken again here, it would be the 165-code calibration from the first apply,
    // and release would give that back instead of the earlier one.
    ASSERT_TRUE(apply());
    const auto applied = moduleCalibration();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->codes().size(), 165u);
    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    ASSERT_TRUE(release());
    const auto back = moduleCalibration();
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *earlier);
    EXPECT_EQ(active() & kPowerFlag, 0);
}

TEST_F(CvaOnVU371, ASecondPrepareRemembersNothingNew)
{
    analyzerThread.call([this] {
        // These values differ from what prepare sets, so finding them again after release proves
        // they were restored.
        power()->setPowerControlMode(ControlMode::Manual);
        power()->setDacControlMode(ControlMode::Table);
        power()->setDacA(111);
        return 0;
    });
    ASSERT_TRUE(prepare());
    analyzerThread.call([this] {
        // Changes the settings between the two prepares. If the second prepare remembered them,
        // release would bring back 333 and Auto instead of 111, Manual and Table.
        power()->setDacA(333);
        power()->setDacControlMode(ControlMode::Auto);
        return 0;
    });
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(release());
    EXPECT_EQ(power()->dacA(), 111);
    EXPECT_EQ(power()->powerControlMode(), ControlMode::Manual);
    EXPECT_EQ(power()->dacControlMode(), ControlMode::Table);
}

TEST_F(CvaOnVU371, ASweepWithoutMarginRepeatsItsCodeAtASmallerIfBandwidth)
{
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(controller->setFrequencyPlan(kSmallPlan));
    auto algorithm = controller->startUnitCalibration(unit());
    ASSERT_TRUE(algorithm);
    ICalibrationStep* step = (*algorithm)->steps().at(0);
    step->prepare([](Result r) { EXPECT_TRUE(r); });
    // Fetches the next request. A failing ASSERT inside the callback leaves only the callback, so
    // request stays empty and the caller's own check stops the test.
    const auto next = [&] {
        std::optional<MeasurementRequest> request;
        step->requestMeasurement([&](auto answer) {
            ASSERT_TRUE(answer);
            request = *answer;
        });
        return request;
    };
    // Feeds one flat sweep of three equal values, matching the three points of kSmallPlan; -60 dB
    // is an amplitude of 0.001.
    const auto sweep = [&](double levelDb) {
        MeasuredData data;
        data[{0, 0, 0}] = std::vector<std::complex<double>>(3, std::pow(10.0, levelDb / 20));
        return step->processMeasurement(std::move(data));
    };
    const auto& listed = vu371->deviceSpec()->ifbwValues;
    // Exact comparison works because the preset's bandwidths are the device's listed values
    // converted to double, not computed ones.
    const auto isListed = [&](double bandwidth) {
        return std::find(listed.begin(), listed.end(), bandwidth) != listed.end();
    };

    const auto first = next();
    ASSERT_TRUE(first && first->ifBandwidth);
    EXPECT_LE(*first->ifBandwidth, 10000.0);
    EXPECT_TRUE(isListed(*first->ifBandwidth));
    EXPECT_EQ(power()->unionDac(), 0);
    // -60 dB has no 70 dB margin at that bandwidth: code 0 again, narrower.
    ASSERT_TRUE(sweep(-60.0));
    const auto repeated = next();
    ASSERT_TRUE(repeated && repeated->ifBandwidth);
    EXPECT_LT(*repeated->ifBandwidth, *first->ifBandwidth);
    EXPECT_TRUE(isListed(*repeated->ifBandwidth));
    EXPECT_EQ(power()->unionDac(), 0);
    // The repeat is kept; the next code starts at the first bandwidth again.
    ASSERT_TRUE(sweep(-60.0));
    const auto second = next();
    ASSERT_TRUE(second && second->ifBandwidth);
    EXPECT_EQ(*second->ifBandwidth, *first->ifBandwidth);
    EXPECT_EQ(power()->unionDac(), 25);
    // The calibration is abandoned after two of its codes, so this also covers cancelling and
    // releasing with the step unfinished.
    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    ASSERT_TRUE(release());
}

TEST_F(CvaOnVU371, ApplySaveReleaseKeepsTheCalibrationAndEnablesThePowerCorrection)
{
    analyzerThread.call([this] {
        // The temperature control is requested before a reading is put into it. 41.5 has an exact
        // float representation, so the equality checks below need no tolerance.
        device->requestControl(kTemperatureControlKey, nullptr);
        vu371->temperatureControl()->update({{TemperatureControl::kSingleSensorKey, 41.5f}});
        return 0;
    });
    // Switched off so that finding it on after release shows that the run enabled it.
    setCorrection(kPowerFlag, false);
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(calibrate(kSmallPlan));
    ASSERT_TRUE(apply());
    ASSERT_TRUE(save());
    // The same unit reports NotCalibrated on a fresh device, as PlanPresetAndUnits checks.
    EXPECT_EQ(unit()->status(), UnitStatus::Calibrated);
    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    ASSERT_TRUE(release());
    const auto kept = moduleCalibration();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->plan().frequencies(), (std::vector<double>{1e9, 2e9, 3e9}));
    // The calibration carries the device's temperature at the time of the result.
    EXPECT_EQ(kept->header().temperature, 41.5f);
    EXPECT_EQ(active() & kPowerFlag, kPowerFlag);
    // The stored calibration is what the unit reports.
    const auto info = unit()->calibrationInfo();
    ASSERT_TRUE(info);
    // Unit and module must agree on the date, which ties the reported information to this very
    // calibration.
    EXPECT_EQ(info->date, kept->header().time);
    EXPECT_EQ(info->temperature, 41.5f);
}

TEST_F(CvaOnVU371, SaveAloneRestoresTheSettingsAndLeavesTheModule)
{
    analyzerThread.call([this] {
        power()->setPowerControlMode(ControlMode::Manual);
        power()->setDacControlMode(ControlMode::Table);
        // Two different DAC values, so that a restore that swaps the channels or writes one value
        // to both is caught.
        power()->setDacA(111);
        power()->setDacB(222);
        return 0;
    });
    setCorrection(kReceiverFlag, false);
    setCorrection(kPowerFlag, false);
    // Read after DAC A and B are set and before prepare, because the sweeps overwrite it: the last
    // one leaves the union code at 4095.
    const std::uint16_t unionBefore = power()->unionDac();
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(calibrate(kSmallPlan));
    ASSERT_TRUE(save());
    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    ASSERT_TRUE(release());
    // Saving writes the file but does not touch the module, which held nothing before; only
    // apply() hands it a calibration.
    EXPECT_FALSE(moduleCalibration());
    EXPECT_EQ(power()->powerControlMode(), ControlMode::Manual);
    EXPECT_EQ(power()->dacControlMode(), ControlMode::Table);
    EXPECT_EQ(power()->dacA(), 111);
    EXPECT_EQ(power()->dacB(), 222);
    EXPECT_EQ(power()->unionDac(), unionBefore);
    // Without an apply, release returns the corrections too, including the receiver correction
    // that prepare had switched on.
    EXPECT_EQ(active(), 0);
}

TEST_F(CvaOnVU371, TheDefaultPlanSavesAFileTheModulesReaderReadsBackEqual)
{
    ASSERT_TRUE(prepare());
    const auto plan = controller->defaultFrequencyPlan();
    ASSERT_TRUE(plan);
    // The algorithm is used again further down for its result, so the calibration is cancelled
    // only at the end of the test.
    ICalibrationAlgorithm* algorithm = calibrate(*plan);
    ASSERT_TRUE(algorithm);
    ASSERT_TRUE(save());
    std::vector<std::string> names;
    for (const auto& file : analyzer->fileTarget().files())
        names.push_back(file.name);
    // Comparing the whole list also shows that the save leaves no second file behind.
    EXPECT_EQ(names, std::vector<std::string>{"power_port_1.bin"});
    const auto file = analyzer->fileTarget().file("power_port_1.bin");
    ASSERT_TRUE(file);
    // The 392 × 165 = 64680 levels take 258720 bytes as four-byte floats, leaving 562 for
    // everything else. A change to the plan, the code list or the file layout changes this number.
    EXPECT_EQ(file->data.size(), 259282u);
    // The header: "POWERS", version 1.
    EXPECT_EQ(std::string(file->data.begin(), file->data.begin() + 6), "POWERS");
    EXPECT_EQ(file->data[8], 1);

    // The read goes through the device's I/O on the analyzer thread instead of parsing the bytes
    // fetched above, so the module's own reader is what gets tested.
    const auto [readError, read] = analyzerThread.run(readCvaPowers(noting.get()));
    ASSERT_TRUE(read) << readError.message();
    const auto info = unit()->calibrationInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(read->header().time, info->date);
    // Equal to the record of the calibration's result under the saved date and temperature.
    auto* cva = dynamic_cast<CVAPowerCalibrationAlgorithm*>(algorithm);
    ASSERT_TRUE(cva);
    const auto result = cva->result();
    ASSERT_TRUE(result);
    // The algorithm's result is combined with the saved date and temperature, since equality
    // covers the header as well as the table.
    const auto expected = VU371PowerCalibration::make(VU371PowerHeader{info->temperature, info->date},
                                                      result->frequencyTable, result->codes, result->levels);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(*read == *expected);
    EXPECT_EQ(read->plan().pointCount(), 392u);
    EXPECT_EQ(read->codes().size(), 165u);
    ASSERT_EQ(read->levels().size(), 392u * 165u);
    // Point-major: point 1, code 2 at 1 × 165 + 2.
    EXPECT_NEAR(read->levels()[165 + 2], -10.0 - 0.01 - 50.0 / 1000, 1e-4);
    ASSERT_TRUE(controller->cancelUnitCalibration(unit()));
    ASSERT_TRUE(release());
}

TEST_F(CvaOnVU371, AResultWhoseLevelsDoNotFitIsRefused)
{
    // The adaptor is driven directly, without controller or prepare, so malformed results can be
    // handed to it.
    VU371CVAPowerCalibrationDeviceAdaptor adaptor(*vu371);
    // Three frequencies and two codes call for six levels; five are given. The temperature is 30
    // and the date 1.
    CVAPowerCalibrationResult result{0, *calibrationFrequencyTable(kSmallPlan), {0, 4095}, std::vector<float>(5, -10.0f), 30, 1};
    EXPECT_EQ(analyzerThread.call([&] { return adaptor.apply(result); }).error(), cvaError(10));
    EXPECT_EQ(analyzerThread.run(adaptor.save(result, nullptr)).error(), cvaError(10));
    // With no codes and no levels the count does match, 3 × 0 = 0, so this shows that an empty
    // code list is refused in its own right.
    result.codes.clear();
    result.levels.clear();
    EXPECT_EQ(analyzerThread.call([&] { return adaptor.apply(result); }).error(), cvaError(10));
    // Release without prepare changes nothing; stored info reports a negative date as 0.
    EXPECT_TRUE(analyzerThread.run(adaptor.release()));
    result.codes = {0, 4095};
    // Now the sizes fit, 3 × 2 = 6, so the apply succeeds and the later refusal of the save cannot
    // come from the levels.
    result.levels = std::vector<float>(6, -10.0f);
    result.date = -5;
    ASSERT_TRUE(analyzerThread.call([&] { return adaptor.apply(result); }));
    EXPECT_EQ(analyzerThread.call([&] { return adaptor.storedCalibrationInfo(0); }), (CalibrationInfo{30, 0}));
    // Without a file memory the save is refused.
    VU371CVAPowerCalibrationDeviceAdaptor noMemory(*vu371, [] { return std::shared_ptr<IVnaFileMemory>(); });
    // The memory factory returns a null pointer, and the save answers with its own error, 12,
    // distinct from the 10 for a result that does not fit.
    EXPECT_EQ(analyzerThread.run(noMemory.save(result, nullptr)).error(), cvaError(12));
}

} // namespace
