#pragma once
// An undo step made of two functions.

#include <QUndoCommand>

#include <functional>

namespace dud::objkit {

class UndoCommand : public QUndoCommand
{
public:
    UndoCommand(QString text, std::function<void()> undo, std::function<void()> redo, QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;

private:
    std::function<void()> undo_;
    std::function<void()> redo_;
};

} // namespace dud::objkit
