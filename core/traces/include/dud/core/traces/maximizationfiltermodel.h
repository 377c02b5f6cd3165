// A list of channels, diagrams or trace views without those a maximization hides.
#pragma once

#include <QSortFilterProxyModel>

namespace dud::core {

class MaximizationFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)

public:
    explicit MaximizationFilterModel(QObject* parent = nullptr);

    int size() const { return rowCount(); }

signals:
    void sizeChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void checkSize();

    int m_lastSize = -1;
};

} // namespace dud::core
