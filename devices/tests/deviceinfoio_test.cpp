/*
 * Checks that device infos and the analyzer list survive a trip through an INI file. Infos are
 * saved into a settings group, recalled from the same group with the manager at hand, and compared
 * by isSame and by their own fields; a damaged group must give null rather than an info. The list
 * test goes through rows, favorites and filters before it stores the list and restores it into a
 * second one. The fixture gives each test its own temporary directory and manager, so nothing
 * carries over between tests.
 */
#include <dud/devices/deviceinfoio.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnadevicelist.h>
#include <dud/objkit/readsettings.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using namespace dud::devices;

class SettingsTest : public ::testing::Test
{
protected:
    // Each call opens the same file anew. QSettings cannot be copied, so the function has to
    // return the object directly, without a named local.
    QSettings settings() { return QSettings(dir.filePath("settings.ini"), QSettings::IniFormat); }

    QTemporaryDir dir;
    DeviceManager manager;
};

TEST_F(SettingsTest, InfosRoundTrip)
{
    DeviceConstraints constraints;
    constraints.setPortsCount(2);
    constraints.setPointsRange({2, 10001});
    constraints.setFrequencyRange({1e6, 6e9});
    constraints.setPowerRange({-30, 5});
    constraints.setPowerValues({-50, 10});
    const DemoVnaDeviceInfo scpi("Demo_Scpi", "12345678", constraints, true, false);
    const UsbVnaDeviceInfo usb("hb3725", 1234);
    {
        // QSettings writes its pending changes when it is destroyed, so this object's scope ends
        // before the file is opened again for reading.
        auto s = settings();
        s.beginGroup("scpi");
        DeviceInfoIO::save(scpi, s);
        s.endGroup();
        s.beginGroup("usb");
        DeviceInfoIO::save(usb, s);
        s.endGroup();
        s.beginGroup("listed");
        DeviceInfoIO::save(*manager.anyDemoInfo(), s);
        s.endGroup();
    }
    auto s = settings();
    {
        dud::objkit::ReadSettings group(s, "scpi");
        const auto info = DeviceInfoIO::recall(group, &manager);
        // The cast gives null both for a missing info and for one of another kind, so the assert
        // below covers the two at once.
        const auto* demo = dynamic_cast<const DemoVnaDeviceInfo*>(info.get());
        ASSERT_NE(demo, nullptr);
        EXPECT_EQ(demo->constraints(), constraints);
        EXPECT_TRUE(demo->withOptions());
        EXPECT_FALSE(demo->listed());
        EXPECT_EQ(demo->uuid(), scpi.uuid());
        EXPECT_TRUE(demo->isSame(scpi));
    }
    {
        dud::objkit::ReadSettings group(s, "usb");
        const auto info = DeviceInfoIO::recall(group, &manager);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->isSame(usb));
        EXPECT_EQ(static_cast<const UsbVnaDeviceInfo&>(*info).serial(), 1234u);
    }
    {
        dud::objkit::ReadSettings group(s, "listed");
        const auto info = DeviceInfoIO::recall(group, &manager);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->isSame(*manager.anyDemoInfo()));
    }
    dud::objkit::ReadSettings missing(s, "missing");
    EXPECT_EQ(DeviceInfoIO::recall(missing, &manager), nullptr);
}

TEST_F(SettingsTest, DamagedInfosAreRefused)
{
    struct Case
    {
        const char* label;
        std::function<void(QSettings&)> damage;
    };
    // Each case spoils one key of an otherwise good group, so a refusal can be traced to that key.
    const Case cases[] = {
        {"unknown kind", [](QSettings& s) { s.setValue("kind", "bluetooth"); }},
        {"no model", [](QSettings& s) { s.remove("model"); }},
        {"ports out of range", [](QSettings& s) { s.setValue("ports", 100000); }},
        {"points not a number", [](QSettings& s) { s.setValue("max_points", "many"); }},
        {"crossed frequencies", [](QSettings& s) { s.setValue("min_frequency", 1e12); }},
        {"infinite power", [](QSettings& s) { s.setValue("max_power", "inf"); }},
        {"bad IF bandwidth",
         [](QSettings& s) {
             // One readable number and one text: a single bad entry must refuse the whole info,
             // not just drop out of the list.
             s.setValue("ifbw_values", QVariantList{1.0, "x"});
         }},
    };
    DeviceConstraints constraints;
    constraints.setPortsCount(2);
    const DemoVnaDeviceInfo scpi("Demo_Scpi", "12345678", constraints, false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto s = settings();
        // Removes the keys of the previous case, whose damage would otherwise leak into this one.
        s.clear();
        s.beginGroup("info");
        DeviceInfoIO::save(scpi, s);
        c.damage(s);
        // The group is closed before it is opened by name for reading. A null from looking in the
        // wrong place would pass the check below without testing the damage.
        s.endGroup();
        dud::objkit::ReadSettings group(s, "info");
        EXPECT_EQ(DeviceInfoIO::recall(group, &manager), nullptr);
    }
}

TEST_F(SettingsTest, DeviceListFavoritesAndFilter)
{
    VnaDeviceList list(&manager);
    EXPECT_EQ(list.rowCount(), 53);
    const UsbVnaDeviceInfo usb("hb3725", 77);
    list.addToFavorite(&usb);
    // Adding the same device twice must give one row: 53 demos and one favorite make 54.
    list.addToFavorite(&usb);
    EXPECT_EQ(list.rowCount(), 54);
    const QModelIndex first = list.index(0);
    EXPECT_EQ(list.data(first, VnaDeviceList::ModelNameRole).toString(), "hb3725");
    EXPECT_TRUE(list.data(first, VnaDeviceList::FavoriteRole).toBool());
    EXPECT_EQ(list.data(first, VnaDeviceList::StatusRole).toInt(), VnaBase::Unavailable);
    EXPECT_EQ(list.roleNames().value(VnaDeviceList::StatusRole), "status");

    list.setSelectedInfo(manager.anyDemoInfo());
    list.setSelectedState(VnaBase::Connected);
    int connectedRows = 0;
    for (int row = 0; row < list.rowCount(); ++row) {
        // The comparison counts as 0 or 1, so the sum is the number of connected rows. The
        // selected state must reach the selected info's row and no other.
        connectedRows += list.data(list.index(row), VnaDeviceList::StatusRole).toInt() == VnaBase::Connected;
    }
    EXPECT_EQ(connectedRows, 1);

    SortFilterVnaListModel filter;
    filter.setSourceModel(&list);
    filter.setShowDeviceFlags(SortFilterVnaListModel::Demo);
    EXPECT_EQ(filter.rowCount(), 53);
    filter.setShowDeviceFlags(SortFilterVnaListModel::Detected);
    EXPECT_EQ(filter.rowCount(), 1);
    // The kind filter is opened again first, so that the next counts depend on the favorite flag
    // alone, and later on the keyword alone.
    filter.setShowDeviceFlags(SortFilterVnaListModel::All);
    filter.setShowOnlyFavorite(true);
    EXPECT_EQ(filter.rowCount(), 1);
    filter.setShowOnlyFavorite(false);
    // Model names are in lower case, as in lof3146_16, so this upper-case keyword checks that the
    // match ignores case and accepts part of a name.
    filter.setKeyword("LOF3146");
    EXPECT_EQ(filter.rowCount(), 7);

    {
        auto s = settings();
        list.save(s);
    }
    VnaDeviceList restored(&manager);
    auto s = settings();
    restored.recall(s);
    EXPECT_EQ(restored.rowCount(), 54);
    EXPECT_TRUE(restored.isFavorite(usb));
    // The manager does not list this USB device, so its row exists only as a favorite and goes
    // with it: 54 back to 53.
    restored.removeFromFavorite(&usb);
    EXPECT_EQ(restored.rowCount(), 53);
}

} // namespace
