/*
 * Follows one top-level row of a model through a persistent index and reports when the active item
 * or its row number changes. Activation calls and model signals end in announce(), which compares
 * the present state with the last announced one and emits only the differences. Removal takes two
 * steps: the position is noted before the rows go, and a replacement is chosen afterwards. While a
 * keeper holds the tracker nothing is announced; the last release then reports the net change.
 */
#include <dud/objkit/activerowtracker.h>

#include <algorithm>

namespace dud::objkit {

namespace {

// Two persistent indexes of the same item sit at the same index. An announced item that has
// since been removed is invalid now, and differs from anything, "none" included.
bool sameItem(const QPersistentModelIndex& current, const QPersistentModelIndex& announced, bool announcedAny)
{
    // The flag separates "no item was announced" from "the announced item is gone", since both
    // leave an invalid persistent index.
    if (!announcedAny)
        return !current.isValid();
    if (!announced.isValid() || !current.isValid())
        return false;
    return QModelIndex(current) == QModelIndex(announced);
}

} // namespace

ActiveRowTracker::ActiveRowTracker(QAbstractItemModel* model, bool keepActive, QObject* parent)
    : QObject(parent)
    , model_(model)
    , keepActive_(keepActive)
{
    if (model == nullptr)
        return;
    // Persistent indexes follow insertions, moves and layout changes by themselves; the
    // tracker only has to tell listeners and to handle the removal of the active row.
    connect(model, &QAbstractItemModel::rowsInserted, this, &ActiveRowTracker::announce);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ActiveRowTracker::announce);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ActiveRowTracker::announce);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ActiveRowTracker::onRowsAboutToBeRemoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex& parent, int, int) { onRowsRemoved(parent); });
    // A reset drops the active row even when keepActive_ is set.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { setActive(QModelIndex()); });
    connect(model, &QObject::destroyed, this, [this] {
        active_ = QPersistentModelIndex();
        announce();
    });
}

ActiveRowTracker::~ActiveRowTracker() = default;

std::optional<int> ActiveRowTracker::activeIndex() const
{
    if (!active_.isValid())
        return std::nullopt;
    return active_.row();
}

int ActiveRowTracker::rowCount() const
{
    return model_ ? model_->rowCount() : 0;
}

void ActiveRowTracker::activateAt(int row)
{
    // -1 clears the active row; any other row outside the model is ignored and leaves the current
    // one active.
    if (row == -1) {
        setActive(QModelIndex());
        return;
    }
    if (row < 0 || row >= rowCount())
        return;
    setActive(model_->index(row, 0));
}

void ActiveRowTracker::activateFirst()
{
    if (rowCount() > 0)
        activateAt(0);
}

void ActiveRowTracker::activateLast()
{
    if (const int count = rowCount(); count > 0)
        activateAt(count - 1);
}

void ActiveRowTracker::activateNext()
{
    // Does nothing without an active row and stops at the end instead of wrapping: with 5 rows,
    // row 4 stays, as 4 + 1 < 5 fails.
    if (const auto row = activeIndex(); row && *row + 1 < rowCount())
        activateAt(*row + 1);
}

void ActiveRowTracker::activatePrev()
{
    if (const auto row = activeIndex(); row && *row > 0)
        activateAt(*row - 1);
}

void ActiveRowTracker::setActive(const QModelIndex& index)
{
    active_ = QPersistentModelIndex(index);
    announce();
}

void ActiveRowTracker::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || !active_.isValid())
        return;
    // Notes the start of the block, because the row after it moves there: removing rows 2 to 4
    // while 3 is active stores 2, where old row 5 ends up.
    if (active_.row() >= first && active_.row() <= last)
        removedActiveRow_ = first;
}

void ActiveRowTracker::onRowsRemoved(const QModelIndex& parent)
{
    if (!parent.isValid() && removedActiveRow_ >= 0) {
        const int removedAt = removedActiveRow_;
        removedActiveRow_ = -1;
        const int count = rowCount();
        // min() falls back to the new last row when the block reached the end: removing rows 3 to
        // 4 of 5 gives min(3, 2) = 2.
        if (keepActive_ && count > 0)
            active_ = QPersistentModelIndex(model_->index(std::min(removedAt, count - 1), 0));
        else
            active_ = QPersistentModelIndex();
    }
    // Needed even if the active row survived, since a removal above it changes its number.
    announce();
}

void ActiveRowTracker::announce()
{
    // The announced state stays untouched during a hold, so the final release compares against
    // what listeners last heard.
    if (holdCount_ > 0)
        return;
    const int row = active_.isValid() ? active_.row() : -1;
    const bool itemChanged = !sameItem(active_, announcedItem_, announcedAny_);
    const bool rowChanged = row != announcedRow_;
    // State first, signals after: a listener that reacts by activating another row sees
    // a consistent tracker and gets its own announcement.
    announcedItem_ = active_;
    announcedAny_ = active_.isValid();
    announcedRow_ = row;
    // The two signals are independent: when active row 2 is removed and its successor takes over
    // at row 2, only the item signal fires.
    if (itemChanged)
        emit activeOneChanged();
    if (rowChanged)
        emit activeIndexChanged();
}

void ActiveRowTracker::hold()
{
    ++holdCount_;
}

void ActiveRowTracker::release()
{
    // The count check keeps a release without a matching hold from making the count negative.
    if (holdCount_ > 0 && --holdCount_ == 0)
        announce();
}

ActiveItemChangeKeeper::ActiveItemChangeKeeper(ActiveRowTracker* tracker)
    : tracker_(tracker)
{
    if (tracker_)
        tracker_->hold();
}

ActiveItemChangeKeeper::~ActiveItemChangeKeeper()
{
    if (tracker_)
        tracker_->release();
}

} // namespace dud::objkit

#include <dud/objkit/moc_activerowtracker.cpp>
