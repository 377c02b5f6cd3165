// The characterization records: what the user entered, filed per module and per module-and-analyzer
// pair, the prefill from the module's data that never overrides an edit, and the stored form with
// its normalization of bad values.
#include <dud/core/acm/acmcharacterization.h>
#include <dud/core/acm/acmcharacterizationrecords.h>

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace dud::core;
using Records = AcmCharacterizationRecords;
using Type = Records::Type;
using Gender = Records::Gender;
using Orientation = Records::Orientation;
using Relations = std::vector<Records::PortRelation>;

// Walks one Records object through entry without a module, then module A, module B and back,
// checking what setKeys carries along, swaps in or drops. The steps build on each other: module
// A's relations, connectors and orientation set in the middle are what the later returns to serial
// 17 are compared with. A setter's boolean result means "the value changed", not "the call was
// accepted".
TEST(AcmCharacterizationRecords, EditsAreFiledPerModuleAndConnection)
{
    Records records;
    EXPECT_FALSE(records.hasModule());
    // Entered before any module is known: the entered operator wins over the stored one.
    Records::Data stored;
    Records::ModuleRecord known;
    known.operatorName = "Stored operator";
    known.locationName = "Stored location";
    // The index and the location have no typed counterpart here, so they show that the merge in
    // setKeys is decided field by field: these two come from storage while the operator does not.
    known.characterizationIndex = 2;
    stored.modules.insert(17, known);
    records = Records(stored);
    EXPECT_TRUE(records.setOperatorName("Typed"));
    // Repeating the same text is not a change, hence false.
    EXPECT_FALSE(records.setOperatorName("Typed"));
    // The last two arguments are the module's port count and the analyzer's port count, in that
    // order.
    const auto carried = records.setKeys(17, {17, "VNA1"}, 2, 2);
    EXPECT_TRUE(carried.keysChanged);
    EXPECT_TRUE(carried.locationChanged);
    EXPECT_TRUE(carried.characterizationIndexChanged);
    EXPECT_EQ(records.operatorName(), "Typed");
    EXPECT_EQ(records.locationName(), "Stored location");
    EXPECT_EQ(records.characterizationIndex(), 2u);
    // The edited flag moves into module 17's record with the typed name, so the entry still counts
    // as an edit once it is filed.
    EXPECT_EQ(records.snapshot().modules.value(17).operatorEdited, true);
    EXPECT_FALSE(records.setKeys(17, {17, "VNA1"}, 2, 2).any());

    // Module A, its relations and connectors; then module B; then back to A.
    EXPECT_TRUE(records.resetDefaultRelations(2, 2));
    // A PortRelation lists the analyzer port first and the module port second. Default cabling is
    // symmetric and hides this; after the swap below, relation 0 reads {1, 0}: analyzer port 1 on
    // module port 0.
    EXPECT_EQ(records.portRelations(), (Relations{{0, 0}, {1, 1}}));
    EXPECT_FALSE(records.resetDefaultRelations(2, 2));
    // Until the next call both relations name analyzer port 1. The setter accepts such a
    // duplicate, which is what makes a swap in two steps possible.
    EXPECT_TRUE(records.setVnaPortForRelation(0, 1));
    EXPECT_TRUE(records.setVnaPortForRelation(1, 0));
    EXPECT_TRUE(records.setConnectorTypeForRelation(0, Type::TypeN50));
    EXPECT_EQ(records.genderForRelation(0), Gender::Female); // normalized from None
    EXPECT_TRUE(records.setGenderForRelation(0, Gender::Male));
    // TypeN50 needs a gender, so None is ignored and Male stays; falling back to Female would have
    // been a change and returned true.
    EXPECT_FALSE(records.setGenderForRelation(0, Gender::None));
    EXPECT_TRUE(records.setConnectorTypeForRelation(0, Type::Apc7));
    EXPECT_EQ(records.genderForRelation(0), Gender::None);
    // The way through Apc7 cleared the gender, and the earlier Male is not remembered: the type
    // gets its default Female again.
    EXPECT_TRUE(records.setConnectorTypeForRelation(0, Type::TypeN50));
    EXPECT_EQ(records.genderForRelation(0), Gender::Female);
    EXPECT_TRUE(records.setAdapterForRelation(1, "SMA adapter"));
    EXPECT_TRUE(records.setOrientation(Orientation::Auto));
    EXPECT_FALSE(records.setAcmPortForRelation(0, 1)); // the orientation decides while Auto
    const Records::ModuleRecord moduleA = records.snapshot().modules.value(17);

    // Serial 23 has no record yet, so the relations come up empty and the orientation returns to
    // Manual instead of inheriting module A's Auto.
    const auto toB = records.setKeys(23, {23, "VNA1"}, 4, 2);
    EXPECT_TRUE(toB.keysChanged);
    EXPECT_TRUE(toB.relationsChanged);
    EXPECT_TRUE(records.portRelations().empty());
    EXPECT_EQ(records.orientation(), Orientation::Manual);
    records.resetDefaultRelations(4, 2);

    records.setKeys(17, {17, "VNA1"}, 2, 2);
    EXPECT_EQ(records.snapshot().modules.value(17), moduleA);
    EXPECT_EQ(records.portRelations(), (Relations{{1, 0}, {0, 1}}));
    EXPECT_EQ(records.adapterForRelation(1), "SMA adapter");
    // The same pair with fewer analyzer ports: the stored relations no longer fit.
    records.setKeys(23, {23, "VNA1"}, 4, 2);
    // With a single analyzer port only index 0 exists, but relation {1, 0} needs index 1. The
    // whole list is dropped rather than trimmed to the relation that would still fit.
    records.setKeys(17, {17, "VNA1"}, 2, 1);
    EXPECT_TRUE(records.portRelations().empty());

    // The reset clears the entries but keeps the current module and analyzer, so keysChanged stays
    // false while Auto falls back to Manual.
    const auto reset = records.resetCurrentRecord();
    EXPECT_FALSE(reset.keysChanged);
    EXPECT_TRUE(reset.orientationChanged);
    EXPECT_EQ(records.orientation(), Orientation::Manual);
}

TEST(AcmCharacterizationRecords, PrefillFillsOnlyWhatIsNotEdited)
{
    Records records;
    records.setKeys(5, {5, "V"}, 4, 4);
    records.resetDefaultRelations(4, 4);
    EXPECT_TRUE(records.setLocationName("Mine"));
    EXPECT_TRUE(records.setAdapterForRelation(1, "kept"));

    const auto none = records.applyPrefill({}, 4);
    EXPECT_FALSE(none.locationChanged || none.operatorChanged);
    EXPECT_TRUE(none.changedRelations.empty());

    dud::devices::acm::CharacterizationData data;
    data.location = "Factory";
    data.operatorName = "Op";
    // Each entry holds module port, connector name, gender and adapter text. With four module
    // ports the valid indices are 0 to 3, so port 5 is out of range.
    data.connectors = {{1, "Type-N 50 \u03a9", Gender::Male, "from module"},
                       {2, "unknown name", Gender::None, ""},
                       {5, "3.5 mm", Gender::Female, ""}};
    const auto diff = records.applyPrefill(data, 4);
    EXPECT_FALSE(diff.locationChanged);
    EXPECT_TRUE(diff.operatorChanged);
    EXPECT_EQ(records.locationName(), "Mine");
    EXPECT_EQ(records.operatorName(), "Op");
    // Edits are tracked per field: relation 1 is reported because its type and gender were filled
    // in, although its edited adapter text stays.
    EXPECT_EQ(diff.changedRelations, (std::vector<int>{1}));
    EXPECT_EQ(records.connectorTypeForRelation(1), Type::TypeN50);
    EXPECT_EQ(records.genderForRelation(1), Gender::Male);
    EXPECT_EQ(records.adapterForRelation(1), "kept");
    // An unknown name keeps the type; the port beyond the module is ignored.
    EXPECT_EQ(records.connectorTypeForRelation(2), Type::Apc7);
    EXPECT_EQ(records.connectors().count(5), 0u);
    // The prefill sets no edited flag: a second prefill may replace the operator again.
    data.operatorName = "Other";
    EXPECT_TRUE(records.applyPrefill(data, 4).operatorChanged);

    // Detected cabling: only listed module ports, only changes are reported.
    EXPECT_EQ(records.adoptDetectedRelations({{0, 3}, {1, 1}, {9, 0}}), (std::vector<int>{0}));
    EXPECT_EQ(records.vnaPortForRelation(0), 3);
}

TEST(AcmCharacterizationRecords, StoredFormRoundTripsAndNormalizesBadValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.ini");
    Records records;
    records.setKeys(7, {7, "SN 12"}, 2, 2);
    records.resetDefaultRelations(2, 2);
    records.setVnaPortForRelation(0, 1);
    records.setCharacterizationIndex(2);
    records.setOrientation(Orientation::Auto);
    records.setOperatorName("Ann");
    records.setConnectorTypeForRelation(1, Type::Mm292);
    records.setAdapterForRelation(1, "a");
    const Records::Data data = records.snapshot();
    {
        // The inner scope ends the writer before the file is opened again; the QSettings
        // destructor writes pending changes to disk.
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup("acm_characterization");
        Records::save(settings, data);
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup("acm_characterization");
    const Records::Data back = Records::recall(settings);
    ASSERT_EQ(back.modules.size(), 1);
    // Apart from the two edited flags cleared below, the record must come back equal.
    Records::ModuleRecord expected = data.modules.value(7);
    expected.characterizationIndexEdited = false; // not stored
    expected.orientationEdited = false;
    EXPECT_EQ(back.modules.value(7), expected);
    EXPECT_EQ(back.connections.value({7, "SN 12"}).relations, (Relations{{1, 0}, {1, 1}}));

    // Bad values.
    settings.beginWriteArray("modules", 2);
    settings.setArrayIndex(0);
    settings.setValue("acm_id", 7);
    // The largest 32-bit unsigned value; recall turns it into index 0.
    settings.setValue("slot", 4294967295u);
    settings.setValue("orientation", 7);
    settings.beginWriteArray("connectors", 3);
    settings.setArrayIndex(0);
    settings.setValue("port", 16);
    settings.setValue("type", 3);
    settings.setArrayIndex(1);
    settings.setValue("port", 1);
    // An unknown type falls back to Apc7, and since that type has no gender, the stored gender 1
    // is discarded with it.
    settings.setValue("type", 9);
    settings.setValue("gender", 1);
    settings.setArrayIndex(2);
    // A plain integer conversion would turn this text into 0 and create a connector for port 0;
    // the entry must be skipped instead.
    settings.setValue("port", "x");
    settings.endArray();
    // The nested connectors array has to be closed first, otherwise this index would select a
    // connector and not the second module.
    settings.setArrayIndex(1);
    settings.setValue("acm_id", 0);
    settings.endArray();
    settings.beginWriteArray("connections", 1);
    settings.setArrayIndex(0);
    // This overwrites the one connection saved earlier, so an empty result shows that the entry
    // without a usable key was dropped.
    settings.setValue("acm_id", 0);
    settings.setValue("vna_id", "");
    settings.endArray();
    const Records::Data bad = Records::recall(settings);
    ASSERT_EQ(bad.modules.size(), 1);
    const Records::ModuleRecord m = bad.modules.value(7);
    EXPECT_EQ(m.characterizationIndex, 0u);
    EXPECT_EQ(m.orientation, Orientation::Manual);
    ASSERT_EQ(m.connectors.size(), 1u);
    EXPECT_EQ(m.connectors.at(1).type, Type::Apc7);
    EXPECT_EQ(m.connectors.at(1).gender, Gender::None);
    EXPECT_TRUE(bad.connections.isEmpty());
}

// The controller's part of the application state: the records and the module chosen last.
TEST(AcmCharacterizationState, RecordsAndTheChosenModuleRoundTrip)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.beginGroup("acm_characterization");
    Records::Data data;
    Records::ModuleRecord record;
    record.operatorName = "Ann";
    data.modules.insert(9, record);
    Records::save(settings, data);
    settings.setValue("selected_acm", 9);

    // Saving and recalling need none of the four collaborators, so null is enough here.
    AcmCharacterization controller(nullptr, nullptr, nullptr, nullptr);
    controller.recall(settings);
    EXPECT_EQ(controller.selectedAcmSerial(), 9);
    EXPECT_EQ(controller.savedRecords().modules.value(9).operatorName, "Ann");

    // An empty key removes everything in the current group, so what the second controller recalls
    // can only come from controller.save.
    settings.remove("");
    controller.save(settings);
    AcmCharacterization again(nullptr, nullptr, nullptr, nullptr);
    again.recall(settings);
    EXPECT_EQ(again.selectedAcmSerial(), 9);
    EXPECT_EQ(again.savedRecords().modules.value(9), record);

    // A missing key keeps the module chosen so far; a text that is no number too.
    settings.remove("selected_acm");
    again.recall(settings);
    EXPECT_EQ(again.selectedAcmSerial(), 9);
    // Converted without a check this text would give 0 and lose the choice of module 9.
    settings.setValue("selected_acm", "module");
    again.recall(settings);
    EXPECT_EQ(again.selectedAcmSerial(), 9);
}

} // namespace
