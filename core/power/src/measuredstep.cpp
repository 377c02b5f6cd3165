/*
 * Chains the futures of one measurement: run() turns the measurer's sweep into the step's future,
 * and follow() turns that into the future the controller hands out. Results and failures travel
 * forward through a shared QPromise in each function, while a cancellation of the outer future
 * travels back to the step and the measurer. Both handlers test for an exception before they treat
 * a future as cancelled.
 */
#include "measuredstep.h"

#include <dud/utils/futures.h>

#include <QFutureWatcher>
#include <QPromise>

#include <memory>
#include <vector>

namespace dud::core::measuredstep {

QFuture<void> run(IStandardMeasureStep* step, CalibrationMeasurer* measurer,
                  std::span<const MeasureParameter> parameters,
                  std::function<void(CalibrationMeasurer*)> takeData)
{
    // The measurer may be destroyed before the sweep ends; its data is then not taken, but the
    // promise still finishes.
    const QPointer<CalibrationMeasurer> guarded(measurer);
    const QFuture<void> sweep = measurer->requestMeasure(parameters);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    utils::onFinished(sweep, step,
                      [step, guarded, promise, takeData = std::move(takeData)](QFuture<void> finished) {
                          // A failed run also reads as cancelled: only a run without a failure counts as
                          // cancelled.
                          if (finished.isCanceled() && !utils::hasException(finished)) {
                              if (guarded)
                                  guarded->cancel();
                              promise->future().cancel();
                          } else {
                              try {
                                  // Rethrows the sweep's stored exception, so a failed sweep and a
                                  // throwing takeData end in the same catch block.
                                  finished.waitForFinished();
                                  if (guarded)
                                      takeData(guarded.data());
                              } catch (...) {
                                  if (guarded)
                                      guarded->cancel();
                                  promise->setException(std::current_exception());
                              }
                          }
                          // Finished before the signals, so a slot that looks at the step's future
                          // finds the run ended.
                          promise->finish();
                          emit step->measuredChanged();
                          emit step->inProgressChanged();
                      });
    return promise->future();
}

QFuture<void> follow(QObject* controller, const QFuture<void>& measured, QPointer<IStandardMeasureStep> step,
                     Hooks hooks)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto shared = std::make_shared<Hooks>(std::move(hooks));
    // The owner cancelling the returned future cancels the step and the sweep behind it.
    auto* watcher = new QFutureWatcher<void>(controller);
    // Connected before setFuture(), so that no cancellation is missed.
    QObject::connect(watcher, &QFutureWatcher<void>::canceled, controller, [step, shared] {
        if (step)
            step->cancel();
        shared->cancelMeasurer();
    });
    watcher->setFuture(promise->future());
    utils::onFinished(measured, controller, [promise, watcher, shared](QFuture<void> finished) {
        watcher->deleteLater();
        const bool failed = utils::hasException(finished);
        // The second test covers a caller who cancelled although the sweep itself ended well: its
        // data is not stored.
        if ((finished.isCanceled() && !failed) || promise->future().isCanceled()) {
            shared->cancelMeasurer();
            promise->future().cancel();
        } else {
            try {
                // Throws for a failed step, which skips store() and passes the failure on.
                finished.waitForFinished();
                shared->store();
            } catch (...) {
                shared->cancelMeasurer();
                promise->setException(std::current_exception());
            }
        }
        // Comes before finish(), so the release hook has run by the time the returned future reads
        // as finished.
        shared->release();
        promise->finish();
    });
    return promise->future();
}

} // namespace dud::core::measuredstep
