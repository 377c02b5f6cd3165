// The unit of work of the task runner. A task runs on the thread of its scheduler and reports
// its end exactly once through finished().
#pragma once

#include <QObject>

namespace dud::runners {

class Task : public QObject
{
    Q_OBJECT

public:
    enum Status { Success = 0, Failure = 1 };
    Q_ENUM(Status)

    explicit Task(QObject* parent = nullptr);
    ~Task() override;

    virtual void run() = 0;
    // The default remembers the request: a task canceled before it runs finishes with Failure
    // when its turn comes, without running.
    virtual void cancel();

    // Runs the task unless a cancel came first; an exception from run() ends it with Failure.
    void execute();

    bool isStarted() const { return m_started; }
    bool isFinished() const { return m_finished; }
    bool isCancelRequested() const { return m_cancelRequested; }

signals:
    void finished(dud::runners::Task::Status status);

protected:
    // Emits finished() unless it was emitted already.
    void finish(Status status);

private:
    bool m_started = false;
    bool m_finished = false;
    bool m_cancelRequested = false;
};

} // namespace dud::runners
