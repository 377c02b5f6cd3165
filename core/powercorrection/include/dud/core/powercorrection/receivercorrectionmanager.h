// The user receiver correctors of one measurement: which record is active for each port and
// receiver, its tables adapted to the measurement's abscissa, and the snapshot the measurement's
// user receiver correction stage multiplies the raw receivers by.
#pragma once

#include <dud/core/powercorrection/receivercorrectorrecord.h>
#include <dud/utils/segment.h>

#include <QFlags>
#include <QHash>
#include <QObject>

#include <optional>

namespace dud::core {

enum class ReceiverCorrectionRangeStatus
{
    NotApplicable = 1,
    Interpolated = 2,
    ExtrapolatedBelow = 4,
    ExtrapolatedAbove = 8,
};
Q_DECLARE_FLAGS(ReceiverCorrectionRangeStatusFlags, ReceiverCorrectionRangeStatus)
Q_DECLARE_OPERATORS_FOR_FLAGS(ReceiverCorrectionRangeStatusFlags)

// The correction factors per receiver port, one per measurement point.
struct ReceiverCorrectionSnapshot
{
    QHash<int, QList<std::complex<double>>> correctionsR;
    QHash<int, QList<std::complex<double>>> correctionsT;
};

class ReceiverCorrectionManager : public QObject
{
    Q_OBJECT

public:
    struct SlotCache
    {
        QUuid id;
        QList<std::complex<double>> values;
        ReceiverCorrectionRangeStatusFlags status;
    };

    ReceiverCorrectionManager(int portCount, QObject* parent = nullptr);
    ~ReceiverCorrectionManager() override;

    const QList<ReceiverCorrectorRecord>& receiverCorrectors() const { return m_records; }
    int receiverCorrectorsCount() const { return static_cast<int>(m_records.size()); }
    int portCount() const { return m_portCount; }
    const ReceiverCorrectorRecord* findById(const QUuid& id) const;
    bool isReceiverCorrectorEnabled(const QUuid& id) const;

    // A null id when refused: no tables, an id already present, or a table that is not valid
    // (unequal lengths, non-finite numbers, an abscissa that does not ascend).
    QUuid appendReceiverCorrector(ReceiverCorrectorRecord record);
    QUuid appendReceiverCorrectorRecord(QMap<int, ReceiverCorrectionTable> tablesR,
                                        QMap<int, ReceiverCorrectionTable> tablesT, CorrectionAxisType axis,
                                        const QString& vnaInfo, const QString& sensorInfo,
                                        const QString& name, bool transient);
    QUuid duplicateReceiverCorrector(const QUuid& id);
    Q_INVOKABLE void duplicateReceiverCorrectorFrom(dud::core::ReceiverCorrectionManager* sourceManager,
                                                    const QUuid& correctorId);
    bool removeReceiverCorrector(const QUuid& id);
    void updateReceiverCorrectorTables(const QUuid& id, QMap<int, ReceiverCorrectionTable> tablesR,
                                       QMap<int, ReceiverCorrectionTable> tablesT);
    void commitTransientReceiverCorrector(const QUuid& id);
    void reset();

    void setReceiverCorrectorEnabled(const QUuid& id, bool enabled);
    bool anyEnabled() const;
    QList<QUuid> activeReceiverCorrectorIds() const;
    void setGloballyEnabled(bool enabled);
    bool isGloballyEnabled() const { return m_globallyEnabled; }

    void beginReceiverCorrectorAssemblyR(const QList<int>& ports, CorrectionAxisType axis);
    void beginReceiverCorrectorAssemblyT(const QList<int>& ports, CorrectionAxisType axis);
    void setReceiverCorrectorAssemblyTableR(int port, ReceiverCorrectionTable table);
    void setReceiverCorrectorAssemblyTableT(int port, ReceiverCorrectionTable table);
    QUuid finishReceiverCorrectorAssembly(const QString& vnaInfo, const QString& sensorInfo,
                                          const QString& name);
    void abortReceiverCorrectorAssembly();
    bool isReceiverCorrectorAssemblyActive() const { return m_assemblyActive; }
    std::optional<CorrectionAxisType> receiverCorrectorAssemblyAxis() const { return m_assemblyAxis; }
    QList<int> receiverCorrectorAssemblyPortsR() const { return m_assemblyPortsR; }
    QList<int> receiverCorrectorAssemblyPortsT() const { return m_assemblyPortsT; }
    ReceiverCorrectionTable receiverCorrectorAssemblyTableR(int port) const
    {
        return m_assemblyTablesR.value(port);
    }
    ReceiverCorrectionTable receiverCorrectorAssemblyTableT(int port) const
    {
        return m_assemblyTablesT.value(port);
    }

    // The measurement's abscissa along its axis. `frequencies`, the frequency of each point of a sweep at one
    // frequency (over time or over power), whose abscissa is no frequency: a table along frequency is taken at
    // these, marked interpolated only where that frequency is none of the table's.
    void adapt(const QList<double>& abscissa, CorrectionAxisType axis, const QList<double>& frequencies = {});
    ReceiverCorrectionRangeStatusFlags rangeStatusR(int port) const;
    ReceiverCorrectionRangeStatusFlags rangeStatusT(int port) const;
    bool isInterpolationActive() const;
    bool isExtrapolationActive() const;
    ReceiverCorrectionSnapshot makeSnapshot() const;
    void applyCorrectionR(QList<std::complex<double>>& data, int port, const utils::Segment& segment) const;
    void applyCorrectionT(QList<std::complex<double>>& data, int port, const utils::Segment& segment) const;

    Q_INVOKABLE void saveReceiverCorrector(const QString& path, int rowIndex);
    Q_INVOKABLE void loadReceiverCorrector(const QString& path);

    // One table resampled onto an ascending abscissa (public for the benchmark and tests).
    static SlotCache adaptTable(const ReceiverCorrectionTable& table, CorrectionAxisType tableAxis,
                                const QList<double>& abscissa, CorrectionAxisType abscissaAxis,
                                const QUuid& id);
    // How many tables were resampled since construction.
    int adaptationCount() const { return m_adaptations; }

signals:
    void receiverCorrectorsChanged();
    void receiverCorrectorEnabledChanged(const QUuid& id, bool enabled);
    void rangeStatusChanged();
    void globallyEnabledChanged(bool enabled);
    void activeSnapshotChanged(const dud::core::ReceiverCorrectionSnapshot& snapshot);

private:
    int indexOf(const QUuid& id) const;
    ReceiverCorrectorRecord* mutableFindById(const QUuid& id);
    void applyEnableMutex(const QUuid& id);
    void rebuildSlotCacheR(int port);
    void rebuildSlotCacheT(int port);
    void rebuildSlotCache(int port, bool reference);
    void refreshSlotCaches(const QList<int>& ports);
    void refreshSlotCachesAll();
    void resetAssembly();

    int m_portCount;
    QList<ReceiverCorrectorRecord> m_records;
    bool m_assemblyActive = false;
    std::optional<CorrectionAxisType> m_assemblyAxis;
    QList<int> m_assemblyPortsR;
    QList<int> m_assemblyPortsT;
    QMap<int, ReceiverCorrectionTable> m_assemblyTablesR;
    QMap<int, ReceiverCorrectionTable> m_assemblyTablesT;
    QList<double> m_abscissa;
    CorrectionAxisType m_abscissaAxis = CorrectionAxisType::FrequencyAxis;
    QList<double> m_frequencies;
    bool m_adapted = false;
    bool m_globallyEnabled = true;
    QHash<int, SlotCache> m_slotCacheR;
    QHash<int, SlotCache> m_slotCacheT;
    int m_adaptations = 0;
};

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::ReceiverCorrectionSnapshot)
