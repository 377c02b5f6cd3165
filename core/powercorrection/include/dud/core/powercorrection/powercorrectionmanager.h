// The user power correctors of one measurement: at most one enabled record per port, records whose
// axis does not fit the stimulus kept out of the active set, remote assembly and run-time
// overrides, single files, and the records saved with the application state.
#pragma once

#include <dud/core/powercorrection/powercorrectorrecord.h>
#include <dud/core/powercorrection/powercorrectorscollection.h>

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QDir;
class QSettings;

namespace dud::devices {
class IMeasurePlan;
}

namespace dud::core {

class StimulusKeeper;

// The records live in m_collection, which QML reads as a list model. Run-time overrides and an
// assembly in progress are kept apart from them in members of their own, so neither is a row of
// the list.
class PowerCorrectionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::PowerCorrectorsCollection* powerCorrectorsCollection READ powerCorrectorsCollection
                   CONSTANT)

public:
    PowerCorrectionManager(int portCount, StimulusKeeper* stimulusKeeper, devices::IMeasurePlan* measurePlan,
                           QObject* parent = nullptr);
    ~PowerCorrectionManager() override;

    // Points to a member, so the address stays the same for the life of the manager, as the
    // CONSTANT property requires. Only the rows behind it change.
    PowerCorrectorsCollection* powerCorrectorsCollection() { return &m_collection; }
    int portCount() const { return m_portCount; }

    // The id of the added (or identical existing) record; a null id when refused. `sweepFrequency`: for a
    // record along the level, the frequency of the power sweep it was made on.
    QUuid appendPowerCorrector(QMap<int, QList<PowerCorrectionPoint>> tables, CorrectionAxisType axis,
                               const QString& vnaInfo, const QString& sensorInfo, bool transient,
                               std::optional<double> sweepFrequency = std::nullopt);
    Q_INVOKABLE void duplicatePowerCorrectorFrom(dud::core::PowerCorrectionManager* sourceManager,
                                                 const QUuid& correctorId);
    // An id keeps naming the same record, while the row taken by removePowerCorrectorAt shifts
    // when an earlier record is removed: after row 0 goes, the former row 2 is row 1.
    void removePowerCorrectorById(const QUuid& id);
    Q_INVOKABLE void removePowerCorrectorAt(int row);
    void updatePowerCorrectorData(const QUuid& id, QMap<int, QList<PowerCorrectionPoint>> tables);
    void commitTransientPowerCorrector(const QUuid& id);
    // A record has one flag for all its ports, so a record with tables for ports 0 and 1 cannot be
    // on for one of them and off for the other.
    void setPowerCorrectorEnabled(const QUuid& id, bool enabled);

    // This and the getters below return copies. Changing a copy leaves the manager as it is; new
    // tables go in through updatePowerCorrectorData.
    std::vector<PowerCorrectorRecord> powerCorrectors() const;
    std::vector<PowerCorrectorRecord> activePowerCorrectors() const;
    std::vector<PowerCorrectorRecord> correctorsForPort(int port) const;
    std::optional<PowerCorrectorRecord> activeCorrectorForPort(int port) const;
    std::optional<PowerCorrectorRecord> powerCorrectorById(const QUuid& id) const;
    bool powerCorrectionEnabledForPort(int port) const;
    QList<double> scpiDataForPort(int port) const;

    // An assembly starts here, takes its tables port by port and ends with
    // finishPowerCorrectorAssembly or abortPowerCorrectorAssembly.
    void beginPowerCorrectorAssembly(const QList<int>& ports, CorrectionAxisType axis);
    void setPowerCorrectorAssemblyTable(int port, QList<PowerCorrectionPoint> points);
    QUuid finishPowerCorrectorAssembly(const QString& vnaInfo, const QString& sensorInfo,
                                       const QString& name);
    void abortPowerCorrectorAssembly();
    bool isPowerCorrectorAssemblyActive() const { return m_assemblyActive; }
    std::optional<CorrectionAxisType> powerCorrectorAssemblyAxis() const { return m_assemblyAxis; }
    QList<int> powerCorrectorAssemblyPorts() const { return m_assemblyPorts; }
    // An empty list for a port without a table; the lookup adds no entry. The result alone does
    // not tell a missing table from an empty one.
    QList<PowerCorrectionPoint> powerCorrectorAssemblyTable(int port) const
    {
        return m_assemblyTables.value(port);
    }

    std::optional<details::PowerCorrectionAccess> accessForPort(int port, CorrectionAxisType axis);
    QFuture<void> applyScpiRuntimeOverride(const QUuid& id, const QList<PowerCorrectionPoint>& points,
                                           const QList<double>& scpiData);
    void adapt();
    void reapplyPowerCorrections();
    void setRebuildAggregatorCallback(std::function<void()> callback);
    void notifyRuntimeStateChanged();

    void save(QSettings& settings, QDir& dir) const;
    void recall(QSettings& settings, QDir& dir);
    Q_INVOKABLE void savePowerCorrector(const QString& path, int row);
    // The record comes in disabled unless the caller asks otherwise, so loading a file does not by
    // itself call for a change of the source power.
    Q_INVOKABLE void loadPowerCorrector(const QString& path, bool enabled = false);

    // The record's axis fits the current stimulus.
    bool axisFitsStimulus(CorrectionAxisType axis) const;

signals:
    void powerCorrectorsChanged();
    void newPowerCorrectorAdded();
    void runtimeStateChanged();

private:
    // The row holds only until the list next changes, so it is to be looked up again after a
    // record is added or removed.
    std::optional<int> indexOfRecord(const QUuid& id) const;
    const PowerCorrectorRecord& powerCorrectorAt(int row) const { return m_collection[row]; }
    void replaceRecordAt(int row, PowerCorrectorRecord record);
    // Compares by content, not by id, which is what lets an append answer with the id of an
    // identical record.
    int findIdenticalSinglePort(int port, CorrectionAxisType axis,
                                const QList<PowerCorrectionPoint>& points) const;
    // `exceptId` names the record that keeps its state. As the flag is per record, one that
    // clashes on a single port goes off for its other ports too.
    bool disableConflictingRecords(const QList<int>& ports, const QUuid& exceptId);
    IStimulus* currentStimulus() const;
    void emitChanged();
    void reconnectStimulusSignals();
    void dropAssemblyIfAxisIncompatible();
    QList<PowerCorrectionPoint> powerCorrectionDataForPort(int port) const;
    QFuture<void> setPowerCorrectionDataForPort(int port, const QList<PowerCorrectionPoint>& points);
    QFuture<void> setPowerCorrectionScpiDataForPort(int port, const QList<double>& values);
    void resetAssembly();

    int m_portCount;
    StimulusKeeper* m_stimulusKeeper;
    devices::IMeasurePlan* m_measurePlan;
    PowerCorrectorsCollection m_collection;
    // Keeps the handle of the connection, so that exactly this one can be cut when the stimulus is
    // replaced.
    QMetaObject::Connection m_stimulusConnection;
    // Keyed by port, like m_overrideScpiData, so an override belongs to a port and not to a
    // record.
    QHash<int, QList<PowerCorrectionPoint>> m_overridePoints;
    QHash<int, QList<double>> m_overrideScpiData;
    // Empty until set. Calling an empty std::function throws, so it has to be tested before a
    // call.
    std::function<void()> m_rebuildAggregatorCallback;
    bool m_emitting = false;
    // This flag and the three members after it describe one assembly and have to be reset
    // together.
    bool m_assemblyActive = false;
    std::optional<CorrectionAxisType> m_assemblyAxis;
    QList<int> m_assemblyPorts;
    // Of the same type as a record's tables, so a finished assembly can be handed to
    // appendPowerCorrector without conversion.
    QMap<int, QList<PowerCorrectionPoint>> m_assemblyTables;
};

} // namespace dud::core
