// The family device base and its controls on the emulated analyzer: module reads against the emulated
// memory, controls by key, factory corrections with their HDR requests, HDR thresholds and the test
// control's documents.
#include "factorypowerimages.h"
#include "simanalyzer_fixture.h"

#include <dud/devices/simusb/adclinearizationimage.h>

#include <sdk/abstractsynthesizer.h>
#include <sdk/adclinearizator.h>
#include <sdk/devicespecregistry.h>
#include <sdk/externaltriggercontrol.h>
#include <sdk/hdrthresholdprovider.h>
#include <sdk/ipowermodule.h>
#include <sdk/replyparser.h>
#include <sdk/testcontrol.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnausbdeviceravuvi.h>

#include <filesystem>
#include <fstream>

using namespace sdk;
using namespace sdk::testing;

namespace {

// The HDR records that reached the instrument: (flag, four words in wire order).
std::vector<std::pair<int, std::array<std::uint32_t, 4>>> hdrRecords(const SimAnalyzer& analyzer)
{
    std::vector<std::pair<int, std::array<std::uint32_t, 4>>> found;
    // The const_cast is needed because log() cannot be called on a const analyzer; the log is only
    // read here.
    for (const auto& e : const_cast<SimAnalyzer&>(analyzer).log(SimUsbLogEntry::Kind::Record)) {
        // Keeps records that begin with the bytes 0xEF 0xFF. The flag is byte 2, byte 3 is passed
        // over, and the words start at offsets 4, 8, 12 and 16, so a matching record must hold at
        // least 20 bytes.
        if (e.data[0] != 0xEF || e.data[1] != 0xFF)
            continue;
        std::array<std::uint32_t, 4> words{};
        for (int w = 0; w < 4; ++w)
            std::memcpy(&words[w], e.data.data() + 4 + 4 * w, 4);
        found.emplace_back(e.data[2], words);
    }
    return found;
}

// A power module with unit gains whose document is "power" (with a given result).
struct FakePowerModule : IPowerModule
{
    // Returned by writeConfiguration alone, which lets a test make the dump fail while the other
    // calls go on working.
    std::error_code result;
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory*) override
    {
        co_return std::error_code{};
    }
    std::int32_t dacCode(std::int32_t dac) const override { return dac; }
    std::int32_t levelCode(std::int32_t step) const override { return step; }
    std::optional<std::int32_t> frequencyAdjust() const override { return {}; }
    PowerCodes sourceCodes(int, double, double) const override { return {10, 2048}; }
    void portTerms(int, double, std::complex<double>&, std::complex<double>&, std::complex<double>&) const override {}
    void auxiliaryTerm(int, int, double, std::complex<double>&) const override {}
    // The scale, factors and sensitivities that return 1.0 leave a threshold unscaled, so the HDR
    // tests can compare it directly with the converted decibel value.
    double referenceScale(int, double) const override { return 1.0; }
    std::complex<double> testFactor(int, double) const override { return 1.0; }
    std::complex<double> referenceSensitivity(int, double) const override { return 1.0; }
    std::complex<double> testSensitivity(int, double) const override { return 1.0; }
    std::complex<double> ifSwitchCoefficient(int, int, int) const override { return 1.0; }
    std::complex<double> receiverFactorA() const override { return {}; }
    std::complex<double> receiverFactorB() const override { return {}; }
    std::complex<double> receiverFactorC() const override { return {}; }
    std::int32_t minimumDacCode(std::int32_t) const override { return 0; }
    std::error_code readConfiguration(std::istream&) override { return {}; }
    PowerModuleCorrections portCorrections(const IStimulus&, bool) const override { return {}; }
    std::error_code writeConfiguration(std::ostream& out) const override
    {
        // The text goes out before the result is returned, so a failing module has already written
        // something. The failing dump case can therefore also show that no partial file stays
        // behind.
        out << "power";
        return result;
    }
};

class AnalyzerDeviceTest : public SimAnalyzerTest
{
protected:
    void TearDown() override
    {
        // The device is destroyed on the thread it was made on, and before the base tear-down, so
        // it is gone before the fixture takes down what the device was using.
        analyzerThread.call([this] {
            device.reset();
            return 0;
        });
        SimAnalyzerTest::TearDown();
    }
    void makeDevice(int revision = 0)
    {
        // Attached first, since the device takes its spec from the analyzer and keeps working with
        // the analyzer thread's executor. The revision decides on features: the HDR test asks for
        // 2.
        attach(SimAnalyzer::create("hb6382", 1234, SimAnalyzer::Personality::Running, revision));
        analyzerThread.call([this] {
            device = std::make_unique<VnaUsbDeviceRavuvi>(&analyzer->spec(),
                                                          analyzerThread.context.get_executor());
            return 0;
        });
    }
    std::vector<std::error_code> readConfig()
    {
        // A local is enough here because run() returns only when the coroutine has finished, so
        // the memory outlives every read made through it.
        VnaBinaryMemory memory(io.get());
        return analyzerThread.run(device->readConfig(&memory));
    }

    std::unique_ptr<VnaUsbDevice> device;
};

// The corrections whose module read failed (memory errors 1 power module, 2 synthesizer, 3 linearizator).
CorrectionFlag unreadCorrections(const std::vector<std::error_code>& errors)
{
    // Collects the union of the groups that failed. An empty list gives None, and an error other
    // than these three adds nothing, so the caller's supported & ~unread then stays at the full
    // set.
    CorrectionFlag unread = CorrectionFlag::None;
    for (const auto& error : errors) {
        if (error == memoryError(1))
            unread = unread | VnaUsbDevice::kPowerModuleCorrections;
        else if (error == memoryError(2))
            unread = unread | VnaUsbDevice::kSynthesizerCorrections;
        else if (error == memoryError(3))
            unread = unread | VnaUsbDevice::kAdcLinearizatorCorrections;
    }
    return unread;
}

TEST_F(AnalyzerDeviceTest, ReadConfigReportsMemoryErrorsAndLoadsOnlyWhatWasRead)
{
    // The steps below build on each other: one device reads its configuration four times while the
    // flash goes from erased to a valid power image, to a damaged one, to a bad linearization
    // table. Each read has to replace the availability that the previous one left.
    makeDevice();
    // Taken before any read as the reference for the later masks. Nothing counts as available
    // until the modules have been read, even though the set of supported corrections is already
    // known.
    const auto supported = device->factoryCorrectionControl()->supportedCorrections();
    EXPECT_EQ(device->factoryCorrectionControl()->availableCorrections(), CorrectionFlag::None);
    // Erased power memory: the power module's blocks fail their CRC; the synthesizer's tables are not readable
    // yet. The linearizator reads the tables the instrument carries from the factory.
    const auto erased = readConfig();
    EXPECT_EQ(erased, (std::vector<std::error_code>{memoryError(1), memoryError(2)}));
    EXPECT_EQ(device->factoryCorrectionControl()->availableCorrections(),
              supported & ~unreadCorrections(erased));
    EXPECT_FALSE(any(device->factoryCorrectionControl()->availableCorrections() & CorrectionFlag::PowerModule));
    EXPECT_TRUE(any(device->factoryCorrectionControl()->availableCorrections() & CorrectionFlag::AdcLinearization));
    EXPECT_FALSE(device->powerModule()->frequencyAdjust());
    bool read = false;
    // Looks for at least one memory read with index and value both 0; the |= keeps a hit once it
    // is found, whatever requests follow.
    for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
        read |= e.request == 0x03 && e.index == 0 && e.value == 0;
    EXPECT_TRUE(read);

    // A factory power image: the power module loads its tables and its frequency adjustment, and its
    // corrections count as loaded.
    auto image = ravuviPowerImage(analyzer->spec(), 2);
    image.writeTo(analyzer->memory(), analyzer->area(2));
    const auto valid = readConfig();
    // Error 1 has gone, while error 2 remains because the power image does nothing for the
    // synthesizer.
    EXPECT_EQ(valid, (std::vector<std::error_code>{memoryError(2)}));
    EXPECT_EQ(device->powerModule()->frequencyAdjust(), -5);
    EXPECT_EQ(device->factoryCorrectionControl()->availableCorrections(),
              supported & ~unreadCorrections(valid));
    EXPECT_TRUE(any(device->factoryCorrectionControl()->availableCorrections() & CorrectionFlag::PowerModule));
    // 19 comes from the tables of the image. Compare the 10 that the unreadable port answers
    // further down; the second code is 16384 in both cases.
    EXPECT_EQ(device->powerModule()->sourceCodes(0, 1e9, -10.0), (PowerCodes{19, 16384}));

    // One damaged block of the power section: "vna_memory" 1, and the module answers uncalibrated defaults
    // for the port it could not read.
    image.damaged = {image.portBase(1) + 12 + image.rowStride() * 3};
    // Writes the whole image again with one address damaged, 12 bytes and three row strides into
    // the section of port 1. This single bad block is enough to withdraw the PowerModule
    // correction as a whole.
    image.writeTo(analyzer->memory(), analyzer->area(2));
    const auto damaged = readConfig();
    EXPECT_EQ(damaged, (std::vector<std::error_code>{memoryError(1), memoryError(2)}));
    EXPECT_FALSE(any(device->factoryCorrectionControl()->availableCorrections() & CorrectionFlag::PowerModule));
    EXPECT_EQ(device->powerModule()->sourceCodes(1, 1e9, -10.0), (PowerCodes{10, 16384}));

    // A linearization table with a bad header: "vna_memory" 3, and its corrections do not count as loaded.
    dud::devices::simusb::AdcLinearizationImage adc;
    adc.tables.push_back(dud::devices::simusb::AdcLinearizationImage::Table{{{1.0f, 1.0f}}, {.magic = 0x1234}});
    // The damaged power image is still in the flash, so the next read has to report all three
    // errors, in the order power module, synthesizer, linearizator.
    dud::devices::simusb::writeAdcLinearization(analyzer->memory(), analyzer->spec().memoryTop, adc);
    const auto badTable = readConfig();
    EXPECT_EQ(badTable, (std::vector<std::error_code>{memoryError(1), memoryError(2), memoryError(3)}));
    // This correction was available after the first read, so a later failed read must take it away
    // again and not just leave it as it was.
    EXPECT_FALSE(any(device->factoryCorrectionControl()->availableCorrections() & CorrectionFlag::AdcLinearization));
}

TEST_F(AnalyzerDeviceTest, ControlsAreMadeOncePerKeyAndShared)
{
    makeDevice();
    // The controls are requested on the device's own thread. The checks inside are EXPECT and not
    // ASSERT because an ASSERT returns void, which a lambda returning a value does not allow.
    analyzerThread.call([this] {
        // The trigger control cannot be made without an io, and an unknown key gives null even
        // with one. The refused request must not be remembered: the same key has to work in the
        // loop below.
        EXPECT_FALSE(device->requestControl(kExternalTriggerControlKey, nullptr));
        EXPECT_FALSE(device->requestControl(0x1234, io.get()));
        for (const Key key : {kTestControlKey, kFactoryCorrectionControlKey, kTemperatureControlKey,
                              kExternalTriggerControlKey}) {
            const auto first = device->requestControl(key, io.get());
            EXPECT_TRUE(first) << std::hex << key;
            EXPECT_EQ(first, device->requestControl(key, io.get())) << std::hex << key;
        }
        // This control needs no io, and the shared pointer leads to the very object the device
        // uses itself, so a change made through either one is seen by both.
        EXPECT_EQ(device->requestControl(kFactoryCorrectionControlKey, nullptr).get(),
                  device->factoryCorrectionControl());
        return 0;
    });
    auto trigger = std::dynamic_pointer_cast<IExternalTriggerControl>(
        analyzerThread.call([this] { return device->requestControl(kExternalTriggerControlKey, io.get()); }));
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(trigger->isAvailable());
    // Callers may still hold a control when the device loses its io. The pointer stays valid, but
    // the control has to report that it is unavailable.
    analyzerThread.call([this] {
        device->setIo(nullptr);
        return 0;
    });
    EXPECT_FALSE(trigger->isAvailable());
    EXPECT_FALSE(device->factoryCorrectionControl()->isAvailable());
}

struct CorrectionEvents : IFactoryCorrectionControl::IObserver
{
    // Notifications are kept as text in the order they arrive, so one comparison checks kind,
    // order and number. A change reads as the flag's decimal value and its state, for example "8
    // off".
    std::vector<std::string> events;
    void correctionsAvailabilityChanged() override { events.push_back("availability"); }
    void correctionsReset() override { events.push_back("reset"); }
    void correctionChanged(CorrectionFlag flag, bool on) override
    {
        events.push_back(std::to_string(int(flag)) + (on ? " on" : " off"));
    }
};

TEST_F(AnalyzerDeviceTest, FactoryCorrectionMasksAndObservers)
{
    // Built without an io, as masks and observers need none. The supported mask 0x5E has the bits
    // 0x02, 0x04, 0x08, 0x10 and 0x40; of these 0x40 is not switchable, which leaves 0x1E. Before
    // a first availability mask all seven bits, 0x7F, read as active.
    FactoryCorrectionControlImpl control(analyzerThread.context.get_executor(), nullptr,
                                         CorrectionFlag(0x005E));
    EXPECT_EQ(control.activeCorrections(), CorrectionFlag(0x007F));
    EXPECT_EQ(control.switchableCorrections(), CorrectionFlag(0x001E));
    CorrectionEvents observer;
    CorrectionEvents twice;
    control.addObserver(&observer);
    control.addObserver(&twice);
    // Added twice and removed once, this observer must hear nothing afterwards, so a second add
    // may not leave a registration behind.
    control.addObserver(&twice);
    control.removeObserver(&twice);
    // Active becomes supported and available: 0x5E & 0x1F = 0x1E. Against the earlier 0x7F the
    // bits 0x01, 0x20 and 0x40 drop out, which gives the events 1, 32 and 64 off, lowest bit
    // first, after the two general ones.
    control.setAvailableMask(CorrectionFlag(0x001F));
    EXPECT_EQ(control.activeCorrections(), CorrectionFlag(0x001E));
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"availability", "reset", "1 off", "32 off", "64 off"}));
    EXPECT_TRUE(twice.events.empty());

    observer.events.clear();
    control.setCorrectionEnabled(CorrectionFlag(0x0006), false); // two bits
    control.setCorrectionEnabled(CorrectionFlag(0x0020), true);  // never switchable
    EXPECT_TRUE(observer.events.empty());
    // 0x1B takes the bit 0x04 out of 0x1F. The events of this step are cleared next, so that only
    // the reaction to setCorrectionEnabled is looked at.
    control.setAvailableMask(CorrectionFlag(0x001B));
    observer.events.clear();
    control.setCorrectionEnabled(CorrectionFlag::PowerTable, true); // not available
    EXPECT_TRUE(observer.events.empty());
    // The first call switches the correction off and is reported; the second finds it off already
    // and must stay silent, hence a single event.
    control.setCorrectionEnabled(CorrectionFlag::PowerModule, false);
    control.setCorrectionEnabled(CorrectionFlag::PowerModule, false);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"8 off"}));
}

TEST_F(AnalyzerDeviceTest, EachRealChangeOfHdrWritesOneHdrRecord)
{
    makeDevice(2); // revision 2 has the HDR mode
    ASSERT_TRUE(device->hdrThresholdProvider());
    auto* control = device->factoryCorrectionControl();
    // The control needs an io to send its records, and makeDevice does not set one.
    analyzerThread.call([this] {
        device->setIo(io.get());
        return 0;
    });
    // HDR counted as active before this and still does, so making it available is no change and
    // must not send a record; the count of two below would reveal one.
    control->setAvailableMask(control->supportedCorrections());
    ASSERT_TRUE(any(control->activeCorrections() & CorrectionFlag::HighDynamicRange));
    control->setCorrectionEnabled(CorrectionFlag::HighDynamicRange, true); // no change: nothing sent
    control->setCorrectionEnabled(CorrectionFlag::HighDynamicRange, false);
    control->setCorrectionEnabled(CorrectionFlag::HighDynamicRange, false);
    control->setCorrectionEnabled(CorrectionFlag::HighDynamicRange, true);
    // Records reach the instrument asynchronously, so the log is complete only after the pending
    // work has run.
    settle();
    const auto records = hdrRecords(*analyzer);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, 0);
    EXPECT_EQ(records[1].first, 1);
    const HdrThresholds t = device->hdrThresholdProvider()->thresholds();
    // Maps a threshold from 0 to 1 onto the full 32-bit range and cuts off the fraction: 0.5
    // becomes 2147483647 and 1.0 becomes 4294967295, which fits only because it is converted as a
    // 64-bit integer first.
    auto word = [](double v) {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(v * 4294967295.0));
    };
    // The pairs are swapped on the wire: t2 and t3 come before t0 and t1. Comparing with the
    // provider's current thresholds ties the record to them instead of to fixed numbers.
    EXPECT_EQ(records[1].second,
              (std::array<std::uint32_t, 4>{word(t.t2), word(t.t3), word(t.t0), word(t.t1)}));
}

TEST(HdrThresholdProvider, LinearThresholdsAndMinimaOverTheRange)
{
    // Amplitude decibels, 10^(dB/20): -6 gives 0.501. At -7000 the result, 10^-350, is below the
    // smallest double and becomes 0; at 7000 it would overflow to infinity and is held at 1e308.
    EXPECT_NEAR(HdrThresholdProvider::linear(-6), 0.501, 1e-3);
    EXPECT_NEAR(HdrThresholdProvider::linear(-12), 0.251, 1e-3);
    EXPECT_EQ(HdrThresholdProvider::linear(-7000), 0.0);
    EXPECT_EQ(HdrThresholdProvider::linear(7000), 1e308);

    const FakePowerModule gains;
    const DeviceTraits traits(*deviceSpecRegistry().findLatestByModel(Model("hb6382")));
    // The first level sets t0 and t2, the second t1 and t3. With unit gains nothing else enters
    // the result.
    const HdrThresholds t = HdrThresholdProvider(-6, -12, &gains, &traits).thresholds();
    EXPECT_DOUBLE_EQ(t.t0, HdrThresholdProvider::linear(-6));
    EXPECT_DOUBLE_EQ(t.t2, HdrThresholdProvider::linear(-6));
    EXPECT_DOUBLE_EQ(t.t1, HdrThresholdProvider::linear(-12));
    EXPECT_DOUBLE_EQ(t.t3, HdrThresholdProvider::linear(-12));
    // 6 dB and 12 dB would be about 2.0 and 4.0. Both are capped at 1.0, the largest value the
    // 32-bit words of the HDR record can express.
    const HdrThresholds capped = HdrThresholdProvider(6, 12, &gains, &traits).thresholds();
    EXPECT_EQ(capped.t0, 1.0);
    EXPECT_EQ(capped.t3, 1.0);
}

// A synthesizer whose document is "synthesizer".
struct DocumentSynthesizer : AbstractSynthesizer
{
    std::error_code writeConfig(std::ostream& out) const override
    {
        out << "synthesizer";
        return {};
    }
};

class ModuleDevice : public VnaUsbDevice
{
public:
    ModuleDevice(const DeviceSpec* spec, bool power, std::error_code powerResult, bool synthesizer)
        : VnaUsbDevice(spec, asio::system_executor())
    {
        // Removes the linearizator the base class has made, so that the dump contains just the
        // modules this constructor puts in.
        m_adcLinearizator.reset();
        if (power) {
            auto module = std::make_unique<FakePowerModule>();
            // Set while the pointer still has the concrete type; the base class holds the module
            // through its interface, which has no such field.
            module->result = powerResult;
            m_powerModule = std::move(module);
        }
        if (synthesizer)
            m_synthesizer = std::make_unique<DocumentSynthesizer>();
    }
    // A null parser is enough, as these tests never stream any replies.
    std::unique_ptr<IStreamReplyParser> createReplyParser() override { return nullptr; }
};

TEST(TestControl, WritesTheDocumentsOfTheModulesPresent)
{
    const DeviceSpec* spec = deviceSpecRegistry().findLatestByModel(Model("hb6382"));
    struct Case
    {
        const char* name;
        bool power;
        std::error_code powerResult;
        bool synthesizer;
        std::vector<std::string> files;
        std::error_code result;
    };
    const auto failure = std::make_error_code(std::errc::io_error);
    // In the last case the synthesizer is present and works, yet no file is expected: the dump
    // stops at the power module's error and returns that error, leaving the directory empty.
    const std::vector<Case> cases = {
        {"none", false, {}, false, {}, {}},
        {"synthesizer only", false, {}, true, {"synthesizer.bson"}, {}},
        {"both", true, {}, true, {"powermodule.bson", "synthesizer.bson"}, {}},
        {"power module fails", true, failure, true, {}, failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto directory =
            std::filesystem::temp_directory_path() / ("dump-" + std::to_string(::getpid()));
        // The cases share one directory, named after the process id, so it is emptied before each
        // of them; a file from the previous case would otherwise appear in the list.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        ModuleDevice device(spec, c.power, c.powerResult, c.synthesizer);
        // Requested without an io: the dump writes what the modules hold and needs no instrument,
        // so the control must be available all the same.
        auto control =
            std::dynamic_pointer_cast<ITestControl>(device.requestControl(kTestControlKey, nullptr));
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->isAvailable());
        EXPECT_EQ(control->dumpConfiguration(directory.string()), c.result);
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            files.push_back(entry.path().filename().string());
        // directory_iterator gives no particular order, while the expected names are listed
        // alphabetically.
        std::ranges::sort(files);
        EXPECT_EQ(files, c.files);
        // Read only where the file must exist. The scope closes the stream again before the
        // directory is removed.
        if (c.synthesizer && !c.result) {
            std::ifstream in(directory / "synthesizer.bson");
            std::string text;
            in >> text;
            EXPECT_EQ(text, "synthesizer");
        }
        std::filesystem::remove_all(directory);
    }
}

} // namespace
