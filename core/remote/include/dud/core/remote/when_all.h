// Waiting for the first of two futures (all of them: utils::whenAllFinished), without looking at
// results, errors or cancellation of the inputs. Call on a thread that runs a Qt event loop.
#pragma once

#include <QFuture>

#include <string>
#include <QList>

class QObject;

#include <array>
#include <functional>

namespace dud::core {

// Finishes when the first of the two inputs finishes; ready at once when one is finished.
QFuture<void> whenAny(const std::array<QFuture<void>, 2>& futures);

// The command's future for work that may be cancelled: finishes with the input; a failure passes
// on unchanged, a cancellation without one becomes AutomationError(code). Ended in the context
// object's thread.
QFuture<void> cancellationAsError(const QFuture<void>& future, QObject* context, short code,
                                  std::string detail = {});

// The command's future for device work whose failure carries its reason as an exception's text: a
// failure that is no AutomationError becomes AutomationError(code) with that text, so that the client
// reads why; a cancellation without one becomes AutomationError(code). Ended in the context object's
// thread.
QFuture<void> failureAsError(const QFuture<void>& future, QObject* context, short code);

// A recall or preset asked while another one runs: the application state would answer it with
// the running one's future and never apply it. The request starts once no operation runs (the
// running one ended however it ended, and so did any that started meanwhile); at once when none
// runs. Continued in the context object's thread.
QFuture<void> afterRunningOperation(std::function<QFuture<void>()> running, QObject* context,
                                    std::function<QFuture<void>()> request);

// A command's future held until what it set shows elsewhere: once `work` has finished, `settled`
// is asked for the future to wait for as well. The result finishes after both, with the outcome
// of `work` (its failure or cancellation passes on unchanged). Continued in the context object's
// thread; canceled when the context goes first.
QFuture<void> afterSettled(const QFuture<void>& work, QObject* context,
                           std::function<QFuture<void>()> settled);

} // namespace dud::core
