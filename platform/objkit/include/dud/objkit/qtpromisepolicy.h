#pragma once
// Promise policy of the thread activities: their calls return QFutures fed by QPromises. A
// promise destroyed before it finished leaves its future canceled and finished, so a job that
// is dropped never leaves a caller waiting.

#include <QFuture>
#include <QPromise>

namespace dud::objkit {

struct QtPromisePolicy
{
    template <class R>
    using future = QFuture<R>;
    template <class R>
    using promise = QPromise<R>;
};

} // namespace dud::objkit
