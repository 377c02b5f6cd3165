/*
 * Turns a range of rows into an item selection over the model, and a selection back into plain row
 * numbers. The model is held by a QPointer, so once it is deleted createSelection() returns an
 * empty selection.
 */
#include <dud/utils/qml/selectionhelper.h>

#include <QAbstractItemModel>
#include <algorithm>
#include <set>

namespace dud::utils {

SelectionHelper::SelectionHelper(QObject* parent) : QObject(parent) {}

void SelectionHelper::setModel(QAbstractItemModel* model)
{
    if (model == m_model)
        return;
    m_model = model;
    emit modelChanged();
}

QItemSelection SelectionHelper::createSelection(int first, int last) const
{
    QItemSelection selection;
    if (!m_model)
        return selection;
    const int rows = m_model->rowCount();
    // Never below 1, so the lower right column can't become -1.
    const int columns = std::max(1, m_model->columnCount());
    // With 5 rows, -2..9 becomes 0..4, while 6..9 becomes 6..4 and selects nothing. An empty model
    // makes last -1, which ends the same way.
    first = std::max(0, first);
    last = std::min(rows - 1, last);
    if (first > last)
        return selection;
    selection.select(m_model->index(first, 0), m_model->index(last, columns - 1));
    return selection;
}

QList<int> SelectionHelper::selectedRows(const QItemSelection& selection) const
{
    // The set sorts the rows and merges overlaps: ranges 1..3 and 3..4 give 1, 2, 3, 4.
    std::set<int> rows;
    for (const QItemSelectionRange& range : selection)
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.insert(r);
    return QList<int>(rows.begin(), rows.end());
}

} // namespace dud::utils
