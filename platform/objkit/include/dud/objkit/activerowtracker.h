#pragma once
// Tracks one active row of a list model (or none) and follows the model's insertions,
// removals, moves and resets.

#include <QAbstractItemModel>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include <optional>

namespace dud::objkit {

class ActiveRowTracker : public QObject
{
    Q_OBJECT

public:
    // keepActive: when the active row is removed, the nearest remaining row becomes active
    // (same index, else the last); without it nothing is active afterwards.
    ActiveRowTracker(QAbstractItemModel* model, bool keepActive, QObject* parent = nullptr);
    ~ActiveRowTracker() override;

    std::optional<int> activeIndex() const;
    bool hasActive() const { return activeIndex().has_value(); }
    bool isActive(int row) const { return activeIndex() == row; }
    QAbstractItemModel* model() const { return model_; }
    bool keepsActive() const { return keepActive_; }

public slots:
    // -1 clears the active row; other rows outside the model are ignored.
    void activateAt(int row);
    void activateFirst();
    void activateLast();
    // Move by one row, stopping at the ends; without an active row nothing happens.
    void activateNext();
    void activatePrev();

signals:
    // The active item changed (another row, or none).
    void activeOneChanged();
    // The active row number changed, also when rows moved around the active item.
    void activeIndexChanged();

private:
    friend class ActiveItemChangeKeeper;

    int rowCount() const;
    void setActive(const QModelIndex& index);
    void announce();
    void hold();
    void release();

    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent);

    QPointer<QAbstractItemModel> model_;
    bool keepActive_;
    QPersistentModelIndex active_;
    // What the signals last told listeners.
    QPersistentModelIndex announcedItem_;
    bool announcedAny_ = false;
    int announcedRow_ = -1;
    int holdCount_ = 0;
    int removedActiveRow_ = -1;
};

// Typed face of the tracker for models that offer the collections' indexed access.
template <class Model>
class ActiveItemTracker : public ActiveRowTracker
{
public:
    ActiveItemTracker(Model* model, bool keepActive, QObject* parent = nullptr)
        : ActiveRowTracker(model, keepActive, parent)
    {}

    Model* model() const { return static_cast<Model*>(ActiveRowTracker::model()); }

    // The view of the active row; only for models with indexed access (operator[]).
    auto activeItem() const -> std::optional<std::remove_cvref_t<decltype((*std::declval<const Model*>())[0])>>
    {
        const auto row = activeIndex();
        if (!row || model() == nullptr)
            return std::nullopt;
        return (*model())[*row];
    }
};

// While alive, holds the tracker's notifications; when destroyed, announces once what differs
// from the state at construction. Nested keepers announce when the outermost one ends.
class ActiveItemChangeKeeper
{
public:
    explicit ActiveItemChangeKeeper(ActiveRowTracker* tracker);
    ~ActiveItemChangeKeeper();
    ActiveItemChangeKeeper(const ActiveItemChangeKeeper&) = delete;
    ActiveItemChangeKeeper& operator=(const ActiveItemChangeKeeper&) = delete;

private:
    QPointer<ActiveRowTracker> tracker_;
};

} // namespace dud::objkit
