#pragma once
// One processing step of a pipeline. The owner links elements (eventHandled to the next
// element's handleEvent, data signals to data slots); the pipeline only holds them in order and
// distributes events and state changes.

#include <dud/pipe/event.h>
#include <dud/pipe/state.h>

#include <QFuture>
#include <QObject>

#include <atomic>
#include <memory>

namespace dud::pipe {

class Pipeline;

class Element : public QObject
{
    Q_OBJECT

public:
    explicit Element(QObject* parent = nullptr);
    ~Element() override;

public slots:
    // Overrides handle the events they know and end with the base call, which passes the
    // event on by emitting eventHandled with it.
    virtual void handleEvent(const std::shared_ptr<dud::pipe::Event>& event);

signals:
    // Emitted once per event, after this element handled it.
    void eventHandled(const std::shared_ptr<dud::pipe::Event>& event);

protected:
    // Takes the new state and returns a finished future. Overrides may first wind down
    // (cancel a scan, drop a reading) and call the base when that has finished.
    virtual QFuture<void> handleNewState(dud::pipe::State state);
    // False unless the element is in the running state.
    bool canProcessData() const;

private:
    friend class Pipeline;

    std::atomic<State> state_{State::Stopped};
};

} // namespace dud::pipe
