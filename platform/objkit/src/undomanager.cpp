#include <dud/objkit/undomanager.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace dud::objkit {

// One recorded step made of the commands executed while a transaction was open. They have
// run already when the step is pushed, so its first redo does nothing.
class UndoManager::Transaction : public QUndoCommand
{
public:
    explicit Transaction(const QString& text)
        : QUndoCommand(text)
    {}

    void add(std::unique_ptr<QUndoCommand> command) { commands_.push_back(std::move(command)); }
    bool isEmpty() const { return commands_.empty(); }

    void undo() override
    {
        for (auto it = commands_.rbegin(); it != commands_.rend(); ++it)
            (*it)->undo();
    }

    void redo() override
    {
        if (std::exchange(pending_, false))
            return;
        for (auto& command : commands_)
            command->redo();
    }

private:
    std::vector<std::unique_ptr<QUndoCommand>> commands_;
    bool pending_ = true;
};

namespace {

// Counts a running undo/redo so that commands pushed from inside it are not recorded.
class RunningScope
{
public:
    explicit RunningScope(int& count)
        : count_(count)
    {
        ++count_;
    }
    ~RunningScope() { --count_; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    int& count_;
};

} // namespace

UndoHistoryModel::UndoHistoryModel(UndoManager* manager)
    : ListModelBase(manager)
    , manager_(manager)
{
    texts_.append(tr("<empty>"));
}

int UndoHistoryModel::size() const
{
    return static_cast<int>(texts_.size());
}

QVariant UndoHistoryModel::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    switch (role) {
    case TextRole:
        return texts_.at(row);
    case ActiveRole:
        return row == activeRow_;
    default:
        return {};
    }
}

QHash<int, QByteArray> UndoHistoryModel::roleNames() const
{
    return {{TextRole, QByteArrayLiteral("text")}, {ActiveRole, QByteArrayLiteral("active")}};
}

bool UndoHistoryModel::set(int row, const QVariant& value, int role)
{
    if (role != ActiveRole || !value.toBool() || row < 0 || row >= size())
        return false;
    manager_->jumpTo(row);
    return true;
}

void UndoHistoryModel::refresh()
{
    const QUndoStack& stack = manager_->stack_;
    QStringList texts;
    texts.reserve(stack.count() + 1);
    texts.append(texts_.front());
    for (int i = 0; i < stack.count(); ++i)
        texts.append(stack.text(i));
    const int activeRow = stack.index();

    if (texts.size() != texts_.size()) {
        beginResetModel();
        texts_ = std::move(texts);
        activeRow_ = activeRow;
        endResetModel();
        return;
    }
    const int oldActive = std::exchange(activeRow_, activeRow);
    for (int row = 0; row < texts.size(); ++row) {
        QList<int> roles;
        if (texts.at(row) != texts_.at(row))
            roles.append(TextRole);
        if ((row == oldActive) != (row == activeRow))
            roles.append(ActiveRole);
        if (!roles.isEmpty()) {
            texts_[row] = texts.at(row);
            emit dataChanged(index(row), index(row), roles);
        }
    }
}

UndoManager::UndoManager(QObject* parent)
    : QObject(parent)
    , model_(new UndoHistoryModel(this))
{
    // The stack repeats its signals on every push; listeners hear only real changes.
    connect(&stack_, &QUndoStack::canUndoChanged, this, &UndoManager::changed);
    connect(&stack_, &QUndoStack::canRedoChanged, this, &UndoManager::changed);
    connect(&stack_, &QUndoStack::undoTextChanged, this, &UndoManager::changed);
    connect(&stack_, &QUndoStack::redoTextChanged, this, &UndoManager::changed);
    connect(&stack_, &QUndoStack::indexChanged, this, &UndoManager::changed);
}

UndoManager::~UndoManager()
{
    // The history model is a child; detach it from the stack before the stack goes.
    disconnect(&stack_, nullptr, this, nullptr);
}

void UndoManager::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled)
        clear();
    emit enabledChanged();
}

int UndoManager::undoLimit() const
{
    return stack_.undoLimit();
}

void UndoManager::setUndoLimit(int limit)
{
    limit = std::max(limit, 0);
    if (limit == stack_.undoLimit())
        return;
    // QUndoStack accepts a limit only while it is empty.
    if (stack_.count() > 0)
        clear();
    stack_.setUndoLimit(limit);
}

bool UndoManager::isRecording() const
{
    return enabled_ && guardCount_ == 0 && runningCount_ == 0;
}

void UndoManager::pushAsTransaction(const QString& text, QUndoCommand* command)
{
    if (command == nullptr)
        return;
    std::unique_ptr<QUndoCommand> owned(command);
    if (!isRecording()) {
        RunningScope running(runningCount_);
        owned->redo();
        return;
    }
    owned->setText(text);
    if (transaction_) {
        {
            RunningScope running(runningCount_);
            owned->redo();
        }
        transaction_->add(std::move(owned));
        return;
    }
    {
        RunningScope running(runningCount_);
        // QUndoStack::push runs redo() before it takes the command: a throwing redo leaves the
        // command with us, and the unique_ptr deletes it.
        stack_.push(owned.get());
    }
    owned.release();
    changed();
}

void UndoManager::beginTransaction(const QString& text)
{
    if (transactionDepth_++ == 0)
        transaction_ = std::make_unique<Transaction>(text);
}

void UndoManager::endTransaction()
{
    if (transactionDepth_ == 0 || --transactionDepth_ > 0)
        return;
    std::unique_ptr<Transaction> finished = std::move(transaction_);
    // An empty transaction, or one whose history was dropped meanwhile, records nothing.
    if (!finished || finished->isEmpty() || !isRecording())
        return;
    stack_.push(finished.release());
    changed();
}

bool UndoManager::canUndo() const
{
    return stack_.canUndo();
}

bool UndoManager::canRedo() const
{
    return stack_.canRedo();
}

QString UndoManager::undoText() const
{
    return stack_.undoText();
}

QString UndoManager::redoText() const
{
    return stack_.redoText();
}

void UndoManager::undo()
{
    // Steps executed in an open transaction are not on the stack yet: moving the history
    // under them would apply the steps out of order.
    if (transaction_ || runningCount_ > 0)
        return;
    RunningScope running(runningCount_);
    stack_.undo();
}

void UndoManager::redo()
{
    if (transaction_ || runningCount_ > 0)
        return;
    RunningScope running(runningCount_);
    stack_.redo();
}

void UndoManager::jumpTo(int index)
{
    if (transaction_ || runningCount_ > 0)
        return;
    RunningScope running(runningCount_);
    stack_.setIndex(index);
}

void UndoManager::clear()
{
    if (transaction_) {
        // The open transaction's commands stay applied but are no longer undoable.
        transaction_ = std::make_unique<Transaction>(transaction_->text());
    }
    stack_.clear();
    changed();
}

void UndoManager::changed()
{
    model_->refresh();
    if (const bool now = stack_.canUndo(); std::exchange(canUndo_, now) != now)
        emit canUndoChanged();
    if (const bool now = stack_.canRedo(); std::exchange(canRedo_, now) != now)
        emit canRedoChanged();
    if (QString now = stack_.undoText(); now != undoText_) {
        undoText_ = std::move(now);
        emit undoTextChanged();
    }
    if (QString now = stack_.redoText(); now != redoText_) {
        redoText_ = std::move(now);
        emit redoTextChanged();
    }
}

UndoEnabledGuard::UndoEnabledGuard(UndoManager* manager)
    : manager_(manager)
{
    if (manager_)
        ++manager_->guardCount_;
}

UndoEnabledGuard::~UndoEnabledGuard()
{
    release();
}

UndoEnabledGuard::UndoEnabledGuard(UndoEnabledGuard&& other) noexcept
    : manager_(std::exchange(other.manager_, nullptr))
{}

UndoEnabledGuard& UndoEnabledGuard::operator=(UndoEnabledGuard&& other) noexcept
{
    if (this != &other) {
        release();
        manager_ = std::exchange(other.manager_, nullptr);
    }
    return *this;
}

void UndoEnabledGuard::release()
{
    if (manager_)
        --manager_->guardCount_;
    manager_ = nullptr;
}

} // namespace dud::objkit

#include <dud/objkit/moc_undomanager.cpp>
