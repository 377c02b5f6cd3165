// Runs asynchronous steps one after another on a context object's thread.
#pragma once

#include <QFuture>
#include <QObject>

#include <functional>
#include <vector>

namespace dud::core {

using ChainStep = std::function<QFuture<void>()>;

// Starts each step when the previous step's future has finished, then calls done. A step that
// ends cancelled or with an exception counts as finished, so the chain always reaches done;
// a step that throws when started counts the same. Nothing runs once the context is gone.
void runStepChain(QObject* context, std::vector<ChainStep> steps, std::function<void()> done);

// Starts each step when the previous step's future has finished; a step whose predecessor has
// already finished runs at once, inside the call. When a step ends cancelled or with an
// exception (or throws when started), the rest does not run and the returned future ends
// cancelled, carrying the exception when there was one. Cancelling the returned future stops
// the chain before its next step; so does destroying the context.
QFuture<void> chainSteps(QObject* context, std::vector<ChainStep> steps);

} // namespace dud::core
