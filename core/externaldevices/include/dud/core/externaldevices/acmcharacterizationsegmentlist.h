// The frequency segments of one ACM characterization as a table: start, stop and points per row.
#pragma once

#include <dud/devices/acmdevice.h>

#include <QAbstractItemModel>

#include <vector>

namespace dud::core {

// Built straight on QAbstractItemModel, so index and parent, which a table model base would
// supply, must be implemented here too.
class AcmCharacterizationSegmentList : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Qt passes columns as int and a scoped enum does not convert by itself, so comparing the two
    // needs a cast.
    enum class Column
    {
        Start = 0,
        Stop = 1,
        Points = 2,
    };

    explicit AcmCharacterizationSegmentList(std::vector<devices::acm::Segment> segments,
                                            QObject* parent = nullptr);
    ~AcmCharacterizationSegmentList() override;

    // Refers to the member itself: copy the segments if they must outlive this list or a later
    // setSegmentsData.
    const std::vector<devices::acm::Segment>& segmentsData() const { return m_segments; }
    void setSegmentsData(std::vector<devices::acm::Segment> segments);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Static, so it sees no rows: the caller picks the segment first.
    static QVariant displayValue(const devices::acm::Segment& segment, int column);

    std::vector<devices::acm::Segment> m_segments;
};

} // namespace dud::core
