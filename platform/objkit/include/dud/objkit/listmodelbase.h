#pragma once
// Flat list model whose subclasses answer rows through size(), get() and set().

#include <QAbstractListModel>

namespace dud::objkit {

class ListModelBase : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)

public:
    explicit ListModelBase(QObject* parent = nullptr);
    ~ListModelBase() override;

    virtual int size() const;
    virtual QVariant get(int row, int role) const = 0;
    bool isEmpty() const { return size() == 0; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void sizeChanged();

private:
    // Writing through the model; rows that cannot be edited keep the default (false).
    virtual bool set(int row, const QVariant& value, int role);
    void announceSize();

    int announcedSize_ = 0;
};

} // namespace dud::objkit
