/*
 * Combines and translates Qt futures so that waiting callers see when work ends and why. Most
 * helpers pair a watcher or continuation with a promise and hand out its future at once, so the
 * results arrive through the event loop. Qt reports a failed future as canceled too, so the code
 * waits on such a future to tell the cases apart: a stored exception is rethrown, a plain
 * cancellation is not.
 */
#include <dud/core/remote/when_all.h>

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QPromise>

#include <dud/automation/automation_error.h>
#include <dud/utils/futures.h>

#include <memory>
#include <vector>

namespace dud::core {

namespace {

struct WhenAnyContext
{
    // Both futures may finish, and the promise must be finished by the first one only.
    bool finished = false;
    QFutureInterface<void> promise;
    std::vector<QFutureWatcher<void>*> watchers;

    // Runs once the last handler holding the context is gone. The watchers have no parent, so they
    // are released here, and a promise that no handler finished is ended as canceled so that
    // nobody waits forever.
    ~WhenAnyContext()
    {
        for (QFutureWatcher<void>* watcher : watchers)
            watcher->deleteLater();
        if (!promise.isFinished()) {
            promise.reportCanceled();
            promise.reportFinished();
        }
    }
};

} // namespace

QFuture<void> whenAny(const std::array<QFuture<void>, 2>& futures)
{
    // A future that is already done needs no watcher and no turn of the event loop.
    if (futures[0].isFinished() || futures[1].isFinished())
        return QtFuture::makeReadyFuture();

    auto context = std::make_shared<WhenAnyContext>();
    for (const QFuture<void>& future : futures) {
        auto* watcher = new QFutureWatcher<void>();
        // Connected before setFuture so that the signal cannot be missed. The single-shot
        // connection drops its share of the context after firing, which breaks the cycle of
        // context, watcher and handler.
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher,
            [context]() {
                if (!context->finished) {
                    context->finished = true;
                    context->promise.reportFinished();
                }
            },
            Qt::SingleShotConnection);
        watcher->setFuture(future);
        context->watchers.push_back(watcher);
    }
    context->promise.reportStarted();
    return context->promise.future();
}

// Passes on success and failure unchanged, but turns a plain cancellation into an AutomationError
// with the given code and detail. If context dies first, the handler goes with it and the
// promise's destruction cancels the returned future.
QFuture<void> cancellationAsError(const QFuture<void>& future, QObject* context, short code,
                                  std::string detail)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> forwarded = promise->future();
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context,
                     [watcher, promise, future, code, detail = std::move(detail)]() {
                         watcher->deleteLater();
                         if (future.isCanceled()) {
                             try {
                                 // Waits on a copy because the captured future is const inside the
                                 // lambda.
                                 QFuture<void>(future).waitForFinished(); // rethrows a failure
                                 promise->setException(
                                     std::make_exception_ptr(automation::AutomationError(code, detail)));
                             } catch (...) {
                                 promise->setException(std::current_exception());
                             }
                         }
                         promise->finish();
                     });
    watcher->setFuture(future);
    return forwarded;
}

// Makes every failure an AutomationError except lack of memory: an existing one keeps its own
// code, and a std::runtime_error("x") with code -200 becomes error -200 with the detail "x".
QFuture<void> failureAsError(const QFuture<void>& future, QObject* context, short code)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> forwarded = promise->future();
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, promise, future, code]() {
        watcher->deleteLater();
        if (future.isCanceled()) {
            try {
                QFuture<void>(future).waitForFinished(); // rethrows a failure
                promise->setException(std::make_exception_ptr(automation::AutomationError(code)));
            } catch (const automation::AutomationError&) {
                // This handler and the next must precede the one for std::exception, which would
                // catch bad_alloc as well and replace it.
                promise->setException(std::current_exception());
            } catch (const std::bad_alloc&) {
                promise->setException(std::current_exception());
            } catch (const std::exception& e) {
                promise->setException(std::make_exception_ptr(automation::AutomationError(code, e.what())));
            } catch (...) {
                promise->setException(std::make_exception_ptr(automation::AutomationError(code)));
            }
        }
        promise->finish();
    });
    watcher->setFuture(future);
    return forwarded;
}

// Runs settled once work has ended in whatever way, waits for that step too, and then ends as work
// did. The outcome of the settled step itself is not passed on.
QFuture<void> afterSettled(const QFuture<void>& work, QObject* context,
                           std::function<QFuture<void>()> settled)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> completed = promise->future();
    utils::onFinished(work, context, [promise, context, settled = std::move(settled)](QFuture<void> done) {
        utils::onFinished(settled(), context, [promise, done] {
            if (done.isCanceled()) {
                try {
                    QFuture<void>(done).waitForFinished(); // rethrows a failure
                    // QPromise has no cancel of its own, so the cancellation goes through its
                    // future.
                    promise->future().cancel();
                } catch (...) {
                    promise->setException(std::current_exception());
                }
            }
            promise->finish();
        });
    });
    return completed; // a dropped step destroys the promise unfinished: canceled
}

// Starts request only when running() reports nothing in progress. After each wait it asks again,
// because another operation may have begun meanwhile: if B starts while A is awaited, request
// follows B.
QFuture<void> afterRunningOperation(std::function<QFuture<void>()> running, QObject* context,
                                    std::function<QFuture<void>()> request)
{
    const QFuture<void> busy = running();
    if (busy.isFinished())
        return request();
    // A then() attached to busy itself would skip its body after a cancellation or failure, so it
    // is attached to the combined future. unwrap() turns the nested future into one that ends with
    // request.
    return utils::whenAllFinished(std::array<QFuture<void>, 1>{busy})
        .then(context,
              [running = std::move(running), context, request = std::move(request)]() mutable {
                  return afterRunningOperation(std::move(running), context, std::move(request));
              })
        .unwrap();
}

} // namespace dud::core
