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

} // namespace dud::core
