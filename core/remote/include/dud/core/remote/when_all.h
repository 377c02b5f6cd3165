// Waiting for a group of futures: all of them, or the first of two. Neither looks at results,
// errors or cancellation of its inputs. Call on a thread that runs a Qt event loop.
#pragma once

#include <QFuture>
#include <QList>

#include <array>

namespace dud::core {

// Finishes when every input has finished; ready at once when all are finished already.
QFuture<void> whenAllFutures(const QList<QFuture<void>>& futures);

// Finishes when the first of the two inputs finishes; ready at once when one is finished.
QFuture<void> whenAny(const std::array<QFuture<void>, 2>& futures);

} // namespace dud::core
