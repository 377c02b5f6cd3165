/*
 * Keeps the editable characterization settings of one ACM together with its port relations to one
 * VNA, and remembers those settings for other modules and pairings. The live state sits in
 * m_current and m_relations, while m_data holds the stored records; setKeys moves data between the
 * two when the module or pairing changes. Edited flags in the live record decide whether
 * applyPrefill may replace a value with module data and which values setKeys carries over to a
 * newly connected module. To persist, snapshot merges the live state into a copy of m_data, save
 * writes such a copy to QSettings, and recall rebuilds it with unusable entries dropped or
 * replaced.
 */
#include <dud/core/acm/acmcharacterizationrecords.h>

#include <dud/core/collections/readsetting.h>

#include <QSettings>

#include <algorithm>

namespace dud::core {

namespace {

using Records = AcmCharacterizationRecords;
using Type = Records::Type;
using Gender = Records::Gender;

// The names of the connector types in the module's data, by type value (UTF-8).
constexpr const char* moduleTypeNames[] = {
    "7 mm", "Type-F", "Type-N 50 \u03a9", "Type-N 75 \u03a9", "2.4 mm", "2.92 mm", "3.5 mm"};

} // namespace

// Both ids feed the hash, so pairs that share one id still spread out. Equal keys must hash
// equally, so a change to what makes keys equal has to be matched here.
size_t qHash(const AcmCharacterizationRecords::ConnectionKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.acmId, key.vnaId);
}

AcmCharacterizationRecords::AcmCharacterizationRecords(Data data) : m_data(std::move(data)) {}

// Turns a stored integer into a type. The range 0 to 6 covers the seven entries of
// moduleTypeNames, so a new type means changing this bound, the table and the loop in
// connectorTypeFromName together.
std::optional<Type> AcmCharacterizationRecords::connectorTypeFromValue(int value)
{
    if (value < 0 || value > 6)
        return std::nullopt;
    return static_cast<Type>(value);
}

// Accepts 0 to 2 and returns nothing otherwise, so recall can substitute None instead of casting
// an unknown number to the enum.
std::optional<Gender> AcmCharacterizationRecords::genderFromValue(int value)
{
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<Gender>(value);
}

// The rule that the other methods enforce: Apc7 goes only with None, and each other type needs
// Male or Female.
bool AcmCharacterizationRecords::genderValidForType(Type type, Gender gender)
{
    return type == Type::Apc7 ? gender == Gender::None : gender == Gender::Male || gender == Gender::Female;
}

// The table index doubles as the enum value, so the table order must follow the enum. The match is
// exact, including case and the ohm sign: "Type-F" is found, "type-f" gives nothing.
std::optional<Type> AcmCharacterizationRecords::connectorTypeFromName(const std::string& name)
{
    for (int i = 0; i < 7; ++i) {
        if (name == moduleTypeNames[i])
            return static_cast<Type>(i);
    }
    return std::nullopt;
}

// Repairs the gender to suit the type and leaves the type and the edited flags alone. A valid pair
// stays as it is; otherwise Apc7 gets None and other types get Female, so 2.92 mm with None
// becomes 2.92 mm with Female.
void AcmCharacterizationRecords::normalize(ConnectorRecord& record)
{
    if (!genderValidForType(record.type, record.gender))
        record.gender = record.type == Type::Apc7 ? Gender::None : Gender::Female;
}

// Checks the number of relations and the range of each port. With 4 ACM ports and 2 VNA ports
// there must be exactly 2 relations, with vnaPort 0 to 1 and acmPort 0 to 3. With no ports on one
// side, only an empty list passes.
bool AcmCharacterizationRecords::relationsValidFor(const std::vector<PortRelation>& relations,
                                                   int acmPortCount, int vnaPortCount)
{
    // Negative counts are ruled out first, because the cast to size_t would turn them into huge
    // sizes.
    if (acmPortCount < 0 || vnaPortCount < 0 ||
        relations.size() != static_cast<std::size_t>(std::min(acmPortCount, vnaPortCount)))
        return false;
    return std::all_of(relations.begin(), relations.end(), [&](const PortRelation& r) {
        return r.vnaPort >= 0 && r.vnaPort < vnaPortCount && r.acmPort >= 0 && r.acmPort < acmPortCount;
    });
}

bool AcmCharacterizationRecords::setCharacterizationIndex(unsigned index)
{
    // The flag is set before the comparison, so picking the value already shown still counts as a
    // choice and is carried over by setKeys. The return value only tells whether the value
    // changed.
    m_current.characterizationIndexEdited = true;
    if (m_current.characterizationIndex == index)
        return false;
    m_current.characterizationIndex = index;
    return true;
}

bool AcmCharacterizationRecords::setOrientation(Orientation orientation)
{
    // As with the characterization index, confirming the present orientation marks it as edited.
    m_current.orientationEdited = true;
    if (m_current.orientation == orientation)
        return false;
    m_current.orientation = orientation;
    return true;
}

// Marks the name as edited only when it really changes. Once marked, applyPrefill no longer
// replaces it; setting the same name again leaves it open to prefill.
bool AcmCharacterizationRecords::setLocationName(const QString& name)
{
    if (m_current.locationName == name)
        return false;
    m_current.locationName = name;
    m_current.locationEdited = true;
    return true;
}

bool AcmCharacterizationRecords::setOperatorName(const QString& name)
{
    if (m_current.operatorName == name)
        return false;
    m_current.operatorName = name;
    m_current.operatorEdited = true;
    return true;
}

// relationIndex must already be a valid index into m_relations; the return value tells whether the
// port changed.
bool AcmCharacterizationRecords::setVnaPortForRelation(int relationIndex, int vnaPort)
{
    if (m_relations[relationIndex].vnaPort == vnaPort)
        return false;
    m_relations[relationIndex].vnaPort = vnaPort;
    return true;
}

// In Auto orientation the ACM side of a relation cannot be changed here, and the call returns
// false just as it does for an unchanged port.
bool AcmCharacterizationRecords::setAcmPortForRelation(int relationIndex, int acmPort)
{
    if (m_current.orientation == Orientation::Auto || m_relations[relationIndex].acmPort == acmPort)
        return false;
    m_relations[relationIndex].acmPort = acmPort;
    return true;
}

// Looks up without creating a record, so reading a port leaves the connector map as it was.
// Callers must handle the null returned for an unknown port.
const AcmCharacterizationRecords::ConnectorRecord*
AcmCharacterizationRecords::connectorFor(unsigned acmPort) const
{
    const auto found = m_current.connectors.find(acmPort);
    return found == m_current.connectors.end() ? nullptr : &found->second;
}

// Creates a default record when the port has none. The setters below go through here, so even a
// call that returns false can add an entry to the map.
AcmCharacterizationRecords::ConnectorRecord&
AcmCharacterizationRecords::editableConnectorFor(unsigned acmPort)
{
    return m_current.connectors[acmPort];
}

// A port without a record reads as Apc7, and genderForRelation then reports None, so the two
// fallbacks together form a valid pair.
Type AcmCharacterizationRecords::connectorTypeForRelation(int relationIndex) const
{
    const ConnectorRecord* record = connectorFor(static_cast<unsigned>(acmPortForRelation(relationIndex)));
    return record ? record->type : Type::Apc7;
}

Gender AcmCharacterizationRecords::genderForRelation(int relationIndex) const
{
    const ConnectorRecord* record = connectorFor(static_cast<unsigned>(acmPortForRelation(relationIndex)));
    return record ? record->gender : Gender::None;
}

QString AcmCharacterizationRecords::adapterForRelation(int relationIndex) const
{
    const ConnectorRecord* record = connectorFor(static_cast<unsigned>(acmPortForRelation(relationIndex)));
    return record ? record->adapter : QString();
}

// The record belongs to the ACM port and not to the relation, so it stays with that port when
// relations are rearranged.
bool AcmCharacterizationRecords::setConnectorTypeForRelation(int relationIndex, Type type)
{
    ConnectorRecord& record = editableConnectorFor(static_cast<unsigned>(acmPortForRelation(relationIndex)));
    if (record.type == type)
        return false;
    record.type = type;
    record.typeEdited = true;
    // Must follow the type change, since the gender is judged against the new type. Going from
    // Apc7 with None to 3.5 mm yields Female, yet genderEdited stays unset, so a later prefill can
    // still supply Male.
    normalize(record);
    return true;
}

// Refuses a gender that the current type does not allow, so the type has to be set first: Male is
// rejected while the record is still Apc7.
bool AcmCharacterizationRecords::setGenderForRelation(int relationIndex, Gender gender)
{
    ConnectorRecord& record = editableConnectorFor(static_cast<unsigned>(acmPortForRelation(relationIndex)));
    if (!genderValidForType(record.type, gender) || record.gender == gender)
        return false;
    record.gender = gender;
    record.genderEdited = true;
    return true;
}

bool AcmCharacterizationRecords::setAdapterForRelation(int relationIndex, const QString& adapter)
{
    ConnectorRecord& record = editableConnectorFor(static_cast<unsigned>(acmPortForRelation(relationIndex)));
    if (record.adapter == adapter)
        return false;
    record.adapter = adapter;
    record.adapterEdited = true;
    return true;
}

// Returns the first matching relation, or -1 if the ACM port is in none.
int AcmCharacterizationRecords::relationIndexForAcmPort(unsigned acmPort) const
{
    for (std::size_t i = 0; i < m_relations.size(); ++i) {
        // The sign test comes first because a negative port cast to unsigned would become a large
        // port number.
        if (m_relations[i].acmPort >= 0 && static_cast<unsigned>(m_relations[i].acmPort) == acmPort)
            return static_cast<int>(i);
    }
    return -1;
}

// Keeps relations that already fit the port counts and otherwise replaces them with a one-to-one
// mapping. For 4 ACM ports and 2 VNA ports that gives 0-0 and 1-1. This also fills the list that
// setKeys leaves empty when it finds no usable stored relations.
bool AcmCharacterizationRecords::resetDefaultRelations(int acmPortCount, int vnaPortCount)
{
    if (relationsValidFor(m_relations, acmPortCount, vnaPortCount))
        return false;
    m_relations.clear();
    for (int i = 0; i < std::min(acmPortCount, vnaPortCount); ++i)
        m_relations.push_back({i, i});
    return true;
}

// Takes over only the VNA side of the detected pairs, matched by ACM port, and returns the indexes
// of relations that changed. Pairs whose ACM port has no relation are ignored, so the list never
// grows or shrinks here.
std::vector<int> AcmCharacterizationRecords::adoptDetectedRelations(
    const AcmCharacterizationProcess::Config::PortRelations& detected)
{
    std::vector<int> changed;
    for (const auto& pair : detected) {
        const int index = relationIndexForAcmPort(pair.acmPort);
        if (index < 0 || m_relations[index].vnaPort == pair.vnaPort)
            continue;
        m_relations[index].vnaPort = pair.vnaPort;
        changed.push_back(index);
    }
    return changed;
}

// Fills fields that are not marked as edited from the module's data. The edited flags stay unset,
// so a later prefill can replace these values again.
AcmCharacterizationRecords::PrefillDiff
AcmCharacterizationRecords::applyPrefill(const devices::acm::CharacterizationData& data, int acmPortCount)
{
    PrefillDiff diff;
    // Data equal to a default object counts as nothing to apply; without this exit it would blank
    // the unedited names.
    if (data == devices::acm::CharacterizationData())
        return diff;
    if (!m_current.locationEdited) {
        const QString location = QString::fromStdString(data.location);
        if (location != m_current.locationName) {
            m_current.locationName = location;
            diff.locationChanged = true;
        }
    }
    if (!m_current.operatorEdited) {
        const QString name = QString::fromStdString(data.operatorName);
        if (name != m_current.operatorName) {
            m_current.operatorName = name;
            diff.operatorChanged = true;
        }
    }
    for (const auto& info : data.connectors) {
        // The count is tested before the cast, since a negative count would become a huge unsigned
        // limit and let any port through.
        if (acmPortCount < 1 || info.port >= static_cast<unsigned>(acmPortCount))
            continue;
        ConnectorRecord& record = editableConnectorFor(info.port);
        bool changed = false;
        if (!record.typeEdited) {
            const auto type = connectorTypeFromName(info.type);
            // A type name missing from the table leaves the current type in place.
            if (type && *type != record.type) {
                record.type = *type;
                changed = true;
            }
        }
        if (!record.genderEdited && info.gender != record.gender) {
            record.gender = info.gender;
            changed = true;
        }
        if (!record.adapterEdited) {
            const QString adapter = QString::fromStdString(info.adapter);
            if (adapter != record.adapter) {
                record.adapter = adapter;
                changed = true;
            }
        }
        // Type and gender are taken over separately, so the mix may not fit. If the type was
        // edited to Apc7 and the module reports Male, the gender goes back to None.
        if (!genderValidForType(record.type, record.gender)) {
            normalize(record);
            changed = true;
        }
        // A record is updated even when its port is in no relation, but then there is no index to
        // report.
        if (changed) {
            const int index = relationIndexForAcmPort(info.port);
            if (index != -1)
                diff.changedRelations.push_back(index);
        }
    }
    return diff;
}

// Compares values, not the edited flags of the index, orientation and names. Connector differences
// are reported through relationsChanged, since connectors are presented per relation.
AcmCharacterizationRecords::RestoreDiff
AcmCharacterizationRecords::compare(const ModuleRecord& before,
                                    const std::vector<PortRelation>& relationsBefore) const
{
    RestoreDiff diff;
    diff.characterizationIndexChanged = before.characterizationIndex != m_current.characterizationIndex;
    diff.orientationChanged = before.orientation != m_current.orientation;
    diff.locationChanged = before.locationName != m_current.locationName;
    diff.operatorChanged = before.operatorName != m_current.operatorName;
    diff.relationsChanged = relationsBefore != m_relations || before.connectors != m_current.connectors;
    return diff;
}

// Switches to another module or pairing in a fixed order: store the outgoing state under the old
// keys, replace the keys, load the new state, then report what differs. Key 0 and an empty
// connection key mean nothing is selected, and no outgoing state is stored for them.
AcmCharacterizationRecords::RestoreDiff AcmCharacterizationRecords::setKeys(const int& acmKey,
                                                                            const ConnectionKey& key,
                                                                            int acmPortCount,
                                                                            int vnaPortCount)
{
    if (acmKey == m_acmKey && key == m_connectionKey)
        return {};
    const ModuleRecord before = m_current;
    const std::vector<PortRelation> relationsBefore = m_relations;
    // True when a module appears after none was set and the live record differs from a default
    // one. Edits made before connecting are then merged into the module's record instead of being
    // lost.
    const bool carryOver = m_acmKey == 0 && acmKey != 0 && !(m_current == ModuleRecord());
    // This has to come before the lookup of stored below. When only the VNA changes, acmKey stays
    // the same and the lookup returns the record just inserted, so the module's settings survive
    // the switch.
    if (m_acmKey != 0)
        m_data.modules.insert(m_acmKey, m_current);
    if (!m_connectionKey.isEmpty())
        m_data.connections.insert(m_connectionKey, currentConnectionRecord());
    m_acmKey = acmKey;
    m_connectionKey = key;

    ModuleRecord stored = m_data.modules.value(acmKey, ModuleRecord());
    for (auto& [port, connector] : stored.connectors)
        normalize(connector);
    if (!carryOver) {
        m_current = stored;
        // The old pairing's relations must not leak into the new one. If nothing usable is stored,
        // the list stays empty until resetDefaultRelations fills it.
        m_relations.clear();
        const auto connection = m_data.connections.constFind(key);
        // Relations are checked against the present port counts, which may differ from those at
        // the time they were stored.
        if (connection != m_data.connections.constEnd() &&
            relationsValidFor(connection->relations, acmPortCount, vnaPortCount))
            m_relations = connection->relations;
    } else {
        // Starts from the stored record and lays only the edited fields over it, so fields left
        // untouched before connecting keep the module's remembered values.
        ModuleRecord result = stored;
        if (before.locationEdited) {
            result.locationName = before.locationName;
            result.locationEdited = true;
        }
        if (before.operatorEdited) {
            result.operatorName = before.operatorName;
            result.operatorEdited = true;
        }
        if (before.characterizationIndexEdited) {
            result.characterizationIndex = before.characterizationIndex;
            result.characterizationIndexEdited = true;
        }
        if (before.orientationEdited) {
            result.orientation = before.orientation;
            result.orientationEdited = true;
        }
        for (const auto& [port, connector] : before.connectors) {
            ConnectorRecord& target = result.connectors[port];
            if (connector.typeEdited) {
                target.type = connector.type;
                target.typeEdited = true;
            }
            if (connector.genderEdited) {
                target.gender = connector.gender;
                target.genderEdited = true;
            }
            if (connector.adapterEdited) {
                target.adapter = connector.adapter;
                target.adapterEdited = true;
            }
            // An edited type can land on a stored gender that does not suit it: Apc7 laid over a
            // stored 3.5 mm Male ends as Apc7 with None.
            normalize(target);
        }
        m_data.modules.insert(acmKey, result);
        m_current = result;
        // In this branch the live relations are kept and, if they fit the port counts, replace
        // those stored for the new pairing.
        if (!key.isEmpty() && relationsValidFor(m_relations, acmPortCount, vnaPortCount))
            m_data.connections.insert(key, currentConnectionRecord());
    }
    RestoreDiff diff = compare(before, relationsBefore);
    // Set even when all values happen to match, which tells a real switch from the early return
    // for unchanged keys.
    diff.keysChanged = true;
    return diff;
}

// Clears the live state but keeps the keys and m_data. The stored module record is overwritten
// with the blank one at the next switch of keys, and a snapshot taken meanwhile already contains
// it.
AcmCharacterizationRecords::RestoreDiff AcmCharacterizationRecords::resetCurrentRecord()
{
    const ModuleRecord before = m_current;
    const std::vector<PortRelation> relationsBefore = m_relations;
    m_current = ModuleRecord();
    m_relations.clear();
    return compare(before, relationsBefore);
}

// Lays the live state over a copy of the stored records, because edits reach m_data only in
// setKeys. Without a selected module or pairing, the matching live part is left out.
AcmCharacterizationRecords::Data AcmCharacterizationRecords::snapshot() const
{
    Data data = m_data;
    if (m_acmKey != 0)
        data.modules.insert(m_acmKey, currentModuleRecord());
    if (!m_connectionKey.isEmpty())
        data.connections.insert(m_connectionKey, currentConnectionRecord());
    return data;
}

// The key names and nesting must match recall. The edited flags of index and orientation are not
// written: setKeys consults them only for the record held while no module is set.
void AcmCharacterizationRecords::save(QSettings& settings, const Data& data)
{
    // The size is written up front, so entries left over from a longer earlier save lie beyond it
    // and recall does not reach them.
    settings.beginWriteArray(QStringLiteral("modules"), static_cast<int>(data.modules.size()));
    int i = 0;
    for (auto it = data.modules.constBegin(); it != data.modules.constEnd(); ++it, ++i) {
        settings.setArrayIndex(i);
        const ModuleRecord& m = it.value();
        settings.setValue(QStringLiteral("acm_id"), it.key());
        settings.setValue(QStringLiteral("slot"), m.characterizationIndex);
        settings.setValue(QStringLiteral("orientation"), static_cast<int>(m.orientation));
        settings.setValue(QStringLiteral("location"), m.locationName);
        settings.setValue(QStringLiteral("location_edited"), m.locationEdited);
        settings.setValue(QStringLiteral("operator"), m.operatorName);
        settings.setValue(QStringLiteral("operator_edited"), m.operatorEdited);
        settings.beginWriteArray(QStringLiteral("connectors"), static_cast<int>(m.connectors.size()));
        int j = 0;
        for (const auto& [port, c] : m.connectors) {
            settings.setArrayIndex(j++);
            settings.setValue(QStringLiteral("port"), port);
            settings.setValue(QStringLiteral("type"), static_cast<int>(c.type));
            settings.setValue(QStringLiteral("type_edited"), c.typeEdited);
            settings.setValue(QStringLiteral("gender"), static_cast<int>(c.gender));
            settings.setValue(QStringLiteral("gender_edited"), c.genderEdited);
            settings.setValue(QStringLiteral("adapter"), c.adapter);
            settings.setValue(QStringLiteral("adapter_edited"), c.adapterEdited);
        }
        // The inner array must be closed before the next setArrayIndex, which acts on the
        // innermost open array.
        settings.endArray();
    }
    settings.endArray();
    settings.beginWriteArray(QStringLiteral("connections"), static_cast<int>(data.connections.size()));
    i = 0;
    for (auto it = data.connections.constBegin(); it != data.connections.constEnd(); ++it, ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("acm_id"), it.key().acmId);
        settings.setValue(QStringLiteral("vna_id"), it.key().vnaId);
        settings.beginWriteArray(QStringLiteral("relations"), static_cast<int>(it.value().relations.size()));
        int j = 0;
        for (const PortRelation& r : it.value().relations) {
            settings.setArrayIndex(j++);
            settings.setValue(QStringLiteral("vna_port"), r.vnaPort);
            settings.setValue(QStringLiteral("acm_port"), static_cast<unsigned>(r.acmPort));
        }
        settings.endArray();
    }
    settings.endArray();
}

// Rebuilds the data from settings that may be incomplete or out of range. Bad values fall back to
// defaults, and entries without a usable key are skipped.
AcmCharacterizationRecords::Data AcmCharacterizationRecords::recall(QSettings& settings)
{
    Data data;
    const int modules = settings.beginReadArray(QStringLiteral("modules"));
    for (int i = 0; i < modules; ++i) {
        settings.setArrayIndex(i);
        const int acmId = readSettingOr(settings, QStringLiteral("acm_id"), 0);
        // For a repeated id the first entry wins. Skipping happens before the nested array is
        // opened, so the begin and end calls stay balanced.
        if (acmId == 0 || data.modules.contains(acmId))
            continue;
        ModuleRecord m;
        m.characterizationIndex = readSettingOr(settings, QStringLiteral("slot"), 0u);
        // The factory characterization is not taken over as the selected index; 0 is used instead.
        if (m.characterizationIndex == devices::IAcmDevice::kFactoryCharacterization)
            m.characterizationIndex = 0;
        const int orientation = readSettingOr(settings, QStringLiteral("orientation"), 0);
        // Only 1 selects Auto; any other number reads as Manual.
        m.orientation = orientation == 1 ? Orientation::Auto : Orientation::Manual;
        m.locationName = readSettingOr(settings, QStringLiteral("location"), QString());
        m.locationEdited = readSettingOr(settings, QStringLiteral("location_edited"), false);
        m.operatorName = readSettingOr(settings, QStringLiteral("operator"), QString());
        m.operatorEdited = readSettingOr(settings, QStringLiteral("operator_edited"), false);
        const int connectors = settings.beginReadArray(QStringLiteral("connectors"));
        for (int j = 0; j < connectors; ++j) {
            settings.setArrayIndex(j);
            // The fallback 16 fails the check below, so an entry without a port is dropped. Ports
            // 0 to 15 are accepted.
            const unsigned port = readSettingOr(settings, QStringLiteral("port"), 16u);
            if (port >= 16)
                continue;
            ConnectorRecord& c = m.connectors[port];
            c.type = connectorTypeFromValue(
                         readSettingOr(settings, QStringLiteral("type"), static_cast<int>(c.type)))
                         .value_or(Type::Apc7);
            c.typeEdited = readSettingOr(settings, QStringLiteral("type_edited"), false);
            c.gender =
                genderFromValue(readSettingOr(settings, QStringLiteral("gender"), static_cast<int>(c.gender)))
                    .value_or(Gender::None);
            c.genderEdited = readSettingOr(settings, QStringLiteral("gender_edited"), false);
            c.adapter = readSettingOr(settings, QStringLiteral("adapter"), QString());
            c.adapterEdited = readSettingOr(settings, QStringLiteral("adapter_edited"), false);
            // Type and gender are each in range by now but may still contradict each other, so
            // this runs once both are read.
            normalize(c);
        }
        settings.endArray();
        data.modules.insert(acmId, std::move(m));
    }
    settings.endArray();
    const int connections = settings.beginReadArray(QStringLiteral("connections"));
    for (int i = 0; i < connections; ++i) {
        settings.setArrayIndex(i);
        ConnectionKey key{readSettingOr(settings, QStringLiteral("acm_id"), 0),
                          readSettingOr(settings, QStringLiteral("vna_id"), QString())};
        if (key.isEmpty() || data.connections.contains(key))
            continue;
        ConnectionRecord record;
        const int relations = settings.beginReadArray(QStringLiteral("relations"));
        for (int j = 0; j < relations; ++j) {
            settings.setArrayIndex(j);
            const int vnaPort = readSettingOr(settings, QStringLiteral("vna_port"), 0);
            const unsigned acmPort = readSettingOr(settings, QStringLiteral("acm_port"), 0u);
            // Ports are not range-checked here because the port counts are unknown at this point;
            // setKeys validates the relations before using them.
            record.relations.push_back({vnaPort, static_cast<int>(acmPort)});
        }
        settings.endArray();
        data.connections.insert(key, std::move(record));
    }
    settings.endArray();
    return data;
}

} // namespace dud::core
