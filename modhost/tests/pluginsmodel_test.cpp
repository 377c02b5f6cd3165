// The plug-ins model over real scanned plug-ins: rows, roles, and the enable cascade.
#include "fakeplugindir.h"

#include <modhost/iplugin.h>
#include <modhost/plugincontroller.h>
#include <modhost/pluginsmodel.h>

#include <QFont>
#include <QMetaEnum>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using modhost_test::FakePluginDir;

namespace {

// Makes scanPlugins callable from the fixture, so a model can be built from scan results without
// loadPlugins being called.
class ScanningController : public Modhost::PluginController
{
public:
    using Modhost::PluginController::scanPlugins;
};

class PluginsModelTest : public ::testing::Test
{
protected:
    // Scans a fresh directory with the given plug-ins and settings and builds the model over it.
    Modhost::PluginsModel& makeModel(const QStringList& plugins, const QVariantMap& settings = {})
    {
        // A second call in the same test replaces both the directory and the model, so references
        // and indexes taken from an earlier model must not be used afterwards.
        dir = std::make_unique<FakePluginDir>(plugins);
        // The settings are filled before the model is built, so that it starts from these values.
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            dir->settings()->setValue(it.key(), it.value());
        // The scanner is gone when this function returns; the model keeps working from the scan
        // result and the settings it was given.
        ScanningController scanner;
        scanner.setPluginIID(QStringLiteral(MODHOST_PLUGIN_IID));
        model = std::make_unique<Modhost::PluginsModel>(scanner.scanPlugins(dir->dir()), dir->settings());
        return *model;
    }

    // Looks a row up by its name, because tests should not rely on the order the scan yields
    // within a category. An unknown name records a failure and gives -1, which makes an invalid
    // index, so isChecked then reports false.
    int rowOf(const QString& name) const
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Modhost::PluginsModel::NameRole).toString() == name)
                return row;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return -1;
    }

    bool isChecked(const QString& name) const
    {
        return model->index(rowOf(name), 0).data(Modhost::PluginsModel::CheckedRole).toBool();
    }

    bool setChecked(const QString& name, bool checked)
    {
        return model->setData(model->index(rowOf(name), 0), checked, Modhost::PluginsModel::CheckedRole);
    }

    // The names are sorted, so expected lists are written alphabetically whatever the row order
    // is.
    QStringList checkedNames() const
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Modhost::PluginsModel::CheckedRole).toBool())
                names.append(model->index(row, 0).data().toString());
        }
        names.sort();
        return names;
    }

    // Declared before the model so that it is destroyed after it: the model works with the
    // settings obtained from this directory.
    std::unique_ptr<FakePluginDir> dir;
    std::unique_ptr<Modhost::PluginsModel> model;
};

TEST_F(PluginsModelTest, CoreRowsFirstThenExtensionsOtherCategoriesLeftOut)
{
    // Four plug-ins give three rows, because tool_other belongs to neither shown category. The two
    // extension rows are checked by category only, which leaves their relative order open.
    auto& m = makeModel({"ext_one", "tool_other", "core_a", "ext_off"});
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.columnCount(), 2);
    EXPECT_EQ(m.index(0, 0).data().toString(), QStringLiteral("CoreA"));
    EXPECT_EQ(m.index(0, 0).data(Modhost::PluginsModel::CategoryRole).toString(), QStringLiteral("Core"));
    for (int row : {1, 2})
        EXPECT_EQ(m.index(row, 0).data(Modhost::PluginsModel::CategoryRole).toString(),
                  QStringLiteral("Extension"));
    EXPECT_TRUE(m.hasChildren(QModelIndex()));
    EXPECT_FALSE(m.hasChildren(m.index(0, 0)));
}

TEST_F(PluginsModelTest, RolesHeadersAndFlags)
{
    auto& m = makeModel({"core_a", "ext_off"});
    const QModelIndex core = m.index(rowOf("CoreA"), 0);
    const QModelIndex ext = m.index(rowOf("ExtOff"), 0);

    EXPECT_EQ(core.data(Qt::DisplayRole).toString(), QStringLiteral("CoreA"));
    EXPECT_EQ(core.data(Modhost::PluginsModel::NameRole).toString(), QStringLiteral("CoreA"));
    EXPECT_EQ(core.data(Modhost::PluginsModel::DescriptionRole).toString(), QStringLiteral("First core"));
    EXPECT_EQ(core.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(ext.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // CoreA is both a core plug-in and checked, while ExtOff is neither, so these checks fix the
    // two looks but not which of the two properties decides them.
    const QFont coreFont = core.data(Qt::FontRole).value<QFont>();
    EXPECT_EQ(coreFont.weight(), 700);
    EXPECT_TRUE(coreFont.italic());
    const QFont extFont = ext.data(Qt::FontRole).value<QFont>();
    EXPECT_EQ(extFont.weight(), 400);
    EXPECT_FALSE(extFont.italic());

    EXPECT_FALSE(core.data(Qt::ToolTipRole).isValid());
    const QModelIndex description = m.index(ext.row(), 1);
    EXPECT_EQ(description.data().toString(), QStringLiteral("Off unless switched on"));
    // The second column answers the display role with the description, but not the model's own
    // name role.
    EXPECT_FALSE(description.data(Modhost::PluginsModel::NameRole).isValid());
    // With two rows, index(5, 0) yields an invalid index, and data must answer that with an
    // invalid variant.
    EXPECT_FALSE(m.data(m.index(5, 0), Qt::DisplayRole).isValid());

    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Description"));
    // Section 7 lies beyond the two columns and still gets the second title: every horizontal
    // section tested other than 0 reads "Description".
    EXPECT_EQ(m.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Description"));
    EXPECT_FALSE(m.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(m.headerData(0, Qt::Horizontal, Qt::FontRole).isValid());

    // 49 is 32 + 16 + 1: enabled, user-checkable and selectable. The item is not editable, and it
    // lacks the never-has-children flag (128) that QAbstractTableModel adds for valid indexes.
    EXPECT_EQ(int(m.flags(core)), 49);
    EXPECT_EQ(m.flags(QModelIndex()), m.QAbstractTableModel::flags(QModelIndex()));

    // The model's own roles are written as numbers, starting at Qt::UserRole + 1 = 257, so
    // reordering the enum fails here. Note the two similar names: "checkedState" is Qt's
    // check-state role, while "checked" is the boolean role 259 that QML delegates write to.
    const QHash<int, QByteArray> expectedRoles{
        {Qt::FontRole, "font"}, {Qt::CheckStateRole, "checkedState"},
        {257, "name"},          {258, "description"},
        {259, "checked"},       {260, "category"},
    };
    EXPECT_EQ(m.roleNames(), expectedRoles);
    // Roles the table does not list give nothing, the next user role included.
    for (int role : {261, int(Qt::EditRole), int(Qt::DecorationRole), int(Qt::UserRole)})
        EXPECT_FALSE(core.data(role).isValid()) << role;
    const QMetaEnum roles = QMetaEnum::fromType<Modhost::PluginsModel::Roles>();
    ASSERT_EQ(roles.keyCount(), 4);
    EXPECT_STREQ(roles.valueToKey(257), "NameRole");
    EXPECT_STREQ(roles.valueToKey(260), "CategoryRole");
}

TEST_F(PluginsModelTest, ValidateKeepsExactlyOneCoreCheckedInMemoryOnly)
{
    makeModel({"core_a", "ext_off"});
    EXPECT_EQ(checkedNames(), QStringList{"CoreA"});
    EXPECT_FALSE(dir->settings()->contains("plugin/CoreA")) << "validate must not save";

    // Both core plug-ins are saved as switched on, a state the model must not keep: it leaves one
    // checked, and that is row 0.
    makeModel({"core_a", "core_b"}, {{"plugin/CoreA", true}, {"plugin/CoreB", true}});
    EXPECT_EQ(checkedNames().size(), 1);
    EXPECT_TRUE(model->index(0, 0).data(Modhost::PluginsModel::CheckedRole).toBool())
        << "the first core row stays checked, like the controller's choice";
}

TEST_F(PluginsModelTest, SetDataRefusals)
{
    auto& m = makeModel({"core_a", "ext_off"});
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    struct Case
    {
        const char* name;
        QModelIndex index;
        QVariant value;
        int role;
    };
    // The indexes are collected up front and used across the loop. That works only because a
    // refused change does not reset the model; a case that succeeded would make the remaining
    // indexes stale.
    const QList<Case> cases{
        {"CheckedCoreCannotBeUnchecked", m.index(rowOf("CoreA"), 0), false,
         Modhost::PluginsModel::CheckedRole},
        {"CheckedCoreByCheckState", m.index(rowOf("CoreA"), 0), int(Qt::Unchecked), Qt::CheckStateRole},
        {"SameValue", m.index(rowOf("ExtOff"), 0), false, Modhost::PluginsModel::CheckedRole},
        {"OtherRole", m.index(rowOf("ExtOff"), 0), true, Qt::EditRole},
        {"RowOutOfRange", m.index(9, 0), true, Modhost::PluginsModel::CheckedRole},
        {"InvalidIndex", QModelIndex(), true, Modhost::PluginsModel::CheckedRole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m.setData(c.index, c.value, c.role));
    }
    EXPECT_EQ(resets.count(), 0);
    // makeModel got no settings here, so a single key would mean that a refused change had been
    // saved.
    EXPECT_TRUE(dir->settings()->allKeys().isEmpty()) << "a refused change writes nothing";
}

TEST_F(PluginsModelTest, CheckingSwitchesOnDependenciesAndSaves)
{
    // The dependencies form a chain: ExtNeedsNeedsOff needs ExtNeedsOff, which needs ExtOff.
    // Checking the far end must therefore switch on three rows.
    auto& m = makeModel({"core_a", "ext_off", "ext_needs_off", "ext_needs_needs_off"},
                        {{"plugin/ExtNeedsOff", false}, {"plugin/ExtNeedsNeedsOff", false}});
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    EXPECT_EQ(checkedNames(), QStringList{"CoreA"});

    ASSERT_TRUE(m.setData(m.index(rowOf("ExtNeedsNeedsOff"), 0), int(Qt::Checked), Qt::CheckStateRole));
    // Three rows changed, but views are told once: the whole cascade ends in a single reset.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(checkedNames(), (QStringList{"CoreA", "ExtNeedsNeedsOff", "ExtNeedsOff", "ExtOff"}));
    // CoreA was checked only in memory until now. Its key is expected too, so a successful change
    // saves more than the rows it altered.
    for (const char* key : {"plugin/CoreA", "plugin/ExtOff", "plugin/ExtNeedsOff", "plugin/ExtNeedsNeedsOff"})
        EXPECT_TRUE(dir->settings()->value(key).toBool()) << key;

    // Switching the root dependency off switches off everything that depends on it.
    ASSERT_TRUE(setChecked("ExtOff", false));
    EXPECT_EQ(checkedNames(), QStringList{"CoreA"});
    EXPECT_FALSE(dir->settings()->value("plugin/ExtNeedsNeedsOff").toBool());

    QSettings reread(dir->settings()->fileName(), QSettings::IniFormat);
    EXPECT_TRUE(reread.value("plugin/CoreA").toBool()) << "saved and synced to the file";
    // The default of true makes a missing key fail the check, so false must really have been
    // stored.
    EXPECT_FALSE(reread.value("plugin/ExtNeedsOff", true).toBool());
}

TEST_F(PluginsModelTest, CheckingAnotherCoreUnchecksTheFirstAndItsDependants)
{
    makeModel({"core_a", "core_b", "ext_one", "ext_two", "ext_off"});
    ASSERT_TRUE(isChecked("ExtOne"));
    // Which core plug-in comes first is not fixed, so the names are read from the rows. They are
    // held as strings, which stay usable after the reset that setChecked causes.
    const QString first = model->index(0, 0).data().toString();
    const QString second = model->index(1, 0).data().toString();
    ASSERT_TRUE(isChecked(first));

    ASSERT_TRUE(setChecked(second, true));
    EXPECT_FALSE(isChecked(first));
    EXPECT_TRUE(isChecked(second));
    // ExtOne and ExtTwo hang on CoreA. If CoreA was first, it has just been switched off and takes
    // them along; if CoreB was first, CoreA has just been switched on and ExtOne stays checked.
    if (first == "CoreA") {
        EXPECT_FALSE(isChecked("ExtOne"));
        EXPECT_FALSE(isChecked("ExtTwo"));
    } else {
        EXPECT_TRUE(isChecked("ExtOne"));
    }
}

TEST_F(PluginsModelTest, DependencyCyclesStopAfterOneVisitPerRow)
{
    // Two core plug-ins that depend on each other would switch each other on and off for ever.
    makeModel({"core_cycle_a", "core_cycle_b"});
    const QString first = model->index(0, 0).data().toString();
    const QString second = model->index(1, 0).data().toString();
    // Checking the second switches off the first, since one core plug-in may be on, and the mutual
    // dependency would then undo the request. With each row visited once, the requested row wins.
    ASSERT_TRUE(setChecked(second, true));
    EXPECT_TRUE(isChecked(second));
    EXPECT_FALSE(isChecked(first));

    // For extensions a cycle is no conflict: checking either one brings in the other, and
    // unchecking either one takes both off. The test goes in through ExtCycleA and out through
    // ExtCycleB to cover both directions.
    makeModel({"core_a", "ext_cycle_a", "ext_cycle_b"},
              {{"plugin/ExtCycleA", false}, {"plugin/ExtCycleB", false}});
    ASSERT_TRUE(setChecked("ExtCycleA", true));
    EXPECT_EQ(checkedNames(), (QStringList{"CoreA", "ExtCycleA", "ExtCycleB"}));
    ASSERT_TRUE(setChecked("ExtCycleB", false));
    EXPECT_EQ(checkedNames(), QStringList{"CoreA"});
}

TEST_F(PluginsModelTest, ControllerPublishesTheModelAndDropsItAtShutdown)
{
    // This test uses its own directory and a real controller, so the fixture's dir and model stay
    // null. The directory is declared first and so outlives the controller that uses its settings.
    FakePluginDir plugins({"core_a", "ext_off"});
    Modhost::PluginController controller;
    controller.setPluginIID(QStringLiteral(MODHOST_PLUGIN_IID));
    controller.setSettings(plugins.settings());
    ASSERT_TRUE(controller.loadPlugins(plugins.dir()));
    auto* published = qobject_cast<Modhost::PluginsModel*>(controller.pluginsModel());
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->rowCount(), 2);
    // The spy must be attached before shutdown, because published dangles afterwards and only the
    // recorded count may be read. No event loop runs in between, so a count of 1 means the model
    // is deleted during shutdown itself, not by a deferred delete.
    QSignalSpy destroyed(published, &QObject::destroyed);
    controller.shutdown();
    EXPECT_EQ(destroyed.count(), 1);
    EXPECT_EQ(controller.pluginsModel(), nullptr);
}

} // namespace
