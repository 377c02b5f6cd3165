#pragma once
// An ordered set of elements that share one thread, with event delivery and state changes
// that finish through futures. Calls made on the elements' thread complete at once.

#include <dud/pipe/element.h>
#include <dud/pipe/event.h>
#include <dud/pipe/state.h>

#include <QFuture>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

namespace dud::pipe {

class Pipeline
{
public:
    Pipeline();
    virtual ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Shares ownership; the order of addition is the order of state changes.
    void add(const std::shared_ptr<Element>& element);
    // The element added last; a null pointer when the pipeline is empty.
    const std::shared_ptr<Element>& last() const;
    // A null pointer for an index outside the pipeline.
    const std::shared_ptr<Element>& at(int index) const;
    // -1 when the element is not in the pipeline.
    int indexOf(const Element* element) const;
    int size() const;
    void clear();

    // Moves every element to thread; from another thread than the elements' own, the move is
    // carried out on theirs and this call waits for it.
    void setElementsThread(QThread* thread);
    // The same for the elements of every pipeline given: one wait per thread they leave, however
    // many pipelines and elements there are.
    static void setElementsThread(const std::vector<Pipeline*>& pipelines, QThread* thread);

    // Hands the event to the first element on the elements' thread. The future finishes when
    // that call has returned: with direct links between the elements on their one thread,
    // every reachable element has handled the event by then. Already finished when called on
    // the elements' thread.
    QFuture<void> handleEvent(const std::shared_ptr<Event>& event);

    // Calls every element's handleNewState, in order, on its thread; finishes when all their
    // futures have finished (canceled counts as finished), and then state() reports the new
    // state. Already finished when called on the elements' thread and no element delays.
    QFuture<void> requestSetState(State state);
    State state() const;

private:
    struct Shared;
    struct StateRequest;

    std::vector<std::shared_ptr<Element>> snapshot() const;
    static void runGroup(const std::shared_ptr<StateRequest>& request, std::size_t first);
    static void finishRequest(const std::shared_ptr<StateRequest>& request);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Element>> elements_;
    std::shared_ptr<Shared> shared_;
};

} // namespace dud::pipe
