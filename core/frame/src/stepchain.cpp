#include <dud/core/frame/stepchain.h>

#include <dud/utils/futures.h>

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
    utils::onFinished(future, context, [context, steps, index, done] { runFrom(context, steps, index + 1, done); });
}

} // namespace

void runStepChain(QObject* context, std::vector<ChainStep> steps, std::function<void()> done)
{
    runFrom(context, std::make_shared<std::vector<ChainStep>>(std::move(steps)), 0,
            std::make_shared<std::function<void()>>(std::move(done)));
}

} // namespace dud::core
