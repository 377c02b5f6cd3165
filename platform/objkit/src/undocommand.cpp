/*
 * Runs a stored function for each direction; an empty one makes that direction do nothing instead
 * of throwing std::bad_function_call.
 */
#include <dud/objkit/undocommand.h>

namespace dud::objkit {

UndoCommand::UndoCommand(QString text, std::function<void()> undo, std::function<void()> redo, QUndoCommand* parent)
    : QUndoCommand(text, parent)
    , undo_(std::move(undo))
    , redo_(std::move(redo))
{}

void UndoCommand::undo()
{
    if (undo_)
        undo_();
}

void UndoCommand::redo()
{
    if (redo_)
        redo_();
}

} // namespace dud::objkit
