// Base of objects whose changes become undo steps of the application's undo manager.
#pragma once

#include <dud/objkit/undomanager.h>

#include <QPointer>
#include <QString>
#include <QUndoCommand>

namespace dud::core {

class Undoable
{
public:
    explicit Undoable(objkit::UndoManager* undoManager) : m_undoManager(undoManager) {}
    virtual ~Undoable() = default;

    objkit::UndoManager* undoManager() const { return m_undoManager; }

protected:
    // Records the command as one named step (running its redo); without a manager only runs it.
    void pushCommand(const QString& text, QUndoCommand* command)
    {
        if (m_undoManager) {
            m_undoManager->pushAsTransaction(text, command);
            return;
        }
        command->redo();
        delete command;
    }

private:
    QPointer<objkit::UndoManager> m_undoManager;
};

} // namespace dud::core
