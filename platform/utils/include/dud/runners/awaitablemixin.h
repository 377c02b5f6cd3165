// A task that also owns a future for whoever requested it: started when the task starts,
// finished when the task finishes, canceled first when the task failed or was destroyed
// before it finished.
#pragma once

#include <dud/runners/task.h>

#include <QFuture>
#include <QPromise>
#include <utility>

namespace dud::runners {

template <class Base>
class AwaitableMixin : public Base
{
public:
    template <class... Args>
    explicit AwaitableMixin(Args&&... args) : Base(std::forward<Args>(args)...)
    {
        QObject::connect(this, &Task::finished, this, [this](Task::Status status) { complete(status); },
                         Qt::DirectConnection);
    }
    ~AwaitableMixin() override
    {
        if (!m_done) {
            m_promise.start();
            m_promise.future().cancel();
            m_promise.finish();
        }
    }

    QFuture<void> future() const { return m_promise.future(); }

    void run() override
    {
        m_promise.start();
        Base::run();
    }

private:
    void complete(Task::Status status)
    {
        if (m_done)
            return;
        m_done = true;
        m_promise.start();
        if (status != Task::Success)
            m_promise.future().cancel();
        m_promise.finish();
    }

    mutable QPromise<void> m_promise;
    bool m_done = false;
};

} // namespace dud::runners
