#pragma once
// The application's undo history: named steps, transactions that group steps, a step limit,
// a switch that turns recording off, and a list model of the history for QML.

#include <dud/objkit/listmodelbase.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>

#include <QStringList>

#include <memory>

namespace dud::objkit {

class UndoManager;

// Rows: the initial state, then one per recorded step. Roles "text" and "active"; writing
// true to "active" moves the history to that step.
class UndoHistoryModel : public ListModelBase
{
    Q_OBJECT

public:
    enum Roles { TextRole = Qt::UserRole, ActiveRole };

    explicit UndoHistoryModel(UndoManager* manager);

    int size() const override;
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows in line with the stack after it changed.
    void refresh();

private:
    bool set(int row, const QVariant& value, int role) override;

    UndoManager* manager_;
    QStringList texts_;
    int activeRow_ = 0;
};

class UndoManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(QString undoText READ undoText NOTIFY undoTextChanged)
    Q_PROPERTY(QString redoText READ redoText NOTIFY redoTextChanged)
    Q_PROPERTY(dud::objkit::UndoHistoryModel* model READ model CONSTANT)

public:
    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    bool enabled() const { return enabled_; }
    // Turning recording off also drops the history: changes made meanwhile are not recorded,
    // so older steps would no longer fit the objects they act on.
    void setEnabled(bool enabled);
    int undoLimit() const;
    // Applies to an empty history; a non-empty one is cleared first.
    void setUndoLimit(int limit);

    // Takes ownership, runs redo() exactly once and records the command as one step named
    // text; while recording is off (disabled, guarded, or inside an undo/redo) the command is
    // deleted after its redo.
    void pushAsTransaction(const QString& text, QUndoCommand* command);
    // Groups the steps pushed until the matching endTransaction into one step named text.
    void beginTransaction(const QString& text);
    void endTransaction();

    // Whether a push would be recorded now.
    bool isRecording() const;

    bool canUndo() const;
    bool canRedo() const;
    QString undoText() const;
    QString redoText() const;
    UndoHistoryModel* model() const { return model_; }

public slots:
    void undo();
    void redo();
    void clear();

signals:
    void enabledChanged();
    void canUndoChanged();
    void canRedoChanged();
    void undoTextChanged();
    void redoTextChanged();

private:
    friend class UndoEnabledGuard;
    friend class UndoHistoryModel;
    class Transaction;

    void jumpTo(int index);
    void changed();

    QUndoStack stack_;
    UndoHistoryModel* model_;
    bool enabled_ = true;
    int guardCount_ = 0;
    int runningCount_ = 0;
    // The outermost open transaction collects the executed commands; nested ones only count.
    std::unique_ptr<Transaction> transaction_;
    int transactionDepth_ = 0;
    // What the change signals last announced.
    bool canUndo_ = false;
    bool canRedo_ = false;
    QString undoText_;
    QString redoText_;
};

// Suspends recording on its manager while alive (nesting counts); the changes still happen.
class UndoEnabledGuard
{
public:
    explicit UndoEnabledGuard(UndoManager* manager);
    ~UndoEnabledGuard();
    UndoEnabledGuard(UndoEnabledGuard&& other) noexcept;
    UndoEnabledGuard& operator=(UndoEnabledGuard&& other) noexcept;
    UndoEnabledGuard(const UndoEnabledGuard&) = delete;
    UndoEnabledGuard& operator=(const UndoEnabledGuard&) = delete;

private:
    void release();

    QPointer<UndoManager> manager_;
};

} // namespace dud::objkit
