// Builds row selections over a model for an ItemSelectionModel.
#pragma once

#include <QItemSelection>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QAbstractItemModel;

namespace dud::utils {

class SelectionHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit SelectionHelper(QObject* parent = nullptr);

    QAbstractItemModel* model() const { return m_model.data(); }
    void setModel(QAbstractItemModel* model);

    // Rows first..last (clipped to the model), every column; empty when nothing remains.
    Q_INVOKABLE QItemSelection createSelection(int first, int last) const;
    // The distinct rows of a selection, ascending.
    Q_INVOKABLE QList<int> selectedRows(const QItemSelection& selection) const;

signals:
    void modelChanged();

private:
    QPointer<QAbstractItemModel> m_model;
};

} // namespace dud::utils
