// What the user entered for user characterizations, per module and per module-and-analyzer pair:
// the slot, the orientation mode, the operator and location, each module port's connector and the
// cabling of module ports to analyzer ports. One current record is edited; switching the module or
// the analyzer files it and restores the record of the new keys. Values read from the module
// (prefill) only fill fields the user has not edited.
#pragma once

#include <dud/core/acm/acmcharacterizationenums.h>
#include <dud/core/acm/acmcharacterizationprocess.h>
#include <dud/devices/acmdevice.h>

#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Stores user entries in two tables, one keyed by module and one by module and analyzer together,
// with a working copy of the current entry beside them. Setters change the working copy; setKeys()
// moves between entries, and snapshot() yields the tables for saving. The class raises no signals:
// changes are reported through return values, either a bool, row indexes or a diff, which the
// owner has to turn into notifications.
class QSettings;

namespace dud::core {

class AcmCharacterizationRecords
{
public:
    using Type = devices::acm::Connector::Type;
    using Gender = devices::acm::Connector::Gender;
    using Orientation = AcmCharacterizationEnums::Orientation;

    struct PortRelation
    {
        int vnaPort = 0;
        int acmPort = 0;
        friend bool operator==(const PortRelation&, const PortRelation&) = default;
    };
    struct ConnectionKey
    {
        int acmId = 0;
        QString vnaId;
        // Both parts must be unset: a key with module 5 and no analyzer is not empty. Module
        // number 0 stands for no module, as in hasModule().
        bool isEmpty() const { return acmId == 0 && vnaId.isEmpty(); }
        friend bool operator==(const ConnectionKey&, const ConnectionKey&) = default;
    };
    struct ConnectionRecord
    {
        std::vector<PortRelation> relations;
        friend bool operator==(const ConnectionRecord&, const ConnectionRecord&) = default;
    };
    struct ConnectorRecord
    {
        Type type = Type::Apc7;
        Gender gender = Gender::None;
        QString adapter;
        // Each field has its own flag, so a prefill can still supply the gender after the user has
        // edited the type. The flags take part in equality: two records with the same values but
        // different flags are unequal.
        bool typeEdited = false;
        bool genderEdited = false;
        bool adapterEdited = false;
        friend bool operator==(const ConnectorRecord&, const ConnectorRecord&) = default;
    };
    struct ModuleRecord
    {
        unsigned characterizationIndex = 0;
        bool characterizationIndexEdited = false;
        Orientation orientation = Orientation::Manual;
        bool orientationEdited = false;
        QString locationName;
        bool locationEdited = false;
        QString operatorName;
        bool operatorEdited = false;
        std::map<unsigned, ConnectorRecord> connectors;
        friend bool operator==(const ModuleRecord&, const ModuleRecord&) = default;
    };
    struct Data
    {
        QHash<int, ModuleRecord> modules;
        QHash<ConnectionKey, ConnectionRecord> connections;
    };
    struct PrefillDiff
    {
        bool locationChanged = false;
        bool operatorChanged = false;
        // Relation indexes, that is rows of the cabling list, not port numbers.
        std::vector<int> changedRelations;
    };
    struct RestoreDiff
    {
        bool keysChanged = false;
        bool characterizationIndexChanged = false;
        bool orientationChanged = false;
        bool relationsChanged = false;
        bool locationChanged = false;
        bool operatorChanged = false;
        bool any() const
        {
            // A flag added to this struct must be added here too, or a restore that changes only
            // that field looks like no change.
            return keysChanged || characterizationIndexChanged || orientationChanged || relationsChanged ||
                   locationChanged || operatorChanged;
        }
    };

    explicit AcmCharacterizationRecords(Data data = {});

    int acmKey() const { return m_acmKey; }
    bool hasModule() const { return m_acmKey != 0; }
    const ConnectionKey& connectionKey() const { return m_connectionKey; }

    unsigned characterizationIndex() const { return m_current.characterizationIndex; }
    bool setCharacterizationIndex(unsigned index);
    Orientation orientation() const { return m_current.orientation; }
    bool setOrientation(Orientation orientation);
    QString locationName() const { return m_current.locationName; }
    bool setLocationName(const QString& name);
    QString operatorName() const { return m_current.operatorName; }
    bool setOperatorName(const QString& name);

    // A reference to the live list: switching keys or resetting the relations changes what it
    // shows, so copy it to keep the earlier cabling.
    const std::vector<PortRelation>& portRelations() const { return m_relations; }
    int vnaPortForRelation(int relationIndex) const { return m_relations[relationIndex].vnaPort; }
    int acmPortForRelation(int relationIndex) const { return m_relations[relationIndex].acmPort; }
    bool setVnaPortForRelation(int relationIndex, int vnaPort);
    bool setAcmPortForRelation(int relationIndex, int acmPort);
    Type connectorTypeForRelation(int relationIndex) const;
    Gender genderForRelation(int relationIndex) const;
    QString adapterForRelation(int relationIndex) const;
    bool setConnectorTypeForRelation(int relationIndex, Type type);
    bool setGenderForRelation(int relationIndex, Gender gender);
    bool setAdapterForRelation(int relationIndex, const QString& adapter);
    // Looks up in the opposite direction to acmPortForRelation(). With module ports 2 and 0 in
    // rows 0 and 1, port 0 gives row 1.
    int relationIndexForAcmPort(unsigned acmPort) const;
    const std::map<unsigned, ConnectorRecord>& connectors() const { return m_current.connectors; }

    bool resetDefaultRelations(int acmPortCount, int vnaPortCount);
    std::vector<int>
    adoptDetectedRelations(const AcmCharacterizationProcess::Config::PortRelations& detected);
    PrefillDiff applyPrefill(const devices::acm::CharacterizationData& data, int acmPortCount);
    // The working copy has to be filed under the old keys before they are overwritten; otherwise
    // one module's edits would land under another. Both port counts are passed because
    // relationsValidFor() and resetDefaultRelations() need them to judge or rebuild a cabling.
    RestoreDiff setKeys(const int& acmKey, const ConnectionKey& key, int acmPortCount, int vnaPortCount);
    RestoreDiff resetCurrentRecord();
    // The entries being edited live in m_current and m_relations, beside m_data, so a copy of
    // m_data alone could miss the latest edits.
    Data snapshot() const;

    static void save(QSettings& settings, const Data& data);
    static Data recall(QSettings& settings);

    static std::optional<Type> connectorTypeFromValue(int value);
    static std::optional<Gender> genderFromValue(int value);
    static bool genderValidForType(Type type, Gender gender);
    static bool relationsValidFor(const std::vector<PortRelation>& relations, int acmPortCount,
                                  int vnaPortCount);

private:
    static std::optional<Type> connectorTypeFromName(const std::string& name);
    static void normalize(ConnectorRecord& record);
    // Returns a pointer so that a port without a record can be reported as null;
    // editableConnectorFor() returns a reference and so must always have a record to give.
    const ConnectorRecord* connectorFor(unsigned acmPort) const;
    ConnectorRecord& editableConnectorFor(unsigned acmPort);
    ModuleRecord currentModuleRecord() const { return m_current; }
    ConnectionRecord currentConnectionRecord() const { return {m_relations}; }
    // Compares against the state before a change, so the caller must copy the record and relations
    // first. References to the members would show the new values on both sides and yield no
    // difference.
    RestoreDiff compare(const ModuleRecord& before, const std::vector<PortRelation>& relationsBefore) const;

    Data m_data;
    int m_acmKey = 0;
    ConnectionKey m_connectionKey;
    ModuleRecord m_current;
    std::vector<PortRelation> m_relations;
};

// Lives in the key's namespace so that QHash finds it. Keys that compare equal must hash equal, so
// it may depend on nothing beyond acmId, vnaId and the seed.
size_t qHash(const AcmCharacterizationRecords::ConnectionKey& key, size_t seed = 0) noexcept;

} // namespace dud::core
