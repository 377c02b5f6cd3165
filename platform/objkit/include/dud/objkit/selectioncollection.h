#pragma once
// One check mark per entry (for example one per analyzer port), editable from QML as "value".

#include <dud/objkit/collections.h>

#include <vector>

namespace dud::objkit {

class SelectionCollection : public ValueCollection<bool, details::bool_identity>
{
    Q_OBJECT
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(bool filled READ filled NOTIFY selectedCountChanged)

public:
    explicit SelectionCollection(QObject* parent = nullptr);

    // count unselected entries, announced as one model reset.
    Q_INVOKABLE void reset(int count);

    int selectedCount() const { return selectedCount_; }
    // True when every entry is selected; an empty selection is not filled.
    bool filled() const { return !isEmpty() && selectedCount_ == size(); }
    // Ascending rows of the selected entries.
    std::vector<int> selectedIndexes() const;

    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    // Rows outside the collection are ignored.
    Q_INVOKABLE void select(int index, bool selected);

signals:
    void selectedCountChanged();

private:
    bool set(int row, const QVariant& value, int role) override;
    void setAll(bool selected);
    void updateCount();

    int selectedCount_ = 0;
};

} // namespace dud::objkit
