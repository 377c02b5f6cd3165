// The editable table of segments; its columns follow the sharing switches.
#pragma once

#include <dud/devices/deviceconstraints.h>

#include <QAbstractTableModel>
#include <QPointer>
#include <QSettings>

namespace dud::core {

// Offers the segment table to Qt views for reading and editing, with segments as rows and a
// changing set of columns. The sharing switches decide which columns are visible, and the range
// type decides whether the two frequency columns mean start and stop or centre and span. Both
// choices change what a cell holds, so a view has to hear of them through the model's signals.
class SegmentController;

class SegmentTableModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(RangeType rangeType READ rangeType WRITE setRangeType NOTIFY rangeTypeChanged)

public:
    enum class RangeType
    {
        StartStop = 0,
        CenterSpan = 1
    };
    Q_ENUM(RangeType)
    enum class Roles
    {
        // Qt::UserRole is 256, so these roles begin one above it and stay clear of the roles Qt
        // defines itself.
        ValueRole = 257,
        AvailableValuesRoles = 258,
        ColumnTypeRole = 259,
        MinRole = 260,
        MaxRole = 261,
        StepRole = 262
    };
    Q_ENUM(Roles)
    enum class Columns
    {
        // The numbers identify columns and are not positions in the table once one is hidden: with
        // Ifbw left out of an ordered list, Power, number 5, stands at position 4.
        Id = 0,
        StartOrCenter = 1,
        StopOrSpan = 2,
        PointsCount = 3,
        Ifbw = 4,
        Power = 5,
        Delay = 6
    };
    Q_ENUM(Columns)

    SegmentTableModel(SegmentController* controller, const devices::DeviceConstraints& constraints);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    RangeType rangeType() const { return m_rangeType; }
    void setRangeType(RangeType type);
    QList<Columns> visibleColumns() const { return m_visible; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void rangeTypeChanged();

private:
    struct ColumnDescriptor
    {
        double min = 0.0;
        double max = 0.0;
        int kind = 0; // 0 start, 1 stop, 2 centre, 3 span
    };

    void rebuildDescriptors();
    void showColumn(Columns column);
    void hideColumn(Columns column);
    void setColumnVisible(Columns column, bool visible);
    const ColumnDescriptor& descriptorFor(Columns column) const;

    // Becomes null when the controller is destroyed, so it has to be tested before use.
    QPointer<SegmentController> m_controller;
    devices::DeviceConstraints m_constraints;
    QList<Columns> m_all;
    QList<Columns> m_visible;
    RangeType m_rangeType = RangeType::StartStop;
    // The rows announced so far: the controller's signals may arrive after its table changed
    // (queued from its thread), so the count moves only between the begin and end notifications.
    int m_rows = 0;
    // Two descriptors are enough, since just the two frequency columns change their meaning with
    // the range type.
    ColumnDescriptor m_startOrCenter;
    ColumnDescriptor m_stopOrSpan;
};

} // namespace dud::core
