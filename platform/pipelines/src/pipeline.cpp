#include <dud/pipe/pipeline.h>

#include <dud/utils/futures.h>

#include <QLoggingCategory>
#include <QPromise>
#include <QFuture>

#include <algorithm>
#include <atomic>
#include <exception>

namespace dud::pipe {

namespace {

Q_LOGGING_CATEGORY(lcPipeline, "dud.pipe")

QFuture<void> exceptionalFuture(std::exception_ptr error)
{
    QPromise<void> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

const std::shared_ptr<Element>& nullElement()
{
    static const std::shared_ptr<Element> none;
    return none;
}

} // namespace

// What outlives the pipeline for requests still under way.
struct Pipeline::Shared
{
    std::atomic<State> state{State::Stopped};
    std::atomic<quint64> generation{0};
};

struct Pipeline::StateRequest
{
    std::shared_ptr<Shared> shared;
    // Weak: a pipeline that lets its elements go does not keep them alive for a request.
    std::vector<std::weak_ptr<Element>> elements;
    State state = State::Stopped;
    quint64 generation = 0;
    std::mutex mutex;
    QList<QFuture<void>> futures;
    // Destroyed unfinished (a queued step dropped with its element) it ends canceled.
    QPromise<void> promise;
};

Pipeline::Pipeline()
    : shared_(std::make_shared<Shared>())
{}

Pipeline::~Pipeline() = default;

void Pipeline::add(const std::shared_ptr<Element>& element)
{
    if (!element)
        return;
    std::lock_guard lock(mutex_);
    elements_.push_back(element);
}

const std::shared_ptr<Element>& Pipeline::last() const
{
    std::lock_guard lock(mutex_);
    return elements_.empty() ? nullElement() : elements_.back();
}

const std::shared_ptr<Element>& Pipeline::at(int index) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= elements_.size())
        return nullElement();
    return elements_[static_cast<std::size_t>(index)];
}

int Pipeline::indexOf(const Element* element) const
{
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(elements_.begin(), elements_.end(),
                                 [element](const std::shared_ptr<Element>& e) { return e.get() == element; });
    return it == elements_.end() ? -1 : static_cast<int>(it - elements_.begin());
}

int Pipeline::size() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(elements_.size());
}

void Pipeline::clear()
{
    std::vector<std::shared_ptr<Element>> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(elements_);
    }
    // The elements may die here, outside the lock.
}

std::vector<std::shared_ptr<Element>> Pipeline::snapshot() const
{
    std::lock_guard lock(mutex_);
    return elements_;
}

void Pipeline::setElementsThread(QThread* thread)
{
    setElementsThread(std::vector<Pipeline*>{this}, thread);
}

void Pipeline::setElementsThread(const std::vector<Pipeline*>& pipelines, QThread* thread)
{
    // The elements to move, by the thread they are on now.
    std::vector<std::pair<QThread*, std::vector<std::shared_ptr<Element>>>> groups;
    for (const Pipeline* pipeline : pipelines) {
        if (!pipeline)
            continue;
        for (auto& element : pipeline->snapshot()) {
            QThread* current = element->thread();
            if (current == thread)
                continue;
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [current](const auto& g) { return g.first == current; });
            if (group == groups.end())
                group = groups.insert(groups.end(), {current, {}});
            group->second.push_back(std::move(element));
        }
    }
    for (auto& [current, elements] : groups) {
        auto moveAll = [&elements, thread] {
            for (const auto& element : elements)
                element->moveToThread(thread);
        };
        if (current == QThread::currentThread()) {
            moveAll();
        } else if (current != nullptr && current->isRunning()) {
            // Only an object's own thread may push it elsewhere: one call there moves them all,
            // after what that thread is computing now.
            QMetaObject::invokeMethod(elements.front().get(), moveAll, Qt::BlockingQueuedConnection);
        } else {
            qCWarning(lcPipeline) << "cannot move" << elements.size() << "elements whose thread does not run";
        }
    }
}

QFuture<void> Pipeline::handleEvent(const std::shared_ptr<Event>& event)
{
    const auto elements = snapshot();
    if (elements.empty())
        return QtFuture::makeReadyFuture();
    const std::shared_ptr<Element>& first = elements.front();

    if (first->thread() == QThread::currentThread()) {
        try {
            first->handleEvent(event);
        } catch (...) {
            return exceptionalFuture(std::current_exception());
        }
        return QtFuture::makeReadyFuture();
    }

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    std::weak_ptr<Element> target = first;
    // If the element dies before the call runs, the call is dropped with the promise, which
    // then ends canceled.
    QMetaObject::invokeMethod(
        first.get(),
        [target, event, promise] {
            if (auto element = target.lock()) {
                try {
                    element->handleEvent(event);
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            }
        },
        Qt::QueuedConnection);
    return result;
}

QFuture<void> Pipeline::requestSetState(State state)
{
    auto request = std::make_shared<StateRequest>();
    request->shared = shared_;
    request->state = state;
    request->generation = ++shared_->generation;
    for (const auto& element : snapshot())
        request->elements.push_back(element);
    request->promise.start();
    QFuture<void> result = request->promise.future();

    std::shared_ptr<Element> first;
    for (const auto& weak : request->elements) {
        if ((first = weak.lock()))
            break;
    }
    if (!first || first->thread() == QThread::currentThread()) {
        runGroup(request, 0);
    } else {
        QObject* context = first.get();
        QMetaObject::invokeMethod(context, [request] { runGroup(request, 0); }, Qt::QueuedConnection);
    }
    return result;
}

State Pipeline::state() const
{
    return shared_->state.load();
}

// Runs handleNewState for the elements from `first` on that live on the current thread, then
// continues on the thread of the next element, so the calls keep the pipeline's order.
void Pipeline::runGroup(const std::shared_ptr<StateRequest>& request, std::size_t first)
{
    QThread* here = QThread::currentThread();
    std::size_t i = first;
    for (; i < request->elements.size(); ++i) {
        const std::shared_ptr<Element> element = request->elements[i].lock();
        if (!element)
            continue;
        if (element->thread() != here)
            break;
        QFuture<void> future;
        try {
            future = element->handleNewState(request->state);
        } catch (...) {
            future = exceptionalFuture(std::current_exception());
        }
        std::lock_guard lock(request->mutex);
        request->futures.append(future);
    }
    if (i == request->elements.size()) {
        finishRequest(request);
        return;
    }
    const std::shared_ptr<Element> next = request->elements[i].lock();
    QMetaObject::invokeMethod(next.get(), [request, i] { runGroup(request, i); }, Qt::QueuedConnection);
}

void Pipeline::finishRequest(const std::shared_ptr<StateRequest>& request)
{
    QList<QFuture<void>> futures;
    {
        std::lock_guard lock(request->mutex);
        futures = request->futures;
    }
    auto complete = [request] {
        // A newer request decides the state; an older one finishing late does not undo it.
        if (request->shared->generation.load() == request->generation)
            request->shared->state.store(request->state);
        request->promise.finish();
    };
    // Every future counts once it has finished, canceled or failed ones included. They are
    // watched from this thread (the elements' threads finish them), so the continuation below
    // is attached to a future that only this thread finishes.
    utils::whenAllFinished(futures).then(QtFuture::Launch::Sync, [complete] { complete(); });
}

} // namespace dud::pipe
