// Firmware upload against the emulated loader: chunks and flags, an error stopping it, and the
// instrument coming back with its after-firmware identity.
#include "simanalyzer_fixture.h"

#include <eventually.h>

#include <sdk/devicespecregistry.h>
#include <sdk/firmwareupload.h>

#include <list>

using namespace sdk;
using namespace sdk::testing;

namespace {

std::vector<std::uint8_t> image(std::size_t n, int seed)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return bytes;
}

struct Images
{
    std::vector<std::uint8_t> preload1, preload2, main;
};

DeviceSpec specWith(const Images& images)
{
    DeviceSpec spec = *deviceSpecRegistry().findLatestByModel(Model("hb6382"));
    auto data = [](const std::vector<std::uint8_t>& v) {
        return ImageData{v.empty() ? nullptr : v.data(), static_cast<std::uint32_t>(v.size())};
    };
    spec.preloadImage1 = data(images.preload1);
    spec.preloadImage2 = data(images.preload2);
    spec.firmwareImage = data(images.main);
    return spec;
}

struct Arrivals : usb::UsbService::Observer
{
    std::vector<std::string> events;
    void deviceAdded(std::shared_ptr<usb::UsbDevice> d) override
    {
        events.push_back("added " + std::to_string(d->info().bcdDevice));
    }
    void deviceRemoved(std::shared_ptr<usb::UsbDevice> d) override
    {
        events.push_back("removed " + std::to_string(d->info().bcdDevice));
    }
    void willDestroyUsbService() override {}
};

class FirmwareUploadTest : public SimAnalyzerTest
{
};

std::vector<std::tuple<int, int, std::size_t>> chunks(const SimAnalyzer& a, std::uint8_t request)
{
    std::vector<std::tuple<int, int, std::size_t>> result; // (wIndex, wValue, length)
    for (const auto& e : a.log(SimUsbLogEntry::Kind::Control))
        if (e.request == request)
            result.emplace_back(e.index, e.value, e.data.size());
    return result;
}

TEST_F(FirmwareUploadTest, ChunksFlagsAndTheComebackWithTheAfterFirmwareIdentity)
{
    const Images images{image(10000, 1), image(4096, 2), image(70000, 3)};
    const DeviceSpec spec = specWith(images);
    attach(std::make_shared<SimAnalyzer>(spec, 4321, SimAnalyzer::Personality::Loader));
    EXPECT_EQ(device->info().bcdDevice, spec.usbIdsBeforeFirmware.release);
    Arrivals arrivals;
    serviceThread.call([&] {
        service->addObserver(&arrivals);
        return 0;
    });

    EXPECT_FALSE(analyzerThread.run(uploadFirmware(io.get(), spec)));
    // Additional images: (last, first) in (wIndex, wValue).
    using Chunk = std::tuple<int, int, std::size_t>;
    EXPECT_EQ(chunks(*analyzer, 0x10), (std::vector<Chunk>{{0, 1, 4096}, {0, 0, 4096}, {1, 0, 1808}}));
    EXPECT_EQ(chunks(*analyzer, 0x11), (std::vector<Chunk>{{1, 1, 4096}}));
    // Main image: (length, offset modulo 65536).
    const auto main = chunks(*analyzer, 0x08);
    ASSERT_EQ(main.size(), 69u);
    EXPECT_EQ(main[0], Chunk(1024, 0, 1024));
    EXPECT_EQ(main[1], Chunk(1024, 1024, 1024));
    EXPECT_EQ(main[64], Chunk(1024, 0, 1024)); // 65536 wraps
    EXPECT_EQ(main[68], Chunk(368, (68 * 1024) & 0xFFFF, 368));
    for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
        EXPECT_EQ(e.direction, 1);

    EXPECT_EQ(analyzer->receivedImage(0), images.preload1);
    EXPECT_EQ(analyzer->receivedImage(1), images.preload2);
    EXPECT_EQ(analyzer->receivedImage(2), images.main);
    // The comeback goes through a bench timer: it may take more than one round of the threads.
    EXPECT_TRUE(dud::test::eventually([&] {
        settle();
        return arrivals.events.size() >= 2;
    }));
    const auto before = std::to_string(spec.usbIdsBeforeFirmware.release);
    const auto after = std::to_string(spec.usbIdsAfterFirmware.release);
    EXPECT_EQ(arrivals.events, (std::vector<std::string>{"removed " + before, "added " + after}));
    ASSERT_TRUE(analyzer->successor());
    EXPECT_EQ(analyzer->successor()->personality(), SimAnalyzer::Personality::Running);
    serviceThread.call([&] {
        service->removeObserver(&arrivals);
        return 0;
    });
}

TEST_F(FirmwareUploadTest, AModelWithoutAdditionalImagesAndAnErrorThatStopsTheUpload)
{
    using Chunk = std::tuple<int, int, std::size_t>;
    // The instruments keep their model record while they live.
    std::list<Images> imageSets;
    std::list<DeviceSpec> specs;
    auto keep = [&](Images images) -> const DeviceSpec& {
        imageSets.push_back(std::move(images));
        return specs.emplace_back(specWith(imageSets.back()));
    };
    {
        const DeviceSpec& spec = keep({{}, {}, image(2500, 4)});
        attach(std::make_shared<SimAnalyzer>(spec, 1, SimAnalyzer::Personality::Loader));
        EXPECT_FALSE(analyzerThread.run(uploadFirmware(io.get(), spec)));
        EXPECT_TRUE(chunks(*analyzer, 0x10).empty());
        EXPECT_EQ(chunks(*analyzer, 0x08),
                  (std::vector<Chunk>{{1024, 0, 1024}, {1024, 1024, 1024}, {452, 2048, 452}}));
        settle();
    }
    {
        const DeviceSpec& spec = keep({image(4096, 5), image(100, 6), image(2000, 7)});
        attach(std::make_shared<SimAnalyzer>(spec, 1, SimAnalyzer::Personality::Loader));
        EXPECT_EQ(chunks(*analyzer, 0x10).size(), 0u);
        EXPECT_FALSE(analyzerThread.run(uploadFirmware(io.get(), spec)));
        EXPECT_EQ(chunks(*analyzer, 0x10),
                  (std::vector<Chunk>{{1, 1, 4096}})); // exactly one chunk: both flags
        settle();
    }
    {
        const DeviceSpec& spec = keep({image(10000, 8), image(100, 9), image(2000, 10)});
        attach(std::make_shared<SimAnalyzer>(spec, 1, SimAnalyzer::Personality::Loader));
        analyzer->faults().add(
            {.code = 0x10, .when = FaultRule::When::Nth, .n = 2, .action = FaultRule::Action::Stall});
        EXPECT_EQ(analyzerThread.run(uploadFirmware(io.get(), spec)), usbError(1));
        EXPECT_EQ(chunks(*analyzer, 0x10).size(), 2u);
        EXPECT_TRUE(chunks(*analyzer, 0x11).empty());
        EXPECT_TRUE(chunks(*analyzer, 0x08).empty());
        EXPECT_FALSE(analyzer->successor());
    }
    EXPECT_EQ(analyzerThread.run(writeMainImage(nullptr, {}, 1024)), makeGeneralErrorCode(6));
}

} // namespace
