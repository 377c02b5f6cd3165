/*
 * Runs asynchronous steps strictly one after another, in two ways that differ in what a failed
 * step does. runStepChain() takes a step that throws, fails or is cancelled as done, goes on and
 * calls its callback at the end; chainSteps() stops at the first such step and ends its returned
 * future the same way. In both, the pending continuation shares ownership of the steps, so the
 * caller need not keep them.
 */
#include <dud/core/frame/stepchain.h>

#include <dud/utils/futures.h>

#include <QPromise>

#include <exception>
#include <memory>

namespace dud::core {

namespace {

void runFrom(QObject* context, std::shared_ptr<std::vector<ChainStep>> steps, std::size_t index,
             std::shared_ptr<std::function<void()>> done)
{
    if (index >= steps->size()) {
        if (*done)
            (*done)();
        return;
    }
    QFuture<void> future;
    try {
        future = (*steps)[index] ? (*steps)[index]() : utils::readyFuture();
    } catch (...) {
        future = utils::readyFuture();
    }
    utils::onFinished(future, context,
                      [context, steps, index, done] { runFrom(context, steps, index + 1, done); });
}

struct Chain
{
    QObject* context;
    std::vector<ChainStep> steps;
    QPromise<void> promise;
};

// Ends the chain as its failed step ended: with that step's exception, or cancelled.
void fail(Chain& chain, QFuture<void> step)
{
    try {
        step.waitForFinished();
    } catch (...) {
        // waitForFinished() rethrows the exception stored in the finished step; a step that was
        // merely cancelled throws nothing here and leaves just the cancellation below.
        chain.promise.setException(std::current_exception());
    }
    chain.promise.future().cancel();
    chain.promise.finish();
}

void runChain(const std::shared_ptr<Chain>& chain, std::size_t index)
{
    // Steps that are already finished are passed in this loop, without recursion. With A finished,
    // B pending and C behind it, the loop leaves at index 1 and B's continuation resumes it at
    // index 2.
    for (; index < chain->steps.size(); ++index) {
        if (chain->promise.isCanceled())
            break;
        QFuture<void> future;
        try {
            future = chain->steps[index] ? chain->steps[index]() : utils::readyFuture();
        } catch (...) {
            chain->promise.setException(std::current_exception());
            break;
        }
        if (!future.isFinished()) {
            utils::onFinished(future, chain->context, [chain, index](QFuture<void> done) {
                if (done.isCanceled() || utils::hasException(done))
                    fail(*chain, done);
                else
                    runChain(chain, index + 1);
            });
            return;
        }
        if (future.isCanceled() || utils::hasException(future)) {
            fail(*chain, future);
            return;
        }
    }
    if (chain->promise.isCanceled())
        chain->promise.future().cancel();
    chain->promise.finish();
}

} // namespace

void runStepChain(QObject* context, std::vector<ChainStep> steps, std::function<void()> done)
{
    runFrom(context, std::make_shared<std::vector<ChainStep>>(std::move(steps)), 0,
            std::make_shared<std::function<void()>>(std::move(done)));
}

QFuture<void> chainSteps(QObject* context, std::vector<ChainStep> steps)
{
    auto chain = std::make_shared<Chain>(Chain{context, std::move(steps), QPromise<void>()});
    chain->promise.start();
    QFuture<void> future = chain->promise.future();
    runChain(chain, 0);
    return future;
}

} // namespace dud::core
