// The memory service controls that the FY device hands out, end to end on the emulated FY instrument: the
// serial number written into the calibration image and read back, the USB identity record behind the
// write unlock, and the memory operations over the Qa range.
#include "servicecompletion.h"

#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/encodercontrol.h>
#include <sdk/fyfactorypowercalibrationcontrol.h>
#include <sdk/fyifswcalibrationcontrol.h>
#include <sdk/fysystemtermscontrol.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/memoryoperationscontrol.h>
#include <sdk/memoryserialnumbercontrol.h>
#include <sdk/memoryusbidcontrol.h>
#include <sdk/timescale.h>
#include <sdk/utils/crc.h>
#include <sdk/vnadevicefactory.h>

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <cstring>
#include <mutex>

#include "asio_worker.h"
#include "event_log.h"
#include "siminstrument_fixture.h"
#include "streambytes.h"

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::SimFyAnalyzer;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbService;

namespace {

// The emulated FY instrument with its I/O and device object made by the factory.
class FyMemoryControls : public SimInstrumentTest<SimFyAnalyzer>
{
protected:
    void attach(const char* model, int revision, std::uint32_t serial)
    {
        SimInstrumentTest::attach(SimFyAnalyzer::create(model, serial, revision));
    }
    // The device's control of that key, made over `over` (the device's I/O unless given).
    template <typename Control> std::shared_ptr<Control> control(Key key, IVnaIO* over = nullptr)
    {
        return analyzerThread.call([this, key, over] {
            return std::dynamic_pointer_cast<Control>(device->requestControl(key, over ? over : io.get()));
        });
    }
    std::vector<std::uint8_t> stored(std::uint32_t address, std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        instrument->memory().read(address, bytes);
        return bytes;
    }

    // An I/O a test puts between the device and the analyzer's; it outlives the device.
    std::unique_ptr<IVnaIO> front;
};

TEST_F(FyMemoryControls, SerialNumberUsbIdAndMemoryOperationsThroughTheDevice)
{
    attach("jom7364", 1, 4242);
    // The serial number: written into the image header, then read by the model's serial reader.
    auto serial = control<service::FyMemorySerialNumberControlImpl>(service::kMemorySerialNumberControlKey);
    ASSERT_TRUE(serial);
    EXPECT_TRUE(serial->isAvailable());
    Completion<std::error_code> written;
    serial->writeSerialNumber(123456, written.callback());
    ASSERT_EQ(std::get<0>(written.wait()), std::error_code{});
    const auto header = stored(0, 9);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0x55, 0x40, 0xE2, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
    Completion<std::uint32_t, std::error_code> read;
    serial->serialNumber(read.callback());
    const auto [number, readError] = read.wait();
    EXPECT_EQ(readError, std::error_code{});
    EXPECT_EQ(number, 123456u);

    // The USB identity record at 0xFDFC0, with the serial number just written.
    auto usbId = control<service::QaMemoryUsbIdControlImpl>(service::kMemoryUsbIdControlKey);
    ASSERT_TRUE(usbId);
    service::UsbId ids;
    ids.vendorId = 0x1111;
    ids.productId = 0x2222;
    ids.release = 0x0300;
    Completion<std::error_code> identity;
    usbId->writeUsbIds(ids, identity.callback());
    ASSERT_EQ(std::get<0>(identity.wait()), std::error_code{});
    std::vector<std::uint8_t> record{0x82, 0x63, 0x55, 0xAA, 0x11, 0x11, 0x22, 0x22, '0',
                                     '0',  '1',  '2',  '3',  '4',  '5',  '6',  0x00, 0x03};
    record.resize(60, 0);
    const std::uint32_t crc = utils::crc::calculateCrc32(record.data(), 60);
    for (int i = 0; i < 4; ++i)
        record.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    EXPECT_EQ(stored(0xFDFC0, 64), record);

    // The memory operations read the whole Qa range of a bit-0x20 model.
    auto memory = control<service::QaMemoryOperationsControlImpl>(service::kMemoryOperationsControlKey);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->beginAddress(), 0u);
    EXPECT_EQ(memory->endAddress(), 0xFDFC0u);
    Completion<std::vector<std::byte>, std::error_code> all;
    memory->read(all.callback());
    const auto [bytes, error] = all.wait();
    ASSERT_EQ(error, std::error_code{});
    ASSERT_EQ(bytes.size(), 0xFDFC0u);
    EXPECT_EQ(std::to_integer<int>(bytes[0]), 0x55);

    // Without an I/O the device leaves the controls unavailable.
    analyzerThread.call([this] {
        device->setIo(nullptr);
        return 0;
    });
    EXPECT_FALSE(serial->isAvailable());
    EXPECT_FALSE(usbId->isAvailable());
    EXPECT_FALSE(memory->isAvailable());
}

// Records the observers' notifications of a save.
class SaveLog : public service::ISystemTermsControl::Observer, public dud::test::EventLog
{
public:
    void started() override { add("started"); }
    void progressChanged(std::uint32_t percent) override { lastPercent = percent; }
    void finished() override { add("finished"); }
    void errorOccurred(std::uint32_t error) override { add("error " + std::to_string(error)); }
    std::uint32_t lastPercent = 0;
};

void appendDouble(std::vector<std::uint8_t>& out, double value)
{
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

// The olp7364's system terms through its device: the 87-segment plan, block 1 of 72-byte records, the
// header carried over and stamped; the bytes in flash equal the image built here from the image's tables.
TEST_F(FyMemoryControls, Olp7364SystemTermsRewriteTheImage)
{
    attach("olp7364", 1, 5150);
    auto terms = this->control<service::FySystemTermsControl>(service::kSystemTermsControlKey);
    ASSERT_TRUE(terms);
    const FrequencyPlan plan = terms->frequencyPlan();
    ASSERT_EQ(plan.segments.size(), 87u);
    const std::vector<double> points = service::expandFrequencyPlan(plan);
    ASSERT_EQ(points.size(), 345u);
    EXPECT_EQ(points[1], 1022000.0);
    EXPECT_EQ(points.back(), 1500000000.0);

    const std::size_t n = points.size();
    corrections::ErrorTerms written(2, static_cast<int>(n));
    std::vector<std::complex<double>> er(n), es(n), ed(n), et(n);
    for (std::size_t k = 0; k < n; ++k) {
        er[k] = {0.5 + k * 1e-3, -0.25};
        es[k] = {0.1, 0.2 + k * 1e-4};
        ed[k] = {-0.3, 0.01 * double(k)};
        et[k] = {0.9, -0.05};
    }
    written.setErTerm(0, er);
    written.setEsTerm(0, es);
    written.setEdTerm(0, ed);
    written.setEtTerm(1, 0, et);
    const auto previous = stored(0, 321);

    SaveLog log;
    terms->addObserver(&log);
    using namespace std::chrono_literals;
    terms->writeTerms(std::chrono::sys_seconds{1709647629s}, 23.9, written);
    const auto events = log.waitFor(2);
    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(log.lastPercent, 100u);

    std::vector<std::uint8_t> block1;
    for (std::size_t k = 0; k < n; ++k) {
        appendDouble(block1, points[k] / 1e6);
        for (const auto* term : {&er, &es, &ed, &et}) {
            appendDouble(block1, (*term)[k].real());
            appendDouble(block1, (*term)[k].imag());
        }
    }
    ASSERT_EQ(block1.size(), n * 72);
    std::vector<std::uint8_t> image(321, 0);
    if (previous[0] == 0x55) {
        std::copy(previous.begin(), previous.begin() + 289, image.begin());
    } else {
        image[0] = 0x55;
        image[5] = 1;
    }
    std::fill(image.begin() + 265, image.begin() + 289, std::uint8_t{0});
    std::memcpy(image.data() + 265, "05/03/2024 14:07:09", 19);
    const float value = 23.9f;
    std::memcpy(image.data() + 285, &value, 4);
    const std::uint32_t size1 = static_cast<std::uint32_t>(block1.size());
    putLittleEndian32(image, 289, 321);
    putLittleEndian32(image, 293, size1);
    putLittleEndian32(image, 297, 321 + size1);
    putLittleEndian32(image, 301, 0);
    putLittleEndian32(image, 305, 321 + size1);
    putLittleEndian32(image, 309, 0);
    putLittleEndian32(image, 313, 321 + size1);
    putLittleEndian32(image, 317, 0);
    image.insert(image.end(), block1.begin(), block1.end());
    const std::uint32_t crc =
        utils::crc::calculateCrc32(image.data(), static_cast<std::uint32_t>(image.size()));
    image.resize(image.size() + 4);
    putLittleEndian32(image, image.size() - 4, crc);
    EXPECT_EQ(stored(0, image.size()), image);
    EXPECT_EQ(image[284], 0);

    // Mode 1 without a transmission term is refused; mode 0 saves zeros in its place.
    corrections::ErrorTerms reflection(1, static_cast<int>(n));
    reflection.setErTerm(0, er);
    reflection.setEsTerm(0, es);
    reflection.setEdTerm(0, ed);
    terms->writeTerms(std::chrono::sys_seconds{1709647629s}, 1.0, reflection);
    EXPECT_EQ(log.waitFor(3).back(), "error 2");
    terms->setTermsFormat(0);
    terms->writeTerms(std::chrono::sys_seconds{1709647629s}, 1.0, reflection);
    EXPECT_EQ(log.waitFor(5).back(), "finished");
    const auto firstRecord = stored(321, 72);
    EXPECT_EQ(std::vector<std::uint8_t>(firstRecord.begin() + 56, firstRecord.end()),
              std::vector<std::uint8_t>(16, 0));
    terms->removeObserver(&log);
}

// On an FY model without a factory plan the save is refused with 2 instead of wiping the stored terms; a
// plan of the caller's is saved for port 0.
TEST_F(FyMemoryControls, AnEmptyPlanIsRefused)
{
    attach("gok3168", 1, 77);
    auto terms = this->control<service::FySystemTermsControl>(service::kSystemTermsControlKey);
    ASSERT_TRUE(terms);
    EXPECT_TRUE(terms->frequencyPlan().segments.empty());
    const auto before = stored(0, 4096);
    SaveLog log;
    terms->addObserver(&log);
    terms->setTermsFormat(0);
    corrections::ErrorTerms empty(1, 0);
    terms->writeTermsForPort(0, std::chrono::sys_seconds{}, 0.0, empty);
    EXPECT_EQ(log.waitFor(1), std::vector<std::string>{"error 2"});
    EXPECT_EQ(stored(0, 4096), before);

    FrequencyPlan own{{{1e6, 2e6, 3}}};
    corrections::ErrorTerms three(1, 3);
    three.setErTerm(0, std::vector<std::complex<double>>(3, {1, 0}));
    three.setEsTerm(0, std::vector<std::complex<double>>(3, {0, 1}));
    three.setEdTerm(0, std::vector<std::complex<double>>(3, {0, 0}));
    terms->writeTerms(std::chrono::sys_seconds{}, 0.0, own, three);
    EXPECT_EQ(log.waitFor(3), (std::vector<std::string>{"error 2", "started", "finished"}));
    const auto header = stored(0, 305);
    std::vector<std::uint8_t> size(4);
    putLittleEndian32(size, 0, 3 * 72);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin() + 293, header.begin() + 297), size);

    // A header that cannot be read: 4 alone. A flash write that fails: finished, then 8.
    using dud::devices::simusb::FaultRule;
    instrument->faults().add({.target = FaultRule::Target::Control,
                              .code = 0x03,
                              .direction = 0,
                              .action = FaultRule::Action::Stall});
    terms->writeTerms(std::chrono::sys_seconds{}, 0.0, own, three);
    EXPECT_EQ(log.waitFor(4).back(), "error 4");
    instrument->faults().add({.target = FaultRule::Target::Control,
                              .code = 0x05,
                              .direction = 1,
                              .action = FaultRule::Action::Stall});
    terms->writeTerms(std::chrono::sys_seconds{}, 0.0, own, three);
    const auto failed = log.waitFor(7);
    EXPECT_EQ(std::vector<std::string>(failed.begin() + 4, failed.end()),
              (std::vector<std::string>{"started", "finished", "error 8"}));
    terms->removeObserver(&log);
}

class PowerSaveLog : public service::IFyFactoryPowerCalibrationControl::Observer, public dud::test::EventLog
{
public:
    void onWriteStarted() override { add("started"); }
    void onWriteProgress(unsigned percent) override { lastPercent = percent; }
    void onWriteFinished() override { add("finished"); }
    void onWriteFailed(int code) override { add("failed " + std::to_string(code)); }
    unsigned lastPercent = 0;
};

std::uint32_t word32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

// The olp7364's factory power calibration: 1022000 Hz stored as 1.022 MHz in block 2; an empty table gives
// a block 2 of size 0; a header that cannot be read fails with 2 before anything starts.
TEST_F(FyMemoryControls, FactoryPowerCalibrationWritesBlockTwo)
{
    attach("olp7364", 1, 6060);
    auto power = this->control<service::FyFactoryPowerCalibrationControl>(
        service::kFyFactoryPowerCalibrationControlKey);
    ASSERT_TRUE(power);
    const FrequencyPlan plan = power->frequencyPlan();
    ASSERT_EQ(plan.segments.size(), 87u);
    EXPECT_EQ(plan.segments.back().start, 901000000.0);
    EXPECT_EQ(plan.segments.back().stop, 1500000000.0);
    EXPECT_EQ(plan.segments.back().points, 51);

    const auto previous = stored(0, 9);
    PowerSaveLog log;
    power->addObserver(&log);
    service::PowerCalPoint point;
    point.frequency = 1022000;
    point.power = -3.5f;
    point.refLevel = 1.25f;
    point.pwrCode = 40;
    point.codeNext = 41;
    point.refNext = 2.5f;
    point.codePrev = 39;
    point.refPrev = 0.5f;
    point.refAttStep = 0.25f;
    using namespace std::chrono_literals;
    power->saveCalibrationData(std::chrono::sys_seconds{1709647629s}, 7.0, {point});
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(log.lastPercent, 100u);
    const auto header = stored(0, 321);
    if (previous[0] == 0x55) {
        EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.begin() + 9), previous);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 265)), "05/03/2024 14:07:09");
    const std::uint32_t block2 = word32(header, 297);
    ASSERT_EQ(word32(header, 301), 31u);
    std::vector<std::uint8_t> record;
    appendDouble(record, 1.022);
    for (const float f : {-3.5f, 1.25f}) {
        std::uint8_t b[4];
        std::memcpy(b, &f, 4);
        record.insert(record.end(), b, b + 4);
    }
    record.push_back(40);
    record.push_back(41);
    const float refNext = 2.5f;
    std::uint8_t b[4];
    std::memcpy(b, &refNext, 4);
    record.insert(record.end(), b, b + 4);
    record.push_back(39);
    for (const float f : {0.5f, 0.25f}) {
        std::memcpy(b, &f, 4);
        record.insert(record.end(), b, b + 4);
    }
    ASSERT_EQ(record.size(), 31u);
    EXPECT_EQ(stored(block2, 31), record);

    power->saveCalibrationData(std::chrono::sys_seconds{1709647629s}, 7.0, {});
    EXPECT_EQ(log.waitFor(4).back(), "finished");
    const auto emptied = stored(0, 321);
    EXPECT_EQ(word32(emptied, 301), 0u);
    EXPECT_EQ(word32(emptied, 305), word32(emptied, 297));
    EXPECT_EQ(word32(emptied, 313), word32(emptied, 297));

    instrument->faults().add({.target = dud::devices::simusb::FaultRule::Target::Control,
                              .code = 0x03,
                              .direction = 0,
                              .action = dud::devices::simusb::FaultRule::Action::Stall});
    power->saveCalibrationData(std::chrono::sys_seconds{1709647629s}, 7.0, {point});
    EXPECT_EQ(log.waitFor(5).back(), "failed 2");
    power->removeObserver(&log);
}

// The olp7364's IF-switch tables: 124 frequencies and auxiliary tables of 10 give blocks of 9920 and 720
// bytes behind a header whose time stamp and value stay; tables shorter than their counts write nothing.
TEST_F(FyMemoryControls, IfSwitchCalibrationWritesBlocksThreeAndFour)
{
    attach("olp7364", 1, 7070);
    auto ifsw = this->control<service::FyIfswCalibrationControl>(service::kFyIfswCalibrationControlKey);
    ASSERT_TRUE(ifsw);
    const FrequencyPlan plan = ifsw->frequencyPlan();
    ASSERT_EQ(plan.segments.size(), 124u);
    EXPECT_EQ(plan.segments.back().start, 8000000.0);
    EXPECT_EQ(plan.segments.back().stop, 36000000.0);
    EXPECT_EQ(plan.segments.back().points, 28);

    // A stamped header first, through the factory power calibration.
    auto power = this->control<service::FyFactoryPowerCalibrationControl>(
        service::kFyFactoryPowerCalibrationControlKey);
    PowerSaveLog powerLog;
    power->addObserver(&powerLog);
    using namespace std::chrono_literals;
    power->saveCalibrationData(std::chrono::sys_seconds{1709647629s}, 7.0, {});
    ASSERT_EQ(powerLog.waitFor(2).back(), "finished");
    power->removeObserver(&powerLog);
    const auto stamped = stored(265, 24);

    service::IfswCalibrationData data;
    for (int i = 0; i < 124; ++i) {
        data.frequencies.push_back(1e6 + 1e5 * i);
        data.frequencyTable1.push_back({1.0 * i, 2.0, 3.0});
        data.frequencyTable2.push_back({4.0, 5.0 * i, 6.0});
        data.frequencyTable3.push_back({7.0, 8.0, 9.0 * i});
    }
    for (int i = 0; i < 10; ++i) {
        data.auxTable1.push_back({0.1 * i, 0.2, 0.3});
        data.auxTable2.push_back({0.4, 0.5, 0.6});
        data.auxTable3.push_back({0.7, 0.8, 0.9 * i});
    }
    PowerSaveLog log;
    ifsw->addObserver(&log);
    ifsw->saveCalibrationData(data);
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string>{"started", "finished"}));
    const auto header = stored(0, 321);
    EXPECT_EQ(stored(265, 24), stamped);
    EXPECT_EQ(word32(header, 309), 9920u);
    EXPECT_EQ(word32(header, 317), 720u);
    std::vector<std::uint8_t> first;
    appendDouble(first, 1.0);
    for (const double v : {0.0, 2.0, 3.0, 4.0, 0.0, 6.0, 7.0, 8.0, 0.0})
        appendDouble(first, v);
    EXPECT_EQ(stored(word32(header, 305), 80), first);
    std::vector<std::uint8_t> lastAux;
    for (const double v : {0.9, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9 * 9})
        appendDouble(lastAux, v);
    EXPECT_EQ(stored(word32(header, 313) + 9 * 72, 72), lastAux);

    // One table short: refused, the flash as it was.
    const auto before = stored(0, 0x4000);
    data.frequencyTable2.pop_back();
    ifsw->saveCalibrationData(data);
    EXPECT_EQ(log.waitFor(3).back(),
              "failed " + std::to_string(service::IFyIfswCalibrationControl::kTablesTooShort));
    EXPECT_EQ(stored(0, 0x4000), before);
    ifsw->removeObserver(&log);
}

// Saves of one device's FY controls run one after another: handed over together, the system-terms save ends
// before the factory power save starts.
TEST_F(FyMemoryControls, SavesOfOneDeviceRunOneAfterAnother)
{
    attach("olp7364", 1, 8080);
    auto terms = this->control<service::FySystemTermsControl>(service::kSystemTermsControlKey);
    auto power = this->control<service::FyFactoryPowerCalibrationControl>(
        service::kFyFactoryPowerCalibrationControlKey);
    ASSERT_TRUE(terms && power);
    std::mutex mutex;
    std::vector<std::string> order;
    struct TermsSide : service::ISystemTermsControl::Observer
    {
        std::function<void(std::string)> note;
        void started() override { note("terms started"); }
        void progressChanged(std::uint32_t) override {}
        void finished() override { note("terms finished"); }
        void errorOccurred(std::uint32_t e) override { note("terms error " + std::to_string(e)); }
    } termsSide;
    struct PowerSide : service::IFyFactoryPowerCalibrationControl::Observer
    {
        std::function<void(std::string)> note;
        void onWriteStarted() override { note("power started"); }
        void onWriteProgress(unsigned) override {}
        void onWriteFinished() override { note("power finished"); }
        void onWriteFailed(int code) override { note("power failed " + std::to_string(code)); }
    } powerSide;
    std::condition_variable changed;
    const auto note = [&](std::string event) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(event));
        changed.notify_all();
    };
    termsSide.note = note;
    powerSide.note = note;
    terms->addObserver(&termsSide);
    power->addObserver(&powerSide);

    const std::vector<double> points = service::expandFrequencyPlan(terms->frequencyPlan());
    corrections::ErrorTerms written(2, static_cast<int>(points.size()));
    const std::vector<std::complex<double>> ones(points.size(), {1, 0});
    written.setErTerm(0, ones);
    written.setEsTerm(0, ones);
    written.setEdTerm(0, ones);
    written.setEtTerm(1, 0, ones);
    std::promise<void> hold;
    asio::post(analyzerThread.context, [gate = hold.get_future().share()] { gate.wait(); });
    terms->writeTerms(std::chrono::sys_seconds{}, 1.0, written);
    power->saveCalibrationData(std::chrono::sys_seconds{}, 2.0, {service::PowerCalPoint{}});
    hold.set_value();
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() >= 4; });
    EXPECT_EQ(order, (std::vector<std::string>{"terms started", "terms finished", "power started",
                                               "power finished"}));
    lock.unlock();
    terms->removeObserver(&termsSide);
    power->removeObserver(&powerSide);
}

// Forwards to the analyzer's I/O; armed, it throws from the next control request of the chosen code instead of
// sending it, as a transport failing in a way it has no error code for.
class ThrowingIo : public IVnaIO
{
public:
    explicit ThrowingIo(IVnaIO* io) : m_io(io) {}
    asio::awaitable<std::error_code> resetStream(std::uint16_t tag) override
    {
        co_return co_await m_io->resetStream(tag);
    }
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t> data) override
    {
        co_return co_await m_io->write(data);
    }
    asio::awaitable<TransferResult> read(std::span<std::uint8_t> buffer) override
    {
        co_return co_await m_io->read(buffer);
    }
    asio::awaitable<std::error_code> controlRequest(const ControlRequest& request) override
    {
        int code = request.request;
        if (armed.compare_exchange_strong(code, -1))
            throw std::runtime_error("the transport gave up");
        co_return co_await m_io->controlRequest(request);
    }
    asio::awaitable<std::error_code> open() override { co_return co_await m_io->open(); }
    asio::awaitable<void> close() override { co_await m_io->close(); }
    void setEventHandler(std::function<void(Event)> handler) override
    {
        m_io->setEventHandler(std::move(handler));
    }

    // The request code whose next request throws; -1 for none.
    std::atomic<int> armed = -1;

private:
    IVnaIO* m_io;
};

// The notifications of the FY writers and the serial number's outcome, in order, waited for with a limit so
// that a save that never reports fails the test instead of hanging it.
class WriterLog : public service::ISystemTermsControl::Observer,
                  public service::IFyFactoryPowerCalibrationControl::Observer,
                  public dud::test::EventLog
{
public:
    void started() override { add("started"); }
    void progressChanged(std::uint32_t) override {}
    void finished() override { add("finished"); }
    void errorOccurred(std::uint32_t error) override { add("error " + std::to_string(error)); }
    void onWriteStarted() override { add("started"); }
    void onWriteProgress(unsigned) override {}
    void onWriteFinished() override { add("finished"); }
    void onWriteFailed(int code) override { add("failed " + std::to_string(code)); }
};

// A save whose coroutine throws part-way (the transport throws at the first chunk written to flash, after the
// unlock and the start report) ends as a failed flash write does, with the failure code of its writer: the end
// of the transfer, then 8 for the system terms, 3 for the factory power and IF-switch tables, io_error for the
// serial number. The flash keeps what it held, the device's queue of image writes goes on, and the same save
// handed over again stores its image.
TEST_F(FyMemoryControls, AnExceptionInsideASaveEndsWithTheWritersFailureCode)
{
    attach("olp7364", 1, 9090);
    auto* throwing = new ThrowingIo(io.get());
    front.reset(throwing);
    analyzerThread.call([&] {
        device->setIo(throwing);
        return 0;
    });
    auto terms = control<service::FySystemTermsControl>(service::kSystemTermsControlKey, throwing);
    auto power = control<service::FyFactoryPowerCalibrationControl>(service::kFyFactoryPowerCalibrationControlKey,
                                                                     throwing);
    auto ifsw = control<service::FyIfswCalibrationControl>(service::kFyIfswCalibrationControlKey, throwing);
    auto serial =
        control<service::FyMemorySerialNumberControlImpl>(service::kMemorySerialNumberControlKey, throwing);
    ASSERT_TRUE(terms && power && ifsw && serial);
    WriterLog log;
    terms->addObserver(&log);
    power->addObserver(&log);
    ifsw->addObserver(&log);

    const std::vector<double> points = service::expandFrequencyPlan(terms->frequencyPlan());
    corrections::ErrorTerms written(2, static_cast<int>(points.size()));
    const std::vector<std::complex<double>> ones(points.size(), {1, 0});
    written.setErTerm(0, ones);
    written.setEsTerm(0, ones);
    written.setEdTerm(0, ones);
    written.setEtTerm(1, 0, ones);
    service::IfswCalibrationData tables;
    tables.frequencies = {1e6, 2e6};
    tables.frequencyTable1 = tables.frequencyTable2 = tables.frequencyTable3 = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
    using namespace std::chrono_literals;
    const std::chrono::sys_seconds when{1709647629s};

    struct Row
    {
        const char* name;
        std::function<void()> save;
        std::vector<std::string> failed;
        std::vector<std::string> done;
    };
    const auto serialSave = [&] {
        serial->writeSerialNumber(123456, [&log](std::error_code error) {
            log.add(error ? "serial " + error.message() : std::string("serial stored"));
        });
    };
    const std::vector<std::string> savedImage{"started", "finished"};
    const Row rows[] = {
        {"system terms", [&] { terms->writeTerms(when, 1.0, written); }, {"started", "finished", "error 8"}, savedImage},
        {"factory power", [&] { power->saveCalibrationData(when, 2.0, {service::PowerCalPoint{}}); },
         {"started", "finished", "failed 3"}, savedImage},
        {"IF switch", [&] { ifsw->saveCalibrationData(tables); }, {"started", "finished", "failed 3"}, savedImage},
        {"serial number", serialSave, {"serial " + std::make_error_code(std::errc::io_error).message()},
         {"serial stored"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = stored(0, 0x8000);
        throwing->armed = 0x05;
        std::size_t from = log.size();
        row.save();
        EXPECT_EQ(log.waitFrom(from, row.failed.size()), row.failed);
        EXPECT_EQ(throwing->armed.load(), -1); // the throw happened
        EXPECT_EQ(stored(0, 0x8000), before);

        // The queue was not left waiting for the failed save: the same save runs and stores its image.
        from = log.size();
        row.save();
        EXPECT_EQ(log.waitFrom(from, row.done.size()), row.done);
        EXPECT_NE(stored(0, 0x8000), before);
    }
    EXPECT_EQ(stored(1, 4), (std::vector<std::uint8_t>{0x40, 0xE2, 0x01, 0x00}));
    terms->removeObserver(&log);
    power->removeObserver(&log);
    ifsw->removeObserver(&log);
}

// The encoder's counter is read by a coroutine the caller waits for on the device's context: a coroutine that
// throws part-way reaches the caller as a plain exception with the text of what was thrown, the caller is not
// left waiting, and the next read returns the instrument's counter.
TEST_F(FyMemoryControls, AThrowingWaitedCoroutineReleasesItsCaller)
{
    attach("olp7364", 1, 9191);
    auto* throwing = new ThrowingIo(io.get());
    front.reset(throwing);
    analyzerThread.call([&] {
        device->setIo(throwing);
        return 0;
    });
    auto encoder = control<IEncoderControl>(kEncoderControlKey, throwing);
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->isAvailable());
    instrument->setEncoderCounter(0x0123);
    throwing->armed = SimFyAnalyzer::kEncoderRegister;
    std::packaged_task<std::string()> read([encoder] {
        try {
            (void)encoder->counter();
        } catch (const std::runtime_error&) {
            return std::string("the derived type crossed the frame");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    });
    auto outcome = read.get_future();
    std::thread caller(std::move(read));
    if (outcome.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        caller.detach(); // left waiting: reported instead of hanging the program
        FAIL() << "the caller was not released";
    }
    caller.join();
    EXPECT_EQ(outcome.get(), "the transport gave up");
    EXPECT_EQ(encoder->counter(), 0x0123);
}

} // namespace
