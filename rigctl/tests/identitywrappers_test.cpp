// The serial-number and USB-id wrappers over the SDK controls of a simulated olp7364.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdkmemoryusbid.h>
#include <dud/rigctl/sdkserialnumbercontrol.h>

#include <mutex>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// Keeps a copy of each progress report in arrival order. The mutex covers both the append and the
// copy made by all(), so a test can read the list even if a report comes in from another thread.
class SerialProgress : public ISerialNumberControl::Observer
{
public:
    void onWriteProgress(const ISerialNumberControl::Progress& p) override
    {
        std::lock_guard guard(mutex);
        reports.push_back(p);
    }
    std::vector<ISerialNumberControl::Progress> all()
    {
        std::lock_guard guard(mutex);
        return reports;
    }

private:
    std::mutex mutex;
    std::vector<ISerialNumberControl::Progress> reports;
};

class IdentityOnOlp7364 : public ::testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can use analyzer.vna
    // without checking the connection again.
    void SetUp() override { ASSERT_TRUE(analyzer.plugAndConnect()); }
    // The cast matches the stored type exactly and throws std::bad_any_cast otherwise, so Public
    // has to be the very type whose shared_ptr the key's factory puts in the std::any; a base or
    // derived class will not do.
    template <class Public> std::shared_ptr<Public> make(std::uint64_t key)
    {
        return std::any_cast<std::shared_ptr<Public>>(
            rigctl_test::makeControl(analyzer.registry, key, analyzer.vna.get()));
    }
    SimulatedAnalyzer analyzer{"olp7364", 7364001};
};

TEST_F(IdentityOnOlp7364, WritesAndReadsTheSerialNumberWithProgress)
{
    const auto serial = make<ISerialNumberControl>(servicecontrols::keys::serialNumber);
    ASSERT_TRUE(serial);
    ASSERT_TRUE(serial->serialNumber().has_value());
    SerialProgress progress;
    serial->addObserver(&progress);
    // A null observer joins the real one, and the write below must still succeed and report its
    // progress.
    serial->addObserver(nullptr);
    ASSERT_TRUE(serial->writeSerialNumber(4242).has_value());
    EXPECT_EQ(serial->serialNumber(), 4242u);
    // Read without waiting: at least one report, the last with done equal to total, must have
    // arrived by the time writeSerialNumber returns.
    const auto reports = progress.all();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().done, reports.back().total);
    serial->removeObserver(&progress);
}

TEST_F(IdentityOnOlp7364, WritingOnlyTheThreeIdsWritesWhatTheListedIdentityWrites)
{
    const auto usb = make<IUsbIdControl>(servicecontrols::keys::usbId);
    ASSERT_TRUE(usb);
    const auto current = usb->usbId();
    EXPECT_NE(current.vendorId, 0);
    EXPECT_FALSE(current.modelName.empty());
    const auto compatible = usb->compatibleUsbIds();
    ASSERT_FALSE(compatible.empty());
    // A reference into compatible, which therefore has to stay alive and unchanged until the last
    // use of target.
    const auto& target = compatible.back();
    IUsbIdControl::UsbId idsOnly;
    idsOnly.vendorId = target.vendorId;
    idsOnly.productId = target.productId;
    idsOnly.bcdDevice = target.bcdDevice;
    // What reaches the instrument is the same whether the other fields are given or not.
    const auto sent = [&](const IUsbIdControl::UsbId& id) {
        // Emptying the log first keeps the second call from returning the first call's records as
        // well.
        analyzer.instrument->clearLog();
        EXPECT_TRUE(usb->writeUsbId(id));
        std::vector<std::vector<std::uint8_t>> out;
        // The mode record (F2 FF v) the analyzer is sent after binding may arrive at any moment
        // from its own thread: it is not part of the identity's writing.
        for (const auto& entry : analyzer.instrument->log())
            if (entry.data.size() < 2 || entry.data[0] != 0xF2 || entry.data[1] != 0xFF)
                out.push_back(entry.data);
        return out;
    };
    const auto withIdsOnly = sent(idsOnly);
    const auto withWholeRecord = sent(target);
    // Two empty lists would also compare equal, so the comparison below proves something only if
    // records were sent.
    EXPECT_FALSE(withIdsOnly.empty());
    EXPECT_EQ(withIdsOnly, withWholeRecord);
}

TEST(IdentityWrappers, WithoutControlTheDefaults)
{
    // The function returns an empty handle on each call, so the wrapper never reaches a control
    // and has to answer by itself.
    SdkSerialNumberControl serial(ReacquiringControl<sdk::service::IMemorySerialNumberControl>(
        [] { return sdk::ControlHandle<sdk::service::IMemorySerialNumberControl>(); }));
    EXPECT_EQ(serial.serialNumber().error(), ISerialNumberControl::Error::Failed);
    EXPECT_EQ(serial.writeSerialNumber(1).error(), ISerialNumberControl::Error::Failed);
    // Nothing is checked after these two calls; they only have to return normally without a
    // control.
    serial.onControlsAboutToBeReleased();
    serial.onControlsAvailable();

    SdkMemoryUsbId usb(ReacquiringControl<sdk::service::IMemoryUsbIdControl>(
        [] { return sdk::ControlHandle<sdk::service::IMemoryUsbIdControl>(); }));
    const auto id = usb.usbId();
    EXPECT_EQ(id.vendorId, 0);
    EXPECT_EQ(id.productId, 0);
    EXPECT_EQ(id.bcdDevice, 0);
    EXPECT_TRUE(id.modelName.empty());
    // The revision defaults to 1, unlike the zero ids and frequencies around it.
    EXPECT_EQ(id.hardwareRevision, 1);
    EXPECT_EQ(id.minFrequency, 0.0);
    EXPECT_EQ(id.maxFrequency, 0.0);
    EXPECT_TRUE(usb.compatibleUsbIds().empty());
    EXPECT_FALSE(usb.writeUsbId(id));
}

} // namespace
